// The receive road between two installations on loopback, each with its
// monitor running (which starts its transmitter and listener): a file sent
// by one arrives byte for byte at the other's target, its delivery and the
// incoming file end, and the end-to-end response waits ready for the
// sender that carries it back while the send job waits for it.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_rows.h"
#include "tests/e2e/road.h"

namespace zyn::e2e {
namespace {

using zyn::test::lines_of;
using zyn::test::read_file;
using zyn::test::write_file;

// True when every command of the site has ended but its end-to-end
// responses, which wait ready ("fn") for the sender that carries them, and
// its sent jobs, which wait for those responses ("pn").
bool only_responses_open(const Site& s) {
  const std::string open = open_commands(s);
  if (open == "none") return true;
  for (const std::string& l : lines_of(open))
    if (!l.empty() && l.find(" QS fn") == std::string::npos && l.find(" SK pn") == std::string::npos) return false;
  return true;
}

// Responses wait for the next session here, so that the receive road shows
// them ready.
class ReceiveRoad : public Road {
 protected:
  ReceiveRoad() : Road("") {}
  // A send job of from for to with bytes (the rows the send road leaves).
  void queue(Site& from, const Site& to, int32_t cn, const std::string& bytes, const std::string& vdsn = "") {
    const std::string path = from.file("out" + std::to_string(cn) + ".dat");
    write_file(path, bytes);
    SendJob j;
    j.cn = cn;
    j.from = from.sid();
    j.uid = from.user();
    j.to = to.sid();
    j.path = path;
    j.vdsn = vdsn.empty() ? "FILE" + std::to_string(cn) : vdsn;
    from.in_db([&] { add_send_job(j); });
  }
};

TEST_F(ReceiveRoad, FileIsDeliveredByteForByteAndItsResponseIsMadeReady) {
  start_monitors();
  if (HasFatalFailure()) return;
  const std::string bytes = pattern(70000, 1);
  queue(a_, b_, 100, bytes);
  const std::string target = b_.file("usrdat/FILE100");
  ASSERT_TRUE(eventually([&] { return read_file(target) == bytes; })) << open_commands(b_) << deliveries(b_);
  // The delivery and the incoming file ended; the end-to-end response is
  // ready for the partner, whose send job waits for it (the response is
  // made just before the incoming file's end is recorded).
  EXPECT_TRUE(eventually([&] { return open_commands(b_).find(" QS fn") != std::string::npos; })) << open_commands(b_);
  EXPECT_TRUE(eventually([&] { return only_responses_open(b_); })) << open_commands(b_);
  EXPECT_EQ(open_commands(a_), "100 SK pn 0\n");
}

TEST_F(ReceiveRoad, BothDirectionsAtOnce) {
  start_monitors();
  if (HasFatalFailure()) return;
  const std::string ab = pattern(5000, 2), ba = pattern(7000, 3);
  queue(a_, b_, 100, ab);
  queue(b_, a_, 200, ba);
  ASSERT_TRUE(eventually([&] { return read_file(b_.file("usrdat/FILE100")) == ab; })) << logs();
  ASSERT_TRUE(eventually([&] { return read_file(a_.file("usrdat/FILE200")) == ba; })) << logs();
  EXPECT_TRUE(eventually([&] { return only_responses_open(a_) && only_responses_open(b_); }))
      << open_commands(a_) << open_commands(b_) << logs();
}

}  // namespace
}  // namespace zyn::e2e

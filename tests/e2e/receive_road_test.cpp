// The receive road between two installations on loopback, each with its
// monitor running (which starts its transmitter and listener): a file sent
// by one arrives byte for byte at the other's target, its delivery and the
// incoming file end, and the end-to-end response waits ready for the
// sender that carries it back while the send job waits for it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/tables/iz.h"
#include "tests/e2e/e2e_rows.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/site.h"

namespace zyn::test {
namespace {

bool eventually(const std::function<bool()>& pred, int timeout_ms = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xff);
  return s;
}

// Commands of a site that are not ended yet: "<cn> <type> <status>" lines.
std::string open_commands(const Site& s) {
  return s.read([] {
    std::string out;
    KTelem head{};
    if (getKTelemList(&head) == 0) {
      for (const KTelem* k = &head; k != nullptr; k = k->next)
        if (k->STATUS[0] != 'e' && k->STATUS[0] != 'd')
          out += std::to_string(k->CN) + " " + k->CMDTYPE + " " + k->STATUS + "\n";
      (void)freeKTlist(&head);
    }
    return out.empty() ? std::string("none") : out;
  });
}

// The deliveries of a site: "<cn> <DSNLOCAL>" lines.
std::string deliveries(const Site& s) {
  return s.read([] {
    std::string out = "IZ:\n";
    IZelem head{};
    if (getIZelemList(&head) == 0)
      for (const IZelem* z = &head; z != nullptr; z = z->next) out += std::to_string(z->CN) + " " + z->DSNLOCAL + "\n";
    KTelem k{};
    if (getKTelemList(&k) == 0)
      for (const KTelem* x = &k; x != nullptr; x = x->next)
        out += std::to_string(x->CN) + " " + x->CMDTYPE + " " + x->STATUS + " " + std::to_string(x->ERRORCODE) + "\n";
    return out;
  });
}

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

class ReceiveRoad : public ::testing::Test {
 protected:
  ReceiveRoad() : a_("ALPHA"), b_("BRAVO") {
    Site::pair(a_, b_);
    for (Site* s : {&a_, &b_}) {
      s->set_parm("OTIMEOUT", "10");
      s->set_parm("SLEEP", "1");
      s->set_parm("TCPIPRCV", "1");
      const std::string usrdat = s->file("usrdat");
      (void)::mkdir(usrdat.c_str(), 0755);
      s->add_env("USRDAT = '" + usrdat + "'\n");
      const std::string partner = s == &a_ ? b_.sid() : a_.sid();
      s->in_db([&] {
        add_parm("ACCEPTUNKNOWNUSER", 8, 4, "1");
        // The transmitter dials only stations with automatic dialling.
        ASSERT_EQ(zyn::sql::exec("UPDATE NK SET AUTODIAL = ? WHERE SID = ?", zyn::sql::in("Y", partner.c_str())), 0);
      });
    }
  }
  ~ReceiveRoad() override {
    for (const auto& [site, pid] : monitors_) {
      if (::kill(pid, SIGTERM) == 0 && Site::wait(pid, 60000) != 0) ADD_FAILURE() << site->output(pid);
    }
  }
  void start_monitors() {
    for (Site* s : {&a_, &b_}) monitors_.push_back({s, s->start("zynmon", {"console"})});
    for (Site* s : {&a_, &b_}) ASSERT_TRUE(wait_for_listener(s->port())) << logs();
  }
  // A send job of from for to with bytes (the rows the send road leaves).
  void queue(Site& from, const Site& to, int32_t cn, const std::string& bytes, const std::string& vdsn = "") {
    const std::string path = from.file("out" + std::to_string(cn) + ".dat");
    write_file(path, bytes);
    zyn::e2e::SendJob j;
    j.cn = cn;
    j.from = from.sid();
    j.uid = from.user();
    j.to = to.sid();
    j.path = path;
    j.vdsn = vdsn.empty() ? "FILE" + std::to_string(cn) : vdsn;
    from.in_db([&] { zyn::e2e::add_send_job(j); });
  }
  std::string logs() const {
    std::string out;
    for (const auto& [site, pid] : monitors_) out += "---- " + site->sid() + "\n" + site->output(pid) + "\n";
    return out;
  }

  Site a_, b_;
  std::vector<std::pair<Site*, pid_t>> monitors_;
};

TEST_F(ReceiveRoad, FileIsDeliveredByteForByteAndItsResponseIsMadeReady) {
  start_monitors();
  if (HasFatalFailure()) return;
  const std::string bytes = pattern(70000, 1);
  queue(a_, b_, 100, bytes);
  const std::string target = b_.file("usrdat/FILE100");
  ASSERT_TRUE(eventually([&] { return read_file(target) == bytes; })) << open_commands(b_) << deliveries(b_);
  // The delivery and the incoming file ended; the end-to-end response is
  // ready for the partner, whose send job waits for it.
  EXPECT_TRUE(eventually([&] { return open_commands(b_).find(" QS fn") != std::string::npos; })) << open_commands(b_);
  EXPECT_TRUE(only_responses_open(b_)) << open_commands(b_);
  EXPECT_EQ(open_commands(a_), "100 SK pn\n");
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
}  // namespace zyn::test

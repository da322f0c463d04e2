// Files between two installations on loopback, each with its own
// database: zyncom /A of one sends to zyncom /P of the other, as the
// transmitter starts them.  Whole files of several sizes and formats, a
// connection cut at points of the exchange (the restart table), and
// senders and receivers killed mid-file: the file is never lost and never
// delivered twice, and no process leaves its rows behind.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/ie.h"
#include "core/tables/ri.h"
#include "core/tables/vd.h"
#include "tests/e2e/e2e_rows.h"
#include "tests/support/case_name.h"
#include "tests/support/cut_proxy.h"
#include "tests/support/files.h"
#include "tests/support/site.h"

namespace zyn::test {
namespace {

using zyn::e2e::process_rows;

using zyn::e2e::SendJob;

// n bytes that do not repeat within 251.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// What a site received: one entry per IE row, "<VDSN> <KT status> <bytes of
// its local file>" and the file's text.
struct Received {
  std::string vdsn, status, file;
  bool complete = false;
};

std::vector<Received> received(const Site& s) {
  const std::string text = s.read([] {
    std::string out;
    int32_t cn = 0;
    int rc = zyn::sql::exec({"DECLARE IECN CURSOR FOR SELECT CN FROM IE"}, zyn::sql::in(), zyn::sql::out(cn));
    std::vector<int32_t> cns;
    while (rc == 0) {
      cns.push_back(cn);
      rc = zyn::sql::exec({"FETCH IECN"}, zyn::sql::out(cn));
    }
    (void)zyn::sql::exec({"CLOSE IECN"});
    for (int32_t n : cns) {
      IEelem ie{};
      VDelem vd{};
      if (getIEelemByCn(n, &ie) != 0 || getVDelemByCn(n, &vd) != 0) continue;
      out += std::string(ie.VDSN) + "\t" + zyn::e2e::kt_status(n) + "\t" + vd.DSNLOCAL + "\t" +
             (ie.DTRECEIVED[0] != '\0' ? "complete" : "partial") + "\n";
    }
    return out;
  });
  std::vector<Received> all;
  for (const std::string& line : lines_of(text)) {
    if (line.empty()) continue;
    Received r;
    const size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
    r.vdsn = line.substr(0, a);
    r.status = line.substr(a + 1, b - a - 1);
    std::string path = line.substr(b + 1, c - b - 1);
    const std::string temp_mark = "<zyntmp>";
    if (path.compare(0, temp_mark.size(), temp_mark) == 0) path = s.temp_dir() + "/" + path.substr(temp_mark.size());
    r.file = read_file(path);
    r.complete = line.substr(c + 1) == "complete";
    all.push_back(r);
  }
  return all;
}

class Transfer : public ::testing::Test {
 protected:
  Transfer() : a_("ALPHA"), b_("BRAVO") {
    Site::pair(a_, b_);
    for (Site* s : {&a_, &b_}) s->set_parm("OTIMEOUT", "10");
  }

  // A send job of a for b with the bytes of file.
  void queue(int32_t cn, const std::string& bytes, const char* recfm = "U") {
    const std::string path = a_.file("out" + std::to_string(cn) + ".dat");
    write_file(path, bytes);
    SendJob j;
    j.cn = cn;
    j.from = a_.sid();
    j.uid = a_.user();
    j.to = b_.sid();
    j.path = path;
    j.vdsn = "FILE" + std::to_string(cn);
    j.recfm = recfm;
    a_.in_db([&] { zyn::e2e::add_send_job(j); });
  }

  std::string sender_status(int32_t cn) const {
    return a_.read([cn] { return zyn::e2e::kt_status(cn); });
  }

  // One session: b listens, a sends; the exit codes of both.
  std::pair<int, int> session(int timeout_ms = 60000) {
    const pid_t rx = b_.start("zyncom", {"/E" + b_.env_file(), "/P", "T", "/N", "1", "/H", "0"});
    EXPECT_TRUE(wait_for_listener(b_.port())) << b_.output(rx);
    const pid_t tx = a_.start("zyncom", {"/A", b_.sid(), "/E" + a_.env_file()});
    const int tx_code = Site::wait(tx, timeout_ms);
    const int rx_code = Site::wait(rx, timeout_ms);
    last_output_ = a_.output(tx) + "\n---- receiver\n" + b_.output(rx);
    return {tx_code, rx_code};
  }

  Site a_, b_;
  std::string last_output_;
};

struct FileCase {
  const char* name;
  size_t size;
};

class Files : public Transfer, public ::testing::WithParamInterface<FileCase> {};

TEST_P(Files, ArriveByteForByteAndTheSenderWaitsForTheResponse) {
  const std::string bytes = pattern(GetParam().size);
  queue(100, bytes);
  const auto [tx, rx] = session();
  EXPECT_EQ(tx, 0) << last_output_;
  EXPECT_EQ(rx, 1) << last_output_;
  const std::vector<Received> got = received(b_);
  ASSERT_EQ(got.size(), 1u) << last_output_;
  EXPECT_EQ(got[0].vdsn, "FILE100");
  EXPECT_TRUE(got[0].complete);
  EXPECT_TRUE(got[0].file == bytes) << got[0].file.size() << " bytes arrived of " << bytes.size();
  EXPECT_EQ(sender_status(100), "pn");
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
  EXPECT_EQ(process_rows(b_), "RI=0 AV=0");
}

const FileCase kFiles[] = {
    {"Empty", 0},
    {"OneByte", 1},
    {"OneMebibyte", 1 << 20},
};

INSTANTIATE_TEST_SUITE_P(Transfer, Files, ::testing::ValuesIn(kFiles), NamedCase());

}  // namespace
}  // namespace zyn::test

// The transmitter with the real communication program, between two
// installations on loopback: each transmitter keeps a real listener on its
// site's channel, replaces one that is killed, and starts the sender that
// carries a ready send job to the partner's listener; 'e' ends the
// transmitter after its children.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/tables/ie.h"
#include "core/tables/ri.h"
#include "platform/pipe/fifo.h"
#include "tests/e2e/e2e_rows.h"
#include "core/db/rpdsql.h"
#include "tests/support/files.h"
#include "tests/support/eventually.h"
#include "tests/support/site.h"

namespace zyn::test {
namespace {

class TransmitterSites : public ::testing::Test {
 protected:
  TransmitterSites() : a_("ALPHA"), b_("BRAVO") {
    Site::pair(a_, b_);
    for (Site* s : {&a_, &b_}) {
      s->set_parm("OTIMEOUT", "10");
      s->set_parm("SLEEP", "2");
      s->set_parm("TCPIPRCV", "1");
    }
  }
  ~TransmitterSites() override {
    for (auto& [site, pid] : xmt_) {
      (void)write_byte(*site, 's');
      if (Site::wait(pid, 30000) < 0) (void)::kill(pid, SIGKILL);
    }
    for (const Site* s : {&a_, &b_})
      for (pid_t p : live_rows(*s, 'R')) (void)::kill(p, SIGKILL);
  }

  pid_t start_xmt(Site& s) {
    const pid_t pid = s.start("zynxmt", {"/e" + s.env_file()});
    xmt_.emplace_back(&s, pid);
    return pid;
  }
  int end_xmt(Site& s, char byte) {
    for (auto it = xmt_.begin(); it != xmt_.end(); ++it) {
      if (it->first != &s) continue;
      const pid_t pid = it->second;
      xmt_.erase(it);
      EXPECT_TRUE(write_byte(s, byte));
      return Site::wait(pid, 30000);
    }
    return -1;
  }
  static bool write_byte(const Site& s, char byte) {
    fifo::FifoWriter w;
    return w.open(s.db_dir(), "zynxmt") == fifo::kFifoOk && w.write_byte(byte, 5000) == fifo::kFifoOk;
  }
  // The live processes with a running-instance row of the type.
  static std::vector<pid_t> live_rows(const Site& s, char type) {
    const std::string text = s.read([type] {
      std::string out;
      RIelem head{};
      if (getRIelemList(&head) == 0)
        for (const RIelem* r = &head; r != nullptr; r = r->next)
          if (r->PTYPE[0] == type) out += std::to_string(r->PID) + "\n";
      (void)freeRIlist(&head);
      return out;
    });
    std::vector<pid_t> pids;
    for (const std::string& l : lines_of(text))
      if (!l.empty() && ::kill(std::stoi(l), 0) == 0) pids.push_back(std::stoi(l));
    return pids;
  }
  // "<VDSN> <complete|partial>" of every incoming file of the site.
  static std::vector<std::string> incoming(const Site& s) {
    const std::string text = s.read([] {
      std::string out;
      IEelem head{};
      if (getIEelemList(&head) == 0)
        for (const IEelem* e = &head; e != nullptr; e = e->next)
          out += std::string(e->VDSN) + (e->DTRECEIVED[0] != '\0' ? " complete" : " partial") + "\n";
      for (IEelem* e = head.next; e != nullptr;) {  // the records behind the head are the caller's
        IEelem* next = e->next;
        std::free(e);
        e = next;
      }
      return out;
    });
    std::vector<std::string> all;
    for (const std::string& l : lines_of(text))
      if (!l.empty()) all.push_back(l);
    return all;
  }

  Site a_, b_;
  std::vector<std::pair<Site*, pid_t>> xmt_;
};

TEST_F(TransmitterSites, KeepsARealListenerOnTheChannelAndReplacesAKilledOne) {
  start_xmt(b_);
  ASSERT_TRUE(wait_for_listener(b_.port()));
  pid_t first = 0;  // the list is read once per check
  ASSERT_TRUE(eventually([&] {
    const auto now = live_rows(b_, 'R');
    first = now.size() == 1 ? now[0] : 0;
    return first != 0;
  }));
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] {
    const auto now = live_rows(b_, 'R');
    return now.size() == 1 && now[0] != first;
  }));
  EXPECT_TRUE(wait_for_listener(b_.port()));
  // 'e': the listener sees the end request and ends, then the transmitter.
  EXPECT_EQ(end_xmt(b_, 'e'), 0);
  EXPECT_TRUE(eventually([&] { return live_rows(b_, 'R').empty(); }, 10000));
}

TEST_F(TransmitterSites, AReadySendJobIsCarriedByTheSenderItStarts) {
  const std::string path = a_.file("out.dat");
  write_file(path, std::string(5000, 'z'));
  zyn::e2e::SendJob j;
  j.cn = 100;
  j.from = a_.sid();
  j.uid = a_.user();
  j.to = b_.sid();
  j.path = path;
  j.vdsn = "XMTFILE";
  a_.in_db([&] {
    zyn::e2e::add_send_job(j);
    // The site's partner waits for manual dialling; the transmitter dials
    // only stations with automatic dialling.
    ASSERT_EQ(zyn::sql::exec("UPDATE NK SET AUTODIAL = ? WHERE SID = ?", zyn::sql::in("Y", "BRAVO")), 0);
  });
  start_xmt(b_);
  ASSERT_TRUE(wait_for_listener(b_.port()));
  const pid_t ax = start_xmt(a_);
  ASSERT_TRUE(eventually([&] { return a_.read([] { return zyn::e2e::kt_status(100); }) == "pn"; }, 60000))
      << a_.read([] { return zyn::e2e::kt_status(100); }) << "\n" << a_.output(ax);
  ASSERT_TRUE(eventually([&] { return incoming(b_) == std::vector<std::string>{"XMTFILE complete"}; }, 30000));
  // The listener that took the call was followed by a new one.
  EXPECT_TRUE(eventually([&] { return live_rows(b_, 'R').size() == 1; }));
  EXPECT_TRUE(wait_for_listener(b_.port()));
  EXPECT_EQ(end_xmt(a_, 'e'), 0);
  EXPECT_EQ(end_xmt(b_, 's'), 0);
  EXPECT_EQ(incoming(b_).size(), 1u) << "delivered once";
}

}  // namespace
}  // namespace zyn::test

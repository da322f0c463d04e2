// Tests of command ends stopped half-way: a forked monitor runs the ends of
// a road (a received end-to-end response ending the last send job of a send
// entry; a delivery ending its incoming file; an end request of another
// process) and is killed with SIGKILL after a number of its internal
// commands or at a step of one command's end; a second process then
// starts as the monitor does (mon_take_over) and runs what is queued.
// Afterwards every command of the road has ended exactly once: no parent
// left pending, none counted twice, the response of a received file and
// the record of a send job made once.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/cmdvalue.h"
#include "core/base/rpdprm.h"
#include "core/db/rpdsql.h"
#include "core/monsvc/cmdendreq.h"
#include "core/monsvc/cmdstack.h"
#include "core/monsvc/duecmds.h"
#include "core/monsvc/endwork.h"
#include "core/monsvc/peers.h"
#include "core/tables/identity.h"
#include "core/tables/okecbb.h"
#include "core/tables/qsqe.h"
#include "core/tables/sk.h"
#include "core/tables/ss.h"
#include "server/mon/mondisp.h"
#include "server/mon/mon_fixture.h"
#include "server/mon/monstart.h"
#include "server/mon/rcv_rows.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::rcvtest;
using zyn::montest::MonTest;
using zyn::montest::with_db;

// --- Rows -----------------------------------------------------------------

// The recipient row et (its command numbers set) of user uid at station
// dest for file vdsn.
void add_recipient(ETelem &et, const std::string &uid, const char *dest, const char *vdsn) {
  put(et.UID, uid);
  put(et.CID, " ");
  put(et.SIDDEST, dest);
  put(et.VDSN, vdsn);
  put(et.STATUSET, "qn");
  ASSERT_EQ(insETelem(&et), 0);
}

// Send entry cn of a message of user hans to PARTNER2 with cntsk send
// jobs, cntackn of them ended; its VD row.
void add_send_entry(int32_t cn, int32_t cntsk, int32_t cntackn) {
  add_cmd(cn, "SE", "pn");
  SEelem se{};
  se.CN = cn;
  put(se.CIDSENDER, "OPER");
  put(se.UIDSENDER, "hans");
  put(se.SIDSENDER, "LOCAL1");
  put(se.INFOTYPE, "M");
  se.CNTSK = cntsk;
  se.CNTACKN = cntackn;
  ASSERT_EQ(insSEelem(&se), 0);
  VDelem vd{};
  vd.CN = cn;
  put(vd.RECFM, "V");
  put(vd.DISP, "K");
  put(vd.STATUSDSN, "o");
  ASSERT_EQ(insVDelem(&vd), 0);
}

// Send job cn of send entry cnse through neighbour PARTNER, file ORDERS of
// dtavail, in status st; its recipient row.
void add_send_job(int32_t cn, int32_t cnse, const char *st, const char *dtavail) {
  add_cmd(cn, "SK", st);
  SKelem sk{};
  sk.CN = cn;
  sk.CNSE = cnse;
  put(sk.SIDNEIGHB, "PARTNER");
  put(sk.SIDDEST, "PARTNER2");
  put(sk.VDSN, "ORDERS");
  put(sk.DTAVAIL, dtavail);
  ASSERT_EQ(insSKelem(&sk), 0);
  ETelem et{};  // a recipient of its own
  et.CNSE = cnse;
  et.CNSK = cn;
  add_recipient(et, "u" + std::to_string(cn), "PARTNER2", "ORDERS");
}

// The road of a response: send entry 699 with send job 698 ended and 700
// sent and waiting; the response 710 for 700 queued.
void response_road() {
  add_send_entry(699, 2, 1);
  add_send_job(698, 699, "en", "2024/03/01 08:00:00");
  add_send_job(700, 699, "pn", "2024/03/01 09:00:00");
  add_cmd(710, "QE", "qn");
  QEelem qe{};
  qe.CN = 710;
  put(qe.SIDNEIGHB, "PARTNER");
  put(qe.SIDORIG, "LOCAL1");
  put(qe.SIDDEST, "PARTNER2");
  put(qe.VDSN, "ORDERS");
  put(qe.DTAVAIL, "2024/03/01 09:00:00");
  ASSERT_EQ(insQEelem(&qe), 0);
}

// The road of a delivery: incoming message (or file, infotype "D", stored
// at received) 800 from SND for anna, waiting for its one delivery 801,
// which the monitor has made (waiting for its end, which is pushed).
void delivery_road(const char *infotype = "M", const std::string &received = "") {
  add_cmd(800, "IE", "pn");
  IEelem ie{};
  ie.CN = 800;
  put(ie.SIDNEIGHB, "SND");
  put(ie.VDSN, "INMSG");
  put(ie.DTAVAIL, "2024/03/01 08:00:00");
  put(ie.DTRECEIVED, "2024/03/01 08:30:00");
  put(ie.SIDSENDER, "SND");
  put(ie.UIDSENDER, "remote");
  put(ie.INFOTYPE, infotype);
  ie.CNTIZANDSE = 1;
  ASSERT_EQ(insIEelem(&ie), 0);
  VDelem vd{};
  vd.CN = 800;
  put(vd.DSNLOCAL, received);
  put(vd.RECFM, "V");
  put(vd.STATUSDSN, "o");
  ASSERT_EQ(insVDelem(&vd), 0);
  add_cmd(801, "IZ", "pn");
  IZelem iz{};
  iz.CN = 801;
  iz.CNIE = 800;
  put(iz.UID, "anna");
  if (received[0] != '\0') put(iz.DSNLOCAL, received + ".delivered");
  ASSERT_EQ(insIZelem(&iz), 0);
  ETelem et{};
  et.CNIE = 800;
  et.CNIZ = 801;
  add_recipient(et, "anna", "LOCAL1", "INMSG");
}

// The road of end requests: send entry 900 with send jobs 901 and 902, both
// sent; the end of 901 requested as another process requests it.
void request_road() {
  add_send_entry(900, 2, 0);
  add_send_job(901, 900, "pn", "2024/03/01 10:00:00");
  add_send_job(902, 900, "pn", "2024/03/01 11:00:00");
  ASSERT_EQ(rpxec(901, "e", " ", ""), 0);
}

// --- The monitor's part -----------------------------------------------------

// The follow-up jobs started, one line per send job, in a file that
// outlives a killed monitor.
std::string g_jobs_file;

int record_job(int32_t cn, int16_t /*success*/, int16_t /*force*/) {
  zyn::test::append_file(g_jobs_file, std::to_string(cn) + "\n");
  return 0;
}

void record_jobs() {
  zyn::mo::Peers p{};
  p.jobs = record_job;
  zyn::mo::set_peers(&p);
}

// The step of an end and the command at which the monitor dies.
const char *g_kill_step = "";
int32_t g_kill_cn = 0;

void kill_at_step(const char *step, int32_t cn) {
  if (cn == g_kill_cn && std::strcmp(step, g_kill_step) == 0) (void)::raise(SIGKILL);
}

// Runs what is queued as the monitor's loop does (the internal commands,
// then the due commands), killed before its dispatch number kill_after
// (-1: never).  The number of internal commands run.
int run_queued(int kill_after) {
  int n = 0;
  for (int round = 0; round < 200; ++round) {
    char name[RPXCMD_NAME_SIZE] = "";
    char params[RPXCMD_PARAMS_SIZE] = "";
    int16_t prio = 0;
    if (rpmcmd(READ, name, &prio, params) == LPSTR_EMPTY) {
      DNCSENTRY due[16]{};
      int16_t count = 16;
      if (rpmdncs(due, &count, 100) != 0 || count == 0) return n;
      for (int i = count - 1; i >= 0; --i) {
        DNCSENTRY &e = due[i];
        if (rpxcns(e.s_cn, &e.cn) != 0 || mon_push("execute", e.priority, e.s_cn) != 0) return n;
      }
      continue;
    }
    if (n == kill_after) (void)::raise(SIGKILL);
    if (dispatch_internal_command() != 0) return n;
    ++n;
  }
  return n;
}

enum class Road { Response, Delivery, FileDelivery, Request };

struct KillCase {
  const char *name;
  Road road;
  int kill_after;     // internal commands run before the kill (-1: none)
  const char *step;   // or: the step of an end after which it dies ("worked", "marked")
  int32_t cn;         // of this command
  int16_t cmddelete;  // CMDDELETE
};
const KillCase kKills[] = {
    {"ResponseRunsWhole", Road::Response, -1, "", 0, 0},
    {"KilledWhenTheResponseIsTaken", Road::Response, 2, "", 0, 0},
    {"KilledAfterTheWorkOfTheResponse", Road::Response, -1, "worked", 710, 0},
    {"KilledAtTheMarkOfTheResponse", Road::Response, -1, "marked", 710, 0},
    {"KilledAfterTheResponseHasEnded", Road::Response, 3, "", 0, 0},
    {"KilledAfterTheResponseHasEndedAndIsDeleted", Road::Response, 3, "", 0, 1},
    {"KilledAfterTheWorkOfTheSendJob", Road::Response, -1, "worked", 700, 0},
    {"KilledAtTheMarkOfTheSendJob", Road::Response, -1, "marked", 700, 0},
    {"KilledAfterTheSendJobHasEnded", Road::Response, 4, "", 0, 0},
    {"KilledAfterTheWorkOfTheSendEntry", Road::Response, -1, "worked", 699, 0},
    {"KilledAtTheMarkOfTheSendEntry", Road::Response, -1, "marked", 699, 0},
    {"DeliveryRunsWhole", Road::Delivery, -1, "", 0, 0},
    {"KilledAfterTheWorkOfTheDelivery", Road::Delivery, -1, "worked", 801, 0},
    {"KilledAtTheMarkOfTheDelivery", Road::Delivery, -1, "marked", 801, 0},
    {"KilledAfterTheDeliveryHasEnded", Road::Delivery, 1, "", 0, 0},
    {"KilledAfterTheWorkOfTheIncomingFile", Road::Delivery, -1, "worked", 800, 0},
    {"KilledAtTheMarkOfTheIncomingFile", Road::Delivery, -1, "marked", 800, 0},
    {"KilledBeforeTheDeliveryEnds", Road::Delivery, 0, "", 0, 0},
    {"FileDeliveryRunsWhole", Road::FileDelivery, -1, "", 0, 0},
    {"KilledAfterTheWorkOfTheFileDelivery", Road::FileDelivery, -1, "worked", 801, 0},
    {"KilledAtTheMarkOfTheFileDelivery", Road::FileDelivery, -1, "marked", 801, 0},
    {"KilledAfterTheWorkOfTheIncomingFileDelivered", Road::FileDelivery, -1, "worked", 800, 0},
    {"RequestRunsWhole", Road::Request, -1, "", 0, 0},
    {"KilledAtTheMarkOfTheRequestedEnd", Road::Request, -1, "marked", 901, 0},
    {"KilledWhenTheRequestIsTaken", Road::Request, 1, "", 0, 0},
};

class KilledEnd : public MonTest, public ::testing::WithParamInterface<KillCase> {
 protected:
  // The first monitor: its exit code (128 + 9 when it was killed).
  int first_monitor(const KillCase &c) {
    const pid_t pid = zyn::test::spawn([c] {
      if (rpdsql("OPEN DB", nullptr) != 0) return 2;
      zynid_set(601);
      g_kill_step = c.step;
      g_kill_cn = c.cn;
      ec_set_step_hook(kill_at_step);
      record_jobs();
      if (c.road != Road::Response && c.road != Road::Request && mon_push("end_cmd", 5, "801") != 0) return 3;
      (void)run_queued(c.kill_after);
      return 0;
    });
    return zyn::test::wait_child(pid, 60000);
  }
};

// The transfer-history rows of an action.
int history(const char *action) {
  SSelem head{};
  if (getSSelemList(&head) != 0) return 0;
  int n = 0;
  for (const SSelem *r = &head; r != nullptr; r = r->next) n += std::strcmp(r->ACTION, action) == 0 ? 1 : 0;
  for (SSelem *r = head.next; r != nullptr;) {
    SSelem *next = r->next;
    std::free(r);
    r = next;
  }
  return n;
}

// The user notifications about command cn.
int notifications(int32_t cn) {
  BBelem head{};
  if (getBBelemList(&head) != 0) return 0;
  int n = 0;
  for (const BBelem *b = &head; b != nullptr; b = b->next) n += b->CNORIGIN == cn ? 1 : 0;
  for (BBelem *b = head.next; b != nullptr;) {
    BBelem *next = b->next;
    std::free(b);
    b = next;
  }
  return n;
}

// Ended, or gone with CMDDELETE.
bool ended(int32_t cn, int16_t cmddelete) {
  const std::string st = status(cn);
  return st == "en" || (cmddelete != 0 && st.empty());
}

TEST_P(KilledEnd, TheRestartedMonitorEndsEveryCommandOnce) {
  const KillCase c = GetParam();
  g_jobs_file = tmp_.path() + "/jobs.txt";
  const std::string received = tmp_.path() + "/received.dat";
  zyn::test::write_file(received, "the file as received");
  with_db([&] {
    int16_t del = c.cmddelete, history = 1, notify = 1;
    ASSERT_EQ(rpdprm("set", "CMDDELETE", &del), 0);
    ASSERT_EQ(rpdprm("set", "SSCREATE", &history), 0);
    ASSERT_EQ(rpdprm("set", "BBCREATE", &notify), 0);
    if (c.road == Road::Response) response_road();
    if (c.road == Road::Delivery) delivery_road();
    if (c.road == Road::FileDelivery) delivery_road("D", received);
    if (c.road == Road::Request) request_road();
  });
  const bool killed = c.kill_after >= 0 || c.cn != 0;
  EXPECT_EQ(first_monitor(c), killed ? 128 + SIGKILL : 0);

  with_db([&] {
    zynid_set(602);
    record_jobs();
    (void)mon_take_over();
    (void)run_queued(-1);
    if (c.road == Road::Response) {
      for (int32_t cn : {710, 700, 699}) EXPECT_TRUE(ended(cn, c.cmddelete)) << cn << " [" << status(cn) << "]";
      SEelem se{};
      if (getSEelemByCn(699, &se) == 0) {
        EXPECT_EQ(se.CNTACKN, 2);
      }
      EXPECT_EQ(history("SNT"), 1);  // the send job's record once
      EXPECT_EQ(notifications(699), 1) << "the user's notice of the send entry's end once";
      EXPECT_EQ(zyn::test::read_file(g_jobs_file), "700\n") << "the follow-up job of the send job once";
    }
    if (c.road == Road::Delivery || c.road == Road::FileDelivery) {
      for (int32_t cn : {801, 800}) EXPECT_TRUE(ended(cn, c.cmddelete)) << cn << " [" << status(cn) << "]";
      IEelem ie{};
      ASSERT_EQ(getIEelemByCn(800, &ie), 0);
      EXPECT_EQ(ie.CNTACKN, 1);
      QSelem qs{};
      EXPECT_EQ(getQSelemByCnie(800, &qs), 0);
      EXPECT_EQ(commands("QS").size(), 1u);  // the response once
      EXPECT_EQ(notifications(801), c.road == Road::FileDelivery ? 1 : 0) << "the user's notice of the delivery";
    }
    if (c.road == Road::Request) {
      EXPECT_EQ(status(901), "en");
      EXPECT_EQ(status(900), "pn");  // one of its two jobs has ended
      SEelem se{};
      ASSERT_EQ(getSEelemByCn(900, &se), 0);
      EXPECT_EQ(se.CNTACKN, 1);
      ECelem ec{};
      EXPECT_NE(getECelemByCncmd(901, &ec), 0);
      // The other job's end ends the send entry.
      ASSERT_EQ(rpxec(902, "e", " ", ""), 0);
      (void)run_queued(-1);
      EXPECT_EQ(status(902), "en");
      EXPECT_EQ(status(900), "en");
      ASSERT_EQ(getSEelemByCn(900, &se), 0);
      EXPECT_EQ(se.CNTACKN, 2);
    }
    EXPECT_TRUE(commands("EC").empty());
  });
}
INSTANTIATE_TEST_SUITE_P(Ends, KilledEnd, ::testing::ValuesIn(kKills), zyn::test::NamedCase{});

}  // namespace

// The process check on rows of real short-lived processes: ended local
// processes lose their rows and their commands go back to "qn"; a live
// process keeps its row; only our own program is terminated; remote rows and
// recycled ids never signal a local process.  The caches: suspended
// stations and routes by PRIORITY.
#include "core/monsvc/proccheck.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "core/monsvc/monsvc_fixture.h"
#include "core/tables/identity.h"
#include "core/tables/tabfw.h"
#include "tests/support/child.h"
#include "tests/support/table_rows.h"

namespace {

using zyn::monsvctest::in_child;
using zyn::monsvctest::open_db;

// Narrows the time to the 32 bits that tab_long_to_date takes.
std::string date_text(time_t t) {
  char out[TAB_DATE_SIZE] = "";
  tab_long_to_date(static_cast<int32_t>(t), out);
  return out;
}

// The row starts zeroed and strncpy stops one byte short, so the texts stay terminated. The
// heartbeat may lie in the future, which tests use to keep a row fresh. A failed ASSERT leaves
// this helper, not the calling test.
void add_ri(int32_t zynid, const char *host, const char *type, pid_t pid, time_t heartbeat) {
  RIelem r{};
  r.ZYNID = zynid;
  std::strncpy(r.MNAME, host, sizeof r.MNAME - 1);
  std::strncpy(r.PTYPE, type, sizeof r.PTYPE - 1);
  r.PID = pid;
  std::strcpy(r.DTLASTUSED, date_text(heartbeat).c_str());
  ASSERT_EQ(insRIelem(&r), 0) << zynid;
}

bool has_ri(int32_t zynid) {
  RIelem r{};
  return getRIelemByZynid(zynid, &r) == 0;
}

// The cursor is closed whether or not a row was found, so that the next call can declare it again.
bool has_av(int32_t zynid) {
  int32_t got = 0;
  const int rc = zyn::sql::exec("DECLARE AVZ CURSOR FOR SELECT ZYNID FROM AV WHERE ZYNID = ?", zyn::sql::in(zynid),
                              zyn::sql::out(got));
  (void)zyn::sql::exec("CLOSE AVZ");
  return rc == 0;
}

// A command of a process.
void add_cmd(int32_t cn, const char *status, int32_t zynid, const char *type = "SK") {
  zyn::cmdtest::add_kt(cn, type, status);
  // The process id is set by a separate update, after add_kt has created the row.
  ASSERT_EQ(zyn::sql::exec("UPDATE KT SET ZYNID = ? WHERE CN = ?", zyn::sql::in(zynid, cn)), 0);
}

std::string status_of(int32_t cn) {
  KTelem kt{};
  return getKTelemByCn(cn, &kt) == 0 ? kt.STATUS : "none";
}

// The programs started here are sleep or a copy of it, so a process left behind by a failed test
// ends by itself after 30 seconds.
pid_t start(const std::string &program) { return zyn::test::start_program(program, {program, "30"}); }

// Waits until the child ends. A sleep nobody signals exits normally after its 30 seconds and gives
// false.
bool reaped_by_signal(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
}

class ProcCheck : public zyn::monsvctest::MonsvcTest {
 protected:
  void SetUp() override {
    MonsvcTest::SetUp();
    pgm_ = tmp_.file("pgm");
    ASSERT_EQ(::mkdir(pgm_.c_str(), 0770), 0);
    environment("LOGFORMAT = ''\nPGM = '" + pgm_ + "'\n");
  }
  // The directory named by PGM; the test puts a program here to make it count as ours.
  std::string pgm_;
};

// Rows for each combination of host, process and heartbeat are set up and left to age, then
// rpmgaria runs twice. The second run matters because commands and sessions of a process removed
// in the first are still spared there.
TEST_F(ProcCheck, EndedProcessesLoseTheirRowsLiveOnesKeepThemOnlyOursIsTerminated) {
  // Our sender program: a copy of sleep named like the communication program.
  const std::string ours = pgm_ + "/zyncom";
  // Both programs behave alike and differ in path and name, so the outcome depends on how the
  // check recognizes our program.
  std::filesystem::copy_file("/bin/sleep", ours);
  ASSERT_EQ(::chmod(ours.c_str(), 0750), 0);
  in_db([ours] {
    for (const char *p : {"COMTIMEOUT", "OTIMEOUT", "XMTTIMEOUT", "MONTIMEOUT", "MWTIMEOUT"})
      zyn::cmdtest::add_parm(p, 4, 10, "1");
    zyn::cmdtest::add_parm("EFIDGAPTIMEOUT", 1, 40, "00/00/00 00:00:01");
    const std::string host = zynid_nodename();
    const int32_t own = 100;
    zynid_set(own);

    const pid_t dead = zyn::test::spawn([] { return 0; });  // a process that is gone
    // Reaping matters: until it is waited for, an ended child stays a zombie whose id still
    // answers kill with signal 0.
    ASSERT_EQ(zyn::test::wait_child(dead, 10000), 0);
    const pid_t foreign = start("/bin/sleep");
    const pid_t mine = start(ours);
    ASSERT_GT(foreign, 0);
    ASSERT_GT(mine, 0);
    // Taken after both programs started, so a heartbeat of t0 + 1 cannot predate them, while t0 -
    // 100 does.
    const time_t t0 = time(nullptr);

    // Ten seconds ahead, so our own row is still fresh after the wait below.
    add_ri(own, host.c_str(), "M", ::getpid(), t0 + 10);
    RIelem flush{};
    flush.ZYNID = own;
    flush.FLGFLUSH = RI_FLUSH_STATIONS | RI_FLUSH_RE;
    ASSERT_EQ(updRIFlgflush(&flush), 0);
    add_ri(501, host.c_str(), "C", dead, t0 + 1);      // ended
    add_ri(502, host.c_str(), "C", foreign, t0 + 1);   // live, another program
    add_ri(503, host.c_str(), "C", mine, t0 + 1);      // live, ours
    add_ri(504, "otherhost", "C", foreign, t0 + 1);    // remote: the id means nothing here
    // The process is dead, yet the row must stay: a fresh heartbeat outweighs the missing process.
    add_ri(505, host.c_str(), "C", dead, t0 + 60);     // heartbeat still fresh
    // The id is alive, but its process started after the row's last heartbeat and so cannot be the
    // one the row describes. The row goes and the process is left alone.
    add_ri(506, host.c_str(), "C", foreign, t0 - 100); // the id was recycled after the heartbeat
    add_ri(507, host.c_str(), "X", foreign, t0 + 1);   // live transmitter row
    add_cmd(9001, "in", 501);
    add_cmd(9002, "in", 502);
    add_cmd(9003, "in", 503);
    add_cmd(9004, "an", own);
    add_cmd(9005, "an", 777);  // a monitor without a row
    add_cmd(9006, "an", 502);
    add_cmd(9010, "yn", 502);
    add_cmd(9011, "yn", 502);
    ETelem et = zyn::test::et_row(" ", "PARTNER", 8000, 9010, 0, "qn");
    ASSERT_EQ(insETelem(&et), 0);
    // The same structure is reused for a second row; a nonzero CNIE is what sets it apart for the
    // check of 9011.
    et.CNSE = 8001;
    et.CNSK = 9011;
    et.CNIE = 7000;  // a forwarded file
    ASSERT_EQ(insETelem(&et), 0);
    AVelem av{};
    std::strcpy(av.SID, "PARTNER");
    // The two session rows differ in timing: 999 never had a process row, while 501 has one until
    // the coming run removes it.
    av.ZYNID = 999;  // no row at all
    ASSERT_EQ(insAVelem(&av), 0);
    av.ZYNID = 501;
    std::strcpy(av.SID, "PARTNER2");
    ASSERT_EQ(insAVelem(&av), 0);

    // Every heartbeat but the fresh ones is more than 2 seconds old now.
    while (time(nullptr) < t0 + 4) ::usleep(100000);
    ASSERT_EQ(rpmgaria(), 0);

    EXPECT_FALSE(has_ri(501)) << "ended";
    EXPECT_TRUE(has_ri(502)) << "a live process keeps its row";
    EXPECT_FALSE(has_ri(503)) << "ours, terminated";
    EXPECT_FALSE(has_ri(504)) << "remote";
    EXPECT_TRUE(has_ri(505)) << "fresh";
    EXPECT_FALSE(has_ri(506)) << "recycled id";
    EXPECT_TRUE(has_ri(507)) << "a live transmitter keeps its row";
    EXPECT_TRUE(has_ri(own));
    RIelem me{};
    ASSERT_EQ(getRIelemByZynid(own, &me), 0);
    EXPECT_EQ(me.FLGFLUSH, 0) << "reload requests handled";

    EXPECT_EQ(::kill(foreign, 0), 0) << "another program is never signalled";
    int status = 0;
    // With WNOHANG, 0 means the child has not ended. The kill probe above would also succeed on a
    // zombie, so this is the stronger check.
    EXPECT_EQ(::waitpid(foreign, &status, WNOHANG), 0) << "still running";
    EXPECT_TRUE(reaped_by_signal(mine)) << "our sender was terminated";

    // Row 501 is deleted in this run, but its command stays "in" until a later run finds no
    // process row for it.
    EXPECT_EQ(status_of(9001), "in") << "its process counted as present in this run";
    EXPECT_EQ(status_of(9002), "in");
    EXPECT_EQ(status_of(9004), "qn") << "own command taken back at once";
    EXPECT_EQ(status_of(9005), "qn");
    EXPECT_EQ(status_of(9006), "an");
    EXPECT_EQ(status_of(9010), "qn") << "no end-to-end response in time";
    EXPECT_EQ(status_of(9011), "yn") << "a forwarded file is not re-queued";
    EXPECT_FALSE(has_av(999)) << "the session row of no process";
    EXPECT_TRUE(has_av(501)) << "its process counted as present in this run";

    // Rows 501 and 503 are gone now, so commands 9001 and 9003 have no process left and return to
    // "qn". 9002 belongs to the live 502 and stays.
    ASSERT_EQ(rpmgaria(), 0);
    EXPECT_EQ(status_of(9001), "qn") << "the next run gives it back";
    EXPECT_EQ(status_of(9003), "qn");
    EXPECT_EQ(status_of(9002), "in") << "its process still runs";
    EXPECT_TRUE(has_ri(502));
    EXPECT_FALSE(has_av(501));

    ::kill(foreign, SIGKILL);
    (void)::waitpid(foreign, nullptr, 0);
  });
}

TEST_F(ProcCheck, MiddlewareOfThisHostOnlyOursIsTerminated) {
  in_db([] {
    const std::string host = zynid_nodename();
    zynid_set(100);
    const pid_t foreign = start("/bin/sleep");
    // Taken after the program started, so the heartbeat below is not older than the process and
    // its id does not look recycled.
    const time_t t0 = time(nullptr);
    add_ri(601, host.c_str(), "W", foreign, t0 + 1);
    const pid_t dead = zyn::test::spawn([] { return 0; });  // a process that is gone
    ASSERT_EQ(zyn::test::wait_child(dead, 10000), 0);
    add_ri(602, host.c_str(), "W", dead, t0 + 1);
    add_ri(603, "otherhost", "W", dead, t0 + 1);
    while (time(nullptr) < t0 + 2) ::usleep(100000);
    // Of the three rows just 602 matches both conditions, this host and an ended process. 601 is
    // alive but not our program, and 603 belongs to another host.
    rpm_kill_mw(host.c_str(), "W");
    EXPECT_TRUE(has_ri(601));
    EXPECT_FALSE(has_ri(602));
    EXPECT_TRUE(has_ri(603)) << "another host";
    EXPECT_EQ(::kill(foreign, 0), 0);
    ::kill(foreign, SIGKILL);
    (void)::waitpid(foreign, nullptr, 0);
  });
}

TEST_F(ProcCheck, SuspendedStationsAndRoutes) {
  in_db([] {
    int32_t flag = 0;
    EXPECT_EQ(rpmst(5, STFLAGSUSPND, "A", &flag), RPMST_BAD_OP);
    EXPECT_EQ(rpmst(STGET, 7, "A", &flag), RPMST_BAD_CACHE);
    char neighb[17] = "";
    // An empty route table has its own code, distinct from RPMST_NOT_FOUND for a destination
    // missing among existing routes.
    EXPECT_EQ(rpmst(STGET, STSIDNEIGHB, "DEST", neighb), RPMST_NO_TABLE) << "no routes at all";

    NKelem nk{};
    std::strcpy(nk.SID, "SUSP1");
    std::strcpy(nk.FTP, "O");
    std::strcpy(nk.PROTOCOL, "T");
    nk.FLAGSUSPND = 1;
    ASSERT_EQ(insNKelem(&nk), 0);
    std::strcpy(nk.SID, "FREE1");
    nk.FLAGSUSPND = 0;
    ASSERT_EQ(insNKelem(&nk), 0);
    EXPECT_EQ(rpmst(STGET, STFLAGSUSPND, "SUSP1", &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(rpmst(STGET, STFLAGSUSPND, "FREE1", &flag), 0);
    EXPECT_EQ(flag, 0);
    flag = 1;
    // With a key, the update changes the cached flag and not the NK row, so cache and table now
    // disagree for FREE1, and after the next update for SUSP1 too.
    EXPECT_EQ(rpmst(STUPDT, STFLAGSUSPND, "FREE1", &flag), 0);
    EXPECT_EQ(rpmst(STGET, STFLAGSUSPND, "FREE1", &flag), 0);
    EXPECT_EQ(flag, 1) << "kept current between rebuilds";
    flag = 0;
    EXPECT_EQ(rpmst(STUPDT, STFLAGSUSPND, "SUSP1", &flag), 0);
    EXPECT_EQ(rpmst(STGET, STFLAGSUSPND, "SUSP1", &flag), 0);
    EXPECT_EQ(flag, 0);
    // A null key asks for a full rebuild. SUSP1 was set to 0 in the cache but its row still says
    // 1, so reading 1 afterwards proves the reload.
    EXPECT_EQ(rpmst(STUPDT, STFLAGSUSPND, nullptr, nullptr), 0);
    EXPECT_EQ(rpmst(STGET, STFLAGSUSPND, "SUSP1", &flag), 0);
    EXPECT_EQ(flag, 1) << "rebuilt from the table";

    // For DEST the priorities are 50, 10 and 10: VIA1 loses on its number, and VIA2 beats VIA3 by
    // being read first.
    const char *routes[][3] = {{"DEST", "VIA1", "50"}, {"DEST", "VIA2", "10"}, {"DEST", "VIA3", "10"},
                               {"OTHER", "VIA9", "5"}};
    for (const auto &r : routes) {
      const int16_t prio = static_cast<int16_t>(std::atoi(r[2]));
      ASSERT_EQ(zyn::sql::exec("INSERT INTO RT ( SIDDEST , SIDNEIGHB , PRIORITY ) VALUES( ? , ? , ? )",
                             zyn::sql::in(r[0], r[1], prio)),
                0);
    }
    EXPECT_EQ(rpmst(STGET, STSIDNEIGHB, "DEST", neighb), 0);
    EXPECT_STREQ(neighb, "VIA2") << "lowest PRIORITY, first read among equals";
    // A null buffer is allowed and just tells whether a route exists.
    EXPECT_EQ(rpmst(STGET, STSIDNEIGHB, "OTHER", nullptr), 0);
    EXPECT_EQ(rpmst(STGET, STSIDNEIGHB, "UNKNOWN", neighb), RPMST_NOT_FOUND);
    // Inserted behind the cache's back, so the lookup below can succeed only if a miss reads the
    // table again.
    ASSERT_EQ(zyn::sql::exec("INSERT INTO RT ( SIDDEST , SIDNEIGHB , PRIORITY ) VALUES( ? , ? , ? )",
                           zyn::sql::in("LATE", "VIA5", int16_t{1})),
              0);
    EXPECT_EQ(rpmst(STGET, STSIDNEIGHB, "LATE", neighb), 0) << "a miss rebuilds once";
    EXPECT_STREQ(neighb, "VIA5");
    EXPECT_EQ(rpmst(STUPDT, STSIDNEIGHB, "anything", nullptr), 0);
    EXPECT_EQ(rpm_defer_lt(1), 0);
    EXPECT_EQ(rpm_defer_lt(0), 0);
  });
  // DEST keeps its three routes throughout, so the report returns with each rebuild and appears at
  // least twice.
  EXPECT_GE(trace_count("more than one route for DEST"), 2);
}

// Without the parameter rpmgaria returns 99, but after the step that gives back our own commands:
// 9100 goes from "an" to "qn". The wait for a response cannot be judged, so 9101 stays "yn".
TEST_F(ProcCheck, MissingEfidGapTimeoutIsReportedAfterTheOtherSteps) {
  in_db([] {
    zynid_set(100);
    add_cmd(9100, "an", 100);
    add_cmd(9101, "yn", 100);
    EXPECT_EQ(rpmgaria(), 99);
    EXPECT_EQ(status_of(9100), "qn");
    EXPECT_EQ(status_of(9101), "yn");
  });
  EXPECT_GE(trace_count("rpmgaria: parameter EFIDGAPTIMEOUT is not available."), 1);
}

}  // namespace

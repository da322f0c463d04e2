// zynstop on a real installation: the stop command and its command row for
// the monitor of this host, forced or not, now (the monitor woken) or at a
// time of day (not woken; tomorrow once the time has passed), refused
// without a monitor, with a bad time, and undone whole when a row cannot be
// stored; and a running monitor that the stored command stops.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "core/base/rpxunq.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/identity.h"
#include "core/tables/kt.h"
#include "core/tables/okecbb.h"
#include "core/tables/ri.h"
#include "platform/named/named.h"
#include "tests/support/case_name.h"
#include "tests/support/eventually.h"
#include "tests/support/site.h"
#include "tests/tools/tool_run.h"

namespace zyn::test {
namespace {

using tools::run_tool;

// The node name this host's programs use.
std::string node_name(const Site& site) {
  return site.read([] { return std::string(zynid_nodename()); });
}

// An RI row: a process of type ptype on host node.
void add_process_row(const Site& site, const std::string& node, const char* ptype) {
  // Static, so rows added by successive calls get different ZYNIDs: 4711, 4712 and so on.
  static int32_t zynid = 4711;
  const int32_t id = zynid++;
  site.in_db([&] {
    RIelem ri{};
    ri.ZYNID = id;
    std::snprintf(ri.MNAME, sizeof ri.MNAME, "%s", node.c_str());
    std::snprintf(ri.PTYPE, sizeof ri.PTYPE, "%s", ptype);
    // The test's own process number, so the row names a process that is alive while the tool runs.
    ri.PID = static_cast<int32_t>(::getpid());
    std::snprintf(ri.DTLASTUSED, sizeof ri.DTLASTUSED, "2026/01/01 00:00:00");
    ASSERT_EQ(insRIelem(&ri), 0);
  });
}

// Every OK row with its KT row: "TEXT|CID|CMDTYPE|STATUS|PRIORITY|DTSCHEDULE"
// lines; a KT row without an OK row shows as "-|...".
std::string stop_rows(const Site& site) {
  // The two tables are read one after the other, so that a row left alone in either of them shows
  // up. An empty result therefore means that neither a stop command nor its command row exists.
  return site.read([] {
    std::string out;
    KTelem kt{};
    if (getKTelemList(&kt) == 0) {
      // The head of the list is the local variable itself; further rows hang on next.
      for (const KTelem* k = &kt; k != nullptr; k = k->next) {
        if (std::string(k->CMDTYPE) != "OK") continue;
        OKelem ok{};
        // The two rows belong together by CN; without a partner the text and the CID show as "-".
        const bool has = getOKelemByCn(k->CN, &ok) == 0;
        out += std::string(has ? ok.TEXTOK : "-") + "|" + (has ? ok.CID : "-") + "|" + k->CMDTYPE + "|" + k->STATUS +
               "|" + std::to_string(k->PRIORITY) + "|" + k->DTSCHEDULE + "\n";
      }
    }
    freeKTlist(&kt);
    OKelem ok{};
    // Lists the OK rows once more on their own, as "OK <text>" lines. This is what reveals an OK
    // row whose KT row was not stored.
    if (getOKelemList(&ok) == 0)
      for (const OKelem* o = &ok; o != nullptr; o = o->next) out += std::string("OK ") + o->TEXTOK + "\n";
    return out;
  });
}

// Local time in the 19-character form of DTSCHEDULE, so the results can be compared as strings.
std::string local_date(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &tm);
  return text;
}

// The inverse of local_date. tm_isdst = -1 lets mktime work out daylight saving itself; a text
// that does not parse gives 0, which is far outside the tolerance of the caller's comparison.
time_t date_value(const std::string& date) {
  struct tm tm {};
  if (strptime(date.c_str(), "%Y/%m/%d %H:%M:%S", &tm) == nullptr) return 0;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The date and its blank take 11 characters: "2026/01/01 13:58:00" becomes "13:58:00".
std::string time_of_day(time_t t) { return local_date(t).substr(11); }

TEST(Zynstop, WithoutAMonitorOfThisHostNothingIsStored) {
  Site site("ALPHA");
  // Two near misses: the right type on another host, and another type on this host. Only a row
  // matching in both counts as a monitor to stop.
  add_process_row(site, "some-other-host", "M");
  add_process_row(site, node_name(site), "X");
  const tools::ToolRun r = run_tool(site, "zynstop", {});
  EXPECT_EQ(r.code, 90) << r.out << r.err;
  EXPECT_NE(r.out.find("W: No monitor of this host is running"), std::string::npos) << r.out;
  EXPECT_EQ(stop_rows(site), "");
}

// The time option is not among the args, because it depends on the clock; scheduled makes the test
// add it when it runs.
struct StopCase {
  const char* name;
  std::vector<std::string> args;
  const char* text;  // the stop text, with <node> for the node name
  bool scheduled;
};

class ZynstopStores : public ::testing::TestWithParam<StopCase> {};

TEST_P(ZynstopStores, TheStopCommandWithItsCommandRow) {
  const StopCase& c = GetParam();
  Site site("ALPHA");
  const std::string node = node_name(site);
  add_process_row(site, node, "M");
  // Stand in for the monitor's wake-up semaphore, to see whether it is woken.
  const std::string object = site.read([] {
    char name[RPX_MONWAKE_NAME_SIZE] = "";
    return rpx_monwake_name(name) == 0 ? std::string(name) : std::string();
  });
  zyn::named::WakeSemaphore wake;
  // Created before the tool runs, so that a wake-up finds the semaphore and remains in its count
  // for the checks below.
  ASSERT_EQ(wake.create(site.db_dir(), object), zyn::named::kNamedOk);
  std::vector<std::string> args = c.args;
  // Two minutes back, so the time of day has passed when the tool reads it. A run at 14:00:00
  // passes -z13:58:00 and expects 13:58:00 of the next day.
  const time_t passed = std::time(nullptr) - 120;
  if (c.scheduled) args.push_back("-z" + time_of_day(passed));
  const tools::ToolRun r = run_tool(site, "zynstop", args);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  std::string text = c.text;
  // 6 is the length of "<node>". Each case text must contain the placeholder, since replace throws
  // when find returns npos.
  text.replace(text.find("<node>"), 6, node);
  const std::string rows = stop_rows(site);
  // CMDTYPE and STATUS stand side by side in the line, so this pattern counts the queued stop
  // commands.
  ASSERT_EQ(tools::count_of(rows, "|OK|qn|"), 1) << rows;
  // What precedes the pattern is TEXT|CID, so this also checks that the command carries zynstop as
  // its CID.
  EXPECT_EQ(rows.substr(0, rows.find("|OK|qn|")), text + "|zynstop") << rows;
  // DTSCHEDULE is the last field of the first line: from the last '|' before the line end, 19
  // characters.
  const std::string when = rows.substr(rows.rfind('|', rows.find('\n')) + 1, 19);
  if (c.scheduled) {
    EXPECT_EQ(when, local_date(passed + 86400)) << "a time already passed is tomorrow's";
    EXPECT_EQ(wake.count(), 0) << "a scheduled stop does not wake the monitor";
  } else {
    // The tool reads the clock itself, so the stored time is compared with a tolerance of a minute
    // and not for equality.
    EXPECT_LE(std::abs(std::difftime(std::time(nullptr), date_value(when))), 60.0) << when;
    EXPECT_EQ(wake.count(), 1) << "the monitor is woken";
  }
  EXPECT_NE(r.out.find("I: The stop of the system of " + site.db_dir() + " has been handed to the monitor for " + when),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("I: zynstop "), std::string::npos) << "the version report: " << r.out;
}

// The unforced text has two blanks where the forced one has ZYN=FORCE between them; the comparison
// is exact, so both must stay. "/f" covers the slash and the small letter as another spelling of
// "-F".
const StopCase kStops[] = {
    {"Now", {}, "stop  HOST='<node>'", false},
    {"ForcedNow", {"-F"}, "stop ZYN=FORCE HOST='<node>'", false},
    {"ForcedWithALowerCaseLetter", {"/f"}, "stop ZYN=FORCE HOST='<node>'", false},
    {"AtATimeAlreadyPassed", {}, "stop  HOST='<node>'", true},
};

INSTANTIATE_TEST_SUITE_P(Stops, ZynstopStores, ::testing::ValuesIn(kStops), NamedCase());

struct RefusedCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  const char* says;
};

class ZynstopRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ZynstopRefuses, AndStoresNothing) {
  const RefusedCase& c = GetParam();
  Site site("ALPHA");
  // A monitor row is present, so the refusal comes from the arguments and not from a missing
  // monitor, which would give 90.
  add_process_row(site, node_name(site), "M");
  const tools::ToolRun r = run_tool(site, "zynstop", c.args);
  EXPECT_EQ(r.code, c.code) << r.out << r.err;
  // Both streams are searched, so a case need not say which of them carries its message.
  EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
  EXPECT_EQ(stop_rows(site), "");
}

// The information text is among the cases although it ends with 0: it too must leave no command
// behind. The time option appears with a capital and with a small letter.
const RefusedCase kRefused[] = {
    {"HourTwentyFive", {"-Z25:00:00"}, 99, "E: 25:00:00 is no time of day"},
    {"MinuteSixty", {"-Z10:60:00"}, 99, "E: 10:60:00 is no time of day"},
    {"NoTimeAtAll", {"-znoon"}, 99, "E: noon is no time of day"},
    {"EnvironmentFileThatIsNone", {"-E/no/such/dir/zynenv.dat"}, 57, "zynstop: ZYNENV names /no/such/dir/zynenv.dat,"},
    {"EnvironmentFileNameTooLong", {"-E/" + std::string(300, 'e')}, 99, "E: get_args: rpdprm failed"},
    {"InformationText", {"-?"}, 0, "I: zynstop [-E<file>]"},
};

INSTANTIATE_TEST_SUITE_P(Arguments, ZynstopRefuses, ::testing::ValuesIn(kRefused), NamedCase());

TEST(Zynstop, AnUnknownOptionIsNamedAndTheStopGoesOn) {
  Site site("ALPHA");
  add_process_row(site, node_name(site), "M");
  // Two unknown arguments, one with a dash and one without: each is reported, and neither changes
  // the exit code or prevents the command.
  const tools::ToolRun r = run_tool(site, "zynstop", {"-x", "later"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("E: -x is no option of zynstop"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("E: later is no option of zynstop"), std::string::npos) << r.out;
  EXPECT_EQ(tools::count_of(stop_rows(site), "|OK|qn|"), 1);
}

TEST(Zynstop, ACommandRowThatCannotBeStoredLeavesNoStopCommand) {
  Site site("ALPHA");
  add_process_row(site, node_name(site), "M");
  // The next command number is taken already by a KT row of another type:
  // the OK row goes in, the KT row fails, and the transaction is undone.
  site.in_db([] {
    int32_t cn = 0;
    ASSERT_EQ(rpddcn(&cn), 0);
    KTelem kt{};
    // If rpddcn gives 7, this row takes 8, the number zynstop will draw next.
    kt.CN = cn + 1;
    // Any type but OK will do: stop_rows skips such rows, so this one does not disturb the empty
    // result expected at the end.
    std::snprintf(kt.CMDTYPE, sizeof kt.CMDTYPE, "BB");
    std::snprintf(kt.STATUS, sizeof kt.STATUS, "en");
    std::snprintf(kt.DTCREATED, sizeof kt.DTCREATED, "2026/01/01 00:00:00");
    std::snprintf(kt.DTSCHEDULE, sizeof kt.DTSCHEDULE, "2026/01/01 00:00:00");
    ASSERT_EQ(insKTelem(&kt), 0);
  });
  const tools::ToolRun r = run_tool(site, "zynstop", {"-F"});
  EXPECT_EQ(r.code, 99) << r.out << r.err;
  // Naming insKTelem places the failure at the second insert, after the OK row went in; only then
  // does the empty result below prove the undo.
  EXPECT_NE(r.out.find("<zynstop> error: function \"insKTelem\" failed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("E: The stop command could not be stored"), std::string::npos) << r.out;
  EXPECT_EQ(stop_rows(site), "") << "neither row stays";
}

// The monitor of site has its running-instance row.
bool monitor_runs(const Site& site, const std::string& node) {
  // site.read hands back a string, so the answer travels as "yes" or "no" and is turned into a
  // bool here.
  return site.read([&] {
           RIelem head{};
           bool found = false;
           if (getRIelemList(&head) == 0)
             for (const RIelem* r = &head; r != nullptr; r = r->next)
               found = found || (std::string(r->PTYPE) == "M" && node == r->MNAME);
           (void)freeRIlist(&head);
           return std::string(found ? "yes" : "no");
         }) == "yes";
}

struct MonitorCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;  // of the monitor: 4 is its forced end
};

class ZynstopMonitor : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(ZynstopMonitor, StopsTheRunningMonitor) {
  const MonitorCase& c = GetParam();
  Site site("ALPHA");
  // Set before the start, so the monitor finds the value when it comes up.
  site.set_parm("SLEEP", "2");
  const pid_t mon = site.start("zynmon", {"console"});
  const std::string node = node_name(site);
  // No row is added by hand here; the monitor writes its own. Without this wait zynstop could run
  // too early, find no monitor and end with 90.
  ASSERT_TRUE(eventually([&] { return monitor_runs(site, node); }, 30000)) << site.output(mon);
  const tools::ToolRun r = run_tool(site, "zynstop", c.args);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The exit code tells the two stops apart: 0 after a normal one, 4 after -F, so the force option
  // is seen to reach the monitor.
  EXPECT_EQ(Site::wait(mon, 30000), c.exit_code) << "the monitor ends by the stop command: " << site.output(mon);
}

const MonitorCase kMonitors[] = {
    {"Normal", {}, 0},
    {"Forced", {"-F"}, 4},
};

INSTANTIATE_TEST_SUITE_P(Running, ZynstopMonitor, ::testing::ValuesIn(kMonitors), NamedCase());

}  // namespace
}  // namespace zyn::test

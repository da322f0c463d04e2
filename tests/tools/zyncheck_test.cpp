// zyncheck as an administrator runs it: the log gateway's port (PORT, 2956
// when missing) against the first TC row of the local station; the entries
// of the environment file, missing ones in their order and directories
// that are the same once a trailing "/" is cut; the message language of
// -l; the usage message; a caller without privilege A.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/tables/plaintab.h"
#include "core/tables/pt.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/tools/tool_run.h"

namespace zyn::test {
namespace {

using tools::run_tool;
using tools::ToolRun;

// Rewrites the Site's environment file: the keys of change lose their
// lines, and those with a value get a new one ("" drops the key).
void set_env(const Site& site, const std::map<std::string, std::string>& change) {
  std::string text;
  for (const std::string& line : lines_of(read_file(site.env_file()))) {
    const std::string key = line.substr(0, line.find_first_of(" ="));
    if (change.count(key) == 0) text += line + "\n";
  }
  for (const auto& [key, value] : change)
    if (!value.empty()) text += key + " = '" + value + "'\n";
  write_file(site.env_file(), text);
}

// Every entry the check asks for, PORT on port.
void complete_env(const Site& site, const std::string& port) {
  set_env(site, {{"DBLOG", "N"},
                 {"SAMPLES", site.dir() + "/samples"},
                 {"USRDAT", site.dir() + "/usr"},
                 {"SERVER", "127.0.0.1"},
                 {"PORT", port}});
}

// Sets the PORT of the local station's TC row n, which is added when
// missing.
void tc_port(const Site& site, int32_t n, int port) {
  const std::string sid = site.sid();
  site.in_db([&] {
    char s[17];
    std::snprintf(s, sizeof s, "%s", sid.c_str());
    int16_t p = static_cast<int16_t>(port);
    int32_t num = n;
    char found[17] = "";
    const int sel = zyn::sql::exec("DECLARE T CURSOR FOR SELECT SID FROM TC WHERE SID = ? AND N = ?",
                                   zyn::sql::in(s, num), zyn::sql::out(found));
    (void)zyn::sql::exec("CLOSE T");
    if (sel == 0) {
      ASSERT_EQ(zyn::sql::exec("UPDATE TC SET PORT = ? WHERE SID = ? AND N = ?", zyn::sql::in(p, s, num)), 0);
    } else {
      char proto[2] = "T", addr[64] = "127.0.0.1", sec[9] = "";
      int16_t mx = 1;
      int32_t rcv = 0;
      ASSERT_EQ(zyn::sql::exec("INSERT INTO TC (SID, PROTOCOL, N, INADDR, PORT, MAX_IN, MAX_OUT, SECURITY, RCV_N) "
                               "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                               zyn::sql::in(s, proto, num, addr, p, mx, mx, sec, rcv)),
                0);
    }
  });
}

const std::string kEqual2956 =
    "E: The log gateway (environment entry PORT) and the OFTP listener of the local station (its TC row) both use "
    "port 2956; give one of them another port";

TEST(Zyncheck, FindsTheGatewayAndTheListenerOnOnePort) {
  Site site("ALPHA");
  struct Case {
    std::string env_port;  // "" none
    int first, second;     // TC ports of rows 1 and 2 (0: no second row)
    std::string found;     // "" nothing
  } cases[] = {
      {"", 2956, 0, kEqual2956},
      {"", 2957, 0, ""},
      {"4711", 4711, 0,
       "E: The log gateway (environment entry PORT) and the OFTP listener of the local station (its TC row) both use "
       "port 4711; give one of them another port"},
      {"4711", 2956, 0, ""},
      {"", 3000, 2956, ""},  // only the first row counts
      {"", 2956, 3000, kEqual2956},
  };
  for (const Case& c : cases) {
    complete_env(site, c.env_port);
    tc_port(site, 1, c.first);
    if (c.second != 0) tc_port(site, 2, c.second);
    const ToolRun r = run_tool(site, "zyncheck", {});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // A missing PORT is a missing entry as well.
    const std::string missing = c.env_port.empty() ? "entry PORT is missed in zynenv.dat\n" : "";
    if (c.found.empty())
      EXPECT_EQ(r.out, missing) << c.env_port << "/" << c.first;
    else
      EXPECT_EQ(r.out, c.found + ".\n" + missing) << r.out;
  }
}

TEST(Zyncheck, WithoutTheLocalStationIdThePortsAreNotCompared) {
  Site site("ALPHA");
  complete_env(site, "");
  tc_port(site, 1, 2956);
  site.in_db([] { ASSERT_EQ(delPTelem("LID"), 0); });
  const ToolRun r = run_tool(site, "zyncheck", {});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("E: The local station id (parameter LID) cannot be read (return code "), 0u) << r.out;
  EXPECT_EQ(r.out.find("both use port"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("entry PORT is missed in zynenv.dat\n"), std::string::npos) << r.out;
}

TEST(Zyncheck, ReportsMissingEntriesInTheirOrderAndEndsWithZero) {
  Site site("ALPHA");
  complete_env(site, "4711");
  set_env(site, {{"SERVER", ""}, {"DBLOG", ""}});
  ToolRun r = run_tool(site, "zyncheck", {});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "entry DBLOG is missed in zynenv.dat\nentry SERVER is missed in zynenv.dat\n");
  // The message language: one letter only; a longer value keeps the
  // environment's language.
  struct Case {
    std::string language;
    std::string first;
  } cases[] = {{"d", "Eintrag DBLOG fehlt in zynenv.dat\n"},
               {"D", "Eintrag DBLOG fehlt in zynenv.dat\n"},
               {"de", "entry DBLOG is missed in zynenv.dat\n"},
               {"E", "entry DBLOG is missed in zynenv.dat\n"}};
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-l", c.language}, std::vector<std::string>{"-l" + c.language}}) {
      r = run_tool(site, "zyncheck", args);
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.out.substr(0, c.first.size()), c.first) << c.language << ": " << r.out;
    }
  }
  set_env(site, {{"LANGUAGE", "D"}});
  r = run_tool(site, "zyncheck", {"-l", "de"});
  EXPECT_EQ(r.out.substr(0, 34), "Eintrag DBLOG fehlt in zynenv.dat\n") << r.out;
}

TEST(Zyncheck, FindsDirectoriesThatAreTheSameOnceTheTrailingSlashIsCut) {
  Site site("ALPHA");
  complete_env(site, "4711");
  const std::string temp = site.temp_dir();
  struct Case {
    std::map<std::string, std::string> env;
    std::string out;
  } cases[] = {
      {{{"ARCDIR", temp + "/"}}, "E: The environment entries TEMP and ARCDIR name the same directory"},
      {{{"ARCDIR", temp}, {"TEMP", temp + "/"}}, "E: The environment entries TEMP and ARCDIR name the same"},
      {{{"SAMPLES", site.dir()}, {"ARCDIR", site.dir() + "/arc"}},
       "E: The environment entries PATH and SAMPLES name the same"},
      {{{"ARCDIR", temp + "/arc"}, {"SAMPLES", site.dir() + "/samples"}}, ""},
      // A key that is no directory is never compared.
      {{{"ARCDIR", site.dir() + "/arc"}, {"SERVER", temp}}, ""},
  };
  for (const Case& c : cases) {
    set_env(site, c.env);
    const ToolRun r = run_tool(site, "zyncheck", {});
    EXPECT_EQ(r.code, 0);
    if (c.out.empty())
      EXPECT_EQ(r.out, "");
    else
      EXPECT_EQ(r.out.find(c.out), 0u) << r.out;
    EXPECT_EQ(tools::count_of(r.out, "\n"), c.out.empty() ? 0 : 1) << r.out;
  }
}

TEST(Zyncheck, VerboseUsageAndPrivilege) {
  Site site("ALPHA");
  complete_env(site, "4711");
  tc_port(site, 1, 3000);
  ToolRun r = run_tool(site, "zyncheck", {"-v"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "I: Checking the ports of the log gateway and of the OFTP listener of the local station.\n"
            "I: The log gateway and the OFTP listener of the local station use different ports.\n"
            "I: Checking the entries of the environment file.\n");
  for (const char* arg : {"-?", "-x", "-vx"}) {
    r = run_tool(site, "zyncheck", {arg});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.find("I: zyncheck [-v] [-l <letter>] [-?]: checks"), 0u) << arg << ": " << r.out;
    EXPECT_EQ(tools::count_of(r.out, "\n"), 1) << r.out;
  }
  tools::set_privilege(site, "U");
  for (const char* arg : {"-?", "-v"}) {
    r = run_tool(site, "zyncheck", {arg});
    EXPECT_EQ(r.code, 89);
    EXPECT_EQ(r.out, "E: The current user does not hold privilege A (administrator), which this program needs.\n");
  }
}

}  // namespace
}  // namespace zyn::test

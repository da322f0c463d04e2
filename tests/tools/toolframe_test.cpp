// What every administration tool shares: the privilege test before any
// table is read or written, the end with 99 when a catalogue message is
// missing, and -E against ZYNENV.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/tables/kt.h"
#include "core/tables/identity.h"
#include "core/tables/ri.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/tools/tool_run.h"

namespace zyn::test {
namespace {

namespace fs = std::filesystem;
using tools::run_tool;
using tools::ToolRun;

// What the tools may change in site: the files of the installation's
// directory (dumps, scripts) and the rows of the tables they write.
std::string state_of(const Site& site) {
  std::string files;
  // Only path names are gathered, so a file rewritten under its old name does not show. Paths with
  // /out/ or /trace/ in them and files directly in the database directory are passed over; the
  // tables are read through their own functions below.
  for (const auto& e : fs::recursive_directory_iterator(site.dir()))
    if (e.is_regular_file() && e.path().string().find("/out/") == std::string::npos &&
        e.path().string().find("/trace/") == std::string::npos && e.path().parent_path() != site.db_dir())
      files += e.path().string() + "\n";
  // KT contributes only the return code of its list call, BT the user ids. A changed column of an
  // existing user leaves the string as it was, and so does a change in RI.
  return files + site.read([] {
           KTelem kt{};
           const int rc = getKTelemList(&kt);
           std::string rows = "KT " + std::to_string(rc);
           freeKTlist(&kt);
           BTelem bt{};
           rows += " BT ";
           if (getBTelemList(&bt) == 0)
             for (const BTelem* b = &bt; b != nullptr; b = b->next) rows += std::string(b->UID) + ",";
           (void)freeBTlist(&bt);
           return rows;
         });
}

// A monitor row of this host, so that zynstop has something to stop.
void add_monitor_row(const Site& site) {
  site.in_db([] {
    RIelem ri{};
    ri.ZYNID = 77;
    std::snprintf(ri.MNAME, sizeof ri.MNAME, "%s", zynid_nodename());
    std::snprintf(ri.PTYPE, sizeof ri.PTYPE, "M");
    std::snprintf(ri.DTLASTUSED, sizeof ri.DTLASTUSED, "2026/01/01 00:00:00");
    // A failed ASSERT returns from this lambda only: the test is marked as failed, but the
    // assertion does not end the test body.
    ASSERT_EQ(insRIelem(&ri), 0);
  });
}

struct PrivilegeCase {
  const char* name;
  const char* tool;
  std::vector<std::string> args;  // <dump> is a dump file of the site
  const char* privilege;          // of the calling user
  // 89 selects the check that nothing changed; with another code the test demands that state_of
  // differs.
  int code;
};

class ToolPrivilege : public ::testing::TestWithParam<PrivilegeCase> {};

TEST_P(ToolPrivilege, IsTestedBeforeAnyTableIsTouched) {
  const PrivilegeCase& c = GetParam();
  Site site("ALPHA");
  add_monitor_row(site);
  const std::string dump = site.file("site.dump");
  // Must come before set_privilege: with U or O the dump itself would be refused with 89.
  ASSERT_EQ(run_tool(site, "zynddb", {"-O" + dump}).code, 0);
  // A load of this dump would add the user LOADED.
  append_file(dump, "BT UID='loaded' PRIVUSR='U' LANGUAGE='E'\n");
  tools::set_privilege(site, c.privilege);
  // Taken after the preparation, so site.dump is already in it and the tool's run is all that lies
  // between the two states.
  const std::string before = state_of(site);
  std::vector<std::string> args;
  for (std::string a : c.args) {
    // Replaces the first <dump> of an argument; 6 is the length of that word. -O<dump>.new becomes
    // -O, the path of site.dump and .new, a new file name that state_of can see.
    if (const size_t at = a.find("<dump>"); at != std::string::npos) a.replace(at, 6, dump);
    args.push_back(a);
  }
  const ToolRun r = run_tool(site, c.tool, args);
  EXPECT_EQ(r.code, c.code) << r.out << r.err;
  if (c.code == 89) {
    EXPECT_NE(r.out.find("E: The current user "), std::string::npos) << r.out;
    // A load by zynwdb in spite of the refusal would show here, because the appended BT line adds
    // a user id.
    EXPECT_EQ(state_of(site), before);
  } else {
    EXPECT_NE(state_of(site), before);
  }
}

const PrivilegeCase kPrivileges[] = {
    {"ZynddbRefusesAUser", "zynddb", {"-O<dump>.new"}, "U", 89},
    {"ZynddbRefusesAnOperator", "zynddb", {"-O<dump>.new"}, "O", 89},
    {"ZynddbServesAnAdministrator", "zynddb", {"-O<dump>.new"}, "A", 0},
    {"ZyndruRefusesAnOperator", "zyndru", {}, "O", 89},
    {"ZyndruServesAnAdministrator", "zyndru", {}, "A", 0},
    {"ZynwdbRefusesAnOperator", "zynwdb", {"-I<dump>"}, "O", 89},
    {"ZynwdbRefusesAUser", "zynwdb", {"-I<dump>"}, "U", 89},
    {"ZynstopRefusesAUser", "zynstop", {}, "U", 89},
    {"ZynstopServesAnOperator", "zynstop", {}, "O", 0},
};

INSTANTIATE_TEST_SUITE_P(Tools, ToolPrivilege, ::testing::ValuesIn(kPrivileges), NamedCase());

// A copy of the shipped catalogues without one message, as the site's
// message directory.
void drop_message(const Site& site, const std::string& file, const std::string& name) {
  const std::string dir = site.file("msg");
  fs::create_directories(dir);
  // All catalogues are copied, so that the tool misses no message but the dropped one. A second
  // call for the same site would copy them afresh and bring back the message dropped first.
  for (const auto& e : fs::directory_iterator(std::string(ZYN_SOURCE_DIR) + "/data/msg"))
    fs::copy_file(e.path(), dir + "/" + e.path().filename().string(), fs::copy_options::overwrite_existing);
  std::string text = read_file(dir + "/" + file);
  // The name is compared as a beginning, without its end: the first entry that starts with it is
  // the one removed.
  const size_t at = text.find("\\MSG(" + name);
  ASSERT_NE(at, std::string::npos) << name;
  // The search starts at + 1 to get past the entry's own \MSG( mark. The last entry has no
  // successor and is erased to the end of the text.
  const size_t next = text.find("\\MSG(", at + 1);
  text.erase(at, next == std::string::npos ? std::string::npos : next - at);
  write_file(dir + "/" + file, text);
  std::string env = read_file(site.env_file());
  // The leading newline ties the match to the start of a line. The search for the line's end
  // starts one further on, or it would find that same newline; the newline at the end stays in
  // place.
  const size_t sys = env.find("\nSYSTEM = '");
  ASSERT_NE(sys, std::string::npos);
  env.replace(sys, env.find('\n', sys + 1) - sys, "\nSYSTEM = '" + dir + "'");
  write_file(site.env_file(), env);
}

struct MissingCase {
  const char* name;
  const char* tool;
  std::vector<std::string> args;
  const char* file;
  const char* message;
  const char* group;
};

class MissingMessage : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingMessage, EndsTheToolWithNinetyNine) {
  const MissingCase& c = GetParam();
  Site site("ALPHA");
  add_monitor_row(site);
  drop_message(site, c.file, c.message);
  const ToolRun r = run_tool(site, c.tool, c.args);
  EXPECT_EQ(r.code, 99) << r.out << r.err;
  EXPECT_NE(r.err.find(std::string("S: error ") ), std::string::npos) << r.err;
  // The line on standard error has to name both group and message, so a 99 with another cause does
  // not pass.
  EXPECT_NE(r.err.find(std::string("MSGGROUP=") + c.group + " ;  MSGNAME=" + c.message + " ;"), std::string::npos)
      << r.err;
}

const MissingCase kMissing[] = {
    {"ZynstopReport", "zynstop", {}, "rmESTOP.msg", "REPORT", "STOP"},
    {"ZynstopDone", "zynstop", {}, "rmESTOP.msg", "STOP_DONE", "STOP"},
    {"ZynddbDumpDatabase", "zynddb", {"-Ox.dump"}, "rmEDBWD.msg", "DUMP_DATABASE", "DBWD"},
    {"ZynbatCopyright", "zynbat", {"/Q"}, "rmEBATCH.msg", "COPYRIGHT", "BATCH"},
    {"ZynidbSyntax", "zynidb", {}, "rmEIDB.msg", "SYNTAX", "IDB"},
    {"ZynwdbMissingInput", "zynwdb", {}, "rmEDBWD.msg", "MISSING_INPUT_FILE", "DBWD"},
};

INSTANTIATE_TEST_SUITE_P(Tools, MissingMessage, ::testing::ValuesIn(kMissing), NamedCase());

// -E names another installation than ZYNENV: the tool works on that one.
struct EnvCase {
  const char* name;
  const char* tool;
  const char* option;  // followed by the other installation's file
  std::vector<std::string> more;
};

class EnvOption : public ::testing::TestWithParam<EnvCase> {};

TEST_P(EnvOption, NamesTheInstallationInPlaceOfZynenv) {
  const EnvCase& c = GetParam();
  Site mine("ALPHA"), other("BRAVO");
  add_monitor_row(mine);
  add_monitor_row(other);
  // The file follows the option in the same argument, with no blank between them.
  std::vector<std::string> args{std::string(c.option) + other.env_file()};
  args.insert(args.end(), c.more.begin(), c.more.end());
  const std::string mine_before = state_of(mine), other_before = state_of(other);
  // ZYNENV names mine while the option names other. The input is given to each tool; zynbat makes
  // a user of it, and the new user id is what changes the state of other.
  const ToolRun r = run_tool(mine, c.tool, args, "USER /C UID=VIAE\n");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(state_of(mine), mine_before) << "ZYNENV's installation is not touched";
  EXPECT_NE(state_of(other), other_before);
}

// The rows also vary the spelling: slash or dash, capital or small letter.
const EnvCase kEnvs[] = {
    {"Zynbat", "zynbat", "/E", {}},
    {"ZynstopLowerCase", "zynstop", "-e", {}},
    {"Zyndru", "zyndru", "-E", {}},
};

INSTANTIATE_TEST_SUITE_P(Tools, EnvOption, ::testing::ValuesIn(kEnvs), NamedCase());

}  // namespace
}  // namespace zyn::test

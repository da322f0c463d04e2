// Every program of the build answers "-h" and "--help" with its usage and
// exit code 0 and touches nothing: run in an empty directory (HOME and
// ZYNENV pointing into it) the directory stays empty, and run against a
// real installation nothing in that installation changes.  Arguments that
// look like options never become names, and a program without an
// installation says so, naming ZYNENV.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

namespace fs = std::filesystem;

// Runs program of the build with args in the working directory cwd, HOME
// cwd and ZYNENV env (unset when empty); standard output and error go to
// out.  Its exit code (-1 when it did not end within 10 s).
int run_in(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
           const std::string& env, const std::string& out) {
  // The full path is both the program to start and argv[0], with the case's own arguments after
  // it. A message headed by the whole path still holds "zyncom: ", so the searches in the tests
  // match it as well as the bare name.
  const std::string path = Site::program(program);
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  // The lambda sets up the child before the program starts. The working directory, environment and
  // redirection therefore apply to that program alone and leave the test process as it was.
  const pid_t pid = start_program(path, argv, [&] {
    // Ending here keeps the program from running in the directory the tests were started from. 126
    // is none of the exit codes the cases expect, so the test fails; _exit leaves without running
    // exit handlers or flushing stdio buffers taken over from the test process.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::setenv("HOME", cwd.c_str(), 1);
    // An empty env removes the variable instead of setting it to "". Without the unset, a ZYNENV
    // in the environment of the test run would reach the program, and the "ZYNENV is not set"
    // cases would find an installation.
    if (env.empty())
      ::unsetenv("ZYNENV");
    else
      ::setenv("ZYNENV", env.c_str(), 1);
    // Truncation lets one test use the same log for several runs: each search then sees only the
    // output of the latest run.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0660);
    // Both descriptors share one open file and so one write position, which keeps standard error
    // from overwriting standard output. The usage or message is found whichever of the two the
    // program writes it to.
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
    }
  });
  // The limit is in milliseconds. The -1 of a program that hangs, for instance one waiting for
  // input instead of showing its usage, equals no expected code and so fails the case.
  return wait_child(pid, 10000);
}

// Every file and directory under dir with its size and modification time.
std::string tree_of(const std::string& dir) {
  // The result is one string with a line per entry, "path size time", so that two snapshots
  // compare with a plain == and a failure prints both trees.
  std::string out;
  std::error_code ec;
  // The error_code forms keep the walk from throwing. The increment runs last in each round and
  // sets ec anew, so the loop condition judges the walk itself and not an entry whose size or time
  // could not be read.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    // Only a regular file has a meaningful size, so directories and other entries count as 0.
    const auto size = it->is_regular_file(ec) ? it->file_size(ec) : 0;
    // The raw tick count is enough, since it is only compared with another count from the same
    // clock. It reveals a file rewritten with content of the same length, which the size alone
    // would miss.
    const auto time = fs::last_write_time(p, ec).time_since_epoch().count();
    out += p.string() + " " + std::to_string(size) + " " + std::to_string(time) + "\n";
  }
  return out;
}

// One program and one spelling of the help request. Each row runs through both Help tests, once
// without an installation and once against a real one, so a new row adds two tests.
struct HelpCase {
  const char* name;
  const char* program;
  const char* option;
  const char* shows = nullptr;  // what the usage holds; null: "usage: <program>"
};

// The search is case-sensitive. A row for zyncom without its own text looks for "usage: zyncom",
// while zynver prints "Usage: zynver" and therefore needs the text in its row.
std::string usage_mark(const HelpCase& c) {
  return c.shows != nullptr ? std::string(c.shows) : std::string("usage: ") + c.program;
}

class Help : public ::testing::TestWithParam<HelpCase> {};

// ZYNENV names a file that does not exist, so a program that looked for its installation before
// answering the help request would show up here by its exit code or its output.
TEST_P(Help, ShowsTheUsageEndsWithZeroAndMakesNothing) {
  const HelpCase& c = GetParam();
  TempDir home, out;
  // The log lies in a directory of its own; inside home it would itself break the check that home
  // stays empty.
  const std::string log = out.file("output.txt");
  EXPECT_EQ(run_in(c.program, {c.option}, home.path(), home.file("zynenv.dat"), log), 0) << read_file(log);
  EXPECT_NE(read_file(log).find(usage_mark(c)), std::string::npos) << read_file(log);
  // Home is the working directory, HOME and the place ZYNENV points into, so a file made through
  // any of the three appears in this listing.
  EXPECT_EQ(dir_entries(home.path()), std::vector<std::string>{}) << "the empty directory stays empty";
}

// The counterpart with a working installation: here the program could open its database or write
// logs, and the help request must keep it from doing so.
TEST_P(Help, ChangesNothingInTheInstallationZynenvNames) {
  const HelpCase& c = GetParam();
  Site site("ALPHA");
  TempDir out;
  // The snapshot is taken after Site has built the installation and before the program starts, so
  // any difference later comes from the time of the run.
  const std::string before = tree_of(site.dir());
  const std::string log = out.file("output.txt");
  // Options before the help request too: it wins over everything.
  EXPECT_EQ(run_in(c.program, {"/E" + site.env_file(), c.option}, site.dir(), site.env_file(), log), 0)
      << read_file(log);
  EXPECT_NE(read_file(log).find(usage_mark(c)), std::string::npos) << read_file(log);
  // The program also ran with the installation as its working directory, so files made under a
  // relative name count as changes too. The log does not, as it lies in the other directory.
  EXPECT_EQ(tree_of(site.dir()), before);
}

// Three values suffice for a program whose usage begins with "usage: " and its name; the fourth is
// for differing texts or a stricter match, as with x25sim and its "[--dir DIR]". Every program
// here has a row for "-h" and one for "--help".
const HelpCase kHelps[] = {
    {"ZyncomShortOption", "zyncom", "-h"},
    {"ZyncomLongOption", "zyncom", "--help"},
    {"ZynxmtShortOption", "zynxmt", "-h"},
    {"ZynxmtLongOption", "zynxmt", "--help"},
    {"ZynlgwShortOption", "zynlgw", "-h"},
    {"ZynlgwLongOption", "zynlgw", "--help"},
    {"ZynlgwSingleDashHelp", "zynlgw", "-help"},
    {"ZyncsConvertShortOption", "zyncs_convert", "-h"},
    {"ZyncsConvertLongOption", "zyncs_convert", "--help"},
    // zynsp's usage is its banner, headed by the program as called.
    {"ZynspShortOption", "zynsp", "-h", "zynsp: Provides zyn internal services."},
    {"ZynspLongOption", "zynsp", "--help", "zynsp: Provides zyn internal services."},
    {"LocalSiteShortOption", "zyn_local_site", "-h"},
    {"LocalSiteLongOption", "zyn_local_site", "--help"},
    {"ZynbatShortOption", "zynbat", "-h"},
    {"ZynbatLongOption", "zynbat", "--help"},
    {"ZynstopShortOption", "zynstop", "-h"},
    {"ZyncnsShortOption", "zyncns", "-h"},
    {"ZyncnsLongOption", "zyncns", "--help"},
    {"ZynstopLongOption", "zynstop", "--help"},
    {"ZynidbShortOption", "zynidb", "-h"},
    {"ZynidbLongOption", "zynidb", "--help"},
    {"ZynddbShortOption", "zynddb", "-h"},
    {"ZynddbLongOption", "zynddb", "--help"},
    {"ZynwdbShortOption", "zynwdb", "-h"},
    {"ZynwdbLongOption", "zynwdb", "--help"},
    {"ZyndruShortOption", "zyndru", "-h"},
    {"ZyndruLongOption", "zyndru", "--help"},
    {"ZyncheckdbShortOption", "zyncheckdb", "-h"},
    {"ZyncheckdbLongOption", "zyncheckdb", "--help"},
    {"ZyncleanupShortOption", "zyncleanup", "-h"},
    {"ZyncleanupLongOption", "zyncleanup", "--help"},
    {"ZyndbdelShortOption", "zyndbdel", "-h"},
    {"ZyndbdelLongOption", "zyndbdel", "--help"},
    {"ZynriiShortOption", "zynrii", "-h"},
    {"ZynriiLongOption", "zynrii", "--help"},
    {"ZynwrdstatShortOption", "zynwrdstat", "-h"},
    {"ZynwrdstatLongOption", "zynwrdstat", "--help"},
    {"ZyntpsetShortOption", "zyntpset", "-h"},
    {"ZyntpsetLongOption", "zyntpset", "--help"},
    {"ZynkeyShortOption", "zynkey", "-h"},
    {"ZynkeyLongOption", "zynkey", "--help"},
    {"ZynfoldShortOption", "zynfold", "-h"},
    {"ZynfoldLongOption", "zynfold", "--help"},
    {"Zynut2fvShortOption", "zynut2fv", "-h", "zynut2fv <output file> <F or V>"},
    {"Zynut2fvLongOption", "zynut2fv", "--help", "zynut2fv <output file> <F or V>"},
    {"ZyncheckShortOption", "zyncheck", "-h"},
    {"ZyncheckLongOption", "zyncheck", "--help"},
    {"ZynjsShortOption", "zynjs", "-h"},
    {"ZynjsLongOption", "zynjs", "--help"},
    {"ZynkeylstShortOption", "zynkeylst", "-h"},
    {"ZynkeylstLongOption", "zynkeylst", "--help"},
    {"ZynkeydelShortOption", "zynkeydel", "-h"},
    {"ZynkeydelLongOption", "zynkeydel", "--help"},
    {"ZynkeyreqShortOption", "zynkeyreq", "-h"},
    {"ZynkeyreqLongOption", "zynkeyreq", "--help"},
    {"ZynkeyimpShortOption", "zynkeyimp", "-h"},
    {"ZynkeyimpLongOption", "zynkeyimp", "--help"},
    {"ZynkeydstShortOption", "zynkeydst", "-h"},
    {"ZynkeydstLongOption", "zynkeydst", "--help"},
    {"ZyneerpShortOption", "zyneerp", "-h"},
    {"ZyneerpLongOption", "zyneerp", "--help"},
    {"ZynieShortOption", "zynie", "-h"},
    {"ZynieLongOption", "zynie", "--help"},
    {"ZynredoShortOption", "zynredo", "-h"},
    {"ZynredoLongOption", "zynredo", "--help"},
    {"ZyndiaShortOption", "zyndia", "-h"},
    {"ZyndiaLongOption", "zyndia", "--help"},
    {"ZynmaskcShortOption", "zynmaskc", "-h"},
    {"ZynmaskcLongOption", "zynmaskc", "--help"},
    // The send-entry clients and the small tools keep their own usage texts.
    {"ZynsceShortOption", "zynsce", "-h", "Usage: zynsce  [-cduvstlIODFTSVMYCEopaP?]"},
    {"ZynsceLongOption", "zynsce", "--help", "Usage: zynsce  [-cduvstlIODFTSVMYCEopaP?]"},
    {"ZynjssidShortOption", "zynjssid", "-h", "I: arguments:"},
    {"ZynjssidLongOption", "zynjssid", "--help", "I: arguments:"},
    {"ZynjssfShortOption", "zynjssf", "-h", "I:  8. SID     - station-id of receiver"},
    {"ZynjssfLongOption", "zynjssf", "--help", "I:  8. SID     - station-id of receiver"},
    {"ZynresfShortOption", "zynresf", "-h", "I: 11. EXPSTR"},
    {"ZynresfLongOption", "zynresf", "--help", "I: 11. EXPSTR"},
    {"ZynverShortOption", "zynver", "-h", "Usage: zynver"},
    {"ZynverLongOption", "zynver", "--help", "Usage: zynver"},
    {"ZynsleepShortOption", "zynsleep", "-h", "sleep given milliseconds"},
    {"ZynsleepLongOption", "zynsleep", "--help", "sleep given milliseconds"},
    {"CapisimShortOption", "capisim", "-h"},
    {"CapisimLongOption", "capisim", "--help"},
    {"X25simShortOption", "x25sim", "-h", "usage: x25sim [--dir DIR]"},
    {"X25simLongOption", "x25sim", "--help", "usage: x25sim [--dir DIR]"},
    {"TpstartShortOption", "TPSTART", "-h"},
    {"TpstartLongOption", "TPSTART", "--help"},
    // The manager answers without a display.
    {"ZynmgrShortOption", "zynmgr", "-h"},
    {"ZynmgrLongOption", "zynmgr", "--help"},
    {"ZynmgrSingleDashHelp", "zynmgr", "-help"},
    {"ZynTrayIconShortOption", "zynTrayIcon", "-h"},
    {"ZynTrayIconLongOption", "zynTrayIcon", "--help"},
    {"ZyninintShortOption", "zyninint", "-h", "usage: zyninint"},
    {"ZyninintLongOption", "zyninint", "--help", "usage: zyninint"},
    {"ZyndbdntShortOption", "zyndbdnt", "-h", "usage: zyndbdnt"},
    {"ZyndbdntLongOption", "zyndbdnt", "--help", "usage: zyndbdnt"},
    // The send-entry dialog answers without a display.
    {"ZyndiantShortOption", "zyndiant", "-h", "usage: zyndiant [VDSN]"},
    {"ZyndiantLongOption", "zyndiant", "--help", "usage: zyndiant [VDSN]"},
};

// Google Test requires the names within one instantiation to be unique, so a further option for a
// program needs a row name of its own, as ZynlgwSingleDashHelp has.
INSTANTIATE_TEST_SUITE_P(Programs, Help, ::testing::ValuesIn(kHelps), NamedCase());

// A program that needs an installation and finds none: one line naming
// ZYNENV and what is wrong, exit code 57, nothing made.  zyncom without a
// role says so before it looks for an installation.
struct NoInstallationCase {
  const char* name;
  const char* program;
  // Where a program has rows with arguments, these take it as far as the search for its
  // installation. ZyncomWithoutARole passes none with ZYNENV unset, and the missing role must be
  // reported, not the missing variable.
  std::vector<std::string> args;
  const char* zynenv;  // "" unset; "<dir>" the empty directory itself; else a file in it
  // Usually 57, but not for every program: zyncns and zynidb end with 99, as does zyncom without a
  // role, and zynut2fv ends with 58.
  int code;
  // The text that directly follows "<program>: " in the output. It may be just the beginning of
  // the message, such as "ZYNENV names ", which leaves out the path because that differs from run
  // to run.
  const char* says;
};

// The plain tests below use the same suite name without the prefix "Programs/", so a test filter
// has to allow for both forms to run them together.
class NoInstallation : public ::testing::TestWithParam<NoInstallationCase> {};

TEST_P(NoInstallation, SaysSoNamingZynenvAndMakesNothing) {
  const NoInstallationCase& c = GetParam();
  TempDir home, out;
  std::string env = c.zynenv;
  // Turns the row's short form into the real value: "" stays empty and makes run_in unset the
  // variable, "<dir>" becomes the existing empty directory, and "zynenv.dat" becomes a path in it
  // that is never created.
  if (env == "<dir>")
    env = home.path();
  else if (!env.empty())
    env = home.file(env);
  const std::string log = out.file("output.txt");
  EXPECT_EQ(run_in(c.program, c.args, home.path(), env, log), c.code) << read_file(log);
  const std::string text = read_file(log);
  EXPECT_NE(text.find(std::string(c.program) + ": " + c.says), std::string::npos) << text;
  // This also covers the missing environment file: a program that created the file ZYNENV names
  // would leave it in this directory.
  EXPECT_EQ(dir_entries(home.path()), std::vector<std::string>{}) << "nothing is made";
}

// zynidb is the row with a wording of its own, "the environment file " in place of "ZYNENV names
// ". A program added here needs its own exit code looked up, not assumed.
const NoInstallationCase kNoInstallations[] = {
    {"ZyncomWithoutZynenv", "zyncom", {"/A", "BRAVO"}, "", 57, "ZYNENV is not set"},
    {"ZyncomWithAMissingFile", "zyncom", {"/A", "BRAVO"}, "zynenv.dat", 57, "ZYNENV names "},
    {"ZyncomWithADirectory", "zyncom", {"/A", "BRAVO"}, "<dir>", 57, "ZYNENV names "},
    {"ZyncomWithoutARole", "zyncom", {}, "", 99, "no role given"},
    {"ZyncnsWithoutZynenv", "zyncns", {}, "", 99, "ZYNENV is not set"},
    {"ZyncnsWithAMissingFile", "zyncns", {"-T"}, "zynenv.dat", 99, "ZYNENV names "},
    {"ZynxmtWithoutZynenv", "zynxmt", {}, "", 57, "ZYNENV is not set"},
    {"ZynxmtWithAMissingFile", "zynxmt", {}, "zynenv.dat", 57, "ZYNENV names "},
    {"ZynlgwWithoutZynenv", "zynlgw", {}, "", 57, "ZYNENV is not set"},
    {"ZynlgwWithAMissingFile", "zynlgw", {}, "zynenv.dat", 57, "ZYNENV names "},
    {"ZynspWithoutZynenv", "zynsp", {"-d"}, "", 57, "ZYNENV is not set"},
    {"ZynspWithAMissingFile", "zynsp", {"-d"}, "zynenv.dat", 57, "ZYNENV names "},
    {"ZynbatWithoutZynenv", "zynbat", {"/Q"}, "", 57, "ZYNENV is not set"},
    {"ZyndiaWithoutZynenv", "zyndia", {"-P"}, "", 57, "ZYNENV is not set"},
    {"ZyndiaWithAMissingFile", "zyndia", {"-LE"}, "zynenv.dat", 57, "ZYNENV names "},
    {"ZynbatWithAMissingFile", "zynbat", {"/Q"}, "zynenv.dat", 57, "ZYNENV names "},
    {"ZynstopWithoutZynenv", "zynstop", {"-F"}, "", 57, "ZYNENV is not set"},
    {"ZynddbWithAMissingFile", "zynddb", {}, "zynenv.dat", 57, "ZYNENV names "},
    {"ZynwdbWithoutZynenv", "zynwdb", {"-Idump"}, "", 57, "ZYNENV is not set"},
    {"ZyndruWithAMissingFile", "zyndru", {}, "zynenv.dat", 57, "ZYNENV names "},
    {"ZyncheckdbWithoutZynenv", "zyncheckdb", {"-o", "check"}, "", 57, "ZYNENV is not set"},
    {"ZyncleanupWithAMissingFile", "zyncleanup", {}, "zynenv.dat", 57, "ZYNENV names "},
    {"ZyndbdelWithAMissingFile", "zyndbdel", {"-F"}, "zynenv.dat", 57, "ZYNENV names "},
    {"ZynriiWithAMissingFile", "zynrii", {}, "zynenv.dat", 57, "ZYNENV names "},
    {"ZynwrdstatWithoutZynenv", "zynwrdstat", {}, "", 57, "ZYNENV is not set"},
    {"Zynut2fvWithoutZynenv", "zynut2fv", {"out", "F", "10", "in", "T"}, "", 58, "ZYNENV is not set"},
    {"ZyncheckWithoutZynenv", "zyncheck", {"-v"}, "", 57, "ZYNENV is not set"},
    {"ZynkeylstWithoutZynenv", "zynkeylst", {}, "", 57, "ZYNENV is not set"},
    {"ZynkeydelWithAMissingFile", "zynkeydel", {"-l"}, "zynenv.dat", 57, "ZYNENV names "},
    {"ZynkeyreqWithoutZynenv", "zynkeyreq", {"-c", "x", "-o", "y", "req.p10"}, "", 57, "ZYNENV is not set"},
    {"ZynkeyimpWithAMissingFile", "zynkeyimp", {"-i", "k.pub", "-s", "PARTNER"}, "zynenv.dat", 57, "ZYNENV names "},
    {"ZynkeydstWithoutZynenv", "zynkeydst", {"-f", "k.pub", "-s", "A1"}, "", 57, "ZYNENV is not set"},
    {"ZyneerpWithoutZynenv", "zyneerp", {"-l"}, "", 57, "ZYNENV is not set"},
    {"ZynieWithAMissingFile", "zynie", {"-l"}, "zynenv.dat", 57, "ZYNENV names "},
    {"ZynidbWithAMissingFile", "zynidb", {"-C", "LOCAL1"}, "zynenv.dat", 99, "the environment file "},
    {"ZynjsWithoutZynenv", "zynjs", {"-c"}, "", 57, "ZYNENV is not set"},
    {"ZynjsWithAMissingFile", "zynjs", {"-c"}, "zynenv.dat", 57, "ZYNENV names "},
};

INSTANTIATE_TEST_SUITE_P(Programs, NoInstallation, ::testing::ValuesIn(kNoInstallations), NamedCase());

// What is wrong with the file ZYNENV names is said too.
TEST(NoInstallation, TheReasonIsNamed) {
  // The table stops at "ZYNENV names "; this test checks the path and the reason after it, with
  // zyncom standing for the programs that share the wording.
  TempDir home, out;
  const std::string log = out.file("output.txt");
  EXPECT_EQ(run_in("zyncom", {"/A", "BRAVO"}, home.path(), home.file("zynenv.dat"), log), 57);
  EXPECT_NE(read_file(log).find("ZYNENV names " + home.file("zynenv.dat") + ", which does not exist"),
            std::string::npos)
      << read_file(log);
  // Now ZYNENV is the directory itself. The exit code stays 57, so only the text tells this case
  // from the missing file.
  EXPECT_EQ(run_in("zyncom", {"/A", "BRAVO"}, home.path(), home.path(), log), 57);
  EXPECT_NE(read_file(log).find("ZYNENV names " + home.path() + ", which is a directory"), std::string::npos)
      << read_file(log);
}

// One step further than the cases above: the environment file exists and is read, but the database
// directory it names does not exist.
TEST(NoInstallation, AnEnvironmentFileWithoutItsDatabaseIsNamed) {
  TempDir home, out;
  const std::string env = home.file("zynenv.dat");
  // The database path lies inside home, so a program that created the missing database would be
  // caught by the listing at the end.
  write_file(env, "DBNAME = '" + home.file("db") + "'\nDBUSER = 'ZYN'\nDBPSW = 'x'\n");
  const std::string log = out.file("output.txt");
  EXPECT_EQ(run_in("zyncom", {"/A", "BRAVO"}, home.path(), env, log), 57) << read_file(log);
  EXPECT_NE(read_file(log).find("whose database " + home.file("db") + " does not exist"), std::string::npos)
      << read_file(log);
  // The file written by the test is the only entry allowed; an empty list, as in the other tests,
  // would be wrong here.
  EXPECT_EQ(dir_entries(home.path()), std::vector<std::string>{"zynenv.dat"});
}

// zyn_local_site takes no option for a directory name and no command text
// for an installation that is not there.
struct LocalSiteCase {
  const char* name;
  std::vector<std::string> args;
  // 2 stands for arguments refused as such, 1 for a well-formed command whose directory holds no
  // installation.
  int code;
  const char* says;
};

class LocalSiteArguments : public ::testing::TestWithParam<LocalSiteCase> {};

TEST_P(LocalSiteArguments, AreRefusedWithoutMakingAnything) {
  const LocalSiteCase& c = GetParam();
  TempDir home, out;
  const std::string log = out.file("output.txt");
  // The empty env leaves ZYNENV unset, and a relative name such as "site" would be made under
  // home, where the listing below would show it.
  EXPECT_EQ(run_in("zyn_local_site", c.args, home.path(), "", log), c.code) << read_file(log);
  EXPECT_NE(read_file(log).find(c.says), std::string::npos) << read_file(log);
  EXPECT_EQ(dir_entries(home.path()), std::vector<std::string>{}) << "nothing is made";
  // "/?" is an absolute path, so a directory made under that name would lie in the root and escape
  // the listing of home.
  EXPECT_FALSE(fs::exists("/?"));
}

// In CommandWithoutText the directory "site" is missing as well, yet the absent text must be
// reported with code 2; only with the text given does the missing installation count.
const LocalSiteCase kLocalSiteCases[] = {
    {"DashOption", {"-x"}, 2, "unknown option -x"},
    {"SlashQuestionMark", {"/?"}, 2, "unknown option /?"},
    {"EmptyName", {""}, 2, "the directory name is empty"},
    {"CommandWithoutText", {"site", "cmd"}, 2, "cmd wants the command text"},
    {"CommandWhereNoInstallationIs", {"site", "cmd", "SEND /CREATE"}, 1, "holds no installation"},
};

INSTANTIATE_TEST_SUITE_P(Programs, LocalSiteArguments, ::testing::ValuesIn(kLocalSiteCases), NamedCase());

}  // namespace
}  // namespace zyn::test

// The Java bridge from Java: the test program JCalTest (and ThinTest, on a
// class that lacks fields) run by "java -Xcheck:jni" against a Site, one
// section per test.  A run passes when the program ends with 0, prints
// "JCALTEST OK" and the virtual machine printed no JNI warning.  Between
// two sections the test changes rows that Java cannot (a privilege, a date
// of last use) and checks rows that Java does not see.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/calrec.h"
#include "core/tables/btav.h"
#include "core/tables/dbident.h"
#include "core/tables/js.h"
#include "core/tables/re.h"
#include "core/tables/station.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/keeper.h"
#include "tests/support/site.h"

namespace {

using zyn::test::Site;

struct JavaRun {
  int code = -1;
  std::string out;
  std::map<std::string, std::string> values;  // the "OUT key=value" lines
};

struct JavaSetup {
  std::string classpath = std::string(ZYN_JCAL_CLASSES) + ":" + ZYN_JCAL_TEST_CLASSES;
  std::string cwd;           // "" the Site's directory
  bool zynenv = true;        // ZYNENV names the Site's environment file
  std::string other_zynenv;  // else this (empty: unset)
};

std::vector<std::string> java_argv(const JavaSetup& setup, const std::string& main_class,
                                   const std::vector<std::string>& args) {
  std::vector<std::string> argv{ZYN_JAVA, "-Xcheck:jni", "-Xshare:off", "-Djava.library.path=" ZYN_JCAL_LIB_DIR,
                                "-cp", setup.classpath, main_class};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Starts the program with the Site's environment; its output goes to out.
pid_t start_java(const Site& site, const JavaSetup& setup, const std::string& out, const std::string& main_class,
                 const std::vector<std::string>& args) {
  const std::string env = site.env_file(), cwd = setup.cwd.empty() ? site.dir() : setup.cwd;
  const JavaSetup s = setup;
  return zyn::test::start_program(ZYN_JAVA, java_argv(setup, main_class, args), [=] {
    if (s.zynenv)
      ::setenv("ZYNENV", env.c_str(), 1);
    else if (!s.other_zynenv.empty())
      ::setenv("ZYNENV", s.other_zynenv.c_str(), 1);
    else
      ::unsetenv("ZYNENV");
    // The library is built with the sanitizers: their run times go first.
    if (std::strlen(ZYN_SANITIZER_PRELOAD) > 0) {
      ::setenv("LD_PRELOAD", ZYN_SANITIZER_PRELOAD, 1);
      // The virtual machine's own signals and its allocations at exit.
      ::setenv("ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0", 1);
    }
    if (::chdir(cwd.c_str()) != 0) std::_Exit(120);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0660);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
    }
  });
}

JavaRun finish(int code, const std::string& out) {
  JavaRun r;
  r.code = code;
  r.out = zyn::test::read_file(out);
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("OUT ", 0) != 0) continue;
    const size_t eq = line.find('=');
    if (eq != std::string::npos) r.values[line.substr(4, eq - 4)] = line.substr(eq + 1);
  }
  return r;
}

JavaRun run_java(const Site& site, const std::vector<std::string>& args, const JavaSetup& setup = {},
                 const std::string& main_class = "JCalTest") {
  static int n = 0;
  const std::string out = site.file("java-" + std::to_string(++n) + ".out");
  const pid_t pid = start_java(site, setup, out, main_class, args);
  return finish(zyn::test::wait_child(pid, 120000), out);
}

// A run passed: exit code 0, the program's last word, no JNI warning.
void expect_passed(const JavaRun& r) {
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("JCALTEST OK"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FATAL"), std::string::npos) << r.out;
}

int number(const JavaRun& r, const std::string& key) {
  const auto it = r.values.find(key);
  return it == r.values.end() ? 0 : std::atoi(it->second.c_str());
}

constexpr const char* kDate = "2012/12/03 10:33:43";

TEST(JavaBridge, ParametersEnvironmentKeysAndOperatorCommands) {
  Site site("JCALPA");
  expect_passed(run_java(site, {"params", site.sid(), site.db_dir()}));
}

TEST(JavaBridge, AuxiliaryDataIsSetReplacedWalkedAndDeleted) {
  Site site("JCALAX");
  expect_passed(run_java(site, {"aux"}));
}

TEST(JavaBridge, TheCoreRefusesTheWritesOfAPlainUser) {
  Site site("JCALUS");
  const std::string job = site.file("job.sh");
  zyn::test::write_file(job, "exit 0\n");
  const std::string user = site.user();
  site.in_db([&] {
    BTelem bt{};
    ASSERT_EQ(getBTelemByUid(user.c_str(), &bt), 0);
    std::strcpy(bt.PRIVUSR, "U");
    ASSERT_EQ(updBTelem(&bt), 0);
  });
  expect_passed(run_java(site, {"user", site.sid(), job}));
}

TEST(JavaBridge, ResidentReceiveEntriesAreListedReadChangedAndDeleted) {
  Site site("JCALRE");
  const JavaRun first = run_java(site, {"re1", site.sid()});
  expect_passed(first);
  const int cn1 = number(first, "re1"), cn2 = number(first, "re2");
  ASSERT_GT(cn1, 0) << first.out;
  ASSERT_GT(cn2, cn1) << first.out;
  site.in_db([&] {
    REelem re{};
    re.CN = cn1;
    std::strcpy(re.DTLASTUSED, kDate);
    ASSERT_EQ(updREDtlastused(&re), 0);
  });
  expect_passed(run_java(site, {"re2", site.sid(), std::to_string(cn1), std::to_string(cn2), kDate}));
}

TEST(JavaBridge, JobStartEntriesAreListedReadChangedAndDeleted) {
  Site site("JCALJS");
  const std::string job = site.file("job.sh");
  zyn::test::write_file(job, "exit 0\n");
  const JavaRun first = run_java(site, {"js1", site.sid(), job});
  expect_passed(first);
  const int cn1 = number(first, "js1"), cn2 = number(first, "js2");
  ASSERT_GT(cn1, 0) << first.out;
  ASSERT_GT(cn2, cn1) << first.out;
  site.in_db([&] {
    JSelem js{};
    js.CN = cn1;
    std::strcpy(js.DTLASTUSED, kDate);
    ASSERT_EQ(updJSDtlastused(&js), 0);
  });
  expect_passed(run_java(site, {"js2", site.sid(), job, std::to_string(cn1), std::to_string(cn2), kDate}));
}

TEST(JavaBridge, StationsAreDumpedAndTheDumpLoadedBack) {
  Site site("JCALDB");
  expect_passed(run_java(site, {"noversion"}));
  const std::string sid = site.sid(), version = "5.07.16 jcal";
  site.in_db([&] {
    DBelem db{};
    std::strcpy(db.DBVERSION, version.c_str());
    std::strcpy(db.DBDATE, kDate);
    ASSERT_EQ(insDBelem(&db), 0);
    // A station dump leaves the OFTP passwords out, which a load of OP rows
    // requires: the round trip runs on a station without its OP row.
    ASSERT_EQ(delOPelem(sid.c_str()), 0);
  });
  expect_passed(run_java(site, {"db", site.dir(), version}));
}

TEST(JavaBridge, WithoutAnEnvironmentFileTheFailuresAreNamed) {
  Site site("JCALNE");
  JavaSetup unset;
  unset.zynenv = false;
  expect_passed(run_java(site, {"noenv", "unset"}, unset));
  JavaSetup missing;
  missing.zynenv = false;
  missing.other_zynenv = site.file("nosuch.dat");
  expect_passed(run_java(site, {"noenv", "missing"}, missing));
}

// A field the class lacks: the native skips it, traces it, and goes on.
TEST(JavaBridge, AFieldTheClassLacksIsSkippedAndTraced) {
  Site site("JCALTH");
  site.add_env("DBG_LVL = 0x7fffffff\nDBG_TPC = 'v'\n");
  JavaSetup thin;
  thin.classpath = ZYN_JCAL_THIN_CLASSES;
  const JavaRun r = run_java(site, {site.sid()}, thin, "ThinTest");
  expect_passed(r);
  const int cn = number(r, "re");
  ASSERT_GT(cn, 0) << r.out;
  const std::string row = site.read([&] {
    REelem re{};
    if (getREelemByCn(cn, &re) != 0) return std::string("no row");
    return std::string(re.COMMENTRE) + "|" + std::to_string(re.FLAGCOMP) + "|" + std::to_string(re.FLAGCRYP);
  });
  EXPECT_EQ(row, "|0|1");
  const std::string trace = zyn::test::read_file(site.trace_dir() + "/diag.log");
  EXPECT_NE(trace.find("ReadJString (): unknown field native_re_comment, set to \"\""), std::string::npos) << trace;
  EXPECT_NE(trace.find("JCal"), std::string::npos);
}

// The start-up block and the start and stop scripts of the program
// directory; scripts of the same names in the working directory never run.
TEST(JavaBridge, TheStartupBlockHoldsOffTheMonitorAndTheScriptsStartAndStopIt) {
  Site site("JCALCT");
  site.set_parm("SLEEP", "1");
  const std::string cwd = site.file("work");
  ASSERT_EQ(::mkdir(cwd.c_str(), 0770), 0);
  const std::string marker = site.file("rogue-ran");
  for (const char* name : {"zynstartnt.sh", "zynstopnt.sh"})
    zyn::test::write_file(cwd + "/" + name, "#!/bin/sh\ntouch '" + marker + "'\nexit 0\n");
  JavaSetup setup;
  setup.cwd = cwd;
  const std::string out = site.file("java-control.out");
  zyn::test::Keeper keeper(
      {[&] { return start_java(site, setup, out, "JCalTest", {"control", Site::program("zynmon")}); }});
  const pid_t pid = keeper.start(0);
  ASSERT_GT(pid, 0);
  const JavaRun r = finish(keeper.wait(pid, 120000), out);
  expect_passed(r);
  EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "a script of the working directory ran";
}

// Start and stop report a missing script and a failing one; the scripts of
// the working directory are not taken in their place.
TEST(JavaBridge, AMissingOrFailingScriptIsReported) {
  Site site("JCALSC");
  const std::string pgm = site.file("pgm");
  ASSERT_EQ(::mkdir(pgm.c_str(), 0770), 0);
  zyn::test::write_file(pgm + "/zynstopnt.sh", "exit 3\n");
  std::string env = zyn::test::read_file(site.env_file());
  const std::string bin = std::string("PGM = '") + ZYN_BIN_DIR + "'";
  const size_t at = env.find(bin);
  ASSERT_NE(at, std::string::npos) << env;
  env.replace(at, bin.size(), "PGM = '" + pgm + "'");
  zyn::test::write_file(site.env_file(), env);
  const std::string marker = site.file("rogue-ran");
  for (const char* name : {"zynstartnt.sh", "zynstopnt.sh"})
    zyn::test::write_file(site.dir() + "/" + name, "touch '" + marker + "'\nexit 0\n");
  expect_passed(run_java(site, {"scripts"}));
  EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "a script of the working directory ran";
}

}  // namespace

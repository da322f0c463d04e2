// zynjs as an administrator runs it on a real installation: the scan of a
// watched directory in the foreground (jobs run through zynbat or another
// application, deleted, kept as generations or turned into error files),
// files still being written, a stop during a job, an end by SIGKILL and the
// start after it, the configuration lines of -p, -r and -j, the systemd
// unit of -i, -s, -u and -d, -b and -e through systemctl, the refused -x,
// the start outside and under systemd, and a watched directory writable by
// others.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "core/tables/btav.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/eventually.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"
#include "tools/zynjs/jsscan.h"

namespace zyn::test {
namespace {

using tools::count_of;
using tools::run_tool;
using Files = std::vector<std::pair<std::string, std::string>>;

// Commands of a job: one that succeeds, one whose zynbat run ends with 3.
const std::string kGood = "USER /C UID=U1 NAME='one'\n";
const std::string kFails3 = "USER /C UID=U2 NAME='two' XX=1\n";
const std::string kNeverRun = "USER /C UID=U9 NAME='nine'\n";

// A file changed at now + seconds.
void write_at(const std::string& path, const std::string& text, long seconds) {
  write_file(path, text);
  const timeval t[2] = {{std::time(nullptr) + seconds, 0}, {std::time(nullptr) + seconds, 0}};
  ASSERT_EQ(::utimes(path.c_str(), t), 0) << path;
}
void write_old(const std::string& path, const std::string& text) { write_at(path, text, -60); }

// The names in dir, sorted, separated by blanks; what became of the
// sentinel jobs "y.job" of Jobs::one_more_scan is left out.
std::string listing(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str()); d != nullptr) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && !name.starts_with("y.")) names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Which of the users U1, U2, U9 exist, as "U1 U9".
std::string users_of(const Site& site) {
  return site.read([] {
    std::string out;
    for (const char* uid : {"u1", "u2", "u9"}) {
      BTelem bt{};
      if (getBTelemByUid(uid, &bt) == 0) out += std::string(out.empty() ? "" : " ") + "U" + uid[1];
    }
    return out;
  });
}

// An installation with a watched directory "jobs" (0700) and zynjs run in
// the foreground on it.
class Jobs {
 public:
  Jobs() : dir_(site_.file("jobs")) { EXPECT_EQ(::mkdir(dir_.c_str(), 0700), 0); }
  ~Jobs() { stop(); }
  const Site& site() const { return site_; }
  const std::string& dir() const { return dir_; }
  std::string job(const std::string& name) const { return dir_ + "/" + name; }
  std::string conf() const { return site_.init_dir() + "/zynjs.cnf"; }
  // The configuration: the directory, then the further fields.
  void watch(const std::string& fields = "") const { write_file(conf(), dir_ + fields + "\n"); }
  void start() {
    out_ = site_.file("zynjs.out");
    err_ = site_.file("zynjs.err");
    pid_ = tools::start_tool("zynjs", {"-c", "-t", "1"}, site_.env_file(), "", out_, err_);
  }
  // Waits until the scan has deleted a new job file y.job, so that a whole
  // scan has passed over the directory after the state reached so far.
  bool one_more_scan() const {
    const std::string sentinel = job("y.job");
    write_old(sentinel, "\n");
    return eventually([&] { return !exists(sentinel); }, 20000);
  }
  // SIGTERM and the end; the exit code (-1: not in time, or not started).
  int stop() {
    if (pid_ <= 0) return -1;
    (void)::kill(pid_, SIGTERM);
    const int code = wait_child(pid_, 40000);
    pid_ = -1;
    return code;
  }
  // The end of a loop that ends by itself.
  int end() {
    const int code = wait_child(pid_, 30000);
    pid_ = -1;
    return code;
  }
  int kill_hard() {
    (void)::kill(pid_, SIGKILL);
    const int code = wait_child(pid_, 10000);
    pid_ = -1;
    return code;
  }
  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

 private:
  Site site_{"ALPHA"};
  std::string dir_, out_, err_;
  pid_t pid_ = -1;
};

// Applications other than zynbat, as scripts in the installation's directory.
std::string script(const Site& site, const std::string& name, const std::string& body) {
  const std::string path = site.file(name);
  write_file(path, "#!/bin/sh\n" + body);
  EXPECT_EQ(::chmod(path.c_str(), 0700), 0);
  return path;
}

struct ScanCase {
  const char* name;
  const char* flags;  // "-g" or none
  const char* mask;   // none: the default
  const char* app;    // "args": writes its arguments; "code255": the long exit code; "missing"; none: zynbat
  Files before;       // old files in the directory
  const char* after;  // the directory's names after the scan
  Files contents;     // files of after and their whole text
  const char* users;  // the users the jobs made
};

class ZynjsScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ZynjsScan, HandlesEachFileOnce) {
  const ScanCase& c = GetParam();
  Jobs jobs;
  std::string app;
  if (std::string(c.app) == "args")
    app = script(jobs.site(), "args.sh", "printf '%s|%s\\n' \"$#\" \"$1\" >> " + jobs.site().file("args.txt") + "\n");
  else if (std::string(c.app) == "missing")
    app = jobs.site().file("no-such-application");
  else if (std::string(c.app) == "code255")
    app = script(jobs.site(), "code.sh", "echo 'something went wrong' >&2\necho 'exit code 24200000' >&2\nexit 255\n");
  std::string fields;
  if (c.flags[0] != '\0') fields += std::string("\t\t") + c.flags;
  if (c.mask[0] != '\0' || !app.empty()) fields += std::string("\t\t") + (c.mask[0] != '\0' ? c.mask : "*.job");
  if (!app.empty()) fields += "\t\t" + app;
  jobs.watch(fields);
  for (const auto& [name, text] : c.before) write_old(jobs.job(name), text);
  jobs.start();
  EXPECT_TRUE(eventually([&] { return listing(jobs.dir()) == c.after; }, 20000)) << listing(jobs.dir()) << "\n"
                                                                                 << jobs.out() << jobs.err();
  // One more scan changes nothing: no error file or generation is run again.
  if (std::string(c.mask).empty()) {
    EXPECT_TRUE(jobs.one_more_scan()) << jobs.out();
  }
  EXPECT_EQ(jobs.stop(), 0) << jobs.out() << jobs.err();
  EXPECT_EQ(listing(jobs.dir()), c.after);
  for (const auto& [name, text] : c.contents) EXPECT_EQ(read_file(jobs.job(name)), text) << name;
  EXPECT_EQ(users_of(jobs.site()), c.users);
  if (std::string(c.app) == "args") {
    EXPECT_EQ(read_file(jobs.site().file("args.txt")), "1|" + jobs.job("a.job") + "\n1|" + jobs.job("y.job") + "\n");
  }
  EXPECT_NE(jobs.out().find("zynjs: got stop event.\nzynjs: Ready.\r\n"), std::string::npos) << jobs.out();
}

const std::string kExit3 = "\r\nExit code was 3.\n";

const ScanCase kScans[] = {
    {"AJobThatSucceedsIsDeleted", "", "", "", {{"a.job", kGood}}, "", {}, "U1"},
    {"AJobThatFailsBecomesItsErrorFile", "", "", "", {{"a.job", kFails3}}, "a.err", {{"a.err", kFails3 + kExit3}}, ""},
    {"ASecondFailureTakesAFreeErrorName",
     "",
     "",
     "",
     {{"a.err", "earlier report\n"}, {"a.job", kFails3}},
     "a.00001.err a.err",
     {{"a.err", "earlier report\n"}, {"a.00001.err", kFails3 + kExit3}},
     ""},
    {"TheGenerationFlagKeepsTheJob", "-g", "", "", {{"a.job", kGood}}, "a.job.00001", {{"a.job.00001", kGood}}, "U1"},
    {"TheNextGenerationTakesTheNextNumber",
     "-g",
     "",
     "",
     {{"a.job.00001", "USER /C UID=U9\n"}, {"a.job", kGood}},
     "a.job.00001 a.job.00002",
     {{"a.job.00002", kGood}},
     "U1"},
    {"AFailedGenerationGetsItsErrorFileBeside",
     "-g",
     "",
     "",
     {{"a.job", kFails3}},
     "a.job.00001 a.job.00001.err",
     {{"a.job.00001", kFails3}, {"a.job.00001.err", kExit3}},
     ""},
    {"ErrorFilesGenerationsAndNamesWithoutExtensionNeverRun",
     "",
     "",
     "",
     {{"a.err", kNeverRun}, {"a.job.00001", kNeverRun}, {"a", kNeverRun}},
     "a a.err a.job.00001",
     {{"a.err", kNeverRun}, {"a", kNeverRun}},
     ""},
    {"OnlyFilesOfTheMaskRun", "", "*.cmd", "", {{"a.job", kNeverRun}, {"b.cmd", kGood}}, "a.job", {}, "U1"},
    {"AnotherApplicationGetsTheFileAsItsOneArgument", "", "", "args", {{"a.job", "data\n"}}, "", {}, ""},
    {"TheLongExitCodeOfTheLastErrorLine",
     "",
     "",
     "code255",
     {{"a.job", "data\n"}},
     "a.err",
     {{"a.err", "data\n\r\nExit code was 24200000.\n"}},
     ""},
    {"AnApplicationThatCannotRunGivesItsErrorNumber",
     "",
     "",
     "missing",
     {{"a.job", "data\n"}},
     "a.err",
     {{"a.err", "data\n\r\nExit code was 2.\n"}},
     ""},
};

INSTANTIATE_TEST_SUITE_P(Files, ZynjsScan, ::testing::ValuesIn(kScans), NamedCase());

TEST(Zynjs, AFileStillBeingWrittenWaitsForALaterScan) {
  Jobs jobs;
  jobs.watch();
  write_old(jobs.job("a.job"), "USER /C UID=U1 NAME='one'\n");
  write_at(jobs.job("b.job"), "USER /C UID=U2 NAME='two'\n", 4);  // written just now, as far as the scan sees
  jobs.start();
  ASSERT_TRUE(eventually([&] { return !exists(jobs.job("a.job")); }, 20000)) << jobs.out() << jobs.err();
  EXPECT_TRUE(exists(jobs.job("b.job"))) << "the scan that ran a.job left b.job alone";
  EXPECT_TRUE(eventually([&] { return !exists(jobs.job("b.job")); }, 20000)) << jobs.out();
  EXPECT_EQ(jobs.stop(), 0);
  EXPECT_EQ(users_of(jobs.site()), "U1 U2");
}

// A job of many commands: it runs long enough to be stopped in the middle.
std::string long_job() {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "USER /C UID=L" + std::to_string(i) + " NAME='long'\n";
  return text;
}

TEST(Zynjs, AStopDuringAJobEndsItsCommandAndTheLoop) {
  Jobs jobs;
  jobs.watch();
  const std::string text = long_job();
  write_old(jobs.job("l.job"), text);
  jobs.start();
  ASSERT_TRUE(eventually([&] { return jobs.out().find(">>> USER /C UID=L1 ") != std::string::npos; }, 20000))
      << jobs.out() << jobs.err();
  EXPECT_EQ(jobs.stop(), 0) << jobs.out() << jobs.err();
  const std::string out = jobs.out();
  EXPECT_NE(out.find("Interrupted: no further command is run."), std::string::npos) << out;
  EXPECT_NE(out.find("Command executed: END"), std::string::npos) << out;
  EXPECT_EQ(count_of(out, ">>> USER"), count_of(out, "Command executed: USER")) << "each begun command finished";
  EXPECT_LT(count_of(out, ">>> USER"), 4000);
  EXPECT_NE(out.find("zynjs: got stop event.\nzynjs: Ready.\r\n"), std::string::npos) << out;
  // The job did not run to its end: it is kept as its error file, whole.
  EXPECT_EQ(listing(jobs.dir()), "l.err");
  EXPECT_EQ(read_file(jobs.job("l.err")), text + "\r\nExit code was 0.\n" + jobstart::kStoppedLine);
}

TEST(Zynjs, AJobCutOffByAKillIsNotRunAgain) {
  Jobs jobs;
  jobs.watch();
  const std::string text = long_job();
  write_old(jobs.job("k.job"), text);
  jobs.start();
  ASSERT_TRUE(eventually([&] { return jobs.out().find(">>> USER /C UID=L1 ") != std::string::npos; }, 20000))
      << jobs.out() << jobs.err();
  jobs.kill_hard();
  const std::string claim = jobs.job(std::string(jobstart::kClaimPrefix) + "k.job");
  EXPECT_TRUE(exists(claim));
  // zynbat gets its stop with the end of zynjs and ends after its command.
  jobs.start();
  ASSERT_TRUE(eventually([&] { return listing(jobs.dir()) == "k.err"; }, 30000)) << listing(jobs.dir()) << jobs.err();
  EXPECT_TRUE(jobs.one_more_scan());
  EXPECT_EQ(jobs.stop(), 0) << jobs.out() << jobs.err();
  EXPECT_EQ(listing(jobs.dir()), "k.err");
  EXPECT_EQ(read_file(jobs.job("k.err")), text + jobstart::kInterruptedLine);
  EXPECT_NE(jobs.err().find("k.job was interrupted by the end of an earlier run"), std::string::npos) << jobs.err();
  EXPECT_EQ(count_of(jobs.out(), ">>> USER /C UID=L0 "), 0) << "not run again";
}

TEST(Zynjs, ADirectoryWritableByOthersIsRefused) {
  Jobs jobs;
  jobs.watch();
  ASSERT_EQ(::chmod(jobs.dir().c_str(), 0777), 0);
  write_old(jobs.job("a.job"), kGood);
  jobs.start();
  // The first scan fails: the loop ends by itself.
  const int code = jobs.end();
  EXPECT_EQ(code, 255) << jobs.out() << jobs.err();
  EXPECT_NE(jobs.out().find("zynjs: Couldn't open directory.\r\n"), std::string::npos) << jobs.out();
  EXPECT_NE(jobs.err().find("the directory " + jobs.dir() + " is writable by others; its files are not run."),
            std::string::npos)
      << jobs.err();
  EXPECT_NE(jobs.err().find("exit code -36"), std::string::npos) << jobs.err();
  EXPECT_EQ(listing(jobs.dir()), "a.job");
  EXPECT_EQ(read_file(jobs.job("a.job")), kGood);
  EXPECT_EQ(users_of(jobs.site()), "");
}

TEST(Zynjs, FailureAllowedSkipsAMissingDirectoryAtEveryScan) {
  Jobs jobs;
  write_file(jobs.conf(), jobs.site().file("missing") + "\t\t-f\n" + jobs.dir() + "\n");
  jobs.start();
  EXPECT_TRUE(jobs.one_more_scan()) << jobs.out() << jobs.err();
  EXPECT_TRUE(jobs.one_more_scan()) << jobs.out() << jobs.err();
  EXPECT_EQ(jobs.stop(), 0) << jobs.out() << jobs.err();
}

TEST(Zynjs, AMissingDirectoryEndsTheLoop) {
  Jobs jobs;
  write_file(jobs.conf(), jobs.site().file("missing") + "\n");
  const tools::ToolRun r = run_tool(jobs.site(), "zynjs", {"-c", "-t", "1"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "zynjs: Couldn't open directory.\r\n");
  EXPECT_NE(r.err.find("exit code -36"), std::string::npos) << r.err;
}

// -p, -r and -j, one run after another, and the file after each.
struct ConfStep {
  std::vector<std::string> args;  // "<a>" and "<b>" stand for two directories
  std::string file;               // the configuration afterwards ("" none)
};

TEST(Zynjs, AddAndRemoveWriteTheConfigurationLines) {
  Site site("ALPHA");
  const std::string a = site.file("a"), b = site.file("b"), conf = site.init_dir() + "/zynjs.cnf";
  const std::vector<ConfStep> steps = {
      {{"-p", "<a>"}, "<a>\n"},
      {{"-p", "<b>", "-j", "*.cmd"}, "<a>\n<b>\t\t*.cmd\n"},
      {{"/P", "<b>", "/J", "*.x", "-a", "/opt/run", "-g"}, "<a>\n<b>\t\t*.cmd\n<b>\t\t-g\t\t*.x\t\t/opt/run\n"},
      {{"-p", "<a>", "-j", "*.y", "-f"}, "<a>\t\t-f\t\t*.y\n<b>\t\t*.cmd\n<b>\t\t-g\t\t*.x\t\t/opt/run\n"},
      {{"-r", "<b>", "-j", "*.cmd"}, "<a>\t\t-f\t\t*.y\n<b>\t\t-g\t\t*.x\t\t/opt/run\n"},
      {{"-r", "<b>"}, "<a>\t\t-f\t\t*.y\n"},
      {{"-r", "<a>"}, ""},
  };
  auto fill = [&](std::string s) {
    for (const auto& [mark, dir] : {std::pair{std::string("<a>"), a}, std::pair{std::string("<b>"), b}})
      for (size_t at = s.find(mark); at != std::string::npos; at = s.find(mark)) s.replace(at, mark.size(), dir);
    return s;
  };
  for (const ConfStep& step : steps) {
    std::vector<std::string> args;
    for (const std::string& arg : step.args) args.push_back(fill(arg));
    const tools::ToolRun r = run_tool(site, "zynjs", args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "zynjs: Ready.\r\n");
    if (step.file.empty()) {
      EXPECT_FALSE(exists(conf)) << step.args[0];
    } else {
      EXPECT_EQ(read_file(conf), fill(step.file)) << step.args[0] << " " << step.args[1];
    }
  }
}

TEST(Zynjs, TheUsageShowsTheConfigurationFile) {
  Site site("ALPHA");
  const std::string conf = site.init_dir() + "/zynjs.cnf";
  write_file(conf, "/srv/jobs\t\t-g\t\t*.cmd\n");
  for (const char* arg : {"-?", "--help"}) {
    const tools::ToolRun r = run_tool(site, "zynjs", {arg});
    EXPECT_EQ(r.code, 0) << arg;
    EXPECT_NE(r.out.find("zynjs: Executes applications with files that appear in given directories.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Current content of configuration file '" + conf + "' is:\n/srv/jobs\t\t-g\t\t*.cmd\n"),
              std::string::npos)
        << r.out;
  }
}

class ZynjsUnit : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("ZYNUNITDIR", units_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("ZYNUNITDIR"); }
  std::string unit() const { return units_.file("zynjs.service"); }
  std::string wants() const { return units_.file("multi-user.target.wants/zynjs.service"); }
  Site site_{"ALPHA"};
  TempDir units_;
};

TEST_F(ZynjsUnit, InstallWritesTheUnitAndItsWantsLinkAndRemoveTakesThem) {
  const tools::ToolRun r = run_tool(site_, "zynjs", {"-i", "-s", "-u", "svc"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "zynjs: Ready.\r\n");
  const std::string text = read_file(unit());
  EXPECT_NE(text.find("Description=zyn job start\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ExecStart=\"" + Site::program("zynjs") + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("User=svc\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Environment=\"ZYNENV=" + site_.env_file() + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WantedBy=multi-user.target\n"), std::string::npos) << text;
  char target[4096] = "";
  const ssize_t n = ::readlink(wants().c_str(), target, sizeof target - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(target, static_cast<size_t>(n)), unit());
  if (::access("/usr/bin/systemd-analyze", X_OK) == 0) {
    const std::string log = units_.file("verify.txt");
    const pid_t pid = start_program("/usr/bin/systemd-analyze", {"systemd-analyze", "verify", unit()}, [&] {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
    });
    EXPECT_EQ(wait_child(pid, 30000), 0) << read_file(log);
  }
  // Installed twice: the unit there counts as installed.
  EXPECT_EQ(run_tool(site_, "zynjs", {"-i"}).code, 0);
  const tools::ToolRun d = run_tool(site_, "zynjs", {"-d"});
  EXPECT_EQ(d.code, 0) << d.out << d.err;
  EXPECT_FALSE(exists(unit()));
  EXPECT_FALSE(exists(wants()));
  EXPECT_EQ(run_tool(site_, "zynjs", {"-d"}).code, 0) << "a missing unit counts as removed";
}

TEST_F(ZynjsUnit, WithoutUserOrAutomaticStartTheUnitHasNeither) {
  EXPECT_EQ(run_tool(site_, "zynjs", {"-i"}).code, 0);
  EXPECT_EQ(read_file(unit()).find("User="), std::string::npos);
  EXPECT_FALSE(exists(wants()));
}

TEST_F(ZynjsUnit, APasswordOrABadAccountIsRefusedAndNothingWritten) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-i", "-u", site_.user(), "-x", "secret"},
                                               std::vector<std::string>{"-i", "-u", "a b\nc"},
                                               std::vector<std::string>{"-i", "-u", "-root"}}) {
    const tools::ToolRun r = run_tool(site_, "zynjs", args);
    EXPECT_EQ(r.code, 255) << args[2];
    EXPECT_EQ(r.out, "zynjs: Service couldn't be registered.\r\n");
    EXPECT_NE(r.err.find("exit code -14"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(unit()));
  }
}

// -b and -e through a systemctl of the test's own, first in PATH, which
// records its arguments and ends with the code it is given.
struct ControlCase {
  const char* name;
  const char* option;
  int systemctl_code;
  const char* verb;
  int code;
  const char* says;
};

class ZynjsControl : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ZynjsControl, AsksSystemctlAndReportsItsAnswer) {
  const ControlCase& c = GetParam();
  Site site("ALPHA");
  TempDir bin;
  const std::string record = bin.file("args.txt"), fake = bin.file("systemctl");
  write_file(fake, "#!/bin/sh\necho \"$@\" >> " + record + "\nexit " + std::to_string(c.systemctl_code) + "\n");
  ASSERT_EQ(::chmod(fake.c_str(), 0700), 0);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (bin.path() + ":" + path).c_str(), 1);
  const tools::ToolRun r = run_tool(site, "zynjs", {c.option});
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(r.code, c.code) << r.out << r.err;
  EXPECT_EQ(r.out, std::string("zynjs: ") + c.says + ".\r\n");
  EXPECT_EQ(read_file(record), std::string(c.verb) + " zynjs.service\n");
}

const ControlCase kControls[] = {
    {"StartAnswered", "-b", 0, "start", 0, "Ready"},
    {"StartRefused", "-b", 1, "start", 255, "Service couldn't be started"},
    {"StopAnswered", "-E", 0, "stop", 0, "Ready"},
    {"StopRefused", "-e", 5, "stop", 255, "Service couldn't be stopped"},
};

INSTANTIATE_TEST_SUITE_P(Service, ZynjsControl, ::testing::ValuesIn(kControls), NamedCase());

TEST(Zynjs, WithoutArgumentsUnderSystemdItRunsTheLoop) {
  Site site("ALPHA");
  write_file(site.init_dir() + "/zynjs.cnf", site.file("missing") + "\n");
  ::setenv("INVOCATION_ID", "0123456789abcdef", 1);
  const tools::ToolRun r = run_tool(site, "zynjs", {});
  ::unsetenv("INVOCATION_ID");
  // Its first scan fails; the failure goes to syslog and standard output.
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "zynjs: Couldn't open directory.\r\n");
  EXPECT_NE(r.err.find("exit code -36"), std::string::npos) << r.err;
}

TEST(Zynjs, WithoutArgumentsOutsideSystemdItIsRefused) {
  Site site("ALPHA");
  const char* id = std::getenv("INVOCATION_ID");
  const std::string saved = id != nullptr ? id : "";
  ::unsetenv("INVOCATION_ID");
  const tools::ToolRun r = run_tool(site, "zynjs", {});
  if (!saved.empty()) ::setenv("INVOCATION_ID", saved.c_str(), 1);
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "zynjs: Unable to connect to service control dispatcher.\r\n");
  EXPECT_NE(r.err.find("exit code -32"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zyn::test

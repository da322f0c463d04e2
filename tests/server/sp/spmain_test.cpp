// The program zynsp run as a process in a temporary installation whose
// monitor mark and wake-up semaphore the test holds: its command line,
// delivery jobs from the input directory through a worker to the output
// directory, a failed step, the worker limit, a dead dispatcher's claim,
// garbage of a killed worker and none of a running one, and the ends by ZYNSP_SIGTERM (workers finish), ZYNSP_SIGABRT (workers
// are waited for) and the monitor's end.  A worker is made slow by a
// delivery whose input is a named pipe that the test fills when it wants.
#include "server/sp/spmain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/named/named.h"
#include "server/sp/spcodes.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/eventually.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/procs.h"
#include "util/kox_cnffile.h"
#include "util/kox_jobfile.h"

namespace {

using zyn::test::eventually;
using zyn::test::read_file;
using zyn::test::write_file;

// ZYN_BIN_DIR has to be a string literal, since it is joined with the program name at compile
// time.
constexpr const char* kProgram = ZYN_BIN_DIR "/zynsp";

// Sorted, because a directory lists its entries in no fixed order and the tests compare the result
// with whole vectors.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out = zyn::test::dir_entries(dir);
  std::sort(out.begin(), out.end());
  return out;
}

// lstat does not follow a symbolic link, so a dangling one counts as existing. A path that cannot
// be examined for another reason counts as absent.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A value of a job file ("" when it cannot be read).
std::string key_of(const std::string& job, const char* section, const char* key) {
  CnfFile* h = nullptr;
  if (kox_OpenCnfFile(job.c_str(), &h) != 0) return "";
  char value[1024] = "";
  const bool ok = kox_ReadStringValue(h, section, key, value) == 0;
  (void)kox_CloseCnfFile(h, 0);
  // A missing key and an empty value both come back as "", so a test that needs a real value must
  // also compare with "".
  return ok ? value : "";
}

// A delivery job as the monitor writes it for a received file.
struct Delivery {
  std::string input;
  // Left empty, the dispatcher chooses the output name itself and puts it in its files directory.
  std::string target;
  bool timestamp = false;
  bool replace = true;
  int conversion = JOB_DLV_NONE;
  // Octal digits as text; the delivery test parses them with base 8 and compares them with the
  // mode of the delivered file.
  const char* permissions = "0640";
  char format = 'U';
};

// The test plays the monitor: it holds the monitor's mark and owns the wake-up semaphore, whose
// count shows how often the dispatcher called. Jobs go into in_ and come back in out_.
class SpProgram : public zyn::test::FullInstallation {
 protected:
  void SetUp() override {
    FullInstallation::SetUp();
    in_ = tmp_.dir("spin");
    out_ = tmp_.dir("spout");
    files_ = tmp_.dir("spfiles");
    recv_ = tmp_.dir("recv");
    usr_ = tmp_.dir("usr");
    log_ = tmp_.file("zynsp.out");
    // The mark must be held before a dispatcher starts, because a dispatcher that finds no running
    // monitor ends itself.
    ASSERT_EQ(zyn::named::named_unique_take(dbdir_, "\\sem\\" + dbdir_ + "\\MONITO", &mark_), zyn::named::kNamedOk);
    std::string wake = ".sem." + dbdir_ + ".MONWAKE";
    ASSERT_EQ(wake_.create(dbdir_, wake), zyn::named::kNamedOk);
  }
  void TearDown() override {
    // Processes go first, while the mark, the semaphore and the directories still exist. A worker
    // can outlive its dispatcher, so they are found by the installation's environment and not by a
    // remembered pid.
    zyn::test::kill_processes_of(env_);
    zyn::named::named_unique_release(mark_);
    wake_.close();
    FullInstallation::TearDown();
  }

  // Starts zynsp with args; stdout and stderr go to log_.
  pid_t start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{kProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string log = log_;
    return zyn::test::start_program(kProgram, argv, [log] {
      // Both streams share this one open file and therefore one offset, so the exit line and the
      // "exit code" line stand in the log in the order they were written. The fatal-pass test
      // compares them as one text.
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd >= 0) {
        (void)::dup2(fd, 1);
        (void)::dup2(fd, 2);
        (void)::close(fd);
      }
    });
  }
  pid_t dispatcher(const std::vector<std::string>& extra = {}) {
    // An interval of one second instead of the default 4 keeps the waits for further passes short.
    std::vector<std::string> args{"-d", "-t1", "-i" + in_, "-o" + out_, "-a" + files_};
    args.insert(args.end(), extra.begin(), extra.end());
    return start(args);
  }
  bool up() const {
    // The abort event serves as the sign of life: it exists while a dispatcher runs and is gone
    // after its end, as the last test checks.
    return eventually([&] { return zyn::named::named_object_exists(dbdir_, SP_EVENT_ABORT); }, 20000);
  }
  // waitpid gives 0 while the child still runs. Once the child has ended, this call reaps it and
  // its status is lost, so a test that needs the exit code must get it from wait_child before this
  // returns false.
  bool running(pid_t pid) const { return ::waitpid(pid, nullptr, WNOHANG) == 0; }
  // Sets one of the dispatcher's events, as the monitor does.
  void set_event(const char* name) {
    bool created = false;
    ASSERT_EQ(event_.open_or_create(dbdir_, name, &created), zyn::named::kNamedOk);
    // If the call had to create the event, no dispatcher was holding it and setting it would reach
    // nobody.
    ASSERT_FALSE(created) << "the dispatcher holds " << name;
    ASSERT_EQ(event_.set(), zyn::named::kNamedOk);
  }
  // Workers (zynsp -l ...) of this installation that run.
  int workers() const {
    int n = 0;
    for (const pid_t pid : zyn::test::processes_of(env_)) {
      const std::string cmd = read_file("/proc/" + std::to_string(pid) + "/cmdline");
      // The arguments in cmdline are separated by zero bytes, so the length is given explicitly: 5
      // for zynsp, 1 for the zero, 2 for -l make 8. Without it the string would end at the zero
      // and match the dispatcher too.
      if (cmd.find(std::string("zynsp\0-l", 8)) != std::string::npos) ++n;
    }
    return n;
  }

  std::string job(const std::string& number, const Delivery& d) const {
    JobInfo info{};
    (void)initJobInfo(&info);
    EXPECT_EQ(setGlobalInfo(&info, "001", JOB_SEND, d.input.c_str(), d.format, 'S', 0, 1), 0);
    EXPECT_EQ(setDeliveryInfo(&info, 1, d.target.c_str(), d.timestamp ? 1 : 0, d.permissions, d.replace ? 1 : 0,
                              JOB_SUFFIX_TIME, d.conversion, "", 0),
              0);
    // The job is written under a .tmp name and then renamed within the same directory, so a
    // running dispatcher sees either no job of this number or a complete one.
    const std::string path = in_ + "/" + number + ".job";
    EXPECT_EQ(writeJobFile((path + ".tmp").c_str(), info, JOB_SEND), 0);
    EXPECT_EQ(::rename((path + ".tmp").c_str(), path.c_str()), 0);
    return path;
  }
  // A job in OUT under its name.
  bool finished(const std::string& number) const {
    // A job file in OUT means that the dispatcher is through with the job, whether its steps
    // succeeded or failed; the Result keys tell which.
    return eventually([&] { return exists(out_ + "/" + number + ".job"); }, 20000);
  }
  std::string output() const { return read_file(log_); }

  std::string in_, out_, files_, recv_, usr_, log_;
  // -1 while no mark is held.
  int mark_ = -1;
  zyn::named::WakeSemaphore wake_;
  zyn::named::NamedEvent event_;
};

// ---- Command lines ---------------------------------------------------------

struct LineCase {
  const char* name;
  // The words IN and OUT stand for the test's directories, which do not exist yet when this table
  // is built.
  std::vector<std::string> args;
  int exit_code;
  const char* out;  // a part of the standard output
  const char* err;  // the standard error (null: not compared)
};

// SpProgram is a plain fixture without a parameter, so WithParamInterface adds it.
class CommandLines : public SpProgram, public ::testing::WithParamInterface<LineCase> {};

TEST_P(CommandLines, GiveTheirOutputAndExitCode) {
  const LineCase& c = GetParam();
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(a == "IN" ? in_ : a == "OUT" ? out_ : a);
  // Standard output and error apart.
  const std::string err = tmp_.file("err.txt");
  std::vector<std::string> argv{kProgram};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string log = log_;
  // start() joins both streams in one log; here each gets its own file, because the exit line
  // belongs on standard output and the code on standard error.
  const pid_t pid = zyn::test::start_program(kProgram, argv, [log, err] {
    const int o = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o >= 0) (void)::dup2(o, 1);
    if (e >= 0) (void)::dup2(e, 2);
  });
  EXPECT_EQ(zyn::test::wait_child(pid, 10000), c.exit_code) << output() << read_file(err);
  EXPECT_NE(output().find(c.out), std::string::npos) << output();
  if (c.err != nullptr) {
    EXPECT_EQ(read_file(err), c.err);
  }
  EXPECT_EQ(names_in(in_), std::vector<std::string>{});
}

// A failure ends with 255 because an exit status has 8 bits: 24000000 is 93750 times 256 and would
// arrive as 0, a success. The full code therefore goes to standard error. The row with -d alone
// lacks all three directories and reports the job directory, so that one is checked first.
const LineCase kLines[] = {
    {"NoOptionShowsTheShortUsage", {}, 0, "zynsp: Provides zyn internal services.\n\nVersion: Zyntra 5.07.16\n", ""},
    {"HelpShowsTheShortUsage", {"--help"}, 0, "zynsp: Provides zyn internal services.", ""},
    {"ShortHelpShowsTheShortUsage", {"-h"}, 0, "zynsp: Provides zyn internal services.", ""},
    {"QuestionMarkShowsTheShortUsage", {"-?"}, 0, "zynsp: Provides zyn internal services.", ""},
    {"ShowAllShowsTheLongUsage", {"--showall"}, 0, "zynsp command [options]\navailable commands are:\n", ""},
    {"ALimitAloneShowsTheShortUsage", {"-v", "2"}, 0, "zynsp: Provides zyn internal services.", ""},
    {"DispatcherWithoutFilesDirectory", {"-d", "-i", "IN", "-o", "OUT"}, 255,
     "zynsp: SP: Missing temporary directory.\r\n", "exit code 24003900\n"},
    {"DispatcherWithoutInputDirectory", {"-d"}, 255, "zynsp: SP: Missing job directory.\r\n",
     "exit code 24000000\n"},
    {"WorkerWithoutJob", {"-l"}, 255, "zynsp: SP: Missing job file.\r\n", "exit code 24001100\n"},
};
INSTANTIATE_TEST_SUITE_P(SpProgram, CommandLines, ::testing::ValuesIn(kLines), zyn::test::NamedCase());

// ---- Delivery jobs ---------------------------------------------------------

struct DeliveryCase {
  const char* name;
  bool timestamp;
  bool replace;
  // Together with replace this decides the name: an old target that may not be replaced makes the
  // worker choose another name.
  bool old_target;  // a file is at the target already
  int conversion;
  const char* permissions;
  const char* data;
  const char* delivered;  // what the delivered file holds
};

// Each row is one job run from start to end, with its own installation and dispatcher.
class DeliveryJobs : public SpProgram, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(DeliveryJobs, GoThroughAWorkerToTheOutputDirectoryAndWakeTheMonitorOnce) {
  const DeliveryCase& c = GetParam();
  Delivery d;
  d.input = recv_ + "/R0000042";
  d.target = usr_ + "/ORDERS.TXT";
  d.timestamp = c.timestamp;
  d.replace = c.replace;
  d.conversion = c.conversion;
  d.permissions = c.permissions;
  write_file(d.input, c.data);
  if (c.old_target) write_file(d.target, "old contents");
  (void)job("0000000042", d);

  const pid_t sp = dispatcher();
  ASSERT_TRUE(finished("0000000042")) << output() << trace();
  const std::string done = out_ + "/0000000042.job";
  EXPECT_EQ(key_of(done, "Delivery", "Result"), "OK") << read_file(done);
  const std::string as = key_of(done, "Delivery", "DeliveredAs");
  // A time stamp or a protected old target must change the name, but the file still has to land in
  // usr_. The length plus one includes the slash, so a sibling directory with a longer name does
  // not pass.
  if (c.timestamp || (c.old_target && !c.replace)) {
    EXPECT_NE(as, d.target);
    EXPECT_EQ(as.compare(0, usr_.size() + 1, usr_ + "/"), 0) << as;
  } else {
    EXPECT_EQ(as, d.target);
  }
  EXPECT_EQ(read_file(as), c.delivered);
  struct stat st {};
  ASSERT_EQ(::stat(as.c_str(), &st), 0);
  // 07777 drops the file type bits and keeps the permissions and special bits; "0640" read with
  // base 8 gives 0640, which is decimal 416.
  EXPECT_EQ(st.st_mode & 07777, std::strtoul(c.permissions, nullptr, 8));
  if (c.old_target && !c.replace) {
    // The new file stands beside the old one, whose contents must be untouched.
    EXPECT_EQ(read_file(d.target), "old contents");
  }
  // The worker removes the input after the delivery and records which file it removed.
  EXPECT_EQ(key_of(done, "Delivery", "DeletedFile"), d.input);
  EXPECT_FALSE(exists(d.input));
  EXPECT_EQ(key_of(done, "Delivery", "Output"), d.target) << "a given output name stays";
  // The delivery does not redirect the job's value file: it still names the received file,
  // although that is gone by now.
  EXPECT_EQ(key_of(done, "Global", "ValueFile"), d.input);
  EXPECT_EQ(names_in(in_), std::vector<std::string>{}) << "no claim and no work directory left";
  // The semaphore counts, so a second wake-up for the same job would show as 2.
  EXPECT_EQ(wake_.count(), 1) << "one wake-up of the monitor";
  EXPECT_TRUE(running(sp)) << "the dispatcher goes on";
}

// The first row carries the bytes 01 and FF to show that an unconverted delivery changes nothing.
// In the last one the ASCII letters A and B, 41 and 42, become C1 and C2 in EBCDIC.
const DeliveryCase kDeliveries[] = {
    {"ReplacedWithItsMode", false, true, true, JOB_DLV_NONE, "0640", "line 1\nline 2\n\x01\xff", "line 1\nline 2\n\x01\xff"},
    {"TimeStampedName", true, true, false, JOB_DLV_NONE, "0600", "ABC", "ABC"},
    {"NewNameBesideAnOldTarget", false, false, true, JOB_DLV_NONE, "0660", "ABC", "ABC"},
    {"AsciiToEbcdic", false, true, false, JOB_DLV_A2E, "0640", "AB", "\xC1\xC2"},
};
INSTANTIATE_TEST_SUITE_P(SpProgram, DeliveryJobs, ::testing::ValuesIn(kDeliveries), zyn::test::NamedCase());

TEST_F(SpProgram, AFailedStepGoesToTheOutputDirectoryWithoutTheStepsBehindIt) {
  Delivery d;
  d.input = recv_ + "/missing";  // never there
  d.target = usr_ + "/ORDERS.TXT";
  const std::string path = job("0000000043", d);
  // A further step behind the delivery, which no worker may run.
  CnfFile* h = nullptr;
  ASSERT_EQ(kox_OpenCnfFile(path.c_str(), &h), 0);
  // An empty Output is what the dispatcher fills in before it hands a step to a worker. If it is
  // still empty at the end, the step was not even prepared.
  ASSERT_EQ(kox_WriteStringValue(&h, "Test", "Output", ""), 0);
  // KOX_CNF_FLUSH writes the added section back to the file; the dispatcher must find it there
  // when it starts.
  ASSERT_EQ(kox_CloseCnfFile(h, KOX_CNF_FLUSH), 0);

  const pid_t sp = dispatcher();
  ASSERT_TRUE(finished("0000000043")) << output() << trace();
  const std::string done = out_ + "/0000000043.job";
  const std::string result = key_of(done, "Delivery", "Result");
  // key_of gives "" for an unreadable file or a missing key, so this check comes before the
  // comparison with OK: the failure must really be recorded.
  EXPECT_NE(result, "");
  EXPECT_NE(result, "OK");
  EXPECT_EQ(key_of(done, "Test", "Output"), "") << "the step behind the failure got no output name";
  EXPECT_EQ(key_of(done, "Test", "Result"), "");
  EXPECT_EQ(wake_.count(), 1);
  EXPECT_TRUE(running(sp));
}

TEST_F(SpProgram, AFullWorkerListEndsOnlyThePassAlsoTheFirst) {
  Delivery d;
  d.input = recv_ + "/R1";
  d.target = usr_ + "/T1";
  write_file(d.input, "ABC");
  const std::string path = job("0000000044", d);
  const std::string text = read_file(path);
  // Limits of 0 allow no worker: every pass ends at the limit.
  const pid_t sp = dispatcher({"-u0", "-v0", "-w0"});
  ASSERT_TRUE(up()) << output();
  // Three reports mean that the dispatcher survived the limit in its first pass and tried again in
  // later ones.
  EXPECT_TRUE(eventually([&] { return trace_count("no more childs allowed (0 childs, 0 allowed)") >= 3; }, 15000))
      << trace();
  EXPECT_TRUE(running(sp)) << output();
  // The job stands under its plain name, without the act and pid of a claim, and below its text is
  // compared too: a pass that starts no worker leaves the job as it was.
  EXPECT_EQ(names_in(in_), std::vector<std::string>{"0000000044.job"});
  EXPECT_EQ(read_file(path), text);
  set_event(SP_EVENT_TERM);
  EXPECT_EQ(zyn::test::wait_child(sp, 10000), 0) << output();
  EXPECT_EQ(output(), "") << "no exit line";
}

TEST_F(SpProgram, ADeadDispatchersClaimGoesBackAndIsDispatched) {
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  // _exit leaves the forked copy at once, without running the test program's exit handlers or
  // flushing its buffers a second time.
  if (dead == 0) ::_exit(0);
  // Reaping matters: until then the pid still belongs to a zombie and would look like a living
  // process to a check with kill.
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  Delivery d;
  d.input = recv_ + "/R2";
  d.target = usr_ + "/T2";
  write_file(d.input, "claimed once");
  const std::string path = job("0000000045", d);
  // A claim is the job's name with act and the dispatcher's pid behind it, such as
  // 0000000045.jobact1234 for pid 1234. Here the pid is that of the ended child.
  const std::string claim = path + "act" + std::to_string(dead);
  ASSERT_EQ(::rename(path.c_str(), claim.c_str()), 0);

  (void)dispatcher();
  ASSERT_TRUE(finished("0000000045")) << output() << trace();
  EXPECT_EQ(read_file(d.target), "claimed once");
  EXPECT_EQ(names_in(in_), std::vector<std::string>{});
}

TEST_F(SpProgram, AStepWithoutOutputGetsItsNameInTheFilesDirectory) {
  Delivery d;
  d.input = recv_ + "/R5";
  d.target = "";  // the dispatcher names it
  write_file(d.input, "named by the dispatcher");
  (void)job("0000000048", d);
  (void)dispatcher();
  ASSERT_TRUE(finished("0000000048")) << output() << trace();
  const std::string done = out_ + "/0000000048.job";
  // The name is built from the job's number: 0000000048.job gives 0000000048.l in the directory
  // passed with -a.
  EXPECT_EQ(key_of(done, "Delivery", "Output"), files_ + "/0000000048.l");
  EXPECT_EQ(key_of(done, "Delivery", "Result"), "OK");
  EXPECT_EQ(read_file(files_ + "/0000000048.l"), "named by the dispatcher");
}

TEST_F(SpProgram, AFatalPassEndsTheDispatcherWithItsCodeAndTellsTheOperators) {
  // A key in front of the first section makes the job file impossible to open, which the
  // dispatcher treats as fatal and not as a failed step.
  write_file(in_ + "/0000000049.job", "Result=before any section\r\n");
  const pid_t sp = dispatcher();
  EXPECT_EQ(zyn::test::wait_child(sp, 10000), 255) << output();
  EXPECT_NE(output().find("zynsp: SP: Job file couldn't be opened.\r\nexit code 24001200\n"), std::string::npos)
      << output();
  EXPECT_TRUE(traced("The post-processing service has started its job loop.")) << trace();
  EXPECT_TRUE(traced("The post-processing service ends on a fatal error: SP: Job file couldn't be opened.")) << trace();
  const std::vector<std::string> left = names_in(in_);
  ASSERT_EQ(left.size(), 1u);
  // 17 characters are the 10 digits, .job and act. The pid behind them is not compared; the .err
  // at the end sets the broken job aside under a name that no longer ends in .job.
  EXPECT_EQ(left[0].substr(0, 17), "0000000049.jobact");
  EXPECT_EQ(left[0].substr(left[0].size() - 4), ".err");
}

TEST_F(SpProgram, WithoutItsDatabaseTheDispatcherWakesNobody) {
  // The setting must be in place before the dispatcher starts. The job is still delivered without
  // the database, but the wake-up is missing.
  environment("ZYNSPNOLOGINDB = '1'\n");
  Delivery d;
  d.input = recv_ + "/R3";
  d.target = usr_ + "/T3";
  write_file(d.input, "no database");
  (void)job("0000000046", d);
  (void)dispatcher();
  ASSERT_TRUE(finished("0000000046")) << output() << trace();
  EXPECT_EQ(read_file(d.target), "no database");
  EXPECT_EQ(wake_.count(), 0);
}

TEST_F(SpProgram, AnOldWorkDirectoryOfAKilledWorkerIsRestarted) {
  Delivery d;
  d.input = recv_ + "/R4";
  d.target = usr_ + "/T4";
  write_file(d.input, "second try");
  const std::string path = job("0000000047", d);
  // Where a worker that was killed left it: in its work directory, unmarked.
  const std::string work = tmp_.dir("spin/j0000000047");
  // The work directory lies inside the input directory and is named j and the job's number. Moving
  // the job there by hand gives the state a killed worker leaves.
  ASSERT_EQ(::rename(path.c_str(), (work + "/0000000047.job").c_str()), 0);
  (void)dispatcher({"-e0"});
  // -e0 sets the garbage timeout to 0, so the fresh directory already counts as old; with the
  // default of 3600 the test would wait far too long.
  ASSERT_TRUE(finished("0000000047")) << output() << trace();
  EXPECT_TRUE(traced("found garbage job " + work + "/0000000047.job")) << trace();
  EXPECT_EQ(read_file(d.target), "second try");
  EXPECT_EQ(names_in(in_), std::vector<std::string>{});
}

// ---- Ends ------------------------------------------------------------------

// A delivery whose input is a named pipe: its worker waits until the test
// writes the data and closes the pipe.
class SlowWorker : public SpProgram {
 protected:
  void SetUp() override {
    SpProgram::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so this one has to stop
    // by itself before it uses directories that may be missing.
    if (HasFatalFailure()) return;
    fifo_ = recv_ + "/R0000050";
    // Opening a pipe for reading blocks until a writer opens it, and reading goes on until the
    // writer closes it. That holds the worker in its step.
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    d_.input = fifo_;
    d_.target = usr_ + "/SLOW.TXT";
    (void)job("0000000050", d_);
  }
  // Waits until the worker reads the pipe.
  bool worker_reads() {
    return eventually([&] {
      // A non-blocking open for writing fails as long as nobody has the pipe open for reading, so
      // success proves that the worker has reached its input. The descriptor is kept, because
      // closing it would end the worker's data.
      writer_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
      return writer_ >= 0;
    }, 20000);
  }
  void finish_worker(const std::string& data) {
    ASSERT_GE(writer_, 0);
    ASSERT_EQ(::write(writer_, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(writer_);
    // The close above gives the worker its end of file; -1 keeps TearDown from closing the same
    // number again.
    writer_ = -1;
  }
  void TearDown() override {
    if (writer_ >= 0) ::close(writer_);
    SpProgram::TearDown();
  }
  std::string fifo_;
  Delivery d_;
  int writer_ = -1;
};

TEST_F(SlowWorker, ZynspSigtermEndsTheDispatcherAndTheWorkerFinishesItsStep) {
  const pid_t sp = dispatcher();
  ASSERT_TRUE(worker_reads()) << output() << trace();
  // The single entry is the work directory: the job file has moved into it and no longer stands in
  // the input directory itself.
  EXPECT_EQ(names_in(in_), std::vector<std::string>{"j0000000050"}) << "the job is at its worker";
  set_event(SP_EVENT_TERM);
  EXPECT_EQ(zyn::test::wait_child(sp, 10000), 0) << output();
  EXPECT_TRUE(traced("dispatcher shall terminate, workers may finish work")) << trace();
  EXPECT_EQ(workers(), 1) << "the worker goes on";
  finish_worker("late data");
  // The worker hands the job back; no dispatcher takes it further.
  EXPECT_TRUE(eventually([&] { return exists(in_ + "/0000000050.job"); }, 20000)) << trace();
  EXPECT_EQ(key_of(in_ + "/0000000050.job", "Delivery", "Result"), "OK");
  EXPECT_EQ(read_file(d_.target), "late data");
  // Moving a finished job to OUT is the dispatcher's task, so with none running the directory
  // stays empty.
  EXPECT_EQ(names_in(out_), std::vector<std::string>{});
}

TEST_F(SlowWorker, ZynspSigabrtEndsTheDispatcherOnlyAfterItsWorkers) {
  const pid_t sp = dispatcher();
  ASSERT_TRUE(worker_reads()) << output() << trace();
  set_event(SP_EVENT_ABORT);
  EXPECT_TRUE(eventually([&] { return traced("workers shall terminate too"); }, 10000))
      << trace();
  // A delivery runs no abort watcher: the dispatcher waits for it.
  EXPECT_FALSE(eventually([&] { return !running(sp); }, 1500)) << output();
  // From here the worker can end, and with it the wait of the dispatcher.
  finish_worker("data");
  EXPECT_EQ(zyn::test::wait_child(sp, 10000), 0) << output();
  EXPECT_TRUE(traced("AbortWorkers (): finished.")) << trace();
  EXPECT_EQ(workers(), 0);
  EXPECT_EQ(read_file(d_.target), "data");
}

TEST_F(SlowWorker, SigtermDuringTheWaitForTheWorkersEndsTheDispatcher) {
  const pid_t sp = dispatcher();
  ASSERT_TRUE(worker_reads()) << output() << trace();
  set_event(SP_EVENT_ABORT);
  // The signal must arrive while the dispatcher waits for its one worker, so the test first waits
  // for the trace line of that state.
  ASSERT_TRUE(eventually([&] { return traced("AbortWorkers (): 1 childs."); }, 10000)) << trace();
  // This is the real POSIX signal sent to the process, not the named event that set_event uses.
  ASSERT_EQ(::kill(sp, SIGTERM), 0);
  EXPECT_EQ(zyn::test::wait_child(sp, 10000), 0) << output();
  EXPECT_EQ(workers(), 1) << "the worker goes on by itself";
  finish_worker("after the dispatcher");
  EXPECT_TRUE(eventually([&] { return exists(in_ + "/0000000050.job"); }, 20000)) << trace();
  EXPECT_EQ(read_file(d_.target), "after the dispatcher");
}

TEST_F(SlowWorker, ARunningWorkersJobIsNoGarbageHoweverOld) {
  (void)dispatcher({"-e0"});
  ASSERT_TRUE(worker_reads()) << output() << trace();
  // Two reports are needed to show that the job was looked at in more than one pass and left alone
  // both times.
  EXPECT_TRUE(eventually([&] { return trace_count("is old, but its worker still runs") >= 2; }, 15000)) << trace();
  EXPECT_FALSE(traced("found garbage job")) << trace();
  EXPECT_EQ(workers(), 1);
  finish_worker("kept");
  ASSERT_TRUE(finished("0000000050")) << output() << trace();
  EXPECT_EQ(read_file(d_.target), "kept");
}

TEST_F(SpProgram, TheMonitorsEndEndsTheDispatcher) {
  const pid_t sp = dispatcher();
  // The dispatcher must be up before the mark goes away; otherwise the test would show a refused
  // start and not an end during the run.
  ASSERT_TRUE(up()) << output();
  EXPECT_TRUE(running(sp));
  zyn::named::named_unique_release(mark_);
  // The mark is already released, so TearDown must not get the old value again.
  mark_ = -1;
  EXPECT_EQ(zyn::test::wait_child(sp, 10000), 0) << output();
  EXPECT_TRUE(traced("zynsp: zynMon isn't running - let's terminate.")) << trace();
  EXPECT_FALSE(zyn::named::named_object_exists(dbdir_, SP_EVENT_ABORT)) << "its events went with it";
}

}  // namespace

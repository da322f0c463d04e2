// The dispatcher inside one process: section kinds, the worker limit, the
// output name, a pass over jobs that need no worker (finished, failed,
// without any step, unreadable, at the limit), the restart of garbage and
// the return of dead dispatchers' claims.  Workers themselves are started
// by the program tests (spmain_test).
#include "server/sp/spdisp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "server/sp/spcodes.h"
#include "server/sp/spdir.h"
#include "server/sp/spopts.h"
#include "server/sp/spworkers.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using zyn::test::read_file;
using zyn::test::TempDir;
using zyn::test::write_file;

// A directory listing has no fixed order; sorting lets the tests compare it with a literal list.
// Subdirectories are listed too, so a work directory left behind shows up.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out = zyn::test::dir_entries(dir);
  std::sort(out.begin(), out.end());
  return out;
}

// A dispatcher claims a job by adding "act" and its process id to the name. The dispatcher runs
// inside the test process here, so its claims carry this id.
std::string pid_text() { return std::to_string(static_cast<int>(::getpid())); }

// ---- Section kinds ---------------------------------------------------------

struct SectionCase {
  const char* name;
  const char* section;
  int action;
};

class SectionKinds : public ::testing::TestWithParam<SectionCase> {};

// The whole name must match, including case and blanks. A null name is allowed and counts as
// unknown.
TEST_P(SectionKinds, MapByExactName) { EXPECT_EQ(GetSectionAction(GetParam().section), GetParam().action); }

const SectionCase kSections[] = {
    {"Conversion", "Character and File Format Conversion", SPACTION_CFCONV},
    {"Global", "Global", SPACTION_GLOBAL},
    {"Encryption", "Encryption", SPACTION_CRYPT},
    {"Compression", "Compression", SPACTION_CMPR},
    {"Delivery", "Delivery", SPACTION_DELIVER},
    {"Test", "Test", SPACTION_TEST},
    {"OtherCaseIsUnknown", "delivery", SPACTION_UNKNOWN},
    {"ShorterNameIsUnknown", "Character and File Format", SPACTION_UNKNOWN},
    {"TrailingBlankIsUnknown", "Test ", SPACTION_UNKNOWN},
    {"EmptyIsUnknown", "", SPACTION_UNKNOWN},
    {"NullIsUnknown", nullptr, SPACTION_UNKNOWN},
};
INSTANTIATE_TEST_SUITE_P(Dispatcher, SectionKinds, ::testing::ValuesIn(kSections), zyn::test::NamedCase());

// ---- Worker limit ----------------------------------------------------------

struct LimitCase {
  const char* name;
  int cnv, cmpr, crypt;
  int limit;
};

class WorkerLimits : public ::testing::TestWithParam<LimitCase> {};

// A limit of 0 or below adds nothing to the sum, but three times -1 gives -1, which means no limit
// at all.
TEST_P(WorkerLimits, AreTheSumOfThePositiveLimits) {
  SpOptions o{};
  o.iMaxCnvInst = GetParam().cnv;
  o.iMaxComprInst = GetParam().cmpr;
  o.iMaxCryptInst = GetParam().crypt;
  EXPECT_EQ(SpWorkerLimit(&o), GetParam().limit);
}

// With 2, -1 and -1 the limit is 2: a single -1 does not lift the limit for its kind as soon as
// another one is positive. Three zeros give 0, which allows no worker and must not be confused
// with -1.
const LimitCase kLimits[] = {
    {"DefaultsGiveTwelve", 4, 4, 4, 12},      {"AllMinusOneIsNoLimit", -1, -1, -1, -1},
    {"OneMinusOneAddsNothing", -1, 4, 4, 8},  {"ZeroAddsNothing", 0, 4, 4, 8},
    {"AllZeroAllowsNone", 0, 0, 0, 0},        {"TwoMinusOneLeaveOne", 2, -1, -1, 2},
    {"OtherNegativeAddsNothing", -5, 1, 1, 2},
};
INSTANTIATE_TEST_SUITE_P(Dispatcher, WorkerLimits, ::testing::ValuesIn(kLimits), zyn::test::NamedCase());

// ---- Output names ----------------------------------------------------------

struct OutputCase {
  const char* name;
  int action;
  const char* expected;
};

class OutputNames : public ::testing::TestWithParam<OutputCase> {};

// The directory of the job and everything from ".job" on are replaced:
// "/srv/in/0000000123.jobact4711" becomes "/srv/files/0000000123" plus the suffix of the action.
// The process id of the claim thus never gets into the output name.
TEST_P(OutputNames, AreTheFilesDirectoryTheJobAndTheSuffix) {
  SpOptions o{};
  std::snprintf(o.filesDir, sizeof o.filesDir, "%s", "/srv/files");
  char out[SP_PATH_SIZE] = "x";
  EXPECT_EQ(CreateOutputName(&o, "/srv/in/0000000123.jobact4711", GetParam().action, out, sizeof out), 0);
  EXPECT_STREQ(out, GetParam().expected);
}

// A code outside the table is no error; it gets the suffix ".any".
const OutputCase kOutputs[] = {
    {"Conversion", SPACTION_CFCONV, "/srv/files/0000000123.c"},
    {"Compression", SPACTION_CMPR, "/srv/files/0000000123.p"},
    {"Encryption", SPACTION_CRYPT, "/srv/files/0000000123.y"},
    {"Delivery", SPACTION_DELIVER, "/srv/files/0000000123.l"},
    {"Test", SPACTION_TEST, "/srv/files/0000000123.test"},
    {"CodeOutsideTheTable", 42, "/srv/files/0000000123.any"},
};
INSTANTIATE_TEST_SUITE_P(Dispatcher, OutputNames, ::testing::ValuesIn(kOutputs), zyn::test::NamedCase());

TEST(OutputNameLimits, ANameThatDoesNotFitIsRefusedAndLeavesAnEmptyText) {
  SpOptions o{};
  std::snprintf(o.filesDir, sizeof o.filesDir, "%s", "/srv/files");
  // "/srv/files/0000000123.l" has 23 characters and needs 24 bytes, four more than there are. The
  // "x" shows that the function itself empties the buffer instead of leaving old or cut text in
  // it.
  char out[20] = "x";
  EXPECT_EQ(CreateOutputName(&o, "/srv/in/0000000123.jobact4711", SPACTION_DELIVER, out, sizeof out), 24004200);
  EXPECT_STREQ(out, "");
}

// ---- One pass over one job -------------------------------------------------

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The worker list belongs to the process, not to the fixture. It is set up before each test
    // and given up in TearDown, so that handles inserted by one test do not count against the
    // limit of the next.
    plInit();
    in_ = tmp_.dir("in");
    out_ = tmp_.dir("out");
    files_ = tmp_.dir("files");
    opts_.action = SPACTION_DISPATCH;
    opts_.iMaxCnvInst = opts_.iMaxComprInst = opts_.iMaxCryptInst = SP_DEFAULT_MAX_INST;
    opts_.garbageTimeout = SP_DEFAULT_GARBAGE;
    std::snprintf(opts_.inputDir, sizeof opts_.inputDir, "%s", in_.c_str());
    std::snprintf(opts_.outputDir, sizeof opts_.outputDir, "%s", out_.c_str());
    std::snprintf(opts_.filesDir, sizeof opts_.filesDir, "%s", files_.c_str());
  }
  void TearDown() override { (void)plFree(); }

  // The name can be changed so that a test can also lay down claimed or garbage names; the text is
  // written as given.
  std::string job(const std::string& text, const std::string& name = "0000000123.job") const {
    write_file(in_ + "/" + name, text);
    return in_ + "/" + name;
  }

  TempDir tmp_;
  std::string in_, out_, files_;
  SpOptions opts_{};
};

// This section is no step, so a job made of it alone has nothing to do.
constexpr const char* kGlobal = "[Global]\r\nVersion=001\r\nDirection=RECEIVE\r\n";

TEST_F(DispatchTest, AJobWhoseStepsAllSucceededGoesToTheOutputDirectoryWhole) {
  const std::string text = std::string(kGlobal) +
                           "[Compression]\r\nToDo=DECOMPRESS\r\nOutput=/x/a.p\r\nResult=OK\r\n"
                           "[Delivery]\r\nOutput=/x/target\r\nResult=OK\r\n";
  // Both steps have the result OK, so nothing is left to start and the job is finished within this
  // one pass.
  EXPECT_EQ(DoDispatching(&opts_, job(text).c_str()), 0);
  EXPECT_EQ(names_in(in_), std::vector<std::string>{});
  EXPECT_EQ(names_in(out_), std::vector<std::string>{"0000000123.job"});
  // The job arrives under its waiting name, without the "act" part of the claim, and with its text
  // unchanged.
  EXPECT_EQ(read_file(out_ + "/0000000123.job"), text);
  EXPECT_EQ(plCount(), 0u) << "no worker";
}

TEST_F(DispatchTest, AFailedStepSendsTheJobBackWithoutTheStepsBehindIt) {
  const std::string text = std::string(kGlobal) +
                           "[Compression]\r\nOutput=/x/a.p\r\nResult=OK\r\n"
                           "[Encryption]\r\nOutput=/x/a.y\r\nResult=SP: Certificate is revoked\r\n"
                           "[Delivery]\r\nOutput=/x/target\r\n";
  // The failed encryption ends the job, although the delivery has no result yet. For the
  // dispatcher this is a normal outcome, so it returns 0, and the failure stays readable in the
  // job's own text.
  EXPECT_EQ(DoDispatching(&opts_, job(text).c_str()), 0);
  EXPECT_EQ(names_in(in_), std::vector<std::string>{}) << "no work directory: no worker for the delivery";
  EXPECT_EQ(read_file(out_ + "/0000000123.job"), text);
  EXPECT_EQ(plCount(), 0u);
}

struct NoStepCase {
  const char* name;
  const char* text;
};

// The fixture comes from DispatchTest, so only the parameter interface is added here;
// TestWithParam would bring in a second ::testing::Test base.
class JobsWithoutSteps : public DispatchTest, public ::testing::WithParamInterface<NoStepCase> {};

TEST_P(JobsWithoutSteps, BecomeFaultyUnderTheirClaimedName) {
  EXPECT_EQ(DoDispatching(&opts_, job(GetParam().text).c_str()), 0);
  // The job was claimed before its content was judged, so ".err" follows the claimed name: with
  // process id 4711 it would be "0000000123.jobact4711.err".
  const std::string err = "0000000123.jobact" + pid_text() + ".err";
  EXPECT_EQ(names_in(in_), std::vector<std::string>{err});
  EXPECT_EQ(names_in(out_), std::vector<std::string>{});
  const std::string body = read_file(in_ + "/" + err);
  // The reason is appended behind the job's text, so only the beginning is compared.
  EXPECT_EQ(body.substr(0, std::string(GetParam().text).size()), GetParam().text) << "nothing of the job is lost";
  EXPECT_NE(body.find("job has no step section\n"), std::string::npos) << body;
}

// Unknown sections are passed over when a step is looked for. "[delivery]" is one of them, because
// the names are compared with their case.
const NoStepCase kNoSteps[] = {
    {"GlobalOnly", "[Global]\r\nVersion=001\r\n"},
    {"UnknownSectionsOnly", "[Global]\r\nVersion=001\r\n[Signature]\r\nOutput=/x\r\n[delivery]\r\nOutput=/y\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Dispatcher, JobsWithoutSteps, ::testing::ValuesIn(kNoSteps), zyn::test::NamedCase());

TEST_F(DispatchTest, AnUnreadableJobBecomesFaultyAndIsFatal) {
  // A key before the first section makes opening the job fail. Unlike a job without steps, which
  // gives 0, this one returns a code that IsFatalError reports as fatal.
  EXPECT_EQ(DoDispatching(&opts_, job("Output=before any section\r\n").c_str()), 24001200);
  EXPECT_EQ(IsFatalError(24001200), 1);
  const std::string err = "0000000123.jobact" + pid_text() + ".err";
  EXPECT_EQ(names_in(in_), std::vector<std::string>{err});
  EXPECT_NE(read_file(in_ + "/" + err).find("job file couldn't be opened"), std::string::npos);
}

TEST_F(DispatchTest, AJobThatAnotherDispatcherTookIsSkipped) {
  // The file was never written, so the claim finds nothing to rename. That is taken as another
  // dispatcher's success: the result is 0 and nothing is created.
  EXPECT_EQ(DoDispatching(&opts_, (in_ + "/0000000123.job").c_str()), 0);
  EXPECT_EQ(names_in(in_), std::vector<std::string>{});
  EXPECT_EQ(names_in(out_), std::vector<std::string>{});
}

struct FullCase {
  const char* name;
  int cnv, cmpr, crypt;
  int running;      // workers in the list
  bool dispatched;  // whether the job is taken
};

class FullWorkerLists : public DispatchTest, public ::testing::WithParamInterface<FullCase> {};

TEST_P(FullWorkerLists, TakeTheJobOnlyBelowTheLimitElseLeaveItWith24007500) {
  const FullCase& c = GetParam();
  opts_.iMaxCnvInst = c.cnv;
  opts_.iMaxComprInst = c.cmpr;
  opts_.iMaxCryptInst = c.crypt;
  // Only the number of entries matters for the limit, so any values will do as handles.
  for (int i = 0; i < c.running; ++i) ASSERT_EQ(plInsert(1000 + i), 0);  // handles only, never waited on
  // The only step is already done, so an accepted job goes straight to the output directory and no
  // real worker is started.
  const std::string text = std::string(kGlobal) + "[Delivery]\r\nOutput=/x/target\r\nResult=OK\r\n";
  const std::string path = job(text);
  if (c.dispatched) {
    EXPECT_EQ(DoDispatching(&opts_, path.c_str()), 0);
    EXPECT_EQ(names_in(out_), std::vector<std::string>{"0000000123.job"});
  } else {
    EXPECT_EQ(DoDispatching(&opts_, path.c_str()), SP_ERR_WORKER_LIMIT);
    EXPECT_EQ(IsFatalError(SP_ERR_WORKER_LIMIT), 0);
    // The limit is checked before the job is claimed: a refused job keeps its waiting name and its
    // text, and a later pass can find it again. The code is not fatal.
    EXPECT_EQ(names_in(in_), std::vector<std::string>{"0000000123.job"});
    EXPECT_EQ(read_file(path), text);
  }
}

// The job is taken while fewer workers run than the limit allows. For -1, 4 and 4 the limit is 8,
// so 7 running leave room and 8 do not. With three zeros even an empty list is full, since 0 is
// not below 0.
const FullCase kFull[] = {
    {"TwelveOfTheDefaultTwelve", 4, 4, 4, 12, false},
    {"ElevenOfTwelveLeaveRoom", 4, 4, 4, 11, true},
    {"EightOfMinusOneFourFour", -1, 4, 4, 8, false},
    {"SevenOfMinusOneFourFour", -1, 4, 4, 7, true},
    {"NoLimitWithTwelveRunning", -1, -1, -1, 12, true},
    {"ZeroLimitsAllowNone", 0, 0, 0, 0, false},
};
INSTANTIATE_TEST_SUITE_P(Dispatcher, FullWorkerLists, ::testing::ValuesIn(kFull), zyn::test::NamedCase());

TEST_F(DispatchTest, AStepWithoutWorkerMakesTheJobFaultyInItsWorkDirectory) {
  const std::string path = job(kGlobal);
  const std::string claimed = path + "act" + pid_text();
  // The claim is made by hand, because StartWorker expects the job under its claimed name already.
  // It gets the waiting name as well, from which the work directory and the job's name inside it
  // follow.
  ASSERT_EQ(::rename(path.c_str(), claimed.c_str()), 0);
  EXPECT_EQ(StartWorker(&opts_, SPACTION_GLOBAL, path.c_str(), claimed.c_str()), 24001900);
  EXPECT_EQ(IsFatalError(24001900), 1);
  // The job had already been moved into its work directory when no worker was found for the step,
  // so it becomes faulty there and not in the input directory.
  EXPECT_EQ(names_in(in_ + "/j0000000123"), std::vector<std::string>{"0000000123.job.err"});
  EXPECT_NE(read_file(in_ + "/j0000000123/0000000123.job.err").find("don't know which worker is needed"),
            std::string::npos);
  EXPECT_EQ(plCount(), 0u);
}

TEST_F(DispatchTest, AClaimThatVanishedBeforeTheWorkerStartsIsSkipped) {
  const std::string path = in_ + "/0000000123.job";
  // No file exists under the claimed name "act1". StartWorker then returns 0, as for a job taken
  // by somebody else, and adds nothing to the worker list.
  EXPECT_EQ(StartWorker(&opts_, SPACTION_DELIVER, path.c_str(), (path + "act1").c_str()), 0);
  EXPECT_EQ(names_in(in_ + "/j0000000123"), std::vector<std::string>{});
  EXPECT_EQ(plCount(), 0u);
}

// ---- Garbage ---------------------------------------------------------------

class GarbageTest : public DispatchTest {
 protected:
  void SetUp() override {
    // The base comes first: it creates the input directory in which the work directory is made,
    // and fills the options. What follows is the state a worker leaves when it dies: the job under
    // its waiting name in the work directory, with no one holding its mark.
    DispatchTest::SetUp();
    work_ = tmp_.dir("in/j0000000123");
    job_ = work_ + "/0000000123.job";
    write_file(job_, std::string(kGlobal) + "[Delivery]\r\nOutput=/x/target\r\n");
  }
  // Makes the job older than a timeout of 0 seconds: its change time (which
  // cannot be set back) lies at least one second in the past.
  void age_job() {
    opts_.garbageTimeout = 0;
    struct stat st {};
    // A failing ASSERT in this helper ends only the helper, not the test that called it.
    ASSERT_EQ(::stat(job_.c_str(), &st), 0);
    // Both times count whole seconds, so the wait normally ends within about one second; 300
    // rounds of 10 ms bound it to about three.
    for (int i = 0; i < 300 && std::time(nullptr) <= st.st_ctime; ++i) ::usleep(10 * 1000);
    ASSERT_GT(std::time(nullptr), st.st_ctime);
  }
  std::string work_, job_;
};

TEST_F(GarbageTest, AnOldJobWithoutItsWorkerGoesBackUnderItsWaitingName) {
  age_job();
  // The function is given the work directory, not the job in it.
  EXPECT_EQ(RestartGarbageJob(&opts_, work_.c_str()), 0);
  EXPECT_EQ(names_in(in_), std::vector<std::string>{"0000000123.job"}) << "the work directory is gone";
}

TEST_F(GarbageTest, DispatchGarbageRestartsEveryOldWorkDirectory) {
  const std::string work2 = tmp_.dir("in/j0000000124");
  write_file(work2 + "/0000000124.job", kGlobal);
  age_job();
  // Only the options are passed: the work directories are found by looking through the input
  // directory.
  EXPECT_EQ(DispatchGarbage(&opts_), 0);
  EXPECT_EQ(names_in(in_), (std::vector<std::string>{"0000000123.job", "0000000124.job"}));
}

TEST_F(GarbageTest, AFaultyJobBesideItGoesBackUnderItsOwnName) {
  write_file(job_ + ".err", "faulty");
  age_job();
  EXPECT_EQ(RestartGarbageJob(&opts_, work_.c_str()), 0);
  // The faulty job gets "gar" and the process id behind its name. It therefore never has the shape
  // of a waiting job and is not dispatched again. With both files moved out, the work directory
  // can go.
  EXPECT_EQ(names_in(in_), (std::vector<std::string>{"0000000123.job", "0000000123.job.errgar" + pid_text()}));
  EXPECT_EQ(read_file(in_ + "/0000000123.job.errgar" + pid_text()), "faulty");
}

TEST_F(GarbageTest, AYoungJobIsLeftAlone) {
  opts_.garbageTimeout = 3600;
  // The job was written a moment ago, far less than 3600 seconds, so it may still be in work.
  // Leaving it alone is no error.
  EXPECT_EQ(RestartGarbageJob(&opts_, work_.c_str()), 0);
  EXPECT_EQ(names_in(in_), std::vector<std::string>{"j0000000123"});
  EXPECT_EQ(names_in(work_), std::vector<std::string>{"0000000123.job"});
}

TEST_F(GarbageTest, AnOldJobWhoseWorkerStillHoldsItsMarkIsLeftAlone) {
  // The mark is held by another process, as a running worker holds it.
  int ready[2], done[2];
  // The first pipe tells the test that the mark is set, the second keeps the child alive until the
  // test lets it go.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t worker = ::fork();
  ASSERT_GE(worker, 0);
  if (worker == 0) {
    const int fd = LockJobFile(job_.c_str());
    char c = fd >= 0 ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // The job is aged after the mark is known to be held, so age no longer protects it and the mark
  // alone must.
  age_job();
  EXPECT_EQ(RestartGarbageJob(&opts_, work_.c_str()), 0);
  EXPECT_EQ(names_in(work_), std::vector<std::string>{"0000000123.job"});
  // Once the worker has gone, the same job is garbage.
  (void)!::write(done[1], "x", 1);
  int status = 0;
  // Waiting for the child makes sure that its mark is gone before the job is looked at again;
  // right after the write it might still be held.
  ASSERT_EQ(::waitpid(worker, &status, 0), worker);
  EXPECT_EQ(RestartGarbageJob(&opts_, work_.c_str()), 0);
  EXPECT_EQ(names_in(in_), std::vector<std::string>{"0000000123.job"});
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// ---- Claims of dead dispatchers -------------------------------------------

TEST_F(DispatchTest, ClaimsOfProcessesThatAreNoRunningDispatcherGoBack) {
  // A child that has ended and been waited for yields a process id that no longer belongs to a
  // running process.
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(dead, &status, 0), dead);
  job(kGlobal, "0000000001.jobact" + std::to_string(dead));               // an ended process
  // A claim with the caller's own id goes back as well, so the function must run before this
  // process has claims of its own.
  job(kGlobal, "0000000002.jobact" + pid_text());                         // an earlier process of this id
  job(kGlobal, "0000000003.jobact" + std::to_string(::getppid()));       // a live process that is no zynsp
  job("waiting", "0000000004.job");                                       // a waiting job of the same name ...
  job(kGlobal, "0000000004.jobact" + std::to_string(dead));               // ... keeps its claim apart
  job(kGlobal, "0000000005.jobgar" + std::to_string(dead));               // no claim
  job(kGlobal, "0000000006.jobact" + std::to_string(dead) + ".err");      // faulty: for an operator
  // The first three claims are counted. The fourth cannot go back because its waiting name is
  // taken, and the last two names are not claims.
  EXPECT_EQ(SpReclaimDeadClaims(&opts_), 3);
  EXPECT_EQ(names_in(in_), (std::vector<std::string>{
                               "0000000001.job", "0000000002.job", "0000000003.job", "0000000004.job",
                               "0000000004.jobact" + std::to_string(dead), "0000000005.jobgar" + std::to_string(dead),
                               "0000000006.jobact" + std::to_string(dead) + ".err"}));
  // A plain rename would replace the waiting job without an error; its text shows that it was not
  // overwritten.
  EXPECT_EQ(read_file(in_ + "/0000000004.job"), "waiting");
}

}  // namespace

// The worker frame: a job that cannot be opened gets its worker's code and
// nothing written; results that cannot be flushed make the job ".err" with
// its reason and the worker's close code; the abort watcher calls its
// handler with 22 once ZYNSP_SIGABRT is set and ends on its stop otherwise.
#include "server/sp/spframe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/lpenv.h"
#include "platform/named/named.h"
#include "server/sp/spcodes.h"
#include "server/sp/spconv.h"
#include "server/sp/spdeliver.h"
#include "tests/server/sp/sp_job_fixture.h"
#include "tests/support/faultfs.h"

namespace {

using zyn::test::read_file;
using zyn::test::write_file;

// Both workers run in the same frame and differ in their section and in the codes for a failed
// open and a failed close, so each test goes through the table.
struct Worker {
  const char* name;
  int action;
  int (*run)(SpOptions*, const char*);
  const char* section;
  int openCode;
  int closeCode;
};

// The first column is also looked for in the trace and in the reason text, so it has to be the
// function's exact name.
const Worker kWorkers[] = {
    {"DoCharFileConversion", SPACTION_CFCONV, DoCharFileConversion, SP_CONV_SECTION, SP_ERR_CONV_OPEN,
     SP_ERR_CONV_CLOSE},
    {"DoDelivery", SPACTION_DELIVER, DoDelivery, SP_DELIVERY_SECTION, SP_ERR_DLV_OPEN, SP_ERR_DLV_CLOSE},
};

class SpFrame : public zyn::test::SpJobTest {
 protected:
  // A job the worker can do.
  void good_job(const Worker& w) const {
    // The step itself has to succeed, so that in the flush test the closing of the job is the only
    // thing that fails.
    const std::string input = in_ + "/data.txt";
    write_file(input, "line\n");
    std::vector<std::string> step;
    if (w.action == SPACTION_CFCONV)
      step = {"CharacterConversion=U", "Output=" + files_ + "/0000000123.c"};
    else
      step = {"Output=" + tmp_.file("target.dat"), "Timestamp=No", "Permissions=0640", "Replace=Yes",
              "NameSuffix=Time", "CharacterConversion=None"};
    write_job({{"Global",
                {"Version=001", "Direction=send", "ValueFile=" + input, "Format=T", "VFType=T", "MaxRecl=80",
                 "HeaderVersion=1"}},
               {w.section, step}});
  }
};

TEST_F(SpFrame, AJobThatCannotBeOpenedGetsTheWorkersCodeAndNothingWritten) {
  for (const Worker& w : kWorkers) {
    SCOPED_TRACE(w.name);
    // No job file is written in this test, so the open fails before any step can begin.
    const int rc = run([&] {
      SpOptions o = options(w.action);
      return w.run(&o, o.jobFile);
    });
    EXPECT_EQ(rc, w.openCode);
    // Neither the job nor an ".err" form of it may appear: without a readable job there is nothing
    // to append a reason to.
    EXPECT_EQ(zyn::test::dir_entries(work_), std::vector<std::string>{}) << "nothing was created";
    EXPECT_EQ(zyn::test::dir_entries(in_), std::vector<std::string>{"j0000000123"});
    EXPECT_EQ(trace_count(std::string(w.name) + " (): couldn't open job '" + job_ + "'"), 1);
  }
  EXPECT_EQ(trace_count("couldn't send message"), 0) << "no message was even tried";
  EXPECT_TRUE(zyn::test::dir_entries(files_).empty()) << "no diagnostic file";
}

TEST_F(SpFrame, ResultsThatCannotBeFlushedMakeTheJobFaultyWithItsReason) {
  for (const Worker& w : kWorkers) {
    SCOPED_TRACE(w.name);
    good_job(w);
    const std::string before = read_file(job_);
    // The flush writes a new file beside the job, whose name begins with a dot and the job's name.
    // Only opens with this prefix are made to fail, so reading the job and appending the reason to
    // it still work.
    const std::string flush_tmp = work_ + "/.0000000123.job.";
    const int rc = run([&] {
      zyn::test::FaultFs fs;
      const int watch = fs.watch(zyn::test::FsOp::kOpen, [flush_tmp](const zyn::test::FsCall& c) {
        return c.path != nullptr && std::string(c.path).compare(0, flush_tmp.size(), flush_tmp) == 0;
      });
      fs.fail_at(watch, 1, ENOSPC, true);
      SpOptions o = options(w.action);
      const int code = w.run(&o, o.jobFile);
      // The faults end before the lambda returns, so that nothing after the worker's run meets
      // them.
      fs.disarm();
      return code;
    });
    EXPECT_EQ(rc, w.closeCode);
    const std::string err = back_ + ".err";
    ASSERT_TRUE(exists(err)) << "the faulty job went back under its \".err\" name";
    EXPECT_FALSE(exists(back_));
    const std::string text = read_file(err);
    // The step's results were lost with the flush, so the old text must be there unchanged, with
    // the reason behind it.
    EXPECT_EQ(text.compare(0, before.size(), before), 0) << "the job is as it was, its reason appended";
    EXPECT_NE(text.find(std::string(w.name) + " (): couldn't flush and close job"), std::string::npos) << text;
    // A faulty job left over from this worker would satisfy the check for the next one.
    ASSERT_EQ(::unlink(err.c_str()), 0);
    next_job();
  }
}

// The handler runs on the watcher's thread while the test polls from its own, so both values are
// atomic.
std::atomic<int> g_signal{0};
std::atomic<int> g_calls{0};
void record_abort(int signal) {
  // The signal is stored before the call is counted: whoever sees a count above 0 also sees the
  // signal that belongs to it.
  g_signal.store(signal);
  g_calls.fetch_add(1);
}

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look after the time is up, so that a condition met during the final sleep still
  // counts.
  return done();
}

TEST_F(SpFrame, TheAbortWatcherCallsItsHandlerWith22WhenTheAbortEventIsSet) {
  zyn::test::in_child([&] {
    EXPECT_EQ(StartAbortWatcher(record_abort), 0);
    char db[LPENV_VALUE_SIZE] = "";
    ASSERT_EQ(lpenv(LPENV_GETENV, "DB", db), 0);
    // The event must exist before the test opens it; otherwise the test could create it itself,
    // and the check of "created" below would prove nothing about the watcher.
    EXPECT_TRUE(wait_until([&] { return zyn::named::named_object_exists(db, SP_ABORT_EVENT); }, 5000))
        << "the watcher opens or creates the event";
    // The event's mere existence is no abort; the handler waits until it is set.
    EXPECT_EQ(g_calls.load(), 0);
    zyn::named::NamedEvent abort_event;
    bool created = false;
    ASSERT_EQ(abort_event.open_or_create(db, SP_ABORT_EVENT, &created), zyn::named::kNamedOk);
    EXPECT_FALSE(created);
    ASSERT_EQ(abort_event.set(), zyn::named::kNamedOk);
    EXPECT_TRUE(wait_until([] { return g_calls.load() > 0; }, 5000));
    EXPECT_EQ(g_signal.load(), SP_ABORT_SIGNAL);
    EXPECT_EQ(AbortSeen(), 1);
    EXPECT_EQ(StopAbortWatcher(), 0);
    // Checked after the stop has joined the thread, so no late second call can be missed.
    EXPECT_EQ(g_calls.load(), 1);
  });
}

TEST_F(SpFrame, StopAbortWatcherEndsAWatcherThatSawNothing) {
  zyn::test::in_child([&] {
    EXPECT_EQ(StartAbortWatcher(record_abort), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it reach its wait
    EXPECT_EQ(StopAbortWatcher(), 0);  // joins the thread: returns only once it ended
    // The call counted in the test above does not show here, because it was made in a child
    // process with its own copy of the counters.
    EXPECT_EQ(g_calls.load(), 0);
    EXPECT_EQ(AbortSeen(), 0);
    EXPECT_EQ(StopAbortWatcher(), 0) << "without a watcher nothing happens";
    // A new watcher after the first one works the same way.
    EXPECT_EQ(StartAbortWatcher(record_abort), 0);
    EXPECT_EQ(StopAbortWatcher(), 0);
    EXPECT_EQ(g_calls.load(), 0);
  });
}

TEST(SpFrameLevels, TheLibrarysLevelsFollowMinusGUpToTheHighestWithoutDumps) {
  // Of the negative values only -1 stands for the default; -7 is raised to 0. At the upper end 6
  // stays 6, while 7 and 99 are cut to 6.
  const struct {
    int option;
    int level;
  } cases[] = {{-1, SP_DEFAULT_LIB_DEBUG_LEVEL}, {0, 0}, {3, 3}, {6, 6}, {7, 6}, {99, 6}, {-7, 0}};
  for (const auto& c : cases) EXPECT_EQ(SpLibDebugLevel(c.option), c.level) << c.option;
}

}  // namespace

// Start and end of every zynsp process, and the dispatcher's job loop.
//
// The dispatcher is single-threaded.  Between passes over the input
// directory it waits on the workers' pidfds in slices of at most
// SP_WAIT_SLICE_MS, and between slices it reads the state words of the
// events ZYNSP_SIGTERM and ZYNSP_SIGABRT, the flag of its SIGINT/SIGTERM
// handler and the lifeline from the monitor that started it; so a worker's
// end is noticed at once, a stop within one slice, and there is no limit to
// the number of workers watched.  Invariants:
//   1. Every pidfd in the worker list belongs to a child not yet reaped; a
//      child that ended is reaped, put on the clip board, swept out of the
//      list and only then closed, so a number is never in the list twice.
//   2. The job loop ends on ZYNSP_SIGTERM or a stop signal (workers go on),
//      ZYNSP_SIGABRT (workers get at most SP_ABORT_WAIT_S seconds), the
//      monitor gone, a fatal code of a pass, or a non-zero code of the first
//      pass other than the worker limit, which only ends its pass.
#include "server/sp/spmain.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/rpxunq.h"
#include "core/db/progcheck.h"
#include "core/db/sqlutil.h"
#include "platform/named/named.h"
#include "platform/proc/lifeline.h"
#include "platform/proc/stopsig.h"
#include "server/sp/spcodes.h"
#include "server/sp/spdir.h"
#include "server/sp/spdisp.h"
#include "server/sp/splog.h"
#include "server/sp/spopts.h"
#include "server/sp/spworker.h"
#include "server/sp/spworkers.h"

namespace {

constexpr const char* kWord = "zynsp";
constexpr int kErrSignalHandler = 24001400;  // the stop events cannot be opened

struct MainState {
  int noLoginDb = 0;
  bool dbOpen = false;
  bool terminate = false;    // ZYNSP_SIGTERM or a stop signal
  bool abort = false;        // ZYNSP_SIGABRT
  bool monitorGone = false;  // the lifeline of the starting monitor broke
  int workerCount = 0;       // workers after the last sweep
  int lifeline = -1;
  zyn::named::NamedEvent term;
  zyn::named::NamedEvent abortEvent;
};
MainState g;

volatile std::sig_atomic_t g_stopSignal = 0;
void on_stop_signal(int) { g_stopSignal = 1; }

std::vector<int>* g_collect = nullptr;
int collect(int handle) {
  g_collect->push_back(handle);
  return 0;
}

// The handles of the worker list.
std::vector<int> worker_handles() {
  std::vector<int> out;
  g_collect = &out;
  (void)plEnum(collect);  // 24007700 for an empty list
  g_collect = nullptr;
  return out;
}

// Sets the flags of what asks the dispatcher to end; true when any is set.
bool stop_asked() {
  bool set = false;
  if (g.term.is_open() && g.term.poll(&set) == zyn::named::kNamedOk && set) g.terminate = true;
  set = false;
  if (g.abortEvent.is_open() && g.abortEvent.poll(&set) == zyn::named::kNamedOk && set) g.abort = true;
  if (g_stopSignal != 0) g.terminate = true;
  if (zyn::proc::lifeline_owner_gone(g.lifeline)) g.monitorGone = true;
  return g.terminate || g.abort || g.monitorGone;
}

enum class WaitEnd { kWorker, kStop, kTimeout, kFailed };

// Reaps the ended child of pidfd and puts the handle on the clip board.
void worker_ended(int pidfd, std::vector<int>* ended) {
  siginfo_t info{};
  while (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) != 0 && errno == EINTR) {
  }
  LPDIAG(kWord, "p", 12, "DoJobLoop (): worker %d (pid %d) ended, status %d.", pidfd, static_cast<int>(info.si_pid),
         info.si_status);
  (void)plAddToClipBoard(pidfd);  // always 0
  ended->push_back(pidfd);
}

// Waits up to ms for a worker's end or (events) a stop request; AbortWorkers
// waits for the workers and a stop signal alone (the events stay set).
WaitEnd wait_for(int ms, bool events, std::vector<int>* ended) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
  for (;;) {
    if (events ? stop_asked() : g_stopSignal != 0) return WaitEnd::kStop;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return WaitEnd::kTimeout;
    const std::vector<int> handles = worker_handles();
    std::vector<pollfd> fds;
    for (const int h : handles) fds.push_back(pollfd{h, POLLIN, 0});
    const int slice = static_cast<int>(left < SP_WAIT_SLICE_MS ? left : SP_WAIT_SLICE_MS);
    const int rc = ::poll(fds.data(), fds.size(), slice);
    if (rc < 0 && errno != EINTR) {
      LPDIAG(kWord, "p", 1, "WaitForMultipleObjects() failed (rc=%i).", errno);
      return WaitEnd::kFailed;
    }
    for (const pollfd& p : fds)
      if (rc > 0 && p.revents != 0) worker_ended(p.fd, ended);
    if (!ended->empty()) return WaitEnd::kWorker;
  }
}

// Sweeps the clip board out of the worker list and closes the ended pidfds.
void sweep(std::vector<int>* ended) {
  (void)plRemoveFromClipBoard();  // always 0
  for (const int fd : *ended) (void)::close(fd);  // a pidfd: nothing to flush
  ended->clear();
  g.workerCount = static_cast<int>(plCount());
}

bool monitor_runs() {
  if (g.monitorGone) return false;
  return rpxunq(RPXUNQ_TEST, SP_MONITOR_NAME) == 4;
}

int pass_cb(SpOptions* options, const char* path) { return DoDispatching(options, path); }

bool worker_limit(int code) { return code / 100 * 100 == SP_ERR_WORKER_LIMIT; }

int interval_ms(const SpOptions* options) {
  return options->interval > 0 ? (options->interval < 86400 ? options->interval : 86400) * 1000 : 0;
}

}  // namespace

extern "C" int SpNoLoginDb(void) { return g.noLoginDb; }
extern "C" int SpDatabaseOpen(void) { return g.dbOpen ? 1 : 0; }
extern "C" void SpReopenDatabase(void) {
  const int rc = sqlOpenDB();
  g.dbOpen = rc == 0;
  if (rc != 0) LPDIAG(kWord, "p", 1, "sqlOpenDB () failed (%d) after a worker's start.", rc);
}

extern "C" int Init(SpOptions* options) {
  LPDIAG(kWord, "p", 6, "Init () entered.");
  const struct {
    const char* dir;
    int code;
  } dirs[] = {{options->filesDir, SP_ERR_BAD_TMPDIR},
              {options->inputDir, SP_ERR_BAD_JOBDIR},
              {options->outputDir, SP_ERR_BAD_OUTDIR}};
  for (const auto& d : dirs)
    if (IsDir(d.dir) == 0 && MkDir(d.dir) != SP_OK) return d.code;
  const int back = SpReclaimDeadClaims(options);
  if (back > 0) LPDIAG(kWord, "p", 2, "Init (): %d claims of ended dispatchers are waiting again.", back);
  return SP_OK;
}

extern "C" int StartZynspService(SpOptions* options) { return DoJobLoop(options); }

extern "C" int Finit(SpOptions*) { return SP_OK; }

extern "C" int DoJob(SpOptions* options) {
  LPDIAG(kWord, "p", 6, "DoJob () entered.");
  if (options->action != SPACTION_DISPATCH) return SP_ERR_NO_JOB;
  return ProcessDirectory(options->inputDir, DIRACTION_DOJOBS, pass_cb, options);
}

extern "C" int InitDoJobLoop(SpOptions* options) {
  (void)rpxunq(RPXUNQ_TAKE, SP_UNIQUE_NAME);  // not checked: the claims keep dispatchers apart
  plInit();
  g.terminate = g.abort = g.monitorGone = false;
  g.workerCount = 0;
  if (options->action == SPACTION_DISPATCH) {
    char db[LPENV_VALUE_SIZE] = "";
    if (lpenv(LPENV_GETENV, "DB", db) != 0) {
      LPDIAG(kWord, "p", 1, "InitDoJobLoop (): the environment file names no database directory (DB).");
      return kErrSignalHandler;
    }
    bool created = false;
    for (auto* ev : {&g.term, &g.abortEvent}) {
      const char* name = ev == &g.term ? SP_EVENT_TERM : SP_EVENT_ABORT;
      zyn::named::NamedError err;
      if (ev->open_or_create(db, name, &created, &err) != zyn::named::kNamedOk) {
        LPDIAG(kWord, "p", 1, "InitDoJobLoop (): event %s cannot be opened, errno %d.", name, err.sys);
        g.term.close();
        return kErrSignalHandler;
      }
    }
    (void)zyn::proc::catch_stop_signals(on_stop_signal);  // fails only for a signal that does not exist
  }
  LPDIAG(kWord, "p", 6, "InitDoJobLoop () returns %d.", 0);
  return SP_OK;
}

extern "C" int FinitDoJobLoop(SpOptions*) {
  // Workers still running go on by themselves; only our handles go.
  for (const int fd : worker_handles()) (void)::close(fd);
  (void)plFree();
  (void)rpxunq(RPXUNQ_RELEASE, SP_UNIQUE_NAME);  // 0 also when not held
  return SP_OK;
}

extern "C" int AbortWorkers(SpOptions* options) {
  const auto start = std::chrono::steady_clock::now();
  const auto limit = start + std::chrono::seconds(SP_ABORT_WAIT_S);
  std::vector<int> ended;
  for (;;) {
    sweep(&ended);
    LPDIAG(kWord, "p", 12, "AbortWorkers (): %d childs.", g.workerCount);
    const auto now = std::chrono::steady_clock::now();
    if (g.workerCount == 0 || now >= limit) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - now).count();
    const int ms = interval_ms(options) > 0 && interval_ms(options) < left ? interval_ms(options)
                                                                           : static_cast<int>(left);
    const WaitEnd w = wait_for(ms, false, &ended);
    if (w == WaitEnd::kFailed) break;  // traced
    if (w == WaitEnd::kStop) {
      // SIGTERM or SIGINT: end now, the workers finish by themselves.
      LPDIAG(kWord, "p", 12, "AbortWorkers (): stop signal, workers are not waited for.");
      break;
    }
  }
  sweep(&ended);
  LPDIAG(kWord, "p", 14, "AbortWorkers (): finished.");
  return SP_OK;
}

extern "C" int DoJobLoop(SpOptions* options) {
  LPDIAG(kWord, "p", 3, "zynsp: job loop entered.");
  if (const int rc = InitDoJobLoop(options); rc != SP_OK) return rc;
  LPDIAG(kWord, "p", 12, "DoJobLoop (): do the job first time.");
  int result = DoJob(options);
  std::vector<int> ended;
  // The first pass ends the loop with any code but the worker limit's.
  bool stop = result != SP_OK && !worker_limit(result);
  if (!stop) result = SP_OK;
  if (!stop) {
    const WaitEnd w = wait_for(interval_ms(options), true, &ended);
    sweep(&ended);
    stop = w == WaitEnd::kFailed;
  }
  while (!stop) {
    (void)DispatchGarbage(options);  // not used: a job left behind is retried next pass
    result = DoJob(options);
    if (IsFatalError(result) != 0) break;
    result = SP_OK;  // a non-fatal code ends only its pass
    const WaitEnd w = wait_for(interval_ms(options), true, &ended);
    sweep(&ended);
    if (w == WaitEnd::kFailed) stop = true;
    LPDIAG(kWord, "p", 12, "DoJobLoop (): sleep returned.");
    (void)stop_asked();
    if (g.terminate) {
      LPDIAG(kWord, "p", 12, "DoJobLoop (): dispatcher shall terminate, workers may finish work.");
      stop = true;
    } else if (g.abort) {
      LPDIAG(kWord, "p", 12, "DoJobLoop (): dispatcher shall terminate, workers shall terminate too.");
      (void)AbortWorkers(options);  // always 0
      stop = true;
    } else if (!monitor_runs()) {
      LPDIAG(kWord, "p", 3, "zynsp: zynMon isn't running - let's terminate.");
      stop = true;
    }
  }
  g.term.close();
  g.abortEvent.close();
  const int frc = FinitDoJobLoop(options);
  if (result == SP_OK) result = frc;
  LPDIAG(kWord, "p", 8, "zynsp: job loop terminates.");
  return result;
}

extern "C" int SpMain(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "zynsp";
  // A usage request touches nothing: no setting is read, nothing is opened.
  if (zyn_help_requested(argc, argv) != 0) return PrintUsage(program, 0);
  SpOptions options{};
  int rc = ProcessCmdLine(argc, argv, &options);
  if (options.action == SPACTION_USAGE || options.action == SPACTION_LONGUSAGE)
    return PrintUsage(program, options.action == SPACTION_LONGUSAGE ? 1 : 0);
  if (const int irc = zyn_installation_check("zynsp"); irc != 0) return irc;
  const bool dispatcher = options.action == SPACTION_DISPATCH;
  if (dispatcher) g.lifeline = zyn::proc::lifeline_take();  // -1 when started by hand

  char value[LPENV_VALUE_SIZE] = "";
  g.noLoginDb = lpenv(LPENV_GETENV, SP_KEY_NOLOGINDB, value) == 0 ? std::atoi(value) : 0;
  if (g.noLoginDb == 0) {
    const int drc = sqlOpenDB();
    g.dbOpen = drc == 0;
    if (drc != 0) LPDIAG(kWord, "p", 1, "main (): sqlOpenDB () failed (%d).", drc);
  }
  (void)rpxkontext_set_process("P", g.dbOpen ? 1 : 0);  // fixed letters: cannot fail
  (void)rpxkontext_set_typ("P");
  (void)rpxkontext_set_id(static_cast<int32_t>(::getpid()));
  LPDIAG(kWord, "p", 3, "zynsp version %s: started.", SP_VERSION);

  if (rc == SP_OK) {
    if (const int lrc = rpwopq(1, nullptr, 0, SP_LOG_SENDER); lrc == 0) {
      options.logConnected = 1;
      LPDIAG(kWord, "p", 14, "main (): log writer connection established.");
    } else {
      LPDIAG(kWord, "p", 1, "main (): none log writer connection err %d.", lrc);
    }
    switch (options.action) {
      case SPACTION_CFCONV:
      case SPACTION_TEST:
      case SPACTION_CMPR:
      case SPACTION_DELIVER:
      case SPACTION_CRYPT:
        rc = RunWorker(&options);
        break;
      case SPACTION_DISPATCH:
        break;
      default:
        rc = SP_ERR_NO_JOB;
    }
    if (dispatcher && rc == SP_OK) {
      rc = Init(&options);
      if (rc == SP_OK) {
        (void)SendLogMsg(&options, "SP_START", 0, nullptr, nullptr, nullptr);  // always 0
        rc = StartZynspService(&options);
        (void)Finit(&options);  // always 0
      }
    }
    if (dispatcher && IsFatalError(rc) != 0) {
      char text[SP_EXIT_TEXT_SIZE];
      (void)SendLogMsg(&options, "DISPATCH_ABORT", 1, GetExitText(rc, text), nullptr, nullptr);
    }
    if (options.logConnected == 1) {
      (void)rpwcl_close();  // the process ends; nothing is left to send
      options.logConnected = 0;
      LPDIAG(kWord, "p", 14, "main (): log writer connection closed.");
    }
  }
  if (rc != SP_OK) (void)PrintExitText(program, rc);  // always 0
  LPDIAG(kWord, "p", 3, "zynsp version %s: terminating.", SP_VERSION);
  if (g.dbOpen) {
    (void)sqlCloseDB();  // the process ends
    g.dbOpen = false;
  }
  return SpExitStatus(rc);
}

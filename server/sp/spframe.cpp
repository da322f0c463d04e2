// The worker frame of zynsp and the abort watcher.
//
// SpFrameRun carries one job through the steps every worker shares: start
// the watcher, mark and open the job file, read the step's parameters, set
// up the library's diagnostics, run the step, write "Info" or
// "DeletedFile"/"Result" and the worker's own keys, flush and close, send
// the READY or ERROR message, hand the job back, delete the diagnostic file
// when nothing calls for it, stop the watcher.  What differs per worker
// (section, codes, texts, messages, the step itself) comes from its
// SpFrameDesc.
//
// Invariants:
//   1. The first failure of the job's own handling decides the result code;
//      a library failure is only a failure text (result 0).
//   2. A job that cannot be opened gets nothing written and no message; a
//      job that cannot be written or closed becomes ".err" and goes back
//      under that name.
//   3. The diagnostic file is created 0600 and no unit of the library runs
//      above SP_MAX_LIB_DEBUG_LEVEL, so no data, key or file content reaches
//      it.  It stays after a failure and with -k.
//   4. The worker's mark on its job (LockJobFile) is held from the start to
//      the end; after the flush has written the job anew it moves to the new
//      file before the old one is let go.
#include "server/sp/spframe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "platform/named/named.h"
#include "server/sp/spcodes.h"
#include "server/sp/spdir.h"
#include "server/sp/splog.h"
#include "util/kox_fileio.h"
#include "util/kox_jobfile.h"

namespace {

// ---- Abort watcher ---------------------------------------------------------

constexpr auto kWatchSlice = std::chrono::milliseconds(50);
constexpr auto kWatchStart = std::chrono::seconds(2);  // bounded: a stuck open never holds the worker

struct Watcher {
  std::thread thread;
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  bool watching = false;  // the first look at the event is done (or failed)
};

Watcher g_watcher;
std::atomic<bool> g_abort_seen{false};

// Tells StartAbortWatcher that the watcher has looked once.
void watching_now() {
  std::lock_guard<std::mutex> lock(g_watcher.mu);
  g_watcher.watching = true;
  g_watcher.cv.notify_all();
}

void watch(SpAbortHandler handler) {
  char db[LPENV_VALUE_SIZE] = "";
  zyn::named::NamedEvent event;
  bool created = false;
  zyn::named::NamedError err;
  if (lpenv(LPENV_GETENV, "DB", db) != 0 ||
      event.open_or_create(db, SP_ABORT_EVENT, &created, &err) != zyn::named::kNamedOk) {
    LPDIAG("zynsp", "p", 1, "WaitForMultipleObjects() failed (rc=%i).", SP_ERR_TASK_CONTROL);
    watching_now();
    return;
  }
  for (;;) {
    bool set = false;
    if (event.poll(&set) != zyn::named::kNamedOk) {
      LPDIAG("zynsp", "p", 1, "WaitForMultipleObjects() failed (rc=%i).", SP_ERR_TASK_CONTROL);
      watching_now();
      return;
    }
    if (set) {
      LPDIAG("zynsp", "p", 4, "AbortWatcher (): %s is set, stop the worker.", SP_ABORT_EVENT);
      g_abort_seen.store(true);
      handler(SP_ABORT_SIGNAL);
      watching_now();
      return;
    }
    std::unique_lock<std::mutex> lock(g_watcher.mu);
    if (!g_watcher.watching) {
      g_watcher.watching = true;
      g_watcher.cv.notify_all();
    }
    if (g_watcher.cv.wait_for(lock, kWatchSlice, [] { return g_watcher.stop; })) return;
  }
}

// ---- Diagnostic file -------------------------------------------------------

constexpr size_t kDiagLineMax = 127;

std::mutex g_diag_mu;
std::string g_diag_path;

void set_diag_path(const char* path) {
  std::lock_guard<std::mutex> lock(g_diag_mu);
  g_diag_path = path != nullptr ? path : "";
}

// ---- Frame helpers ---------------------------------------------------------

// The job's ten-character number: its file name without ".job".
std::string job_number(const char* jobPath) {
  std::string name(jobPath);
  if (const size_t cut = name.rfind('/'); cut != std::string::npos) name.erase(0, cut + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".job") == 0) name.resize(name.size() - 4);
  return name;
}

// Writes one result key; keeps the first failure in *first.
void put(SpFrameJob& job, const char* key, const char* value, int* first) {
  const int rc = kox_WriteStringValue(&job.handle, job.desc->section, key, value);
  if (rc != 0 && *first == 0) *first = rc;
}

// Step 8: the outcome into the step's section; the first writer's failure.
int write_results(SpFrameJob& job) {
  const SpFrameDesc& d = *job.desc;
  int first = 0;
  if (job.interrupted && d.interruptCode != 0) {
    put(job, "Info", job.failed ? job.failText : "Interrupted", &first);
    return first;
  }
  if (!job.failed && job.options->keep == 0 && (job.inputIntermediate != 0 || d.deleteAnyInput != 0)) {
    if (kox_unlink(job.input) == 0) {
      LPDIAG("zynsp", "p", 12, "%s (): intermediate file '%s' deleted.", d.function, job.input);
      put(job, "DeletedFile", job.input, &first);
    } else {
      LPDIAG("zynsp", "p", 4, "%s (): couldn't delete intermediate file '%s', errno %d.", d.function, job.input,
             errno);
    }
  }
  put(job, "Result", job.failed ? job.failText : "OK", &first);
  if (d.results != nullptr) {
    if (const int rc = d.results(&job); rc != 0 && first == 0) first = rc;
  }
  return first;
}

// Step 9: flush and close; a failure marks the job faulty.
void close_job(SpFrameJob& job, int write_rc) {
  const SpFrameDesc& d = *job.desc;
  const int close_rc = kox_CloseCnfFile(job.handle, KOX_CNF_FLUSH);
  job.handle = nullptr;
  std::string reason;
  if (write_rc != 0) {
    LPDIAG("zynsp", "p", 1, "%s (): couldn't write to job '%s', error %d.", d.function, job.jobPath, write_rc);
    reason = std::string(d.function) + " (): couldn't write to job";
    job.result = d.writeFailCode;
  } else if (close_rc != 0) {
    LPDIAG("zynsp", "p", 1, "%s (): couldn't flush and close job '%s', error %d.", d.function, job.jobPath,
           close_rc);
    reason = std::string(d.function) + " (): couldn't flush and close job";
    job.result = d.closeFailCode;
  }
  if (!reason.empty()) (void)HandleErrJobFile(job.options, job.jobPath, sizeof job.jobPath, reason.c_str());
}

// Step 10: the operators' message of the outcome.
void send_outcome(const SpFrameJob& job) {
  const SpFrameDesc& d = *job.desc;
  const int dir = job.direction != 0 ? 1 : 0;
  if (!job.failed) {
    if (d.readyMsg[dir] != nullptr) (void)SendLogMsg(job.options, d.readyMsg[dir], 1, job.output, nullptr, nullptr);
  } else if (d.errorMsg[dir] != nullptr) {
    (void)SendLogMsg(job.options, d.errorMsg[dir], 2, job.input, job.failText, nullptr);
  }
}

// Step 11: the job back into the input directory, the diagnostic file gone
// when nothing calls for it.
void hand_back(SpFrameJob& job) {
  const SpFrameDesc& d = *job.desc;
  const int rc = PutWrkJobBack(job.jobPath);
  if (job.result == 0) {
    job.result = rc;
    if (rc != 0 && d.prefix[0] != nullptr)
      LPDIAG("zynsp", "p", 1, "%s PutWrkJobBack %s returns %d", d.prefix[0], job.jobPath, rc);
    const bool drop = job.interrupted != 0 || (rc == 0 && !job.failed && job.options->keep == 0);
    if (job.diagFile[0] != '\0' && drop) {
      LPDIAG("zynsp", "p", 12, "%s (): delete diagnostic file '%s'.", d.function, job.diagFile);
      (void)kox_unlink(job.diagFile);  // a file never written is not there
    }
  } else if (rc != 0 && d.prefix[1] != nullptr) {
    LPDIAG("zynsp", "p", 1, "%s PutWrkJobBack %s returns %d", d.prefix[1], job.jobPath, rc);
  }
}

// Steps 4 and 5: the diagnostic file's name and the library's levels.
void start_diagnostics(SpFrameJob& job) {
  const SpFrameDesc& d = *job.desc;
  // Without a files directory (no -a) the lines have no place of their own:
  // they are dropped rather than written into the root directory.
  if (job.options->filesDir[0] != '\0') {
    std::snprintf(job.diagFile, sizeof job.diagFile, "%s/%s_%c%d.log", job.options->filesDir,
                  job_number(job.jobPath).c_str(), d.diagLetter, static_cast<int>(::getpid()));
    LPDIAG("zynsp", "p", 14, "%s (): use diag output file '%s'.", d.function, job.diagFile);
  }
  const int level = SpLibDebugLevel(job.options->debugLevel);
  (void)setConvDebugLevel(level);
  (void)setCompDebugLevel(level);
  (void)setSecDebugLevel(level);
  set_diag_path(job.diagFile);
  (void)setDiagCallback(WriteDiagLine);  // always succeeds
}

}  // namespace

extern "C" int StartAbortWatcher(SpAbortHandler handler) {
  if (handler == nullptr || g_watcher.thread.joinable()) return 0;
  g_abort_seen.store(false);
  {
    std::lock_guard<std::mutex> lock(g_watcher.mu);
    g_watcher.stop = false;
    g_watcher.watching = false;
  }
  g_watcher.thread = std::thread(watch, handler);
  // An abort set before the worker began is seen before its step starts.
  std::unique_lock<std::mutex> lock(g_watcher.mu);
  (void)g_watcher.cv.wait_for(lock, kWatchStart, [] { return g_watcher.watching; });
  return 0;
}

extern "C" int StopAbortWatcher(void) {
  if (!g_watcher.thread.joinable()) return 0;
  {
    std::lock_guard<std::mutex> lock(g_watcher.mu);
    g_watcher.stop = true;
  }
  g_watcher.cv.notify_all();
  g_watcher.thread.join();
  return 0;
}

extern "C" int AbortSeen(void) { return g_abort_seen.load() ? 1 : 0; }

extern "C" int WriteDiagLine(int /*pid*/, int32_t /*time*/, const char* text, int textLen, const char* /*unit*/,
                             int /*unitLen*/, int /*reserved*/) {
  std::string line = "NULL";
  if (text != nullptr) {
    const size_t len = textLen >= 0 ? ::strnlen(text, static_cast<size_t>(textLen)) : std::strlen(text);
    line.assign(text, std::min(len, kDiagLineMax));
  }
  line += '\n';
  std::lock_guard<std::mutex> lock(g_diag_mu);
  if (g_diag_path.empty()) return 0;
  const int fd = kox_open(g_diag_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  (void)kox_write(fd, line.data(), static_cast<unsigned int>(line.size()));  // a lost line is only lost
  return kox_close(fd);
}

extern "C" void SpCopyText(char* out, size_t size, const char* text) {
  if (size == 0) return;
  const size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

extern "C" int SpLocalFormat(char format) {
  switch (format) {
    case 'T': return SP_FMT_TEXT;
    case 'F': return SP_FMT_FIXED;
    case 'V': return SP_FMT_VARIABLE;
    default: return SP_FMT_UNDEF;
  }
}

extern "C" int SpLibDebugLevel(int debugLevel) {
  if (debugLevel == -1) return SP_DEFAULT_LIB_DEBUG_LEVEL;
  if (debugLevel < 0) return 0;
  return std::min(debugLevel, SP_MAX_LIB_DEBUG_LEVEL);
}

extern "C" void SpFrameFail(SpFrameJob* job, const char* text) {
  SpCopyText(job->failText, sizeof job->failText, text != nullptr ? text : "");
  job->failed = 1;
}

extern "C" void SpFrameFailCs(SpFrameJob* job, CsError err) {
  SpFrameFail(job, createErrorMessage(err));
  if (err.errClass != CS_CLASS_RESULT && job->desc->interruptCode != 0 && err.errCode == job->desc->interruptCode)
    job->interrupted = 1;
}

extern "C" int SpReadJobText(CnfFile* handle, const char* section, const char* key, char* out, size_t size) {
  // A value read from a file holds at most 511 characters (the reader's
  // line length), so this buffer always takes it.
  char value[SP_VALUE_SIZE];
  if (size > 0) out[0] = '\0';
  if (const int rc = kox_ReadStringValue(handle, section, key, value); rc != 0) return rc;
  if (std::strlen(value) >= size) return KOX_JOB_ERR_TOOLONG;
  std::memcpy(out, value, std::strlen(value) + 1);
  return 0;
}

extern "C" int SpFindStepInput(CnfFile* handle, const char* section, const char* fn, int level, int prevFailCode,
                               int inputFailCode, char* out, size_t size, int* intermediate) {
  char prev[SP_VALUE_SIZE] = "";
  if (const int rc = kox_GetPrevSection(handle, section, prev); rc != 0) {
    LPDIAG("zynsp", "p", level, "%s (): couldn't find previous section in order to get input filename, error %d.",
           fn, rc);
    return prevFailCode;
  }
  const bool global = std::strcmp(prev, "Global") == 0;
  *intermediate = global ? 0 : 1;
  if (const int rc = SpReadJobText(handle, prev, global ? "ValueFile" : "Output", out, size); rc != 0) {
    LPDIAG("zynsp", "p", level, "%s (): couldn't determine input filename, error %d.", fn, rc);
    return inputFailCode;
  }
  return 0;
}

extern "C" int SpFrameRun(SpOptions* options, const char* jobPath, const SpFrameDesc* desc, void* worker) {
  const SpFrameDesc& d = *desc;
  SpFrameJob job{};
  job.options = options;
  job.desc = desc;
  job.worker = worker;
  job.headerVersion = 1;
  LPDIAG("zynsp", "p", 14, "%s ('%s') entered.", d.function, jobPath);
  if (d.abortHandler != nullptr) (void)StartAbortWatcher(d.abortHandler);

  int mark = -1;
  int rc = KOX_CNF_ERR_OPEN + ENAMETOOLONG;
  if (std::strlen(jobPath) < SP_PATH_SIZE) {
    SpCopyText(job.jobPath, sizeof job.jobPath, jobPath);
    mark = LockJobFile(job.jobPath);
    rc = kox_OpenCnfFile(job.jobPath, &job.handle);
  }
  if (rc != 0) {
    LPDIAG("zynsp", "p", 1, "%s (): couldn't open job '%s', error %d.", d.function, jobPath, rc);
    job.result = d.openFailCode;
    if (job.jobPath[0] != '\0') hand_back(job);
  } else {
    const bool useable = d.params(&job) == 0;
    if (!useable) {
      LPDIAG("zynsp", "p", d.paramTraceLevel, "%s (): job file not useable", d.function);
      job.result = d.paramFailCode;
      SpFrameFail(&job, d.paramFailText);
    } else {
      if (d.diagLetter != '\0') start_diagnostics(job);
      d.step(&job);
      if (d.diagLetter != '\0') {
        (void)removeDiagCallback();  // always succeeds
        set_diag_path(nullptr);
      }
    }
    close_job(job, write_results(job));
    // The flush wrote the job anew: the mark goes over to the new file.
    if (const int moved = LockJobFile(job.jobPath); moved >= 0) {
      UnlockJobFile(mark);
      mark = moved;
    }
    if (useable && !job.interrupted) send_outcome(job);
    hand_back(job);
  }

  if (d.abortHandler != nullptr) (void)StopAbortWatcher();
  UnlockJobFile(mark);
  LPDIAG("zynsp", "p", 14, "%s (): returning %d.", d.function, job.result);
  return job.result;
}

// The dispatcher of zynsp.
//
// A job advances by at most one step per pass: the dispatcher claims the
// waiting file by renaming it to "<job>act<pid>", walks its sections in
// file order and gives the first step section without "Result" a worker,
// which later hands the job back under its waiting name with that result.
// A job whose steps all carry a result (or one of which failed) goes to
// the output directory and the monitor is woken once.  Invariants:
//   1. Every move is a rename inside the input directory's file system, so
//      a lost race shows as a vanished source (24007800) and is skipped.
//   2. A worker holds a shared lock on its job file while it runs; a work
//      directory is garbage only when its job is old enough AND nobody holds
//      that lock, so a slow live worker is never restarted under it.
//   3. Workers are started by argument vector from this process's own
//      program (/proc/self/exe), in a session of their own, with no
//      descriptor but the standard three; their pidfds go into the worker
//      list, and the job loop reaps them.
#include "server/sp/spdisp.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/base/rpxunq.h"
#include "core/db/sqlutil.h"
#include "platform/proc/proc.h"
#include "server/sp/spcodes.h"
#include "server/sp/spdir.h"
#include "server/sp/spmain.h"
#include "server/sp/spopts.h"
#include "server/sp/spworkers.h"
#include "util/kox_cnffile.h"
#include "util/kox_fileio.h"

extern char** environ;

namespace {

constexpr const char* kWord = "zynsp";
// A value of a job file: a line holds at most 511 characters.
constexpr size_t kValueSize = 1024;
constexpr const char* kClaimMark = ".jobact";
constexpr size_t kJobNameLen = 14;  // "??????????.job"

struct CnfCloser {
  void operator()(CnfFile* h) const { (void)kox_CloseCnfFile(h, 0); }  // without flushing
};
using CnfHandle = std::unique_ptr<CnfFile, CnfCloser>;

struct DirCloser {
  void operator()(DIR* d) const { (void)::closedir(d); }  // a read-only handle
};

// The directory part of a path (before its last '/').
std::string dir_of(const std::string& path) {
  std::vector<char> out(path.size() + 1, '\0');
  return kox_dirname(path.c_str(), out.data());
}

std::string base_of(const std::string& path) { return kox_basename(path.c_str()); }

// The name without its extension (the part before the last '.').
std::string stem_of(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string with_pid(const std::string& path, const char* mark) {
  return path + mark + std::to_string(static_cast<int>(::getpid()));
}

// Marks a faulty job; the buffer rule of HandleErrJobFile wants room for ".err".
void mark_faulty(SpOptions* options, const std::string& path, const char* text) {
  std::vector<char> buf(path.size() + 8, '\0');
  std::memcpy(buf.data(), path.c_str(), path.size());
  (void)HandleErrJobFile(options, buf.data(), buf.size(), text);  // traced; a failed rename leaves the name
}

// The letter of the worker of action, or 0 when there is none.
char worker_letter(int action) {
  switch (action) {
    case SPACTION_CFCONV:
      LPDIAG(kWord, "p", 8, "StartWorker (): launch character and file format converter.");
      return 'c';
    case SPACTION_TEST:
      LPDIAG(kWord, "p", 8, "StartWorker (): launch test worker.");
      return 'T';
    case SPACTION_CMPR:
      LPDIAG(kWord, "p", 8, "StartWorker (): launch compession worker.");
      return 'p';
    case SPACTION_DELIVER:
      LPDIAG(kWord, "p", 8, "StartWorker (): launch delivery worker.");
      return 'l';
    case SPACTION_CRYPT:
      LPDIAG(kWord, "p", 8, "StartWorker (): launch encryption worker.");
      return 'y';
    default:
      return 0;
  }
}

bool is_step(int action) {
  return action == SPACTION_CFCONV || action == SPACTION_TEST || action == SPACTION_CMPR ||
         action == SPACTION_DELIVER || action == SPACTION_CRYPT;
}

// Starts this process's own program with words; 0 with *pidfd, or errno.
int spawn_worker(const std::vector<std::string>& words, int* pidfd) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  zyn::proc::SpawnSetup setup(true);  // a session of its own, stdin /dev/null
  if (!setup.ok()) return ENOMEM;
  if (const int rc = posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3); rc != 0) return rc;
  std::fflush(nullptr);
  pid_t pid = -1;
  if (const int rc = posix_spawn(&pid, "/proc/self/exe", setup.actions(), setup.attr(), argv.data(), environ);
      rc != 0)
    return rc;
  // The child is ours until the job loop reaps it, so its id cannot be reused
  // before the pidfd is taken.
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) return errno;
  *pidfd = static_cast<int>(fd);
  return 0;
}

// True when pid runs the same program as this process (another dispatcher).
bool live_zynsp(pid_t pid) {
  if (pid <= 0 || pid == ::getpid()) return false;
  zyn::proc::Process p;
  if (p.open(pid) != zyn::proc::kProcOk || !p.running()) return false;
  std::string exe;
  if (p.exe(&exe) != zyn::proc::kProcOk) return true;  // another user's process: not ours to judge
  const std::string own = zyn::proc::real_path("/proc/self/exe");
  return base_of(exe) == base_of(own);
}

}  // namespace

extern "C" int GetSectionAction(const char* section) {
  if (section == nullptr) return SPACTION_UNKNOWN;
  static const struct {
    const char* name;
    int action;
  } kSections[] = {{SP_SECTION_CFCONV, SPACTION_CFCONV}, {SP_SECTION_GLOBAL, SPACTION_GLOBAL},
                   {SP_SECTION_CRYPT, SPACTION_CRYPT},   {SP_SECTION_CMPR, SPACTION_CMPR},
                   {SP_SECTION_DELIVER, SPACTION_DELIVER}, {SP_SECTION_TEST, SPACTION_TEST}};
  for (const auto& s : kSections)
    if (std::strcmp(section, s.name) == 0) return s.action;
  return SPACTION_UNKNOWN;
}

extern "C" int SpWorkerLimit(const SpOptions* options) {
  const int limits[] = {options->iMaxCnvInst, options->iMaxComprInst, options->iMaxCryptInst};
  if (limits[0] == SP_NO_LIMIT && limits[1] == SP_NO_LIMIT && limits[2] == SP_NO_LIMIT) return SP_NO_LIMIT;
  int sum = 0;
  for (const int l : limits)
    if (l > 0) sum += l;
  return sum;
}

extern "C" int CreateOutputName(const SpOptions* options, const char* claimedPath, int action, char* buffer,
                                size_t size) {
  const std::string name =
      std::string(options->filesDir) + "/" + stem_of(base_of(claimedPath)) + "." + SpActionSuffix(action);
  if (name.size() >= size) {
    if (size > 0) buffer[0] = '\0';
    return 24004200;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return SP_OK;
}

extern "C" int DoDispatching(SpOptions* options, const char* jobPath) {
  const std::string job = jobPath;
  const std::string claimed = with_pid(job, "act");
  LPDIAG(kWord, "p", 6, "DoDispatching ('%s') entered.", jobPath);
  LPDIAG(kWord, "p", 6, "DoDispatching (): iMaxCnvInst %d, iMaxComprInst %d, iMaxCryptInst %d.",
         options->iMaxCnvInst, options->iMaxComprInst, options->iMaxCryptInst);

  const int allowed = SpWorkerLimit(options);
  const int running = static_cast<int>(plCount());
  if (allowed != SP_NO_LIMIT && running >= allowed) {
    LPDIAG(kWord, "p", 4, "DoDispatching (): no more childs allowed (%d childs, %d allowed).", running, allowed);
    return SP_ERR_WORKER_LIMIT;
  }
  if (const int rc = MvFile(job.c_str(), claimed.c_str()); rc != SP_OK) {
    if (rc != SP_ERR_MV_GONE)
      LPDIAG(kWord, "p", 1, "DoDispat (): could not move job %s to '%s' rc = %d.", jobPath, claimed.c_str(), rc);
    return SP_OK;
  }

  CnfFile* raw = nullptr;
  if (const int rc = kox_OpenCnfFile(claimed.c_str(), &raw); rc != 0) {
    LPDIAG(kWord, "p", 1, "DoDispatching (): job file '%s' couldn't be opened.(rc=%d)", claimed.c_str(), rc);
    mark_faulty(options, claimed, "DoDispatching (): job file couldn't be opened");
    return 24001200;
  }
  CnfHandle cnf(raw);

  bool done = false;
  char section[kValueSize] = "";
  char value[kValueSize] = "";
  for (const char* prev = nullptr; kox_GetNextSection(cnf.get(), prev, section) == 0; prev = section) {
    const int action = GetSectionAction(section);
    if (!is_step(action)) continue;
    if (kox_ReadStringValue(cnf.get(), section, "Result", value) == 0) {
      done = true;
      if (std::strcmp(value, "OK") == 0) continue;
      break;  // a failed step: the job goes back to the monitor as it is
    }
    if (kox_ReadStringValue(cnf.get(), section, "Output", value) != 0 || value[0] == '\0') {
      char output[SP_PATH_SIZE * 2] = "";
      int rc = CreateOutputName(options, claimed.c_str(), action, output, sizeof output);
      if (rc == SP_OK) rc = kox_WriteStringValue(&raw, section, "Output", output);
      if (rc != SP_OK) {
        LPDIAG(kWord, "p", 1, "DoDispatching (): WriteStringValue () failed (%d), job '%s'.", rc, claimed.c_str());
        cnf.reset();
        mark_faulty(options, claimed, "DoDispatching (): kox_WriteStringValue () failed");
        return 24004200;
      }
      rc = kox_CloseCnfFile(cnf.release(), KOX_CNF_FLUSH);  // frees the handle in any case
      if (rc != 0) {
        LPDIAG(kWord, "p", 1, "DoDispatching (): CloseCnfFile () failed (%d), job '%s'.", rc, claimed.c_str());
        mark_faulty(options, claimed, "DoDispatching (): CloseCnfFile () failed");
        return 24004300;
      }
    } else {
      LPDIAG(kWord, "p", 8, "DoDispatching (): given output filename is '%s'.", value);
      cnf.reset();
    }
    return StartWorker(options, action, jobPath, claimed.c_str());
  }
  cnf.reset();
  if (done) {
    LPDIAG(kWord, "p", 8,
           "DoDispatching (): something was done with the job and there is no more to do - deliver job back to zyn.");
    return PutJob2Zyn(options, jobPath, claimed.c_str());
  }
  // Every step section either has a result or got a worker above, so this
  // job has none: nothing will ever be done with it, and it becomes faulty,
  // for an operator, rather than a claim nobody takes up again.
  LPDIAG(kWord, "p", 2, "DoDispatching (): nothing to do and none result - job '%s' has no step section.",
         claimed.c_str());
  mark_faulty(options, claimed, "DoDispatching (): job has no step section");
  return SP_OK;
}

extern "C" int StartWorker(SpOptions* options, int action, const char* jobPath, const char* claimedPath) {
  LPDIAG(kWord, "p", 6, "StartWorker (action %d, job '%s') entered.", action, jobPath);
  const std::string name = base_of(jobPath);
  const std::string work = dir_of(jobPath) + "/j" + stem_of(name);
  if (const int rc = MkDir(work.c_str()); rc != SP_OK) {
    LPDIAG(kWord, "p", 2, "StartWorker:MkDir returns %d : directory '%s' couldn't be created.", rc, work.c_str());
    return SP_OK;
  }
  const std::string at_worker = work + "/" + name;
  if (const int rc = MvFile(claimedPath, at_worker.c_str()); rc != SP_OK) {
    LPDIAG(kWord, "p", rc == SP_ERR_MV_GONE ? 2 : 1, "StartWorker (): could not move job %s to '%s'.", claimedPath,
           at_worker.c_str());
    if (rc == SP_ERR_MV_GONE) return SP_OK;
    mark_faulty(options, claimedPath, "StartWorker (): could not move job to new directory");
    return SP_ERR_MOVE_JOB;
  }
  const char letter = worker_letter(action);
  if (letter == 0) {
    LPDIAG(kWord, "p", 1, "StartWorker (): error: don't know which worker is needed, job '%s'.", at_worker.c_str());
    mark_faulty(options, at_worker, "StartWorker (): error: don't know which worker is needed");
    return 24001900;
  }
  std::vector<std::string> words{"zynsp", std::string("-") + letter};
  if (options->keep != 0) words.emplace_back("-k");
  if (options->debugLevel >= 0) words.push_back("-g" + std::to_string(options->debugLevel));
  words.insert(words.end(), {"-j", at_worker, "-a", options->filesDir});
  LPDIAG(kWord, "p", 12, "StartWorker (): title 'zyn Service Provider - job %s'.", at_worker.c_str());

  // The database is closed around the start, as around every start of a
  // program of the installation.
  const bool db = SpNoLoginDb() == 0 && SpDatabaseOpen() != 0;
  if (db) (void)sqlCloseDB();  // reopened below in any case
  int pidfd = -1;
  const int err = spawn_worker(words, &pidfd);
  if (db) SpReopenDatabase();
  if (err != 0) {
    LPDIAG(kWord, "p", 1, "StartWorker (): CreateProcess failed, errno %d, job '%s'.", err, at_worker.c_str());
    mark_faulty(options, at_worker, "StartWorker (): CreateProcess failed");
    return 24001800;
  }
  LPDIAG(kWord, "p", 12, "StartWorker (): CreateProcess () succeeded, Handle of Child is %d.", pidfd);
  (void)plInsert(pidfd);  // a failure is traced; the worker runs all the same
  return SP_OK;
}

extern "C" int PutJob2Zyn(SpOptions* options, const char* jobPath, const char* claimedPath) {
  LPDIAG(kWord, "p", 6, "PutJob2Zyn ('%s') entered.", jobPath);
  const std::string target = std::string(options->outputDir) + "/" + base_of(jobPath);
  if (const int rc = MvFile(claimedPath, target.c_str()); rc != SP_OK) {
    LPDIAG(kWord, "p", rc == SP_ERR_MV_GONE ? 2 : 1,
           "PutJob2Zyn:MvFile retunrs %d : could not move job '%s' to directory '%s'.", rc, claimedPath,
           options->outputDir);
    return rc;
  }
  LPDIAG(kWord, "p", 6, "PutJob2Zyn (): wake Monitor.");
  if (SpNoLoginDb() == 0) (void)rpx_wake_monitor(RPX_WAKE_RELEASE);  // the monitor also looks by itself
  return SP_OK;
}

namespace {
int restart_cb(SpOptions* options, const char* path) { return RestartGarbageJob(options, path); }
}  // namespace

extern "C" int DispatchGarbage(SpOptions* options) {
  return ProcessDirectory(options->inputDir, DIRACTION_FINDJOBDIRS, restart_cb, options);
}

extern "C" int RestartGarbageJob(SpOptions* options, const char* workDir) {
  LPDIAG(kWord, "p", 12, "RestartGarbageJob ('%s') entered.", workDir);
  const std::string work = workDir;
  const std::string name = base_of(work).substr(1) + ".job";
  const std::string job = work + "/" + name;
  LPDIAG(kWord, "p", 12, "RestartGarbageJob (): job '%s'.", job.c_str());
  KOX_STAT st{};
  if (kox_stat(job.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return SP_OK;
  const long long now = static_cast<long long>(std::time(nullptr));
  const long long times[] = {st.st_atime, st.st_mtime, st.st_ctime};
  for (const long long t : times)
    if (now - t <= options->garbageTimeout) return SP_OK;
  if (IsJobFileUnlocked(job.c_str()) == 0) {
    LPDIAG(kWord, "p", 8, "RestartGarbageJob (): job '%s' is old, but its worker still runs.", job.c_str());
    return SP_OK;
  }
  LPDIAG(kWord, "p", 1, "found garbage job %s , try to restart ( %lld %lld %lld %lld %d )", job.c_str(), now,
         times[0], times[1], times[2], options->garbageTimeout);
  const std::string gar = with_pid(job, "gar");
  if (MvFile(job.c_str(), gar.c_str()) != SP_OK) return SP_OK;
  int result = PutWrkJobBack(gar.c_str());
  if (result != SP_OK) LPDIAG(kWord, "p", 1, "dis1 PutWrkJobBack %s returns %d", gar.c_str(), result);

  const std::string err = job + ".err";
  if (IsFile(err.c_str()) != 0) {
    LPDIAG(kWord, "p", 12, "RestartGarbageJob (): err job '%s'.", err.c_str());
    const std::string err_gar = with_pid(err, "gar");
    if (MvFile(err.c_str(), err_gar.c_str()) == SP_OK) {
      const int rc = PutWrkJobBack(err_gar.c_str());
      if (rc != SP_OK) {
        LPDIAG(kWord, "p", 1, "dis2 PutWrkJobBack %s returns %d", err_gar.c_str(), rc);
        result = rc;
      }
    }
  }
  LPDIAG(kWord, "p", 12, "RestartGarbageJob (): remove directory '%s'.", work.c_str());
  (void)::rmdir(work.c_str());  // a directory that still holds files stays
  const std::string back = dir_of(work) + "/" + name;
  (void)MvFile(with_pid(back, "gar").c_str(), back.c_str());  // traced; the next pass finds it or not
  return result;
}

extern "C" int SpReclaimDeadClaims(SpOptions* options) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(options->inputDir));
  if (!dir) return 0;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string n = e->d_name;
    const size_t mark = std::strlen(kClaimMark);
    if (n.size() <= kJobNameLen + 3 || n.compare(kJobNameLen - 4, mark, kClaimMark) != 0) continue;
    const std::string digits = n.substr(kJobNameLen + 3);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
    names.push_back(n);
  }
  dir.reset();
  int moved = 0;
  for (const std::string& n : names) {
    const pid_t pid = static_cast<pid_t>(std::atol(n.c_str() + kJobNameLen + 3));
    if (live_zynsp(pid)) continue;
    const std::string from = std::string(options->inputDir) + "/" + n;
    const std::string to = std::string(options->inputDir) + "/" + n.substr(0, kJobNameLen);
    if (IsFile(from.c_str()) == 0 || kox_access(to.c_str(), F_OK) == 0) continue;
    if (MvFile(from.c_str(), to.c_str()) == SP_OK) {
      LPDIAG(kWord, "p", 2, "dead dispatcher's claim '%s' is waiting again.", from.c_str());
      ++moved;
    }
  }
  return moved;
}

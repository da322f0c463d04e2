// Job directories of zynsp.
//
// The dispatcher and its workers hand jobs to each other only by renaming
// files and directories inside one file system, so a move is atomic and the
// loser of a race sees ENOENT (24007800), which callers read as "another
// process has the job".  The scan matches names with fnmatch and then
// checks their exact length, because the pattern alone admits entries that
// are no jobs of ours (the length check is kept for that reason even where
// the pattern already implies it).  Paths use "/" as separator; the search
// pattern itself is traced only.
#include "server/sp/spdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/base/lpdiag.h"
#include "server/sp/spcodes.h"
#include "util/kox_fileio.h"

namespace {

// fnmatch has to match the whole name, so a job in transit is not offered: "0123456789.job" fits,
// but the claim "0123456789.jobact77" and the hand-back name "0123456789.jobtmp" do not.
constexpr const char* kJobPattern = "??????????.job";
constexpr size_t kJobNameLen = 14;
constexpr const char* kDirPattern = "j??????????";
constexpr size_t kDirNameLen = 11;
// A lock range may lie beyond the end of a file, so the mark at 1 TiB needs no data there and does
// not make the job file grow.
constexpr off_t kJobMarkOffset = off_t{1} << 40;

// Setting, dropping and querying the mark all take their range from here, so they meet on the same
// byte. The zeroed start matters: the F_OFD_ commands want l_pid to be 0 and fail with EINVAL
// otherwise.
struct flock job_mark(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kJobMarkOffset;
  fl.l_len = 1;
  return fl;
}

struct DirCloser {
  void operator()(DIR* dir) const { (void)::closedir(dir); }  // a read-only handle
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

const char* action_name(int action) {
  return action == DIRACTION_DOJOBS ? "DIRACTION_DOJOBS" : "DIRACTION_FINDJOBDIRS";
}

}  // namespace

extern "C" int IsDir(const char* path) {
  KOX_STAT st;
  return path != nullptr && kox_stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

extern "C" int IsFile(const char* path) {
  KOX_STAT st;
  return path != nullptr && kox_stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

extern "C" int MkDir(const char* path) {
  LPDIAG("zynsp", "p", 15, "MkDir ('%s') entered.", path);
  if (IsDir(path)) return SP_OK;
  LPDIAG("zynsp", "p", 15, "MkDir (): directory '%s' doesn't exist, create it.", path);
  if (kox_mkdir(path) == 0 || errno == EEXIST) return SP_OK;
  LPDIAG("zynsp", "p", 1, "MkDir ('%s'): mkdir () failed, errno %d.", path, errno);
  return SP_ERR_MKDIR;
}

// An action that is neither of the two is scanned with the directory pattern and refused only at
// the first wanted entry, so it still gives 0 when nothing matches.
extern "C" int ProcessDirectory(const char* directory, int action, SpDirCallback callback,
                                SpOptions* options) {
  LPDIAG("zynsp", "p", 14, "ProcessDirectory (p '%s'): entered.", directory);
  const bool jobs = action == DIRACTION_DOJOBS;
  const char* pattern = jobs ? kJobPattern : kDirPattern;
  const size_t name_len = jobs ? kJobNameLen : kDirNameLen;
  LPDIAG("zynsp", "p", 14, "ProcessDirectory (): filename for FindFirstFile () is '%s/%s'.", directory, pattern);

  DirHandle dir(::opendir(directory));
  if (!dir) {
    LPDIAG("zynsp", "p", 14, "ProcessDirectory (): none job file found.");
    return SP_OK;
  }
  int rc = SP_OK;
  bool matched = false;
  while (rc == SP_OK) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    // FNM_PERIOD keeps "?" from matching a leading dot, so a hidden ".123456789.job" is passed
    // over although its 14 characters would pass the length check.
    if (::fnmatch(pattern, entry->d_name, FNM_PERIOD) != 0) continue;
    // Set before the type and length checks, so the closing trace tells whether a name fitted the
    // pattern, not whether an entry was offered.
    matched = true;
    const std::string path = std::string(directory) + "/" + entry->d_name;
    const bool wanted = (jobs ? IsFile(path.c_str()) : IsDir(path.c_str())) != 0 &&
                        std::strlen(entry->d_name) == name_len;
    if (!wanted) continue;
    if (action == DIRACTION_DOJOBS || action == DIRACTION_FINDJOBDIRS) {
      LPDIAG("zynsp", "p", 14, "ProcessDirectory (): action %s calling function for job '%s'.",
             action_name(action), path.c_str());
      // A non-zero result ends the loop through its condition. With restart_cb, a failed hand-back
      // thus leaves the work directories not yet read to a later call.
      rc = callback(options, path.c_str());
    } else {
      LPDIAG("zynsp", "p", 4, "ProcessDirectory (): unknown action %d.", action);
      rc = SP_ERR_BAD_ACTION;
    }
  }
  if (!matched) LPDIAG("zynsp", "p", 14, "ProcessDirectory (): none job file found.");
  LPDIAG("zynsp", "p", 14, "ProcessDirectory (): returning %d.", rc);
  return rc;
}

extern "C" int MvFile(const char* oldPath, const char* newPath) {
  if (kox_rename(oldPath, newPath) == 0) {
    LPDIAG("zynsp", "p", 14, "MvFile (old '%s' to new '%s') OK.", oldPath, newPath);
    return SP_OK;
  }
  // errno is saved before tracing, which may change it.
  const int err = errno;
  const int rc = err == ENOENT ? SP_ERR_MV_GONE : SP_ERR_MV_FAILED;
  LPDIAG("zynsp", "p", err == ENOENT ? 2 : 1, "MvFile (old '%s' to new '%s'): returning %d, errno %d.", oldPath,
         newPath, rc, err);
  return rc;
}

extern "C" int AppendText2File(const char* path, const char* text) {
  // "a+" creates a file that is not there, so a caller that must not bring a vanished job back has
  // to check first, as HandleErrJobFile does.
  FILE* fp = kox_fopen(path, "a+");
  if (fp == nullptr) {
    LPDIAG("zynsp", "p", 1, "AppendText2File (): fopen ('%s') failed, errno %d", path, errno);
    return SP_ERR_APPEND_OPEN;
  }
  int rc = SP_OK;
  // The flush brings a buffered write error out here, where it gets the write code instead of the
  // close code.
  if (kox_fprintf(fp, "%s\n", text) < 0 || kox_fflush(fp) != 0) {
    LPDIAG("zynsp", "p", 1, "AppendText2File (): write '%s' to '%s' failed, errno %d", text, path, errno);
    rc = SP_ERR_APPEND_WRITE;
  }
  // The stream is closed after a failed write too, but the earlier code is the one returned.
  if (kox_fclose(fp) != 0 && rc == SP_OK) {
    LPDIAG("zynsp", "p", 1, "AppendText2File (): close of '%s' failed, errno %d, text was '%s'", path, errno, text);
    rc = SP_ERR_APPEND_CLOSE;
  }
  return rc;
}

extern "C" int HandleErrJobFile(SpOptions* /*options*/, char* jobPath, size_t size, const char* text) {
  // A job that is gone (taken by another process) must not come back as a
  // ".err" file holding only the reason, which appending would create.
  const std::string err_name = std::string(jobPath) + ".err";
  bool renamed = false;
  // The comparison is strict to leave room for the terminating zero: "a.job.err" has 9 characters
  // and needs a size of at least 10. A name that does not fit is refused before the job is
  // touched.
  if (IsFile(jobPath) != 0 && err_name.size() < size) {
    (void)AppendText2File(jobPath, text);  // the job is marked faulty even without its reason
    renamed = kox_rename(jobPath, err_name.c_str()) == 0;
  }
  if (!renamed) {
    LPDIAG("zynsp", "p", 1, "HandleErrJobFile (): faulty job file '%s' couldn't be renamed.", jobPath);
    return SP_ERR_ERRJOB_RENAME;
  }
  LPDIAG("zynsp", "p", 3, "HandleErrJobFile (): faulty job file renamed to '%s'.", err_name.c_str());
  // The caller's buffer changes only after the rename, so it names the place where the job really
  // is.
  std::memcpy(jobPath, err_name.c_str(), err_name.size() + 1);
  return SP_OK;
}

// The job path is cut twice: "/in/j0123456789/0123456789.job" gives the work directory
// "/in/j0123456789", the parent "/in" and the final name "/in/0123456789.job". The file name is
// kept as it is, so RestartGarbageJob's "gar" mark survives the move and is taken off there.
extern "C" int PutWrkJobBack(const char* jobPath) {
  LPDIAG("zynsp", "p", 14, "PutWrkJobBack ('%s') entered.", jobPath);
  const std::string job(jobPath);
  const size_t name_cut = job.rfind('/');
  const std::string work_dir = name_cut == std::string::npos ? std::string() : job.substr(0, name_cut);
  const size_t parent_cut = work_dir.rfind('/');
  if (name_cut == std::string::npos || parent_cut == std::string::npos) {
    LPDIAG("zynsp", "p", 1, "PutWrkJobBack (): could not determine parent directory.");
    return SP_ERR_NO_PARENT;
  }
  const std::string final_name = work_dir.substr(0, parent_cut) + "/" + job.substr(name_cut + 1);
  // The detour hides the job from the scan until the work directory is gone. Under its final name
  // it could be claimed at once, and StartWorker would reuse the directory of the same name just
  // as it is being removed here.
  const std::string tmp_name = final_name + "tmp";
  if (MvFile(jobPath, tmp_name.c_str()) != SP_OK) {
    LPDIAG("zynsp", "p", 1, "PutWrkJobBack (): could not move job '%s' to PDS '%s'.", jobPath, tmp_name.c_str());
    return SP_ERR_MOVE_JOB;
  }
  // rmdir refuses a directory that still holds files, such as an ".err" job; the hand-back goes on
  // regardless.
  if (::rmdir(work_dir.c_str()) != 0) {
    LPDIAG("zynsp", "p", 1, "PutWrkJobBack (): could not remove directory '%s', errno %d.", work_dir.c_str(), errno);
  }
  if (MvFile(tmp_name.c_str(), final_name.c_str()) != SP_OK) {
    LPDIAG("zynsp", "p", 1, "PutWrkJobBack (): could not move job '%s' to PDS '%s'.", tmp_name.c_str(),
           final_name.c_str());
    return SP_ERR_MOVE_JOB;
  }
  return SP_OK;
}

extern "C" int LockJobFile(const char* jobPath) {
  // The lock lasts until the last copy of the descriptor is closed, so O_CLOEXEC keeps a program
  // started by the worker from holding the mark after the worker has ended.
  const int fd = kox_open(jobPath, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    LPDIAG("zynsp", "p", 1, "LockJobFile (): job '%s' couldn't be opened, errno %d.", jobPath, errno);
    return -1;
  }
  struct flock fl = job_mark(F_RDLCK);
  // An open-file-description lock belongs to this open, not to the process. Opening and closing
  // the same job file elsewhere in the worker does not drop it, as it would a classic fcntl lock.
  // The call does not wait.
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    const int err = errno;
    LPDIAG("zynsp", "p", 1, "LockJobFile (): job '%s' couldn't be marked, errno %d.", jobPath, err);
    (void)kox_close(fd);  // read-only, nothing to lose
    // Tracing and closing may have changed errno, which the caller is promised.
    errno = err;
    return -1;
  }
  LPDIAG("zynsp", "p", 14, "LockJobFile (): job '%s' marked.", jobPath);
  return fd;
}

extern "C" void UnlockJobFile(int lockFd) {
  if (lockFd < 0) return;
  struct flock fl = job_mark(F_UNLCK);
  (void)::fcntl(lockFd, F_OFD_SETLK, &fl);  // closing drops it anyway
  (void)kox_close(lockFd);                  // read-only, nothing to lose
}

extern "C" int IsJobFileUnlocked(const char* jobPath) {
  const int fd = kox_open(jobPath, O_RDONLY | O_CLOEXEC, 0);
  // A job that cannot be opened counts as marked, so RestartGarbageJob leaves it alone.
  if (fd < 0) return 0;
  // The query asks for an exclusive lock because a shared one would go together with a worker's
  // shared mark and report the job as free.
  struct flock fl = job_mark(F_WRLCK);
  // The kernel sets l_type to F_UNLCK when nothing conflicts and otherwise describes the lock in
  // the way, here F_RDLCK. A failed query counts as marked. The answer holds only for this moment,
  // since no lock is taken.
  const bool free_now = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
  (void)kox_close(fd);  // read-only, nothing to lose
  LPDIAG("zynsp", "p", 14, "IsJobFileUnlocked ('%s'): %s.", jobPath, free_now ? "free" : "marked");
  return free_now ? 1 : 0;
}

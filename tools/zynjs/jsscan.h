// The job-start service's scan: the job files of the configured directories,
// each claimed, run once by its application and then deleted, kept as a
// generation or turned into an error file.  One scan at a time per process
// (the stop test is process-wide); several processes may scan one directory.
#ifndef ZYN_TOOLS_ZYNJS_JSSCAN_H
#define ZYN_TOOLS_ZYNJS_JSSCAN_H

#include <string>
#include <vector>

#include "tools/zynjs/jsconf.h"

namespace zyn::jobstart {

// Answers whether a stop was asked for; tested before each job and while a
// job runs (its application then gets SIGTERM, and SIGKILL after
// kStopGraceSeconds).  nullptr: never.
using StopTest = bool (*)();
inline constexpr int kStopGraceSeconds = 30;

// A file changed less than this many seconds ago is still being written.
inline constexpr int kFreshSeconds = 2;

// The prefix of a claim file: ".zynjs-claim." and the job file's name.  It
// is held (an open file description's write lock, shared with the job's
// process) while the job runs; one found unheld belongs to a run that ended
// without finishing its job.
inline constexpr const char *kClaimPrefix = ".zynjs-claim.";

// The line added to a job file whose run was cut off by the end of zynjs.
inline constexpr const char *kInterruptedLine =
    "\r\nThe job was interrupted: zynjs ended while it ran. It is not run again.\n";
// The line added after the exit code of a job stopped by zynjs's stop.
inline constexpr const char *kStoppedLine = "The job was stopped by the stop of zynjs before it ended.\n";

// True when name (no directory) is a job file for mask: it matches, has an
// extension, and the extension is neither "err" nor digits only; claim
// files and their temporary names are never jobs.
bool is_job_name(const std::string &name, const std::string &mask);

// The error file name of a job file's name: the extension replaced by
// "err" (or ".err" added without one).
std::string error_name(const std::string &name);

// Runs application with the job file: a name with "zynbat" in it gets
// "/I<file>", any other the file as its one argument.  A name without '/'
// is looked for beside this program, then in PATH.  0 with *exit_code (the
// child's full code: for 255 the "exit code N" of its last line on standard
// error), or kCreateProcessFailed (*exit_code the errno), kWaitFailed,
// kNoExitCode (killed by a signal: *exit_code 128 plus it).  *stopped tells
// whether the stop test asked it to end.  keep_fd (-1: none) is inherited.
int LaunchJob(const std::string &application, const std::string &file, StopTest stop, int keep_fd,
              long *exit_code, bool *stopped);

// Handles one job file: generation name (with generation), claim, launch,
// then delete / keep / error file.  0 also for a job that failed or that
// another process holds; the file operations' codes otherwise.
int HandleJobFile(const std::string &application, const std::string &file, bool generation, StopTest stop);

// Scans one directory of entry; *jobs counts the jobs started, max_jobs
// (-1: no limit) ends the scan with kMaxJobsReached.
int ScanDirectory(const ConfEntry &entry, int max_jobs, int *jobs, StopTest stop);

// The number of command rows (KT); 0 when they cannot be read.
int GetZynLoad();

// Scans every entry in order until one fails (kMaxJobsReached counts as
// success).  max_load (-1: none): nothing is started while GetZynLoad is
// not below it.
int ScanDirectories(const std::vector<ConfEntry> &entries, int max_load, int max_jobs, StopTest stop);

}  // namespace zyn::jobstart

#endif

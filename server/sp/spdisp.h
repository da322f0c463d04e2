/* The dispatcher of zynsp: one pass over one job file (claim it, start a
   worker for its first step without a result, or hand the finished job to
   the monitor), the start of a worker, and the restart of jobs whose worker
   vanished.  Only the dispatcher's single thread calls these; several
   dispatchers on one input directory are kept apart by atomic renames. */
#ifndef ZYN_SERVER_SP_SPDISP_H
#define ZYN_SERVER_SP_SPDISP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SpOptions;

/* Section names of a job file and their SPACTION codes. */
#define SP_SECTION_CFCONV "Character and File Format Conversion"
#define SP_SECTION_GLOBAL "Global"
#define SP_SECTION_CRYPT "Encryption"
#define SP_SECTION_CMPR "Compression"
#define SP_SECTION_DELIVER "Delivery"
#define SP_SECTION_TEST "Test"

/* The SPACTION code of a section name (exact, case-sensitive comparison):
   SPACTION_CFCONV, SPACTION_GLOBAL, SPACTION_CRYPT, SPACTION_CMPR,
   SPACTION_DELIVER, SPACTION_TEST; SPACTION_UNKNOWN for any other name and
   for a null name. */
int GetSectionAction(const char *section);

/* The number of workers the dispatcher may run at once: -1 (no limit) when
   all three limits of options are -1, else the sum of those limits that are
   above 0. */
int SpWorkerLimit(const struct SpOptions *options);

/* Writes "<filesDir>/<claimed file name up to its last '.'>.<suffix of
   action>" into buffer (size bytes).  0, or 24004200 when the name does not
   fit (buffer then holds an empty text). */
int CreateOutputName(const struct SpOptions *options, const char *claimedPath, int action, char *buffer,
                     size_t size);

/* One pass over the waiting job jobPath ("<IN>/<10 characters>.job"): when
   the worker limit is reached 24007500 and the job stays untouched; else the
   job is claimed as jobPath + "act<pid>" (0 when another process took it
   first), and its first step section without "Result" gets a worker
   (StartWorker's result); a job whose steps are all done, or one of whose
   steps failed, goes to the output directory (PutJob2Zyn's result).  A job
   that cannot be read (24001200), whose output name cannot be written
   (24004200, 24004300) or that has no step section at all (0) is marked
   faulty (".err"). */
int DoDispatching(struct SpOptions *options, const char *jobPath);

/* Moves the claimed job claimedPath to its work directory
   "<IN>/j<job number>/<job name>" and starts the worker of action for it:
   zynsp (this process's own program) with the worker's letter, -k when
   options->keep, -g<level> when options->debugLevel >= 0, -j <job path in
   the work directory> and -a <filesDir>, whose pidfd goes into the worker
   list.  0 (also when the work directory cannot be made or another process
   took the job: the claim stays or is gone); 24002100 the move failed;
   24001900 an action without worker; 24001800 the process could not be
   started (both mark the job faulty). */
int StartWorker(struct SpOptions *options, int action, const char *jobPath, const char *claimedPath);

/* Moves the claimed job to "<outputDir>/<job name>" and wakes the monitor
   once (not when the process keeps no database connection).  0, or the
   code of MvFile (24007800, 24007900); the claim then stays. */
int PutJob2Zyn(struct SpOptions *options, const char *jobPath, const char *claimedPath);

/* Offers every work directory of the input directory to RestartGarbageJob.
   Its result is not used by the job loop; 0 or the first non-zero code. */
int DispatchGarbage(struct SpOptions *options);

/* Restarts the job of the work directory workDir ("<IN>/j<number>") when its
   job file has not been accessed, changed or modified for more than
   options->garbageTimeout seconds and no worker holds its lock: the job
   goes back to "<IN>/<number>.job" (a faulty ".err" beside it goes back
   under its own name plus "gar<pid>") and the work directory is removed.
   0, or the code of a failed PutWrkJobBack. */
int RestartGarbageJob(struct SpOptions *options, const char *workDir);

/* At the dispatcher's start: every claim "<job>.jobact<pid>" of the input
   directory whose pid is not a running zynsp (this process included, which
   has claimed nothing yet) goes back to "<job>" unless a job of that name
   waits already.  Returns the number of claims moved back. */
int SpReclaimDeadClaims(struct SpOptions *options);

#ifdef __cplusplus
}
#endif

#endif

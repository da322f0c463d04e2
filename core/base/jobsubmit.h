/* Job submission: follow-up jobs as /bin/sh scripts built from job templates
   whose ?NAME? variables become environment variables of the job.
   Process-wide state (the job parameters), one thread at a time. */
#ifndef ZYN_CORE_BASE_JOBSUBMIT_H
#define ZYN_CORE_BASE_JOBSUBMIT_H

#include "core/base/lpht.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define RPXSUB_ERR_BUILD 27100000  /* + the lpcosu code */
#define RPXSUB_ERR_START 27200000  /* + errno: the job was not started */
#define RPXSUB_ERR_NOMEM 27300000  /* no memory */
#define LPCOSU_ERR_TEMPLATE 286001 /* the template cannot be opened for reading */
#define LPCOSU_ERR_BATCH 286002    /* the batch file cannot be opened or written */

#define RPXSUB_JOBID_SIZE 16       /* bytes of the job id text */
#define RPXSUB_ENV_PREFIX "ZYNJOB_" /* a variable NAME reaches the job as ZYNJOB_NAME */

/* rpxsub (out job id, template or null, batch file, variables or null).
   With a template and variables the batch file is first built from the
   template (lpcosu); otherwise it must exist.  The job runs as
   "/bin/sh <batch file> <job parameters...>", started without a command
   string, in a session of its own, stdin from /dev/null, no descriptors
   beyond the standard ones, and with every variable whose name is letters
   only in its environment as ZYNJOB_<name>.  It is not waited for; the job id
   is its process id in decimal (RPXSUB_JOBID_SIZE bytes).  The batch file must
   be an absolute path.  0, 27100000 + 286001 or 286002, 27200000 + errno (a
   batch file that this call built is removed), 27300000. */
ZYN_NODISCARD int rpxsub(char *jobid, const char *template_path, const char *batch_path, LPHT *variables);

/* Copies the template to the batch file.  A variable ?NAME? (letters only)
   found in the table is replaced by a reference to the environment variable
   ZYNJOB_NAME, quoted for where it stands in the script (outside quotes, in
   double quotes, in single quotes), so that the job sees the value exactly
   and the shell never reads it as script text; an unknown one, and every
   other character, is copied.  0, 286001, 286002. */
ZYN_NODISCARD int lpcosu(const char *batch_path, const char *template_path, LPHT *variables);

/* Sets the job parameters appended to the command line of every job: the
   text is split at blanks into separate arguments.  0, 99 for null, 27300000. */
ZYN_NODISCARD int rpxsubSetJobParms(const char *text);
/* Drops the job parameters; 0. */
int rpxsubResetJobParms(void);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace zyn::jobsubmit {

// Sets the job parameters as ready arguments (each one argument, also when
// it is empty or holds blanks); text is what traces show.
void set_job_words(std::vector<std::string> words, std::string text);

// The job parameters' arguments as the next job gets them.
const std::vector<std::string>& job_words();

// Runs "/bin/sh <script> <args...>" (absolute script path, environment of
// this process, stdin from /dev/null) and waits for it.  0 with *exit_code
// (the shell's exit status, 128 + signal number when it was killed), or
// 27200000 + errno when it could not be started (ENOENT: no such script,
// EINVAL: not an absolute path of a regular file).
int run_script(const std::string& script, const std::vector<std::string>& args, int* exit_code);

}  // namespace zyn::jobsubmit
#endif
#endif

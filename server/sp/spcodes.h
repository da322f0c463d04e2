/* Result codes and job-step kinds of the post-processing service zynsp:
   the table of texts with its fatal and auto-retry classes.  Read-only
   data, safe from any thread and process. */
#ifndef ZYN_SERVER_SP_SPCODES_H
#define ZYN_SERVER_SP_SPCODES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SPACTION codes: the action of a zynsp process and the kind of a job-file
   section. */
#define SPACTION_UNKNOWN 0   /* nothing valid requested */
#define SPACTION_USAGE 1     /* short usage */
#define SPACTION_LONGUSAGE 2 /* long usage */
#define SPACTION_DISPATCH 3  /* dispatcher */
#define SPACTION_CFCONV 4    /* character and file format conversion */
#define SPACTION_TEST 5      /* test */
#define SPACTION_CMPR 6      /* compression */
#define SPACTION_GLOBAL 7    /* the Global section */
#define SPACTION_DELIVER 8   /* delivery */
#define SPACTION_CRYPT 9     /* encryption */

/* Result codes that the service's own modules return (every code of the
   table is a multiple of 100; the last two digits may carry a detail). */
#define SP_OK 0
#define SP_ERR_NO_JOBDIR 24000000          /* -d without -i */
#define SP_ERR_BAD_JOBDIR 24000100         /* input directory unusable */
#define SP_ERR_NO_JOB 24000200             /* no valid job requested */
#define SP_ERR_BAD_ACTION 24000600         /* unknown directory action */
#define SP_ERR_NO_TESTJOB 24001000         /* -T without -j */
#define SP_ERR_NO_JOBFILE 24001100         /* a worker without -j */
#define SP_ERR_NO_OUTDIR 24001300          /* -d without -o */
#define SP_ERR_ERRJOB_RENAME 24001700      /* a faulty job cannot become ".err" */
#define SP_ERR_MKDIR 24002000              /* a directory cannot be created */
#define SP_ERR_MOVE_JOB 24002100           /* a job cannot be moved */
#define SP_ERR_NO_PARENT 24002500          /* a work directory without parent */
#define SP_ERR_NO_TMPDIR 24003900          /* -d without -a */
#define SP_ERR_BAD_OUTDIR 24004000         /* output directory unusable */
#define SP_ERR_BAD_TMPDIR 24004100         /* files directory unusable */
#define SP_ERR_PL_NOMEM 24005200           /* no memory for the worker list */
#define SP_ERR_PL_NOTFOUND 24005300        /* a handle not in the worker list */
#define SP_ERR_PL_CORRUPT_INSERT 24005400  /* worker list broken (insert) */
#define SP_ERR_PL_CORRUPT_REMOVE 24005500  /* worker list broken (remove) */
#define SP_ERR_PL_CORRUPT_ENUM 24005600    /* worker list broken (enumeration) */
#define SP_ERR_APPEND_OPEN 24006900        /* append: open failed */
#define SP_ERR_APPEND_WRITE 24007000       /* append: write failed */
#define SP_ERR_APPEND_CLOSE 24007100       /* append: close failed */
#define SP_ERR_WORKER_LIMIT 24007500       /* limit of workers reached */
#define SP_ERR_TASK_CONTROL 24007600       /* a wait failed */
#define SP_ERR_PL_EMPTY 24007700           /* the worker list is empty */
#define SP_ERR_MV_GONE 24007800            /* the file to move is not there */
#define SP_ERR_MV_FAILED 24007900          /* any other move failure */

/* Size of a buffer that holds every text of GetExitText. */
#define SP_EXIT_TEXT_SIZE 128

/* Copies the text of the row whose code equals code exactly into buffer
   (SP_EXIT_TEXT_SIZE bytes); without such a row "Unknown exit code 0x%x".
   Returns buffer. */
char *GetExitText(int code, char *buffer);
/* 1 when a step's result code, cut to a multiple of 100, ends the
   dispatcher's job loop; an unknown code is traced and counts as 0. */
int IsFatalError(int code);
/* 1 when the job may be retried automatically after the code (cut to a
   multiple of 100); an unknown code is traced and counts as 0. */
int IsAutoRetryPossibleError(int code);
/* The suffix of the output name of a section of kind action ("any" for a
   code outside the table). */
const char *SpActionSuffix(int action);
/* Number of rows of the result table (103). */
size_t SpResultRowCount(void);

#ifdef __cplusplus
}
#endif
#endif

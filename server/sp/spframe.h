/* The frame every zynsp worker follows for one step of one job: open the job
   file, read the step's parameters, run the step with the library, write
   the results into the step's section, send the operators' message, hand
   the job back and end; and the abort watcher that asks the running library
   unit to stop.  One worker per process: the frame keeps the diagnostic
   file and the watcher in process-wide state. */
#ifndef ZYN_SERVER_SP_SPFRAME_H
#define ZYN_SERVER_SP_SPFRAME_H

#include <stddef.h>
#include <stdint.h>

#include "security/zyncs/zyncs.h"
#include "server/sp/spopts.h"
#include "util/kox_cnffile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the workers (texts in the result table of spcodes). */
#define SP_ERR_CONV_OPEN 24002200     /* the job cannot be opened (conversion) */
#define SP_ERR_CONV_CLOSE 24002400    /* ... flushed and closed (conversion) */
#define SP_ERR_CMPR_OPEN 24002700     /* compression: open, write, close */
#define SP_ERR_CMPR_WRITE 24002800
#define SP_ERR_CMPR_CLOSE 24002900
#define SP_ERR_CRYPT_OPEN 24003000    /* encryption: open, write, close */
#define SP_ERR_CRYPT_WRITE 24003100
#define SP_ERR_CRYPT_CLOSE 24003200
#define SP_ERR_DLV_OPEN 24003300      /* delivery: open, write, close */
#define SP_ERR_DLV_WRITE 24003400
#define SP_ERR_DLV_CLOSE 24003500
#define SP_ERR_CRYPT_NOPREV 24004500  /* encryption: no section before it */
#define SP_ERR_CRYPT_NOINPUT 24004600 /* encryption: no input name */
#define SP_ERR_CONV_NOPREV 24004700   /* conversion: no section before it */
#define SP_ERR_CONV_NOINPUT 24004800  /* conversion: no input name */
#define SP_ERR_CONV_NODIR 24004900    /* conversion: no "Direction" */
#define SP_ERR_CONV_WRITE 24005000    /* conversion: a result key cannot be written */
#define SP_ERR_CONV_NOVFTYP 24005100  /* conversion: no "VFType" */
#define SP_ERR_CONV_NOMAXRECL 24005700 /* conversion: no "MaxRecl" */
#define SP_ERR_CONV_NOFORMAT 24005800 /* conversion: no "Format" */
#define SP_ERR_DLV_NOPREV 24005900    /* delivery: no section before it */
#define SP_ERR_DLV_NOINPUT 24006000   /* delivery: no input name */
#define SP_ERR_DLV_PARAMS 24006100    /* incomplete parameters: delivery */
#define SP_ERR_CONV_PARAMS 24006200   /* ... conversion (also a refused header version) */
#define SP_ERR_CMPR_PARAMS 24006300   /* ... compression */
#define SP_ERR_CRYPT_PARAMS 24006400  /* ... encryption */
#define SP_ERR_DLV_TIMESTAMP 24006500 /* no time-stamped name */
#define SP_ERR_DLV_NEWNAME 24006600   /* no unique name */
#define SP_ERR_DLV_NOFORMAT 24006700  /* delivery: no "Format" */
#define SP_ERR_DLV_NOVFTYP 24006800   /* delivery: no "VFType" */
#define SP_ERR_DLV_COPY 24007200      /* the copy failed */
#define SP_ERR_DLV_PERM 24007300      /* the permissions cannot be set */
#define SP_ERR_CONV_VFTYPE 24010100   /* a VF type the conversion does not know */

/* The only signal number the abort handlers react to. */
#define SP_ABORT_SIGNAL 22
/* Name of the event that asks every worker to stop. */
#define SP_ABORT_EVENT "ZYNSP_SIGABRT"

/* Bytes of a job path as the frame keeps it (".err" may be appended). */
#define SP_JOB_PATH_SIZE (SP_PATH_SIZE + 8)
/* Bytes of a value read from a job file (its reader reads lines of at most
   511 characters). */
#define SP_VALUE_SIZE 512
/* Bytes of a failure text. */
#define SP_FAIL_TEXT_SIZE 1024
/* The highest level any unit of the library gets: above it the units dump
   data, keys and file contents into the diagnostic file. */
#define SP_MAX_LIB_DEBUG_LEVEL 6
/* The level every unit gets when -g is not given. */
#define SP_DEFAULT_LIB_DEBUG_LEVEL 4

/* Local file formats of Global's "Format". */
#define SP_FMT_TEXT 20      /* "T" */
#define SP_FMT_UNDEF 21     /* anything else */
#define SP_FMT_FIXED 22     /* "F" */
#define SP_FMT_VARIABLE 23  /* "V" */

/* The SP_FMT_* code of a "Format" letter. */
int SpLocalFormat(char format);

/* ---- Abort watcher ----------------------------------------------------- */

/* Asks the worker's library unit to stop; called with SP_ABORT_SIGNAL on
   the watcher's thread. */
typedef void (*SpAbortHandler)(int signal);

/* Starts the watcher thread: it opens (or creates) the event ZYNSP_SIGABRT
   of the installation (key DB of the environment file) and waits for it or
   for StopAbortWatcher; when the event is set it calls handler with 22 once
   and ends.  Returns 0 once the watcher has looked at the event (at most 2
   s), so an abort set before the worker began is seen: AbortSeen() is 1
   and the handler has run.  A watcher that cannot open the event traces
   why and ends; the worker runs on. */
int StartAbortWatcher(SpAbortHandler handler);
/* Ends the watcher (unless it has seen the event) and joins its thread,
   which answers within 100 ms.  Nothing without a watcher.  0. */
int StopAbortWatcher(void);
/* 1 when the watcher of this process has seen the event, else 0.  A step
   whose library unit clears its stop request when it starts asks again
   after the start when this is 1. */
int AbortSeen(void);

/* ---- The frame ---------------------------------------------------------- */

struct SpFrameJob;

/* Reads the step's parameters from the open job (job->handle): fills
   input, output, inputIntermediate, direction, headerVersion and the
   worker's own record.  0, or a code that makes the job "not useable". */
typedef int (*SpFrameParamsFn)(struct SpFrameJob *job);
/* Runs the step (the frame has built the diagnostic file name, set the
   library's levels and registered WriteDiagLine when diagLetter is set, and
   removes the callback afterwards): sets the failure text (SpFrameFail,
   SpFrameFailCs), job->result for codes of the job's own handling and
   job->interrupted, and finalises its library unit. */
typedef void (*SpFrameStepFn)(struct SpFrameJob *job);
/* Writes the worker's further result keys after "Result" (not after an
   interruption); 0 or the writer's code, which counts as a failed write. */
typedef int (*SpFrameResultsFn)(struct SpFrameJob *job);

/* How a worker differs from the others; one constant record per worker. */
typedef struct SpFrameDesc {
  const char *function;        /* "DoCharFileConversion": the traces' name */
  const char *section;         /* the step's section */
  SpAbortHandler abortHandler; /* null: no abort watcher */
  char diagLetter;             /* 'c', 'p', 'y'; 0: no diagnostic file, no library set-up */
  int openFailCode;            /* the job file cannot be opened */
  int paramFailCode;           /* the parameters are incomplete */
  const char *paramFailText;   /* ... and its failure text */
  int paramTraceLevel;         /* level of "job file not useable" */
  int writeFailCode;           /* a result key cannot be written */
  int closeFailCode;           /* the job file cannot be flushed and closed */
  const char *fileMsg[2];      /* catalogue messages by direction (0 send, compress, encrypt; */
  const char *readyMsg[2];     /*   1 receive, decompress, decrypt); null: none */
  const char *errorMsg[2];
  int interruptCode;           /* code byte of a library result that means "stopped"; 0: none */
  const char *prefix[2];       /* hand-back trace prefixes with result 0 / not 0; null: none */
  int deleteAnyInput;          /* 1: a success deletes the input also when it is the job's own file */
  SpFrameParamsFn params;
  SpFrameStepFn step;
  SpFrameResultsFn results;    /* null: none */
} SpFrameDesc;

/* One job in the hands of a worker. */
typedef struct SpFrameJob {
  SpOptions *options;
  const SpFrameDesc *desc;
  CnfFile *handle;                     /* the open job file */
  char jobPath[SP_JOB_PATH_SIZE];      /* its current name (".err" once faulty) */
  char input[SP_VALUE_SIZE];           /* the step's input file */
  char output[SP_VALUE_SIZE];          /* the step's output file (section "Output") */
  int inputIntermediate;               /* 1: input is the previous step's output */
  int direction;                       /* index of the catalogue messages: 0 or 1 */
  int headerVersion;                   /* "HeaderVersion" of Global */
  char diagFile[SP_JOB_PATH_SIZE + 32];/* "<filesDir>/<job number>_<letter><pid>.log" or empty */
  char failText[SP_FAIL_TEXT_SIZE];    /* the failure text; empty: success */
  int failed;                          /* 1 when failText is set */
  int result;                          /* the worker's result code */
  int interrupted;                     /* 1: the library unit was stopped */
  void *worker;                        /* the worker's own record */
} SpFrameJob;

/* Runs desc's worker on the job file jobPath (normally options->jobFile)
   with the worker's record worker; returns the worker's result code: 0, a
   code of the frame's table, a step's code, or that of a failed hand-back.
   REQUIRES: one call per process at a time. */
int SpFrameRun(SpOptions *options, const char *jobPath, const SpFrameDesc *desc, void *worker);

/* Sets the failure text (cut to SP_FAIL_TEXT_SIZE - 1) and failed. */
void SpFrameFail(SpFrameJob *job, const char *text);
/* The library's message for a failed result record as the failure text;
   marks the job interrupted when the record's class is not 0 and its code
   byte is the worker's interruptCode. */
void SpFrameFailCs(SpFrameJob *job, CsError err);

/* Copies text into out (size bytes), cut to size - 1 characters. */
void SpCopyText(char *out, size_t size, const char *text);

/* Reads a text value into out (size bytes): 0, the reader's code, or
   KOX_JOB_ERR_TOOLONG when it does not fit (out then empty). */
int SpReadJobText(CnfFile *handle, const char *section, const char *key, char *out, size_t size);
/* The input of a step: "ValueFile" of Global when the section before
   section is Global (*intermediate 0), else "Output" of that section (1).
   0; prevFailCode when there is no section before it; inputFailCode when
   the name cannot be read.  fn and level name the traces' function and the
   level of their failures. */
int SpFindStepInput(CnfFile *handle, const char *section, const char *fn, int level, int prevFailCode,
                    int inputFailCode, char *out, size_t size, int *intermediate);

/* The library's diagnostic callback of the workers: appends the text (at
   most 127 characters, "NULL" for none) and a line feed to this process's
   diagnostic file, created 0600.  The close's result, or 0 when the file
   cannot be opened (the line is lost). */
int WriteDiagLine(int pid, int32_t time, const char *text, int textLen, const char *unit, int unitLen,
                  int reserved);
/* The level each unit of the library gets for the option -g: -1 (not
   given) SP_DEFAULT_LIB_DEBUG_LEVEL, else debugLevel within 0 to
   SP_MAX_LIB_DEBUG_LEVEL. */
int SpLibDebugLevel(int debugLevel);

#ifdef __cplusplus
}
#endif
#endif

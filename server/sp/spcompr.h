/* The compression worker of zynsp (-p): compresses a file before sending or
   decompresses a received one with the compression unit of libzyncs, inside
   the worker frame; and the stop gate through which the compression and
   encryption workers' abort watchers reach the running library unit.  One
   worker per process. */
#ifndef ZYN_SERVER_SP_SPCOMPR_H
#define ZYN_SERVER_SP_SPCOMPR_H

#include "server/sp/spframe.h"
#include "server/sp/spopts.h"
#include "util/kox_cnffile.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SP_SECTION_COMPRESSION "Compression"
/* Result codes of the compression worker besides the frame's. */
#define SP_ERR_CMPR_NOPREV 24003800   /* no section in front of "Compression" */
#define SP_ERR_CMPR_NOINPUT 24004400  /* the input name cannot be read */

/* The parameters of one compression step. */
typedef struct SpComprParams {
  int iFlagCompress;                /* 40 compress, 41 decompress, 0 other */
  int iMethod;                      /* 45 for every section */
  int iResult;
  char szInputFile[SP_VALUE_SIZE];  /* "ValueFile" of Global or the previous step's "Output" */
  char szOutputFile[SP_VALUE_SIZE]; /* the section's "Output" */
} SpComprParams;

/* Reads the section "Compression", the step's input and the Global section
   of the open job file into params, *intermediate (1: the input is the
   previous step's output) and *headerVersion.  0; the job library's code of
   the section or of Global; 24003800 without a section in front of it;
   24004400 when the input name cannot be read. */
ZYN_NODISCARD int GetComprParams(CnfFile *handle, SpComprParams *params, int *intermediate, int *headerVersion);

/* The worker: the step of the section "Compression" of the job file
   jobPath.  "Result" "OK" or the failure text; an interrupted call writes
   "Info" instead and the job comes back for a later pass with its "Output".
   The worker's result code (0 also when only the library failed). */
int DoCompression(SpOptions *options, const char *jobPath);

/* ---- Stop gate ------------------------------------------------------------
   The abort watcher runs on its own thread; the library units are made and
   ended by the worker's main thread.  The gate passes a stop request to the
   unit only while it exists: a request that comes before the unit is made
   is passed on as soon as it is, one that comes after it has ended is kept
   only as "asked".  Safe from any thread. */

/* A new step begins: no request has come yet (before its abort watcher
   starts). */
void SpStopGateReset(void);
/* The unit exists from now on: stop requests go to check (the unit's stop
   request), a pending one at once. */
void SpStopGateOpen(int (*check)(void));
/* The unit is about to end: no more requests reach it. */
void SpStopGateClose(void);
/* A stop request from the abort watcher. */
void SpStopGateAsk(void);
/* 1 once a stop request has come, else 0. */
int SpStopGateAsked(void);

#ifdef __cplusplus
}
#endif
#endif

/* The delivery worker of zynsp: puts the file the previous steps made at
   its target place (time stamp, new unique name or replacement, record
   format and code conversion, permissions) and reports the name it used.
   One worker per process (the data-set-name service's buffers are the
   process's). */
#ifndef ZYN_SERVER_SP_SPDELIVER_H
#define ZYN_SERVER_SP_SPDELIVER_H

#include <stddef.h>

#include "server/sp/spframe.h"
#include "server/sp/spopts.h"
#include "util/kox_cnffile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The section and the keys the worker writes. */
#define SP_DELIVERY_SECTION "Delivery"

/* The delivery part of a job, in the order of the job library's record. */
typedef struct SpDeliverParams {
  char szInputFile[SP_VALUE_SIZE];   /* ValueFile of Global or Output of the section before */
  char szOutputFile[SP_VALUE_SIZE];  /* "Output": the target name */
  int iFlgTimestamp;                 /* "Timestamp": 1 unless "No" */
  char szPermissions[16];            /* "Permissions" */
  int iFlgReplace;                   /* "Replace": 1 unless "No" */
  int eTypeNameSuffix;               /* "NameSuffix": JOB_SUFFIX_* (traced only) */
  int eCharConversion;               /* "CharacterConversion": JOB_DLV_E2A, _A2E, _TABLE, _NONE */
  char szTable[256];                 /* "Table" with JOB_DLV_TABLE */
} SpDeliverParams;

/* Reads the delivery part, the input name, and Global's "Format" (as
   SP_FMT_*) and "VFType" (as text, vfTypeSize bytes).  0; the reader's code
   for an incomplete section; 24005900 no section before "Delivery";
   24006000 no input name; 24006700 no "Format"; 24006800 no "VFType". */
int GetDeliverParams(CnfFile *handle, SpDeliverParams *params, int *fileFormat, char *vfType, size_t vfTypeSize,
                     int *inputIntermediate);

/* Delivers params->szInputFile: the copy goes to a temporary file in the
   target's directory, gets its permissions and is renamed over the target,
   so the target is the old file or the whole new one.  target (targetSize
   bytes) gets the name used (empty when none was made), failText
   (failSize bytes) "OK" or the failure text.  0; 24006500 no time-stamped
   name; 24006600 no unique name; 24007200 the copy failed; 24007300 the
   permissions were refused (a text that is no number) or cannot be set.
   Nothing is left behind on a failure.  options is not read. */
int DeliverFile(SpOptions *options, const SpDeliverParams *params, int fileFormat, const char *vfType,
                char *target, size_t targetSize, char *failText, size_t failSize);

/* The delivery worker on the job file jobPath: writes "Result" and
   "DeliveredAs" into "Delivery", deletes the input after a success (also
   the job's own file) unless -k, and hands the job back.  Its result code:
   0, DeliverFile's code, 24003300 the job cannot be opened, 24006100
   incomplete parameters, 24003400 or 24003500 the job cannot be written or
   closed (it becomes ".err"), or the code of a failed hand-back. */
int DoDelivery(SpOptions *options, const char *jobPath);

#ifdef __cplusplus
}
#endif
#endif

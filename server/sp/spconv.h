/* The conversion worker of zynsp: character and file format conversion of
   a file to send into the neutral record stream behind a processed-file
   header, or of a received one back into its local format.  One worker per
   process (the library's conversion unit is the process's). */
#ifndef ZYN_SERVER_SP_SPCONV_H
#define ZYN_SERVER_SP_SPCONV_H

#include "server/sp/spframe.h"
#include "server/sp/spopts.h"
#include "util/kox_cnffile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The conversion's section. */
#define SP_CONV_SECTION "Character and File Format Conversion"

/* The conversion part of a job. */
typedef struct SpConvParams {
  int iFlagCharConv;                   /* JOB_CONV_TABLE, JOB_CONV_UNICODE or 0 */
  char szConversionTable[256];         /* code table file; empty for none */
  int iFormatConv;                     /* JOB_FMT_*: "FormatConversion" (JOB_FMT_NOT_GIVEN, 0 unknown) */
  int iRecordLength;                   /* "RecordLength" with T2V, T2F, U2V, U2F */
  char szInputFile[SP_VALUE_SIZE];     /* ValueFile of Global or Output of the section before */
  char szOutputFile[SP_VALUE_SIZE];    /* "Output" */
} SpConvParams;

/* Reads the conversion part, its input and Global's values: *dirSend 1 for
   "Direction" "send", *localFormat SP_FMT_* of "Format" (20 T, 22 F, 23 V,
   21 else), *vfType the first character of "VFType", *recLen "MaxRecl",
   *headerVersion "HeaderVersion" (1 when Global is incomplete).  0; the
   reader's code for an incomplete section; 24004700 no section before it;
   24004800 no input name; 24004900 no "Direction"; 24005800 no "Format";
   24005100 no "VFType"; 24005700 no "MaxRecl". */
int GetConvParams(CnfFile *handle, SpConvParams *params, int *dirSend, int *localFormat, char *vfType,
                  int *recLen, int *inputIntermediate, int *headerVersion);

/* The conversion unit's format code of a local format (SP_FMT_*) when
   sending: T 4, F 1, V 2, else 3. */
int SpConvLocalFormat(int localFormat);
/* The net format when sending: that of "FormatConversion" (to V 2, to F 1,
   to T 4, to U 3), else the local format code. */
int SpConvNetFormat(int formatConv, int localCode);
/* The conversion unit's variant of a VF type letter: S 3, T 1, V 4 (either
   case); -1 for any other. */
int SpConvVariant(char vfType);

/* The conversion worker on the job file jobPath.  Its result code: 0 (also
   when the library failed: "Result" holds its message), 24010100 a VF type
   the conversion does not know, 24006200 incomplete parameters or a refused
   header version, 24002200 the job cannot be opened, 24005000 or 24002400
   the job cannot be written or closed (it becomes ".err"), or the code of a
   failed hand-back. */
int DoCharFileConversion(SpOptions *options, const char *jobPath);

#ifdef __cplusplus
}
#endif
#endif

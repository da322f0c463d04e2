// The conversion worker of zynsp.
//
// DoCharFileConversion runs the worker frame with the conversion's table
// row: watcher handler checkConversionStopRequest, diagnostic file "_c",
// messages CONVERT_* by direction, prefixes cnv1/cnv2.  GetConvParams reads
// the conversion part, its input and Global's direction, format, VF type,
// maximum record length and header version.  The step selects the header
// version, initialises the conversion unit, works out the local and net
// formats, reads the code table, checks the VF type and converts: sending
// into the neutral record stream (convertFileToUNI), receiving back into the
// local format the stream's header names (convertFileFromUNI).  A refused
// header version or VF type skips the conversion, while the unit is still
// initialised, the table still read and the unit finalised.
#include "server/sp/spconv.h"

#include <cstring>

#include "core/base/lpdiag.h"
#include "server/sp/spcodes.h"
#include "server/sp/splog.h"
#include "util/kox_jobfile.h"

namespace {

constexpr const char* kFn = "DoCharFileConversion";

// Shared between the two callbacks through job->worker: conv_params fills it from the job file,
// conv_step reads it. The '\0' default of vfType is no known letter, so SpConvVariant would answer
// it with -1.
struct ConvWork {
  SpConvParams params{};
  int dirSend = 0;
  int localFormat = SP_FMT_UNDEF;
  char vfType = '\0';
  int recLen = 0;
};

// Calls the conversion unit directly, without the stop gate of spcompr.h. A request that arrives
// before initConversion is therefore lost in the unit, which is why conv_step repeats this call
// after the start.
void conv_stop(int signal) {
  if (signal == SP_ABORT_SIGNAL) (void)checkConversionStopRequest();  // always 0
}

int conv_params(SpFrameJob* job) {
  auto* w = static_cast<ConvWork*>(job->worker);
  // inputIntermediate and headerVersion go straight into the job, the rest into the worker's
  // record. On a non-zero code the job's file names and direction stay untouched.
  const int rc = GetConvParams(job->handle, &w->params, &w->dirSend, &w->localFormat, &w->vfType, &w->recLen,
                               &job->inputIntermediate, &job->headerVersion);
  if (rc != 0) return rc;
  SpCopyText(job->input, sizeof job->input, w->params.szInputFile);
  SpCopyText(job->output, sizeof job->output, w->params.szOutputFile);
  // The job counts the other way round from dirSend: 0 is sending and 1 receiving, which is the
  // order of the message and prefix pairs in kConversion.
  job->direction = w->dirSend != 0 ? 0 : 1;
  return 0;
}

// The receiving side's local format by "FormatConversion" (traced only).
int receive_local_format(int formatConv) {
  // V2U and F2U have no case of their own and end in the default with the same unstructured code.
  // A conversion that is not given ends there too, whereas SpConvNetFormat then keeps the local
  // code.
  switch (formatConv) {
    case JOB_FMT_T2V: case JOB_FMT_U2V: return CS_FF_VARIABLE;
    case JOB_FMT_T2F: case JOB_FMT_U2F: return CS_FF_FIXED;
    case JOB_FMT_V2T: case JOB_FMT_F2T: return CS_FF_TEXT;
    default: return CS_FF_UNSTRUCTURED;
  }
}

// Keeps the first failure: a later one of the same step does not replace it.
void fail_cs(SpFrameJob* job, CsError err, const char* what) {
  // Traced before the check below, so a later failure still shows up in the diagnostics even
  // though the job keeps the first one.
  LPDIAG("zynsp", "p", 1, "%s (): %s failed: %d/'%s'", kFn, what, createExitCode(err), createErrorMessage(err));
  if (!job->failed) SpFrameFailCs(job, err);
}

void conv_step(SpFrameJob* job) {
  auto* w = static_cast<ConvWork*>(job->worker);
  const SpConvParams& p = w->params;
  LPDIAG("zynsp", "p", 8, "%s (): start conversion ...", kFn);
  bool skip = false;
  // A refused version does not return at once: skip only suppresses the conversion call, so that
  // the unit is still started, the table still read and finalizeConversion still reached.
  if (setLibzynCsVersion(job->headerVersion) != 0) {
    LPDIAG("zynsp", "p", 1, "%s (): setLibzynCsVersion (%d) failed", kFn, job->headerVersion);
    SpFrameFail(job, "Wrong header version");
    job->result = SP_ERR_CONV_PARAMS;
    skip = true;
  }
  // CS_CLASS_RESULT is the class of a successful call throughout this step; every other class is a
  // failure.
  if (const CsError rc = initConversion(); rc.errClass != CS_CLASS_RESULT) {
    fail_cs(job, rc, "initConversion ()");
    return;  // the unit never started: nothing to finalise
  }
  // The start cleared the stop request of an abort seen before it.
  if (AbortSeen() != 0) conv_stop(SP_ABORT_SIGNAL);

  int local = 0;
  int net = 0;
  // When sending, both codes go to convertFileToUNI: "Format" T with T2V gives local 4 (text) and
  // net 2 (variable). When receiving, net stays 0 and neither code reaches convertFileFromUNI,
  // which gets only the file names, table and variant.
  if (w->dirSend != 0) {
    local = SpConvLocalFormat(w->localFormat);
    net = SpConvNetFormat(p.iFormatConv, local);
  } else {
    local = receive_local_format(p.iFormatConv);
  }
  LPDIAG("zynsp", "p", 14, "%s (): local format %d.", kFn, local);
  LPDIAG("zynsp", "p", 14, "%s (): net file format %d.", kFn, net);

  // The buffer lives on the stack of this step and code_table points into it, so it must stay in
  // scope until the conversion call is back. code_table is set only after a successful read; null
  // stands for no table.
  uint8_t table[256];
  const uint8_t* code_table = nullptr;
  if (p.szConversionTable[0] != '\0') {
    LPDIAG("zynsp", "p", 12, "%s (): code table '%s' given.", kFn, p.szConversionTable);
    if (const CsError rc = readCodeTable(p.szConversionTable, table); rc.errClass != CS_CLASS_RESULT) {
      LPDIAG("zynsp", "p", 1, "%s (): readCodeTable ('%s')failed: %d/'%s'", kFn, p.szConversionTable,
             createExitCode(rc), createErrorMessage(rc));
      // If the header version was already refused, its text and code stay in the job, and the
      // table failure appears only in the trace.
      if (!job->failed) SpFrameFailCs(job, rc);
      skip = true;
    } else {
      code_table = table;
    }
  } else {
    LPDIAG("zynsp", "p", 12, "%s (): none code table given.", kFn);
  }

  const int variant = SpConvVariant(w->vfType);
  // Checked only while nothing has failed yet, so that SP_ERR_CONV_VFTYPE cannot overwrite the
  // result code of a refused header version.
  if (!skip && variant < 0) {
    LPDIAG("zynsp", "p", 1, "%s (): wrong VFTYPE='%c'", kFn, w->vfType);
    SpFrameFail(job, "SP: VFTYPE not supported by external feature, use zynut2fv instead of");
    job->result = SP_ERR_CONV_VFTYPE;
    skip = true;
  }
  if (!skip) {
    CsError rc{};
    if (w->dirSend != 0) {
      LPDIAG("zynsp", "p", 8,
             "%s (): convertFileToUNI (inp '%s', outp '%s', local fmt %d, vftyp %d target fmt %d)", kFn,
             p.szInputFile, p.szOutputFile, local, variant, net);
      (void)SendLogMsg(job->options, "CONVERT_FILE", 2, p.szInputFile, p.szOutputFile, nullptr);
      CsFormatInfo info{};
      // The narrowing loses nothing: SpConvNetFormat yields one of the codes 1 to 4, either from
      // "FormatConversion" or from the local code passed in.
      info.fileFormat = static_cast<uint8_t>(net);
      info.recordSize = static_cast<uint32_t>(p.iRecordLength);
      rc = convertFileToUNI(p.szInputFile, p.szOutputFile, local, variant, &info, code_table, nullptr);
    } else {
      LPDIAG("zynsp", "p", 8, "%s (): convertFileFromUNI (inp '%s', outp '%s', vftyp %d)", kFn, p.szInputFile,
             p.szOutputFile, variant);
      (void)SendLogMsg(job->options, "CONVERT_RCV_FILE", 2, p.szInputFile, p.szOutputFile, nullptr);
      rc = convertFileFromUNI(p.szInputFile, p.szOutputFile, code_table, variant);
    }
    if (rc.errClass != CS_CLASS_RESULT) fail_cs(job, rc, "conversion");
  }
  (void)finalizeConversion();  // its result says nothing about the file
}

// The values are positional, so their order must follow the members of SpFrameDesc; a member
// inserted or moved there shifts them here. The closing nullptr is the results hook, which the
// encryption worker uses for its additional key and this worker leaves empty.
const SpFrameDesc kConversion = {
    kFn,
    SP_CONV_SECTION,
    conv_stop,
    'c',
    SP_ERR_CONV_OPEN,
    SP_ERR_CONV_PARAMS,
    "SP: conversion (or global) section of job file isn't complete",
    4,
    SP_ERR_CONV_WRITE,
    SP_ERR_CONV_CLOSE,
    {"CONVERT_FILE", "CONVERT_RCV_FILE"},
    {"CONVERT_READY", "CONVERT_RCV_READY"},
    {"CONVERT_ERROR", "CONVERT_RCV_ERROR"},
    0,
    {"cnv1", "cnv2"},
    0,
    conv_params,
    conv_step,
    nullptr,
};

}  // namespace

// SP_FMT_UNDEF and unknown values share the default with the unstructured format, so the function
// always returns a usable code and has no error value.
extern "C" int SpConvLocalFormat(int localFormat) {
  switch (localFormat) {
    case SP_FMT_TEXT: return CS_FF_TEXT;
    case SP_FMT_FIXED: return CS_FF_FIXED;
    case SP_FMT_VARIABLE: return CS_FF_VARIABLE;
    default: return CS_FF_UNSTRUCTURED;
  }
}

// The target named by "FormatConversion" wins over the local code: a fixed file (localCode 1)
// becomes 4 with F2T and 3 with F2U. Without a known conversion the format is unchanged, so 1
// stays 1.
extern "C" int SpConvNetFormat(int formatConv, int localCode) {
  switch (formatConv) {
    case JOB_FMT_T2V: case JOB_FMT_U2V: return CS_FF_VARIABLE;
    case JOB_FMT_T2F: case JOB_FMT_U2F: return CS_FF_FIXED;
    case JOB_FMT_V2T: case JOB_FMT_F2T: return CS_FF_TEXT;
    case JOB_FMT_V2U: case JOB_FMT_F2U: return CS_FF_UNSTRUCTURED;
    default: return localCode;
  }
}

// The valid variants are all positive, so conv_step can recognise an unknown letter by a negative
// value.
extern "C" int SpConvVariant(char vfType) {
  switch (vfType) {
    case 'S': case 's': return CS_VAR_SINIX;
    case 'T': case 't': return CS_VAR_TEXT;
    case 'V': case 'v': return CS_VAR_RECORD_FILE;
    default: return -1;
  }
}

// Collects the values in the local p and copies it to *params only once everything has been read,
// so a failed call leaves *params unchanged. The other outputs have no such guarantee:
// *headerVersion, for example, is already set before the first error return.
extern "C" int GetConvParams(CnfFile* handle, SpConvParams* params, int* dirSend, int* localFormat, char* vfType,
                             int* recLen, int* inputIntermediate, int* headerVersion) {
  LPDIAG("zynsp", "p", 8, "GetConvParams () entered.");
  JobInfo info;
  (void)initJobInfo(&info);  // always 0
  // An incomplete Global section is only traced here and does not end the call. The values of
  // Global that the conversion cannot do without are read one by one further down, each with its
  // own error code.
  if (const int rc = readGlobalSection(handle, &info); rc != 0)
    LPDIAG("zynsp", "p", 4, "GetConvParams (): readGlobalSection () failed  %d.", rc);
  *headerVersion = info.global.headerVersion;
  if (const int rc = readConversionSection(handle, &info); rc != 0) {
    LPDIAG("zynsp", "p", 4, "GetConvParams (): readConversionSection () failed  %d.", rc);
    return rc;
  }
  SpConvParams p{};
  // Besides the name, this sets *inputIntermediate, which tells whether the input is the output of
  // a preceding step. Its code is passed on unchanged.
  if (const int rc = SpFindStepInput(handle, SP_CONV_SECTION, "GetConvParams", 1, SP_ERR_CONV_NOPREV,
                                     SP_ERR_CONV_NOINPUT, p.szInputFile, sizeof p.szInputFile, inputIntermediate);
      rc != 0)
    return rc;
  const JobConversionInfo& c = info.conversion;
  p.iFlagCharConv = c.charConv;
  SpCopyText(p.szConversionTable, sizeof p.szConversionTable, c.table);
  p.iFormatConv = c.formatConv;
  p.iRecordLength = c.recordLength;
  SpCopyText(p.szOutputFile, sizeof p.szOutputFile, c.output);
  LPDIAG("zynsp", "p", 12, "GetConvParams (): readConversionSection () succeeded");

  char direction[SP_VALUE_SIZE] = "";
  // Only an unreadable value is an error. The later comparison is exact and case-sensitive: "send"
  // gives *dirSend 1, any other text gives 0 and so the receiving path.
  if (SpReadJobText(handle, "Global", "Direction", direction, sizeof direction) != 0) {
    LPDIAG("zynsp", "p", 12, "GetConvParams (): couldn't determine direction");
    return SP_ERR_CONV_NODIR;
  }
  char format = '\0';
  // An unknown letter is no error here: SpLocalFormat maps everything except T, F and V to 21,
  // unstructured. An unknown "VFType" also passes this function, but conv_step then refuses it.
  if (kox_ReadCharValue(handle, "Global", "Format", &format) != 0) {
    LPDIAG("zynsp", "p", 12, "GetConvParams (): couldn't determine local format type");
    return SP_ERR_CONV_NOFORMAT;
  }
  if (kox_ReadCharValue(handle, "Global", "VFType", vfType) != 0) {
    LPDIAG("zynsp", "p", 12, "GetConvParams (): couldn't determine VFTyp");
    return SP_ERR_CONV_NOVFTYP;
  }
  int32_t maxrecl = 0;
  // "MaxRecl" must be readable in either direction. It is separate from "RecordLength" of the
  // conversion section, which is what conv_step hands to the library as the record size.
  if (kox_ReadIntValue(handle, "Global", "MaxRecl", &maxrecl) != 0) {
    LPDIAG("zynsp", "p", 12, "GetConvParams (): couldn't determine MaxRecl");
    return SP_ERR_CONV_NOMAXRECL;
  }
  *dirSend = std::strcmp(direction, "send") == 0 ? 1 : 0;
  *localFormat = SpLocalFormat(format);
  *recLen = maxrecl;
  *params = p;
  LPDIAG("zynsp", "p", 12, "GetConvParams (): \tiFlagCharConv %d.", p.iFlagCharConv);
  LPDIAG("zynsp", "p", 12, "GetConvParams (): \tszConversionTable '%s'.", p.szConversionTable);
  LPDIAG("zynsp", "p", 12, "GetConvParams (): \tiFormatConv %d.", p.iFormatConv);
  LPDIAG("zynsp", "p", 12, "GetConvParams (): \tiRecordLength %d.", p.iRecordLength);
  LPDIAG("zynsp", "p", 12, "GetConvParams (): \tszInputFile '%s'.", p.szInputFile);
  LPDIAG("zynsp", "p", 12, "GetConvParams (): \tszOutputFile '%s'.", p.szOutputFile);
  LPDIAG("zynsp", "p", 12, "GetConvParams (): \tpiDirSend %d.", *dirSend);
  LPDIAG("zynsp", "p", 12, "GetConvParams (): \tpiLocalFileFormat %d.", *localFormat);
  LPDIAG("zynsp", "p", 12, "GetConvParams (): \tpcVFTyp '%c'.", *vfType);
  LPDIAG("zynsp", "p", 12, "GetConvParams (): \tpiRecLen %d.", *recLen);
  LPDIAG("zynsp", "p", 12, "GetConvParams (): \tinput intermediate %d, header version %d.", *inputIntermediate,
         *headerVersion);
  return 0;
}

// The record can live on the stack because it is needed only while SpFrameRun runs. Its type must
// match kConversion, whose callbacks cast job->worker back to ConvWork without a check.
extern "C" int DoCharFileConversion(SpOptions* options, const char* jobPath) {
  ConvWork work;
  return SpFrameRun(options, jobPath, &kConversion, &work);
}

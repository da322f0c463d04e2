// The delivery worker of zynsp.
//
// DoDelivery runs the worker frame without watcher, diagnostic file,
// library or messages: GetDeliverParams reads the "Delivery" section and
// Global's format and VF type, DeliverFile puts the file in place, and the
// frame writes "Result", then "DeliveredAs", deletes the input after a
// success (whether it is the previous step's output or the job's own file)
// unless -k, and hands the job back.
//
// The delivered file is replaced whole (kox_replacefile): the copy with
// record-format and code conversion (lpiocy) goes to a temporary name in the
// target's directory, gets its permissions (lpdsn_chmod), is forced to disk
// and renamed over the target.  Any failure up to the rename removes the
// temporary file, so the old target stays as it was and no part of the new
// one is ever seen under the target name.  A permission text that is not a
// number (with lpdsn_chmod's automatic base) is refused before the copy:
// it would give the file a mode nobody asked for.
#include "server/sp/spdeliver.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/recfile.h"
#include "server/sp/spcodes.h"
#include "util/kox_fileio.h"
#include "util/kox_jobfile.h"

namespace {

constexpr const char* kNoConversion = "nonecnv";

const char* format_letter(int fileFormat) {
  switch (fileFormat) {
    case SP_FMT_TEXT: return "T";
    case SP_FMT_FIXED: return "F";
    case SP_FMT_VARIABLE: return "V";
    default: return "U";
  }
}

// The code conversion of the copy; null for none.
const char* conversion(const SpDeliverParams& p) {
  switch (p.eCharConversion) {
    case JOB_DLV_E2A: return "EA";
    case JOB_DLV_A2E: return "AE";
    case JOB_DLV_TABLE: return p.szTable;
    default: return nullptr;
  }
}

// A permission text lpdsn_chmod reads as a number: empty, or digits with
// its automatic base and nothing behind them.
bool permission_number(const char* perm) {
  if (perm[0] == '\0') return true;
  if (perm[0] == '-' || perm[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  (void)std::strtoul(perm, &end, 0);
  return errno == 0 && end != perm && *end == '\0';
}

// What the writer of the temporary file did.
struct CopyJob {
  const SpDeliverParams* params;
  const char* letter;
  const char* vfType;
  const char* cnv;
  const char* tmp;
  int copy_rc = 0;   // lpiocy's error
  int chmod_err = 0; // errno of the refused permissions
};

int write_copy(int /*fd*/, void* arg) {
  auto* c = static_cast<CopyJob*>(arg);
  // lpiocy writes by name into the temporary file the descriptor holds.
  c->copy_rc = lpiocy(c->tmp, c->params->szInputFile, c->letter, c->vfType, c->cnv, 0);
  if (c->copy_rc != 0) return 1;
  if (lpdsn_chmod(c->tmp, c->params->szPermissions) != 0) {
    c->chmod_err = errno != 0 ? errno : EPERM;
    return 1;
  }
  return 0;
}

// The temporary name beside target: ".<name>.dlvXXXXXX".
std::string temp_name(const std::string& target) {
  const size_t cut = target.rfind('/');
  const std::string dir = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
  return dir + "." + name + ".dlvXXXXXX";
}

void fail_text(char* out, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void fail_text(char* out, size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  (void)std::vsnprintf(out, size, fmt, ap);  // a cut text is still the reason
  va_end(ap);
}

// ---- The worker on the frame ----------------------------------------------

struct DeliveryWork {
  SpDeliverParams params{};
  int fileFormat = SP_FMT_UNDEF;
  char vfType[32] = "";
  char target[SP_VALUE_SIZE] = "";
};

int delivery_params(SpFrameJob* job) {
  auto* w = static_cast<DeliveryWork*>(job->worker);
  const int rc = GetDeliverParams(job->handle, &w->params, &w->fileFormat, w->vfType, sizeof w->vfType,
                                  &job->inputIntermediate);
  if (rc != 0) return rc;
  SpCopyText(job->input, sizeof job->input, w->params.szInputFile);
  SpCopyText(job->output, sizeof job->output, w->params.szOutputFile);
  return 0;
}

void delivery_step(SpFrameJob* job) {
  auto* w = static_cast<DeliveryWork*>(job->worker);
  char text[SP_FAIL_TEXT_SIZE];
  job->result = DeliverFile(job->options, &w->params, w->fileFormat, w->vfType, w->target, sizeof w->target, text,
                            sizeof text);
  if (job->result != 0) SpFrameFail(job, text);
}

int delivery_results(SpFrameJob* job) {
  const auto* w = static_cast<const DeliveryWork*>(job->worker);
  return kox_WriteStringValue(&job->handle, SP_DELIVERY_SECTION, "DeliveredAs", w->target);
}

const SpFrameDesc kDelivery = {
    "DoDelivery",
    SP_DELIVERY_SECTION,
    nullptr,
    '\0',
    SP_ERR_DLV_OPEN,
    SP_ERR_DLV_PARAMS,
    "SP: delivery (or global) section of job file isn't complete",
    4,
    SP_ERR_DLV_WRITE,
    SP_ERR_DLV_CLOSE,
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    0,
    {"del1", "del2"},
    1,
    delivery_params,
    delivery_step,
    delivery_results,
};

}  // namespace

extern "C" int GetDeliverParams(CnfFile* handle, SpDeliverParams* params, int* fileFormat, char* vfType,
                                size_t vfTypeSize, int* inputIntermediate) {
  LPDIAG("zynsp", "p", 14, "GetDeliverParams () entered.");
  JobInfo info;
  (void)initJobInfo(&info);  // always 0
  if (const int rc = readDeliverySection(handle, &info); rc != 0) {
    LPDIAG("zynsp", "p", 4, "GetDeliverParams (): readDeliverySection () failed %d.", rc);
    return rc;
  }
  SpDeliverParams p{};
  if (const int rc = SpFindStepInput(handle, SP_DELIVERY_SECTION, "GetDeliverParams", 2, SP_ERR_DLV_NOPREV,
                                     SP_ERR_DLV_NOINPUT, p.szInputFile, sizeof p.szInputFile, inputIntermediate);
      rc != 0)
    return rc;
  char format = '\0';
  if (const int rc = kox_ReadCharValue(handle, "Global", "Format", &format); rc != 0) {
    LPDIAG("zynsp", "p", 2, "GetDeliverParams (): couldn't determine input file format, error %d.", rc);
    return SP_ERR_DLV_NOFORMAT;
  }
  if (const int rc = SpReadJobText(handle, "Global", "VFType", vfType, vfTypeSize); rc != 0) {
    LPDIAG("zynsp", "p", 2, "GetDeliverParams (): couldn't determine VFTyp, error %d.", rc);
    return SP_ERR_DLV_NOVFTYP;
  }
  *fileFormat = SpLocalFormat(format);
  const JobDeliveryInfo& d = info.delivery;
  SpCopyText(p.szOutputFile, sizeof p.szOutputFile, d.output);
  p.iFlgTimestamp = d.timestamp;
  SpCopyText(p.szPermissions, sizeof p.szPermissions, d.permissions);
  p.iFlgReplace = d.replace;
  p.eTypeNameSuffix = d.nameSuffix;
  p.eCharConversion = d.charConv;
  SpCopyText(p.szTable, sizeof p.szTable, d.charConv == JOB_DLV_TABLE ? d.table : "");
  *params = p;
  LPDIAG("zynsp", "p", 12, "GetDeliverParams (): readDeliverySection () succeeded");
  LPDIAG("zynsp", "p", 12, "GetDeliverParams (): \tszInputFile '%s'.", p.szInputFile);
  LPDIAG("zynsp", "p", 12, "GetDeliverParams (): \tszOutputFile '%s'.", p.szOutputFile);
  LPDIAG("zynsp", "p", 12, "GetDeliverParams (): \tiFlgTimestamp %d.", p.iFlgTimestamp);
  LPDIAG("zynsp", "p", 12, "GetDeliverParams (): \tszPermissions '%s'.", p.szPermissions);
  LPDIAG("zynsp", "p", 12, "GetDeliverParams (): \tiFlgReplace %d.", p.iFlgReplace);
  LPDIAG("zynsp", "p", 12, "GetDeliverParams (): \teTypeNameSuffix %d.", p.eTypeNameSuffix);
  LPDIAG("zynsp", "p", 12, "GetDeliverParams (): \teCharConversion %d.", p.eCharConversion);
  LPDIAG("zynsp", "p", 12, "GetDeliverParams (): \tszTable '%s'.", p.szTable);
  LPDIAG("zynsp", "p", 12, "GetDeliverParams (): \tpiFileFormat %d.", *fileFormat);
  LPDIAG("zynsp", "p", 12, "GetDeliverParams (): \tpszVFTyp '%s'.", vfType);
  LPDIAG("zynsp", "p", 12, "GetDeliverParams (): \tpiTmpInp %d.", *inputIntermediate);
  return 0;
}

extern "C" int DeliverFile(SpOptions* /*options*/, const SpDeliverParams* params, int fileFormat,
                           const char* vfType, char* target, size_t targetSize, char* failText, size_t failSize) {
  LPDIAG("zynsp", "p", 14, "DeliverFile () entered.");
  SpCopyText(failText, failSize, "OK");
  SpCopyText(target, targetSize, "");
  std::string name = params->szOutputFile;
  if (params->iFlgTimestamp != 0) {
    char* stamped = nullptr;
    if (lpdsn(DSN_TIME_STAMP, params->szOutputFile, &stamped) != 0 || stamped == nullptr) {
      LPDIAG("zynsp", "p", 8, "DeliverFile (): lpdsn (DSN_TIME_STAMP, '%s') failed.", params->szOutputFile);
      SpCopyText(failText, failSize, "SP: could not create timestamp");
      return SP_ERR_DLV_TIMESTAMP;
    }
    name = stamped;
  }
  LPDIAG("zynsp", "p", 14, "DeliverFile (): output filename '%s'.", name.c_str());
  if (lpdsn(DSN_EXIST, name.c_str()) == 0) {
    LPDIAG("zynsp", "p", 12, "DeliverFile (): output file '%s' already exists.", name.c_str());
    if (params->iFlgReplace != 0) {
      LPDIAG("zynsp", "p", 14, "DeliverFile (): file '%s' already exists, will be replaced.", name.c_str());
    } else {
      char* fresh = nullptr;
      if (lpdsn(DSN_NEW_NAME, name.c_str(), &fresh) != 0 || fresh == nullptr) {
        LPDIAG("zynsp", "p", 8, "DeliverFile (): lpdsn (DSN_NEW_NAME, '%s') failed.", name.c_str());
        SpCopyText(failText, failSize, "SP: could not create unique filename");
        return SP_ERR_DLV_NEWNAME;
      }
      name = fresh;
      LPDIAG("zynsp", "p", 14, "DeliverFile (): new output filename '%s'.", name.c_str());
    }
  }
  SpCopyText(target, targetSize, name.c_str());

  if (!permission_number(params->szPermissions)) {
    LPDIAG("zynsp", "p", 1, "DeliverFile (): permissions '%s' for '%s' are no number.", params->szPermissions,
           name.c_str());
    fail_text(failText, failSize, "SP: could not set file permissions for '%s' to '%s', error %d", name.c_str(),
                    params->szPermissions, EINVAL);
    return SP_ERR_DLV_PERM;
  }
  const char* cnv = conversion(*params);
  const char* cnv_text = cnv != nullptr ? cnv : kNoConversion;
  const char* letter = format_letter(fileFormat);
  std::string tmp = temp_name(name);
  CopyJob copy{params, letter, vfType, cnv, tmp.data()};
  errno = 0;
  const int step = kox_replacefile(name.c_str(), tmp.data(), -1, 0, write_copy, &copy);
  if (step == KOX_RPL_DIRSYNC) {
    LPDIAG("zynsp", "p", 4, "DeliverFile (): directory of '%s' couldn't be forced to disk, errno %d.", name.c_str(),
           errno);
  } else if (step != KOX_RPL_OK && copy.chmod_err != 0) {
    fail_text(failText, failSize, "SP: could not set file permissions for '%s' to '%s', error %d", name.c_str(),
                    params->szPermissions, copy.chmod_err);
    LPDIAG("zynsp", "p", 1, "DeliverFile (): %s", failText);
    return SP_ERR_DLV_PERM;
  } else if (step != KOX_RPL_OK) {
    const int err = copy.copy_rc != 0 ? copy.copy_rc : errno;
    LPDIAG("zynsp", "p", 1,
           "DeliverFile () lpiocy (to '%s', from '%s', fmt '%s', vft '%s', cnv '%s') failed, err %d", name.c_str(),
           params->szInputFile, letter, vfType, cnv_text, err);
    fail_text(failText, failSize, "SP: could not copy '%s' as '%s' to '%s', VFT '%s', cnv '%s', error %d", params->szInputFile,
                    letter, name.c_str(), vfType, cnv_text, err);
    return SP_ERR_DLV_COPY;
  }
  return SP_OK;
}

extern "C" int DoDelivery(SpOptions* options, const char* jobPath) {
  DeliveryWork work;
  return SpFrameRun(options, jobPath, &kDelivery, &work);
}

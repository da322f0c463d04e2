// Job info from the processed-file header of a received file.
//
// The header reader of libzyncs clears its record once the file is open and
// reports a file without the header's magic, or one shorter than the
// header's fixed part, as an error; such files carry no header.  A file
// whose first bytes hold the magic but whose header cannot be read whole is
// damaged: its delivery is tried again later rather than handing the user
// a file that is still compressed or encrypted.  A file that cannot be
// opened counts as having no header, so that the delivery meets the open
// error where it copies the file and records it for the incoming file.
#include "server/mon/monhdr.h"

#include <cstdio>

#include "core/base/lpdiag.h"
#include "util/kox_fileio.h"

namespace {

constexpr const char *kWord = "rpm";
constexpr uint8_t kShortRead = CS_FILE_INPUT | CS_IO_READ;
constexpr long long kFixedPart = 12;  // length and magic of every header

// The header reader's result as IZ_NO_HEADER, IZ_BAD_HEADER or 0.
int classify(const char *file, const CsError &e, const CsFileHeaderInfo &h) {
  if (e.errClass == CS_CLASS_RESULT) return h.valid != 0 ? 0 : IZ_NO_HEADER;
  if (e.errClass == CS_CLASS_FORMAT && e.errCode == CS_FORMAT_NO_EYECATCHER) return IZ_NO_HEADER;
  if (e.errClass == CS_CLASS_IO && e.errCode == (CS_FILE_INPUT | CS_IO_OPEN)) return IZ_NO_HEADER;
  if (e.errClass == CS_CLASS_IO && e.errCode == kShortRead) {
    // Shorter than the fixed part: the magic was never there to be read.
    KOX_STAT st{};
    if (kox_stat(file, &st) != 0 || static_cast<long long>(st.st_size) < kFixedPart) return IZ_NO_HEADER;
  }
  return IZ_BAD_HEADER;
}

}  // namespace

extern "C" {

int header_format_code(int file_format, char *vft) {
  char letter = 'X';
  int code = JOB_FORMAT_INVALID;
  switch (file_format) {
    case CS_FF_FIXED:
      code = JOB_FORMAT_F;
      break;
    case CS_FF_VARIABLE:
      code = JOB_FORMAT_V;
      break;
    case CS_FF_UNSTRUCTURED:
      code = JOB_FORMAT_U;
      break;
    case CS_FF_TEXT:
    case CS_FF_TEXT_LF:
    case CS_FF_TEXT_CRLF:
      code = JOB_FORMAT_T;
      break;
    case CS_FF_VAR_TEXT:
      code = JOB_FORMAT_V;
      letter = 'T';
      break;
    case CS_FF_FIXED_TEXT:
      code = JOB_FORMAT_F;
      letter = 'T';
      break;
    default:
      LPDIAG(kWord, "e", 7, "Header contains invalid Format %d", file_format);
      break;
  }
  if (vft != nullptr) *vft = letter;
  return code;
}

char job_format_letter(int code) {
  switch (code) {
    case JOB_FORMAT_T:
      return 'T';
    case JOB_FORMAT_U:
      return 'U';
    case JOB_FORMAT_F:
      return 'F';
    case JOB_FORMAT_V:
      return 'V';
    default:
      return 'X';
  }
}

int getHeaderInfo(const char *file, JobInfo *job, CsFileHeaderInfo *header) {
  if (file == nullptr || job == nullptr) return IZ_BAD_HEADER;
  CsFileHeaderInfo h{};
  uint16_t length = 0;
  const CsError e = readFileHeader(file, &h, &length);
  LPDIAG(kWord, "e", 7, "readFileHeader for %s returns %d", file, static_cast<int>(e.errClass));
  LPDIAG(kWord, "e", 7,
         "readheader returns ecatch %d vers %d id %8.8X encId %8.8X comp %d sec %d user %d format %d rlength %d "
         "blength %d flength %d",
         static_cast<int>(h.valid), static_cast<int>(h.version), static_cast<unsigned>(h.signKeyId),
         static_cast<unsigned>(h.encKeyId), static_cast<int>(h.compression), static_cast<int>(h.security),
         static_cast<int>(h.user), static_cast<int>(h.fileFormat), static_cast<int>(h.recordSize),
         static_cast<int>(h.blockSize), static_cast<int>(h.fileSize));
  const int state = classify(file, e, h);
  if (state == IZ_NO_HEADER) return IZ_NO_HEADER;
  if (state != 0) {
    LPDIAG(kWord, "e", 1, "readFileHeader('%s'): error %d, reason %d, text '%s'", file, static_cast<int>(e.errClass),
           static_cast<int>(e.errCode), createErrorMessage(e));
    return IZ_BAD_HEADER;
  }

  int rc = initJobInfo(job);
  LPDIAG(kWord, "e", 7, "initJobInfo returns %d ", rc);
  char vft = 'X';
  const int code = header_format_code(h.fileFormat, &vft);
  char version[8] = "";
  std::snprintf(version, sizeof version, "%3d", static_cast<int>(h.version));
  int number = 0;
  (void)std::sscanf(version, "%d", &number);  // the text was printed from a number
  rc = setGlobalInfo(job, version, JOB_NONE, file, static_cast<char>(code), vft,
                     static_cast<int32_t>(h.recordSize), number);
  LPDIAG(kWord, "e", 7, "setGlobalInfo returns %d ", rc);
  if (h.compression != 0) {
    rc = setCompressionInfo(job, JOB_DECOMPRESS, h.compression, 0, "");
    LPDIAG(kWord, "e", 7, "setCompressionInfo %s returns %d ", file, rc);
  }
  if (h.security != 0) {
    rc = setCryptInfo(job, JOB_DECRYPT, h.security, "", "", 0, 0, "", "", "");
    LPDIAG(kWord, "e", 7, "setCryptInfo %s returns %d ", file, rc);
  }
  if (header != nullptr) *header = h;
  return 0;
}

int getHeader(const char *file, JobInfo *job) { return getHeaderInfo(file, job, nullptr); }

}  // extern "C"

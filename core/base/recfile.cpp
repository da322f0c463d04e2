// Record files: the system's file types, read and written record by record.
//
// Type V files start with the 21-byte RHEADER (marker, format letter,
// maximum record length little-endian, marker) and hold records of a 4-byte
// little-endian length and the data, ended by the length -1.  Type S records
// carry a 2-byte big-endian length that counts itself.  T, X and D (format
// V) are text, one record per line; U (and D format F) are read in blocks
// of the maximum length.  A handle (RECFILE) owns its stream and a record
// buffer of the maximum length; lpiocy copies between the types with an
// optional code conversion.
//
// Invariants:
//   1. No number read from a file sizes a buffer before it is checked: a
//      header's maximum record length lies in 1 .. MAXRECL (1,048,576 when
//      the parameter is unset), every record length in 0 .. the handle's
//      maximum, and the buffer is allocated from the checked maximum.
//   2. A record cut short by the end of the file is an invalid record
//      length, never a quiet end of file; a read error is never an end of
//      file either, so a copy never ends early as a success.
//   3. Appending to a type-V file starts where its end marker stood (or
//      behind its last record when it has none); other types append at the
//      end.  Nothing written before is overwritten.
//   4. A handle that read and then writes re-synchronises its stream first.
//
// Uses: util/kox_fileio (opening, closing, creating with mode 0660),
// core/base/lpenv (BINARY_ZEROS), core/base/codetab (lpcoco),
// core/base/lpdsn (the force switch), the parameter service (VFTYP,
// MAXRECL), core/base/lpdiag (trace points, word "lpxlib", topic "f").
#include "core/base/recfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/codetab.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "util/kox_fileio.h"

#define RFTRACE(level, ...) LPDIAG("lpxlib", "f", (level), __VA_ARGS__)

namespace {

constexpr int kTextReadBlock = LPIO_BLOCKSIZE - 1;

// ---- settings --------------------------------------------------------------

// The parameter service writes a value of the parameter's own type (text up
// to 39 characters, 32-bit or 16-bit number); the buffer holds any of them.
union ParamValue {
  int32_t number;
  char text[64];
};

// The system parameter MAXRECL (a 32-bit number), or 0 when it is unset (or
// reads as 0).
long param_maxrecl() {
  ParamValue value{};
  if (rpdprm("get", "MAXRECL", &value) != 0) return 0;
  return value.number > 0 ? value.number : 0;
}

// The first letter of the system parameter VFTYP, "V" when it is unset.
char param_vftyp() {
  ParamValue value{};
  if (rpdprm("get", "VFTYP", &value) != 0 || value.text[0] == '\0') return 'V';
  return value.text[0];
}

// Largest maximum record length a header may give.
long header_limit() {
  long m = param_maxrecl();
  return m > 0 ? m : LPIO_MAXRECL_LIMIT;
}

// BINARY_ZEROS, read once: -1 (unset, or not a code of 0 to 255) refuses
// zero bytes in text, 0 removes them, 1 to 255 replaces them.
int binary_zeros() {
  static int value = [] {
    char text[LPENV_VALUE_SIZE] = "";
    if (lpenv(LPENV_GETENV, "BINARY_ZEROS", text) != 0) return -1;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || v < 0 || v > 255) return -1;
    return static_cast<int>(v);
  }();
  return value;
}

bool valid_vftyp(char t) {
  return t == 'V' || t == 'S' || t == 'T' || t == 'X' || t == 'D' || t == 'U';
}

// The type a call works with: 0 is the default, and the force switch of the
// data-set-name service makes every type but S and D a type-V file.
char effective_vftyp(char vftyp) {
  char t = vftyp == 0 ? param_vftyp() : vftyp;
  if (lpio_get_force_vmode() != 0 && t != 'S' && t != 'D') t = 'V';
  return t;
}

// A system error number as a result: never 0.
int sys_error() { return errno != 0 ? errno : EIO; }

// ---- byte order ------------------------------------------------------------

void put_le32(unsigned char* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<unsigned char>(u);
  p[1] = static_cast<unsigned char>(u >> 8);
  p[2] = static_cast<unsigned char>(u >> 16);
  p[3] = static_cast<unsigned char>(u >> 24);
}

int32_t get_le32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// ---- the header ------------------------------------------------------------

void encode_rheader(char recfm, int32_t maxrecl, unsigned char out[RHEADER_SIZE]) {
  std::memcpy(out, RH_MARKER, RH_MARKER_SIZE);
  out[8] = static_cast<unsigned char>(recfm);
  put_le32(out + 9, maxrecl);
  std::memcpy(out + 13, RH_MARKER, RH_MARKER_SIZE);
}

// Reads the header at the stream's position: 8 bytes, 5 bytes one at a
// time, 8 bytes; then checks markers, format and length.
int read_rheader(FILE* fp, char mode, char* recfm, int32_t* maxrecl) {
  if (mode == 'w') {
    RFTRACE(1, "read_rheader: RECFILE in write state");
    return LPIO_EWSTATE;
  }
  unsigned char h[RHEADER_SIZE];
  int got = static_cast<int>(std::fread(h, 1, RH_MARKER_SIZE, fp));
  for (int i = 0; got == RH_MARKER_SIZE + i && i < 5; ++i) {
    int c = std::getc(fp);
    if (c == EOF) break;
    h[RH_MARKER_SIZE + i] = static_cast<unsigned char>(c);
    ++got;
  }
  if (got == 13) got += static_cast<int>(std::fread(h + 13, 1, RH_MARKER_SIZE, fp));
  // A file without a record header is an ordinary file (the callers probe
  // for headers): only a failing read is a fault worth a level 1 line.
  if (got != RHEADER_SIZE) {
    if (std::ferror(fp) != 0)
      RFTRACE(1, "read_rheader: read error after %d bytes", got);
    else
      RFTRACE(5, "read_rheader: no record header, the file ends after %d bytes", got);
    return LPIO_EHEADER;
  }
  if (std::memcmp(h, RH_MARKER, RH_MARKER_SIZE) != 0 ||
      std::memcmp(h + 13, RH_MARKER, RH_MARKER_SIZE) != 0) {
    RFTRACE(5, "read_rheader: no record header (no header markers)");
    return LPIO_EHEADER;
  }
  char f = static_cast<char>(h[8]);
  if (f != 'F' && f != 'V') {
    RFTRACE(1, "read_rheader: invalid record format");
    return LPIO_ERECFM;
  }
  int32_t len = get_le32(h + 9);
  if (len < 1 || len > header_limit()) {
    RFTRACE(1, "read_rheader: invalid record length");
    return LPIO_ERECL;
  }
  *recfm = f;
  *maxrecl = len;
  return 0;
}

int write_rheader(FILE* fp, char recfm, long maxrecl) {
  if (fseeko(fp, 0, SEEK_SET) != 0 || std::ferror(fp) != 0) {
    RFTRACE(1, "write_rheader: seek to the file start failed, errno=%d", errno);
    return LPIO_EHSEEK;
  }
  if (recfm != 'F' && recfm != 'V') {
    RFTRACE(1, "write_rheader: invalid record format >%c<", recfm != 0 ? recfm : '?');
    return LPIO_ERECFM;
  }
  if (maxrecl < 1 || maxrecl > header_limit()) {
    RFTRACE(1, "write_rheader: invalid record length %ld", maxrecl);
    return LPIO_ERECL;
  }
  unsigned char h[RHEADER_SIZE];
  encode_rheader(recfm, static_cast<int32_t>(maxrecl), h);
  if (std::fwrite(h, 1, RHEADER_SIZE, fp) != RHEADER_SIZE) {
    RFTRACE(1, "write_rheader: write failed, errno=%d", errno);
    return LPIO_EHWRITE;
  }
  return 0;
}

// ---- handles ---------------------------------------------------------------

struct HandleDeleter {
  void operator()(RECFILE* rf) const {
    if (rf == nullptr) return;
    if (rf->fp != nullptr) (void)kox_fclose(rf->fp);  // failed open: nothing written to keep
    delete[] rf->p_rec;
    delete rf;
  }
};
using Handle = std::unique_ptr<RECFILE, HandleDeleter>;

// Reads exactly n bytes: n, or fewer at the end of the file or on an error.
size_t read_exact(FILE* fp, void* buf, size_t n) { return n == 0 ? 0 : std::fread(buf, 1, n, fp); }

// Where a record read ended, for appending.
enum class End { kNone, kMarker, kFile };

// Checks a record length against the handle's format and buffer.
int check_length(const RECFILE* rf, long len) {
  if (rf->c_recfm == 'F') {
    if (len != rf->l_maxrecl) return LPIO_ERECL;
  } else if (rf->c_recfm == 'V') {
    if (len > rf->l_maxrecl) return LPIO_ERECL;
  } else {
    return LPIO_ERECFM;
  }
  return len < 0 || len > rf->l_bufsize ? LPIO_ERECL : 0;
}

// Reads one line into the buffer, at most `keep` characters; the rest of a
// longer line is skipped and counted in *full.  LF ends the line; a CR
// before it is removed.  0, LPIO_EOF, LPIO_ETREAD.
int read_line(RECFILE* rf, long keep, long* kept, long* full) {
  FILE* fp = rf->fp;
  long n = 0, total = 0;
  int c = std::getc(fp);
  if (c == EOF) return std::ferror(fp) != 0 ? LPIO_ETREAD : LPIO_EOF;
  bool cr_pending = false;
  for (; c != EOF && c != '\n'; c = std::getc(fp)) {
    // A CR is only kept once something other than LF follows it.
    if (cr_pending) {
      if (n < keep) rf->p_rec[n++] = '\r';
      ++total;
      cr_pending = false;
    }
    if (c == '\r') {
      cr_pending = true;
      continue;
    }
    if (n < keep) rf->p_rec[n++] = static_cast<char>(c);
    ++total;
  }
  if (c == EOF && std::ferror(fp) != 0) return LPIO_ETREAD;
  if (cr_pending && c == EOF) {  // a CR at the very end of the file stays
    if (n < keep) rf->p_rec[n++] = '\r';
    ++total;
  }
  *kept = n;
  *full = total;
  return 0;
}

int read_text_record(RECFILE* rf, bool cut_and_pad, long* len) {
  long keep = cut_and_pad ? rf->l_maxrecl : std::min<long>(rf->l_bufsize, LPIO_MAXLINE);
  keep = std::min<long>(keep, rf->l_bufsize);
  long kept = 0, full = 0;
  int rc = read_line(rf, keep, &kept, &full);
  if (rc != 0) return rc;
  if (full == 0) {  // an empty line reads as one blank
    rf->p_rec[0] = ' ';
    kept = full = 1;
  }
  if (!cut_and_pad) {
    if (full > kept || full > LPIO_MAXLINE) return LPIO_ERECL;
    *len = kept;
    return 0;
  }
  if (rf->c_recfm == 'F' && kept < rf->l_maxrecl) {
    std::memset(rf->p_rec + kept, ' ', static_cast<size_t>(rf->l_maxrecl - kept));
    kept = rf->l_maxrecl;
  }
  *len = kept;
  return 0;
}

int read_block_record(RECFILE* rf, long* len) {
  size_t want = static_cast<size_t>(std::min(rf->l_maxrecl, rf->l_bufsize));
  size_t got = read_exact(rf->fp, rf->p_rec, want);
  if (got < want && std::ferror(rf->fp) != 0) return LPIO_EUREAD;
  if (got == 0) return LPIO_EOF;
  if (rf->c_recfm == 'F' && got < want) {
    std::memset(rf->p_rec + got, 0, want - got);
    got = want;
  }
  *len = static_cast<long>(got);
  return 0;
}

// Reads the next record; *end tells how a type-V or S file ended.
int read_record(RECFILE* rf, char** data, long* length, End* end) {
  *end = End::kNone;
  if (rf->c_mode == 'w') {
    RFTRACE(1, "lpiorr: RECFILE %s in write state", rf->c_fname);
    return LPIO_EWSTATE;
  }
  if (rf->c_recfm != 'F' && rf->c_recfm != 'V') {
    RFTRACE(1, "lpiorr: invalid record format >%c<", rf->c_recfm != 0 ? rf->c_recfm : '?');
    return LPIO_ERECFM;
  }
  FILE* fp = rf->fp;
  long len = 0;
  int rc = 0;
  switch (rf->vftyp) {
    case 'V':
    case 'S': {
      unsigned char b[4];
      size_t n = rf->vftyp == 'V' ? 4 : 2;
      size_t got = read_exact(fp, b, n);
      if (got == 0 && std::ferror(fp) == 0) {
        *end = End::kFile;
        return LPIO_EOF;
      }
      if (got != n) {
        if (std::ferror(fp) != 0) return sys_error();
        RFTRACE(1, "lpiorr: %s ends inside a record length", rf->c_fname);
        return LPIO_ERECL;
      }
      if (rf->vftyp == 'V') {
        len = get_le32(b);
        if (len < 0) {
          *end = End::kMarker;
          return LPIO_EOF;
        }
      } else {
        len = (static_cast<long>(b[0]) << 8 | b[1]) - 2;
        if (len < 0) {
          RFTRACE(1, "lpiorr: invalid S record length %ld in %s", len + 2, rf->c_fname);
          return LPIO_ERECL;
        }
      }
      if ((rc = check_length(rf, len)) != 0) {
        RFTRACE(1, "lpiorr: record length %ld invalid for %s", len, rf->c_fname);
        return rc;
      }
      if (read_exact(fp, rf->p_rec, static_cast<size_t>(len)) != static_cast<size_t>(len)) {
        if (std::ferror(fp) != 0) return sys_error();
        RFTRACE(1, "lpiorr: %s ends inside a record", rf->c_fname);
        return LPIO_ERECL;
      }
      break;
    }
    case 'T':
      rc = read_text_record(rf, false, &len);
      break;
    case 'X':
      rc = read_text_record(rf, true, &len);
      break;
    case 'D':
      rc = rf->c_recfm == 'V' ? read_text_record(rf, true, &len) : read_block_record(rf, &len);
      break;
    case 'U':
      rc = read_block_record(rf, &len);
      break;
    default:
      RFTRACE(1, "lpiorr invalid VFTYP >%c<", rf->vftyp != 0 ? rf->vftyp : '?');
      return LPIO_ERR;
  }
  if (rc == 0) rc = check_length(rf, len);
  if (rc != 0) {
    if (rc != LPIO_EOF) RFTRACE(1, "lpiorr: %s: error %d", rf->c_fname, rc);
    return rc;
  }
  *data = rf->p_rec;
  *length = len;
  return 0;
}

// Writes n bytes of the stream; false on a short write or a stream error.
bool write_all(FILE* fp, const void* data, size_t n) {
  return n == 0 || (std::fwrite(data, 1, n, fp) == n && std::ferror(fp) == 0);
}

// ---- text blocks -----------------------------------------------------------

// State of the one text file being read block by block (lpiotr).
struct TextReadState {
  FILE* fp = nullptr;
  bool had_data = false;
  bool ended_with_lf = true;
  bool crlf_given = false;
  std::vector<char> out;
};
TextReadState g_tread;

// The CR held back at the end of the last block written by lpiotw.
struct TextWriteState {
  FILE* fp = nullptr;
  bool held_cr = false;
};
TextWriteState g_twrite;

void reset_text_read(FILE* fp) {
  g_tread.fp = fp;
  g_tread.had_data = false;
  g_tread.ended_with_lf = true;
  g_tread.crlf_given = false;
}

// Writes out a CR that lpiotw held back for fp (end of a text copy).
int text_write_finish(FILE* fp) {
  if (g_twrite.fp != fp || !g_twrite.held_cr) return 0;
  g_twrite.held_cr = false;
  if (!write_all(fp, "\r", 1)) {
    RFTRACE(1, "lpiotw (fputs) retuns %d", EOF);
    return LPIO_ETWRITE;
  }
  return 0;
}

// ---- copy helpers ----------------------------------------------------------

// The code-table name of a copy, as one writable text for every call.
struct CodeTable {
  std::vector<char> name;
  explicit CodeTable(const char* n) {
    if (n != nullptr && n[0] != '\0') name.assign(n, n + std::strlen(n) + 1);
  }
  int convert(char* data, long len) {
    return name.empty() ? 0 : lpcoco(name.data(), data, len);
  }
};

int close_stream(FILE* fp, int code_on_failure) {
  return kox_fclose(fp) != 0 ? code_on_failure : 0;
}

int copy_records(RECFILE* in, const char* out_path, char out_type, CodeTable& table) {
  RECFILE* out_rf = nullptr;
  FILE* out_fp = nullptr;
  bool text_out = out_type == 'T' || (out_type == 'D' && in->c_recfm == 'V');
  int rc = 0;
  if (out_type == 'S') {
    rc = lpiora('S', out_path, "V", in->l_maxrecl);
    if (rc == 0) rc = lpioro('S', in->l_maxrecl, &out_rf, out_path, "wb");
    if (rc != 0) rc += LPIO_CY_OUT;
  } else {
    out_fp = kox_fopen(out_path, text_out ? "wt" : "wb");
    if (out_fp == nullptr) rc = sys_error() + (text_out ? LPIO_CY_OUT : LPIO_CY_OUT2);
  }
  if (rc != 0) {
    RFTRACE(1, "lpiocy: output %s cannot be opened (%d)", out_path, rc);
    (void)lpiorc(in);  // read state: nothing to write
    return rc;
  }
  for (;;) {
    char* data = nullptr;
    long len = 0;
    rc = lpiorr(in, &data, &len);
    if (rc != 0) break;
    if ((rc = table.convert(data, len)) != 0) break;
    if (out_rf != nullptr) {
      rc = lpiorw(out_rf, data, len);
    } else if (text_out) {
      rc = lpiotw(out_fp, data, len);
      if (rc == 0) rc = lpiotw(out_fp, "\n", 1);
    } else if (!write_all(out_fp, data, static_cast<size_t>(len))) {
      rc = LPIO_EWDATA;
    }
    if (rc != 0) break;
  }
  if (rc == LPIO_EOF) rc = 0;
  if (rc != 0) RFTRACE(1, "lpiocy: copy of %s ends with %d", in->c_fname, rc);
  (void)lpiorc(in);  // read state: nothing to write
  int crc = 0;
  if (out_rf != nullptr) {
    crc = lpiorc(out_rf) != 0 ? LPIO_ECY_CLOSE_S : 0;
  } else {
    if (text_out && rc == 0) rc = text_write_finish(out_fp);
    crc = close_stream(out_fp, LPIO_ECY_CLOSE_REC);
  }
  return rc != 0 ? rc : crc;
}

int copy_blocks(const char* out_path, const char* in_path, bool text_in, CodeTable& table) {
  FILE* in = kox_fopen(in_path, "rb");
  if (in == nullptr) {
    int rc = sys_error() + (text_in ? LPIO_CY_IN_T : LPIO_CY_IN_U);
    RFTRACE(1, "lpiocy: input %s cannot be opened (%d)", in_path, rc);
    return rc;
  }
  FILE* out = kox_fopen(out_path, text_in ? "wt" : "wb");
  if (out == nullptr) {
    int rc = sys_error() + LPIO_CY_OUT2;
    RFTRACE(1, "lpiocy: output %s cannot be opened (%d)", out_path, rc);
    (void)kox_fclose(in);  // read only
    return rc;
  }
  std::unique_ptr<char[]> block(new (std::nothrow) char[LPIO_BLOCKSIZE]);
  int rc = block == nullptr ? LPIO_ENOMEM : 0;
  while (rc == 0) {
    long len = 0;
    rc = lpiour(in, block.get(), &len);
    if (rc != 0) break;
    if ((rc = table.convert(block.get(), len)) != 0) break;
    rc = text_in ? lpiotw(out, block.get(), len) : lpiouw(out, block.get(), len);
  }
  if (rc == LPIO_EOF) rc = text_in ? text_write_finish(out) : 0;
  if (rc != 0) RFTRACE(1, "lpiocy: copy of %s ends with %d", in_path, rc);
  (void)kox_fclose(in);  // read only
  int crc = close_stream(out, LPIO_ECY_CLOSE_BLK);
  return rc != 0 ? rc : crc;
}

}  // namespace

extern "C" {

int lpiora(char vftyp, const char* path, const char* recfm, long maxrecl) {
  if (path == nullptr) return EINVAL;
  char type = effective_vftyp(vftyp);
  FILE* fp = kox_fopen(path, "wb");
  if (fp == nullptr) {
    int rc = sys_error();
    RFTRACE(1, "lpiora: fopen(%s) fails, errno=%d", path, rc);
    return rc;
  }
  int rc = 0;
  if (type == 'V') {
    rc = write_rheader(fp, recfm != nullptr ? recfm[0] : '\0', maxrecl);
    if (rc == 0 && std::fflush(fp) != 0) rc = LPIO_EHWRITE;
  }
  if (kox_fclose(fp) != 0 && rc == 0) rc = LPIO_ECLOSE;
  if (rc != 0 && type == 'V') {
    RFTRACE(1, "lpiora: %s cannot be created (%d)", path, rc);
    if (kox_unlink(path) != 0) return LPIO_ERR;
  }
  return rc;
}

int lpioro(char vftyp, long maxrecl, RECFILE** out, const char* path, const char* mode) {
  if (out != nullptr) *out = nullptr;
  if (out == nullptr || path == nullptr) return EINVAL;
  char m = mode != nullptr ? mode[0] : '\0';
  if (m != 'r' && m != 'w' && m != 'a') {
    RFTRACE(1, "lpioro INV MODE");
    return LPIO_EMODE;
  }
  char type = effective_vftyp(vftyp);
  if (!valid_vftyp(type)) {
    RFTRACE(1, "lpioro invalid VFTYP >%c<", type != 0 ? type : '?');
    return LPIO_ERR;
  }
  if (std::strlen(path) >= sizeof(RECFILE::c_fname)) return ENAMETOOLONG;

  char recfm = 'V';
  long max = maxrecl;
  int rc = 0;
  if (type == 'V') {
    FILE* fp = kox_fopen(path, "rb");
    if (fp == nullptr) return sys_error();
    int32_t hmax = 0;
    rc = read_rheader(fp, 'r', &recfm, &hmax);
    (void)kox_fclose(fp);  // read only
    if (rc != 0) return rc;
    max = hmax;
  } else {
    if (max == -1) {
      max = param_maxrecl();
      if (max <= 0) max = LPIO_DFT_MAXRECL;
    }
    if (max < 1 || max > INT32_MAX) {
      RFTRACE(1, "lpioro: invalid maximum record length %ld", max);
      return LPIO_ERECL;
    }
  }

  Handle rf(new (std::nothrow) RECFILE{});
  if (rf != nullptr) rf->p_rec = new (std::nothrow) char[static_cast<size_t>(max)];
  if (rf == nullptr || rf->p_rec == nullptr) {
    RFTRACE(1, "lpioro: no memory for %ld bytes", max);
    return LPIO_ENOMEM;
  }
  std::snprintf(rf->c_fname, sizeof rf->c_fname, "%s", path);
  rf->vftyp = type;
  rf->l_maxrecl = static_cast<int32_t>(max);
  rf->l_bufsize = static_cast<int32_t>(max);
  rf->c_recfm = recfm;
  rf->c_mode = 'r';
  rf->fp = kox_fopen(path, m == 'a' ? "rb+" : mode);
  if (rf->fp == nullptr) {
    rc = sys_error();
    RFTRACE(1, "lpioro: fopen(%s) fails in line %d, errno=%ld", path, __LINE__,
            static_cast<long>(rc));
    return rc;
  }

  if (m == 'r') {
    if (type == 'V') {
      int32_t hmax = 0;
      rc = read_rheader(rf->fp, rf->c_mode, &rf->c_recfm, &hmax);
      if (rc == 0 && hmax != rf->l_maxrecl) rc = LPIO_EHEADER;  // changed under us
    }
  } else if (m == 'w') {
    if (type == 'V') {
      rc = write_rheader(rf->fp, rf->c_recfm, rf->l_maxrecl);
      if (rc == 0) rf->c_mode = 'w';
    }
  } else if (type == 'V') {
    int32_t hmax = 0;
    rc = read_rheader(rf->fp, rf->c_mode, &rf->c_recfm, &hmax);
    if (rc == 0 && hmax != rf->l_maxrecl) rc = LPIO_EHEADER;
    while (rc == 0) {
      off_t before = ftello(rf->fp);
      char* data = nullptr;
      long len = 0;
      End end = End::kNone;
      rc = read_record(rf.get(), &data, &len, &end);
      if (rc == LPIO_EOF) {
        // Next write goes where the end marker stood, or behind the last
        // record of a file that has none.
        rc = fseeko(rf->fp, before, SEEK_SET) != 0 ? sys_error() : 0;
        if (rc == 0 && std::ferror(rf->fp) != 0) rc = LPIO_EAPPEND;
        break;
      }
    }
  } else {
    rc = fseeko(rf->fp, 0, SEEK_END) != 0 ? sys_error() : 0;
    if (rc == 0 && std::ferror(rf->fp) != 0) rc = LPIO_EAPPEND;
  }
  if (rc != 0) {
    RFTRACE(1, "lpioro: %s (mode %s) fails with %d", path, mode, rc);
    return rc;
  }
  *out = rf.release();
  return 0;
}

int lpiorc(RECFILE* rf) {
  if (rf == nullptr) {
    RFTRACE(2, "lpiorc RECFILE is NULL");
    return 0;
  }
  Handle guard(rf);
  int rc = 0;
  if (rf->c_mode == 'w' && rf->vftyp == 'V') {
    unsigned char marker[4];
    put_le32(marker, -1);
    if (!write_all(rf->fp, marker, 4)) {
      RFTRACE(1, "lpiorc: end marker of %s cannot be written, errno=%d", rf->c_fname, errno);
      rc = LPIO_ECLOSEMARK;
    }
  }
  FILE* fp = rf->fp;
  rf->fp = nullptr;
  if (kox_fclose(fp) != 0) {
    RFTRACE(1, "lpiorc: close of %s failed, errno=%d", rf->c_fname, errno);
    if (rc == 0) rc = LPIO_ECLOSE;
  }
  return rc;
}

int lpiorr(RECFILE* rf, char** data, long* length) {
  if (rf == nullptr || data == nullptr || length == nullptr) {
    RFTRACE(1, "lpiorr: no RECFILE or no output");
    return LPIO_ERR;
  }
  End end = End::kNone;
  return read_record(rf, data, length, &end);
}

int lpiorw(RECFILE* rf, const char* data, long length) {
  if (rf == nullptr) {
    RFTRACE(1, "lpiorw: RECFILE is NULL");
    return LPIO_ERR;
  }
  if (rf->c_mode == 'r' && fseeko(rf->fp, 0, SEEK_CUR) != 0) {
    RFTRACE(1, "lpiorw: re-synchronisation of %s failed, errno=%d", rf->c_fname, errno);
    return LPIO_ESYNC;
  }
  if (rf->c_recfm != 'F' && rf->c_recfm != 'V') {
    RFTRACE(1, "lpiorw: invalid record format >%c<", rf->c_recfm != 0 ? rf->c_recfm : '?');
    return LPIO_ERECFM;
  }
  if (length < 0 || (length > 0 && data == nullptr) ||
      (length > 0 && rf->c_recfm == 'F' && length != rf->l_maxrecl) ||
      (rf->c_recfm == 'V' && length > rf->l_maxrecl) ||
      // The 2-byte length of type S counts itself: at most 65533 data bytes.
      (rf->vftyp == 'S' && length > 65533)) {
    RFTRACE(1, "lpiorw: record length %ld invalid for %s", length, rf->c_fname);
    return LPIO_ERECL;
  }
  rf->c_mode = 'w';
  FILE* fp = rf->fp;
  size_t n = static_cast<size_t>(length);
  switch (rf->vftyp) {
    case 'S': {
      if (length == 0) return 0;
      unsigned char b[2] = {static_cast<unsigned char>((length + 2) >> 8),
                            static_cast<unsigned char>(length + 2)};
      if (!write_all(fp, b, 2)) {
        RFTRACE(1, "lpiorw: length write to %s failed, errno=%d", rf->c_fname, errno);
        return LPIO_EWLEN_S;
      }
      break;
    }
    case 'V': {
      unsigned char b[4];
      put_le32(b, static_cast<int32_t>(length));
      if (!write_all(fp, b, 4)) {
        RFTRACE(1, "lpiorw: length write to %s failed, errno=%d", rf->c_fname, errno);
        return LPIO_EWLEN_V;
      }
      break;
    }
    case 'T':
      if (length < 1) return 0;
      if (!write_all(fp, data, n) || !write_all(fp, "\n", 1)) {
        RFTRACE(1, "lpiorw: data write to %s failed, errno=%d", rf->c_fname, errno);
        return LPIO_EWDATA;
      }
      return 0;
    case 'D':
      if (rf->c_recfm == 'V') {
        if (length < 1) return 0;
        if (!write_all(fp, data, n) || !write_all(fp, "\n", 1)) {
          RFTRACE(1, "lpiorw: data write to %s failed, errno=%d", rf->c_fname, errno);
          return LPIO_EWDATA;
        }
        return 0;
      }
      break;
    default:
      break;
  }
  if (!write_all(fp, data, n)) {
    RFTRACE(1, "lpiorw: data write to %s failed, errno=%d", rf->c_fname, errno);
    return LPIO_EWDATA;
  }
  return 0;
}

int lpiorp(RECFILE* rf, long recno, int64_t* pos) {
  if (rf == nullptr || pos == nullptr) {
    RFTRACE(1, "lpiorp: no RECFILE or no output");
    return LPIO_ERR;
  }
  *pos = 0;
  char* data = nullptr;
  long len = 0;
  if (rf->c_recfm == 'V') {
    for (long i = 1; i < recno; ++i) {
      int rc = lpiorr(rf, &data, &len);
      if (rc != 0) return rc;
      *pos += len;
    }
    return 0;
  }
  if (rf->c_recfm != 'F') {
    RFTRACE(1, "lpiorp: invalid record format >%c<", rf->c_recfm != 0 ? rf->c_recfm : '?');
    return LPIO_ERECFM;
  }
  if (recno <= 1) return 0;
  int64_t overhead = 0;
  switch (rf->vftyp) {
    case 'S': overhead = 2; break;
    case 'V': overhead = 4; break;
    case 'U': overhead = 0; break;
    default:
      RFTRACE(1, "lpiorp invalid VFTYP >%c<", rf->vftyp != 0 ? rf->vftyp : '?');
      return LPIO_ERR;
  }
  int rc = lpiorr(rf, &data, &len);
  if (rc != 0) return rc;
  int64_t skip = 0, result = 0;
  if (__builtin_mul_overflow(static_cast<int64_t>(recno - 2), len + overhead, &skip) ||
      __builtin_mul_overflow(static_cast<int64_t>(recno - 1), static_cast<int64_t>(len), &result) ||
      fseeko(rf->fp, static_cast<off_t>(skip), SEEK_CUR) != 0) {
    RFTRACE(1, "lpiorp: seek to record %ld of %s failed, errno=%d", recno, rf->c_fname, errno);
    return LPIO_ERPOS;
  }
  *pos = result;
  return 0;
}

int lpiotr(FILE* fp, char** text, long* length) {
  if (fp == nullptr || text == nullptr || length == nullptr) return LPIO_ETREAD;
  if (fp != g_tread.fp) reset_text_read(fp);
  char block[kTextReadBlock];
  size_t got = std::fread(block, 1, sizeof block, fp);
  if (std::ferror(fp) != 0) {
    RFTRACE(1, "lpiotr: read error, errno=%d", errno);
    return LPIO_ETREAD;
  }
  try {
    if (g_tread.out.empty()) g_tread.out.resize(LPIO_BLOCKSIZE);
    if (got == 0) {
      if (g_tread.had_data && !g_tread.ended_with_lf && !g_tread.crlf_given) {
        g_tread.crlf_given = true;
        std::memcpy(g_tread.out.data(), "\r\n", 3);
        *text = g_tread.out.data();
        *length = 2;
        return 0;
      }
      reset_text_read(fp);
      return LPIO_EOF;
    }
    size_t lfs = 0;
    for (size_t i = 0; i < got; ++i) lfs += block[i] == '\n';
    size_t need = got + lfs + 1;
    if (need > g_tread.out.size()) g_tread.out.resize(2 * need);
  } catch (const std::exception&) {  // bad_alloc, length_error
    RFTRACE(1, "lpiotr: no memory");
    return LPIO_ENOMEM;
  }
  char* o = g_tread.out.data();
  size_t n = 0;
  for (size_t i = 0; i < got; ++i) {
    if (block[i] == '\n') o[n++] = '\r';
    o[n++] = block[i];
  }
  o[n] = '\0';
  g_tread.had_data = true;
  g_tread.ended_with_lf = block[got - 1] == '\n';
  g_tread.crlf_given = false;
  *text = o;
  *length = static_cast<long>(n);
  return 0;
}

int lpiotw(FILE* fp, const char* data, long length) {
  if (fp == nullptr) return LPIO_ETWRITE;
  if (fp != g_twrite.fp) {
    g_twrite.fp = fp;
    g_twrite.held_cr = false;
  }
  if (length <= 0 || data == nullptr) return 0;
  int zeros = binary_zeros();
  if (zeros < 0 && std::memchr(data, 0, static_cast<size_t>(length)) != nullptr) {
    RFTRACE(1, "Text - File contains binary zeros, file corrupted!");
    return LPIO_EZEROS;
  }
  std::string block;
  try {
    block.reserve(static_cast<size_t>(length) + 1);
    if (g_twrite.held_cr) block.push_back('\r');
    block.append(data, static_cast<size_t>(length));
  } catch (const std::exception&) {  // bad_alloc, length_error
    RFTRACE(1, "lpiotw: no memory");
    return LPIO_ENOMEM;
  }
  g_twrite.held_cr = !block.empty() && block.back() == '\r';
  if (g_twrite.held_cr) block.pop_back();
  size_t n = 0;
  for (size_t i = 0; i < block.size(); ++i) {
    char c = block[i];
    if (c == '\r' && i + 1 < block.size() && block[i + 1] == '\n') continue;
    if (c == '\0') {
      if (zeros == 0) continue;
      c = static_cast<char>(zeros);
    }
    block[n++] = c;
  }
  if (!write_all(fp, block.data(), n)) {
    RFTRACE(1, "lpiotw (fputs) retuns %d", EOF);
    return LPIO_ETWRITE;
  }
  if (std::fflush(fp) != 0) RFTRACE(1, "lpiotw: fflush failed, errno=%d", errno);
  return 0;
}

int lpiotp(FILE* fp, int64_t pos) {
  if (fp == nullptr) return LPIO_ETPOS;
  reset_text_read(fp);
  int last = EOF;
  for (int64_t count = 0; count < pos - 1;) {
    int c = std::getc(fp);
    if (c == EOF) {
      if (std::ferror(fp) != 0) {
        RFTRACE(1, "lpiotp: read error, errno=%d", errno);
        return LPIO_ETPOS;
      }
      return LPIO_EOF;
    }
    count += c == '\n' ? 2 : 1;
    last = c;
  }
  if (last != EOF) {
    g_tread.had_data = true;
    g_tread.ended_with_lf = last == '\n';
  }
  if (fseeko(fp, 0, SEEK_CUR) != 0) {
    RFTRACE(1, "lpiotp: re-synchronisation failed, errno=%d", errno);
    return LPIO_ETPOS;
  }
  return 0;
}

int lpiour(FILE* fp, char* data, long* length) {
  if (fp == nullptr || data == nullptr || length == nullptr) return LPIO_EUREAD;
  size_t got = std::fread(data, 1, LPIO_BLOCKSIZE, fp);
  if (std::ferror(fp) != 0) {
    RFTRACE(1, "lpiour: read error, errno=%d", errno);
    return LPIO_EUREAD;
  }
  if (got == 0) return LPIO_EOF;
  *length = static_cast<long>(got);
  return 0;
}

int lpiouw(FILE* fp, const char* data, long length) {
  if (length <= 0) return 0;
  if (fp == nullptr || data == nullptr || !write_all(fp, data, static_cast<size_t>(length))) {
    RFTRACE(1, "lpiouw: write error, errno=%d", errno);
    return LPIO_EUWRITE;
  }
  return 0;
}

int lpioup(FILE* fp, int64_t pos) {
  if (fp == nullptr) return LPIO_EUSEEK;
  if (pos <= 1) return 0;
  struct stat st {};
  if (fstat(fileno(fp), &st) != 0 || fseeko(fp, static_cast<off_t>(pos - 1), SEEK_SET) != 0) {
    RFTRACE(1, "lpioup: seek to %" PRId64 " failed, errno=%d", pos, errno);
    return LPIO_EUSEEK;
  }
  return pos - 1 >= static_cast<int64_t>(st.st_size) ? LPIO_EOF : 0;
}

int lpiocy(const char* out_path, const char* in_path, const char* in_format, const char* out_type,
           const char* cotab, long maxrecl) {
  if (out_path == nullptr || in_path == nullptr) return EINVAL;
  char fmt = in_format != nullptr ? in_format[0] : '\0';
  CodeTable table(cotab);
  if (fmt == 'F' || fmt == 'V') {
    char otype = out_type != nullptr && out_type[0] != '\0' ? out_type[0] : param_vftyp();
    RECFILE* in = nullptr;
    int rc = lpioro(0, maxrecl > 0 ? maxrecl : -1, &in, in_path, "rb");
    if (rc == LPIO_EHEADER) {
      RFTRACE(2, "lpiocy: %s has no valid header, copied as U", in_path);
      return copy_blocks(out_path, in_path, false, table);
    }
    if (rc != 0) {
      RFTRACE(1, "lpiocy: input %s cannot be opened (%d)", in_path, rc);
      return rc + LPIO_CY_IN;
    }
    if (in->vftyp != 'V') in->c_recfm = fmt;
    return copy_records(in, out_path, otype, table);
  }
  if (fmt == 'T' || fmt == 'U') return copy_blocks(out_path, in_path, fmt == 'T', table);
  RFTRACE(1, "lpiocy: invalid input format >%c<", fmt != 0 ? fmt : '?');
  return LPIO_EMODE;
}

}  // extern "C"

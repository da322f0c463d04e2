// The code conversion unit: local record formats to and from the neutral
// record stream, with an optional code table.
//
// The stream is a sequence of subrecords: one header byte (bits 0-6 the
// number of data bytes, 0..127; bit 7 set on the last subrecord of a record)
// and the data.  While a record continues every 127 pending bytes go out as
// a subrecord 0x7F; the record's last subrecord carries the end bit and the
// rest (an empty record is the single byte 0x80).  A text line's end is only
// known at its line end, so a line of 127 characters gives 0x7F, its bytes
// and 0x80; a variable or fixed record's last byte is known, so a record of
// 127 bytes gives 0xFF and its bytes.  Records above 32,760 bytes are
// refused both ways.
//
// File conversion to the stream: the header (compression 0, security 0)
// from the format info, then the converted pieces; the next piece is read
// before the current one is converted, so the converter knows the last one;
// then the sizes are patched into the header.  Back: the header names the
// format, the format map and the variant the writer; the stream is read in
// pieces behind the bytes of an unfinished record left from the pass before.
//
// Invariants:
//   1. Every failure removes the output file; the input is only read.
//   2. A file conversion keeps its state (readers, a text record that runs
//      on into the next piece, a CR that ended one piece) to itself: a
//      conversion after a failed one gives what a fresh process gives.
//   3. The converters write only into buffers whose size they know; the
//      exported back-converter hands out buffers of its own.
//   4. The stop flag is polled once per piece (Conversion-Error 3); it is set
//      by checkConversionStopRequest and cleared by initConversion.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "security/zyncs/csconv_int.h"

namespace zyn::cs {
namespace {

constexpr const char* kUnit = "unknown";
constexpr uint8_t kEndBit = 0x80;
constexpr uint32_t kSubMax = 127;
// The longest stream form of one record the back-conversion waits for: a
// record's subrecords spanning more are refused as too long.
constexpr size_t kMaxRecordSpan = 2 * 32768;
// The largest record size a header may name for the back-conversion.
constexpr uint32_t kMaxHeaderRecordSize = 32768;

std::atomic<bool> g_stop{false};

// The buffer convertBufferFromUNI hands out, and its size.
uint8_t* g_out_buffer = nullptr;
size_t g_out_size = 0;

constexpr const char* kFormatNames[] = {
    "AUTO",          "FIXED",           "VARIABLE",         "UNSTRUCTURED",        "TEXT",
    "TEXT LF",       "TEXT CR/LF",      "VARIABLE TEXT",    "VARIABLE TEXT LF",    "VARIABLE TEXT CR/LF",
    "VARIABLE BINARY", "VARIABLE SINIX", "VARIABLE ZYN",    "VARIABLE MVS",        "VARIABLE TEXT MVS",
    "FIXED TEXT",    "FIXED TEXT LF",   "FIXED TEXT CR/LF", "FIXED BINARY",        "FIXED SINIX",
    "FIXED ZYN",     "FIXED MVS",       "FIXED TEXT MVS",
};

// The format map: header format and variant (0: any) to the conversion
// formats of both directions; the first matching row counts.
struct MapRow {
  int header;
  int variant;
  int toUni;
  int fromUni;
};
constexpr MapRow kFormatMap[] = {
    {1, 4, 20, 18}, {1, 3, 19, 19}, {1, 2, 18, 18}, {2, 4, 12, 10}, {2, 3, 11, 11}, {2, 2, 10, 10},
    {4, 0, 6, 6},   {1, 1, 17, 17}, {15, 0, 17, 17}, {2, 1, 9, 9},  {7, 0, 9, 9},   {3, 0, 3, 3},
};

const MapRow* map_row(int header, int variant) {
  for (const MapRow& row : kFormatMap)
    if (row.header == header && (row.variant == 0 || row.variant == variant)) return &row;
  return nullptr;
}

bool known_header_format(int f) { return f == 0 || f == 1 || f == 2 || f == 3 || f == 4 || f == 7 || f == 15; }

// ---- To the stream -----------------------------------------------------------

// What a file conversion carries from one piece to the next.
struct ToUniCarry {
  bool afterCr = false;      // the last piece ended with CR: a leading LF belongs to it
  bool open = false;         // a text record runs on into this piece
  uint32_t openLength = 0;   // its bytes so far
};

class SubrecordWriter {
 public:
  // label: the dump label of record ends ("subrecord (text):" ...), or
  // null when no subrecord is dumped.
  SubrecordWriter(uint8_t* out, size_t cap, const uint8_t* table, const char* label)
      : out_(out), cap_(cap), table_(table), label_(label) {}

  // Emits one subrecord; false when it does not fit.
  bool emit(const uint8_t* data, uint32_t n, bool end, const char* label) {
    if (cap_ - used_ < 1 + static_cast<size_t>(n)) return false;
    const size_t at = used_;
    out_[used_++] = static_cast<uint8_t>(n | (end ? kEndBit : 0));
    if (table_ == nullptr) {
      if (n > 0) std::memcpy(out_ + used_, data, n);
    } else {
      for (uint32_t i = 0; i < n; ++i) out_[used_ + i] = table_[data[i]];
    }
    used_ += n;
    if (label_ != nullptr) {
      (void)printDiag(kUnit, label);  // diagnostics only
      (void)printDiagDump(out_ + at, 1 + n, false);
    }
    return true;
  }

  // Emits a part of a record: full subrecords of 127 while more than 127
  // bytes remain (text: while 127 remain), then the rest with the end bit
  // when end, else (when not empty) without it.
  bool part(const uint8_t* data, size_t n, bool end, bool text) {
    while (text ? n >= kSubMax : n > kSubMax) {
      if (!emit(data, kSubMax, false, "subrecord (max):")) return false;
      data += kSubMax;
      n -= kSubMax;
    }
    if (end) return emit(data, static_cast<uint32_t>(n), true, label_);
    return n == 0 || emit(data, static_cast<uint32_t>(n), false, "subrecord (rest):");
  }

  size_t used() const { return used_; }

 private:
  uint8_t* out_;
  size_t cap_;
  const uint8_t* table_;
  const char* label_;
  size_t used_ = 0;
};

// The dump label of a buffer kind's record ends at conversion level > 14.
const char* dump_label(int kind) {
  if (convLevel() <= 14) return nullptr;
  switch (kind) {
    case CS_CV_IN_FIX: return "subrecord (fix):";
    case CS_CV_IN_VAR: return "subrecord (var):";
    case CS_CV_IN_TEXT: return "subrecord (text):";
    default: return "subrecord (rest):";
  }
}

// The first CR or LF in in[pos, n), or n.
size_t line_end(const uint8_t* in, size_t pos, size_t n) {
  const auto* lf = static_cast<const uint8_t*>(std::memchr(in + pos, '\n', n - pos));
  const size_t stop = lf != nullptr ? static_cast<size_t>(lf - in) : n;
  const auto* cr = static_cast<const uint8_t*>(std::memchr(in + pos, '\r', stop - pos));
  return cr != nullptr ? static_cast<size_t>(cr - in) : stop;
}

// The buffer converter; carry is null for a buffer on its own.
CsError to_uni(const uint8_t* in, size_t n, uint8_t* out, size_t cap, size_t* used, int kind, uint32_t* maxRec,
               uint32_t* count, const uint8_t* table, bool last, ToUniCarry* carry) {
  SubrecordWriter w(out, cap, table, dump_label(kind));
  const CsError too_small = conv_error(CS_CONV_OUTPUT_TOO_SMALL);
  auto measure = [&](uint64_t len) {
    if (len > *maxRec) *maxRec = static_cast<uint32_t>(std::min<uint64_t>(len, UINT32_MAX));
  };
  *used = 0;
  switch (kind) {
    case CS_CV_IN_TEXT: {
      size_t pos = 0;
      if (carry != nullptr && carry->afterCr && n > 0 && in[0] == '\n') pos = 1;
      if (carry != nullptr) carry->afterCr = false;
      while (pos < n) {
        const size_t end = line_end(in, pos, n);
        const size_t len = end - pos;
        const bool ended = end < n;
        const bool continued = carry != nullptr && carry->open;
        const uint64_t total = (continued ? carry->openLength : 0) + len;
        if (!w.part(in + pos, len, ended || last, true)) return too_small;
        measure(total);
        if (!continued) ++*count;
        if (carry != nullptr) {
          carry->open = !(ended || last);
          carry->openLength = carry->open ? static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX)) : 0;
        }
        if (!ended) break;
        if (in[end] == '\r' && end + 1 < n && in[end + 1] == '\n') {
          pos = end + 2;
        } else {
          if (carry != nullptr && in[end] == '\r' && end + 1 == n) carry->afterCr = true;
          pos = end + 1;
        }
      }
      break;
    }
    case CS_CV_IN_VAR: {
      size_t pos = 0;
      while (pos < n) {
        if (n - pos < 4) return conv_error(CS_CONV_DATA_LENGTH);
        const uint32_t len = readLong(in + pos);
        if (len > n - pos - 4) return conv_error(CS_CONV_DATA_LENGTH);
        if (!w.part(in + pos + 4, len, true, false)) return too_small;
        measure(len);
        ++*count;
        pos += 4 + static_cast<size_t>(len);
      }
      break;
    }
    case CS_CV_IN_FIX: {
      if (n == 0) break;
      if (n < 4) return conv_error(CS_CONV_DATA_LENGTH);
      const uint32_t len = readLong(in);
      if (len == 0) return conv_error(CS_CONV_RECORD_LENGTH);
      for (size_t pos = 4; pos < n; pos += len) {
        const size_t take = std::min<size_t>(len, n - pos);
        const bool whole = take == len;
        if (!w.part(in + pos, take, whole || last, false)) return too_small;
        measure(take);
        ++*count;
      }
      break;
    }
    case CS_CV_IN_UNSTR:
      if (!w.part(in, n, false, false)) return too_small;
      break;
    default:
      return conv_error(CS_CONV_UNKNOWN_FORMAT);
  }
  *used = w.used();
  if (*maxRec > CS_MAX_RECORD) return conv_error(CS_CONV_RECORD_TOO_LONG);
  return ok();
}

// ---- From the stream -----------------------------------------------------------

// The bytes each record adds to its data in an output kind.
int record_overhead(int kind) {
  switch (kind) {
    case CS_CV_OUT_TEXT_LF:
    case CS_CV_OUT_TXT_RAW_LF: return 1;
    case CS_CV_OUT_TEXT_CRLF:
    case CS_CV_OUT_TXT_RAW_CRLF: return 2;
    case CS_CV_OUT_VAR: return 4;
    default: return 0;
  }
}

bool raw_kind(int kind) {
  return kind == CS_CV_OUT_TXT_RAW_LF || kind == CS_CV_OUT_TXT_RAW_CRLF || kind == CS_CV_OUT_UNSTR;
}

// Converts what of in can be converted: *consumed the bytes taken, *waiting
// when a record kind found no complete record (the caller may bring more).
CsError from_uni(const uint8_t* in, size_t n, std::vector<uint8_t>& out, size_t* produced, int kind,
                 const uint8_t* table, size_t* consumed, bool* waiting) {
  *produced = 0;
  *consumed = 0;
  *waiting = false;
  if (kind < CS_CV_OUT_TEXT_LF || kind > CS_CV_OUT_UNSTR) return conv_error(CS_CONV_UNKNOWN_FORMAT);
  const int overhead = record_overhead(kind);
  const bool raw = raw_kind(kind);
  const bool limited = kind != CS_CV_OUT_UNSTR;  // unstructured data has no records to limit
  // Pass 1: the complete records (and for raw kinds the whole subrecords of
  // an unfinished one), and the room they need.
  size_t pos = 0;
  size_t take = 0;  // bytes to convert
  size_t need = 0;
  size_t need_done = 0;  // need up to the last complete record
  uint64_t rec = 0;      // data of the current record
  size_t rec_start = 0;
  while (pos < n) {
    const uint32_t len = in[pos] & 0x7Fu;
    if (n - pos - 1 < len) break;  // a cut subrecord: wait for the rest
    pos += 1 + len;
    rec += len;
    need += len;
    if ((in[pos - 1 - len] & kEndBit) != 0) {
      if (rec > CS_MAX_RECORD && limited) return conv_error(CS_CONV_RECORD_TOO_LONG);
      need += static_cast<size_t>(overhead);
      need_done = need;
      take = pos;
      rec = 0;
      rec_start = pos;
    } else if (rec > CS_MAX_RECORD && limited) {
      return conv_error(CS_CONV_RECORD_TOO_LONG);
    }
  }
  if (raw) {
    take = pos;
    need_done = need;
  }
  if (!raw && take == 0) {
    if (n - rec_start > kMaxRecordSpan) return conv_error(CS_CONV_RECORD_TOO_LONG);
    *waiting = true;
    return conv_error(CS_CONV_CORRUPTED);
  }
  if (out.size() < need_done || out.empty()) out.resize(need_done + 4096);
  // Pass 2: the records.
  uint8_t* o = out.data();
  size_t used = 0;
  size_t len_at = 0;  // where a variable record's length goes
  bool in_record = false;
  uint32_t rec_len = 0;
  for (size_t p = 0; p < take;) {
    const uint8_t h = in[p];
    const uint32_t len = h & 0x7Fu;
    if (kind == CS_CV_OUT_VAR && !in_record) {
      len_at = used;
      used += 4;
      rec_len = 0;
    }
    in_record = true;
    if (used + len > out.size()) return conv_error(CS_CONV_OUTPUT_TOO_SMALL);
    if (table == nullptr) {
      if (len > 0) std::memcpy(o + used, in + p + 1, len);
    } else {
      for (uint32_t i = 0; i < len; ++i) o[used + i] = table[in[p + 1 + i]];
    }
    used += len;
    rec_len += len;
    p += 1 + len;
    if ((h & kEndBit) != 0) {
      in_record = false;
      switch (kind) {
        case CS_CV_OUT_TEXT_LF:
        case CS_CV_OUT_TXT_RAW_LF:
          o[used++] = '\n';
          break;
        case CS_CV_OUT_TEXT_CRLF:
        case CS_CV_OUT_TXT_RAW_CRLF:
          o[used++] = '\r';
          o[used++] = '\n';
          break;
        case CS_CV_OUT_VAR:
          (void)writeLong(o + len_at, rec_len);  // returns 0
          break;
        default:
          break;
      }
    }
  }
  *produced = used;
  *consumed = take;
  return ok();
}

// ---- Diagnostics of the file loops ---------------------------------------------

void diag_text(int level, const char* label, const char* text) {
  if (convLevel() > level) (void)printDiagText(kUnit, label, text);
}

void diag_val(int level, const char* label, uint32_t value) {
  if (convLevel() > level) (void)printDiagVal(kUnit, label, value);
}

// The files of one file conversion: closes both at the end and removes the
// output unless the conversion succeeded.
class ConversionFiles {
 public:
  explicit ConversionFiles(const char* outPath) : out_path_(outPath) {}
  // A conversion that ended without finish counts as failed.
  ~ConversionFiles() { (void)finish(io_error(CS_FILE_OUTPUT | CS_IO_CLOSE, 0)); }
  ConversionFiles(const ConversionFiles&) = delete;
  ConversionFiles& operator=(const ConversionFiles&) = delete;

  FILE* in = nullptr;
  FILE* out = nullptr;

  // Closes the files; the first error wins.  On failure the output goes.
  CsError finish(CsError rc) {
    if (done_) return rc;
    done_ = true;
    if (out != nullptr && closeStream(out) != 0 && !failed(rc)) rc = io_error(CS_FILE_OUTPUT | CS_IO_CLOSE, errno);
    if (in != nullptr && closeStream(in) != 0 && !failed(rc)) rc = io_error(CS_FILE_INPUT | CS_IO_CLOSE, errno);
    out = in = nullptr;
    if (failed(rc)) {
      if (convLevel() > 3) {
        (void)printDiagText(kUnit, "error:", createErrorMessage(rc));
        (void)printDiagText(kUnit, "remove File", out_path_);
      }
      if (created_) removeFile(out_path_);
    }
    return rc;
  }

  void created() { created_ = true; }

 private:
  const char* out_path_;
  bool created_ = false;
  bool done_ = false;
};

CsError convert_to_uni(const char* inPath, const char* outPath, int format, int variant, const CsFormatInfo* info,
                       const uint8_t* table, const uint32_t* ext) {
  const long start = convLevel() > 0 ? clockMs() : 0;
  const bool extended = format >= CS_FF_EXTENDED;
  if (extended) format -= CS_FF_EXTENDED;
  if (convLevel() > 0) {
    (void)printDiag(kUnit, "*** start FileConvert (->UNI) ***");
    diag_text(0, "infile:", inPath);
    diag_text(0, "outfile:", outPath);
  }
  if (!known_header_format(format)) return conv_error(CS_CONV_UNKNOWN_FORMAT);
  CsFormatInfo fi{};
  if (info != nullptr) fi = *info;
  else formatInfoFromPath(inPath, &fi);
  if (extended) fi.extFormat = static_cast<uint8_t>(fi.extFormat | 0x80);
  size_t skip = 0;
  if (variant == CS_VAR_RECORD_FILE && format != CS_FF_TEXT && format != CS_FF_UNSTRUCTURED) {
    int marked = 0;
    uint32_t length = 0;
    const int found = readRecordFileMarker(inPath, &marked, &length);
    if (found == -2) return io_error(CS_FILE_INPUT | CS_IO_READ, errno);
    if (found == 0) {
      if (marked != 0) format = marked;
      if (length != 0) fi.recordSize = length;
      skip = kRecordFileHeader;
    }
  }
  int header = fi.fileFormat != 0 ? fi.fileFormat : format;
  if (header == CS_FF_FIXED && variant == CS_VAR_TEXT) header = CS_FF_FIXED_TEXT;
  if (header == CS_FF_VARIABLE && variant == CS_VAR_TEXT) header = CS_FF_VAR_TEXT;
  const MapRow* row = map_row(header, variant);
  if (row == nullptr) {
    diag_val(-1, "format:", static_cast<uint32_t>(header));
    return conv_error(CS_CONV_NOT_IMPLEMENTED);
  }
  const int conv = row->toUni;
  const FormatKinds kinds = kindsOf(conv);
  if ((conv == CS_FF_FIXED_BINARY || conv == CS_FF_VAR_BINARY) && fi.recordSize == 0) fi.recordSize = 80;
  const uint32_t r = fi.recordSize;
  if ((kinds.reader == kInFixBin || kinds.reader == kInMvsTxt) && r == 0 && conv != CS_FF_VAR_TEXT_MVS)
    return conv_error(CS_CONV_RECORD_LENGTH);
  if ((kinds.reader == kInVarBin || kinds.reader == kInFixBin) && r > CS_MAX_RECORD)
    return conv_error(CS_CONV_RECORD_TOO_LONG);
  fi.fileFormat = static_cast<uint8_t>(header);
  if (convLevel() > 1) {
    (void)printDiagText(kUnit, "header format:", getFormatString(header));
    (void)printDiagText(kUnit, "file format:", getFormatString(conv));
  }
  diag_val(9, "bufsize:", static_cast<uint32_t>(streamBufferSize()));

  ConversionFiles files(outPath);
  files.in = openStream(inPath, false);
  if (files.in == nullptr) return files.finish(io_error(CS_FILE_INPUT | CS_IO_OPEN, errno));
  files.out = openStream(outPath, true);
  if (files.out == nullptr) return files.finish(io_error(CS_FILE_OUTPUT | CS_IO_OPEN, errno));
  files.created();
  if (skip > 0) {
    uint8_t head[kRecordFileHeader];
    errno = 0;
    if (freadn(head, skip, files.in) != skip) return files.finish(io_error(CS_FILE_INPUT | CS_IO_READ, errno));
  }
  CsFormatInfo written = fi;
  if (extended && ext != nullptr) {
    written.blockSize = ext[2];
    written.recordSize = ext[3];
  }
  errno = 0;
  const int header_len = writeFileHeader(files.out, 0, 0, &written);
  if (header_len == 0) return files.finish(io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno));

  const size_t piece = streamBufferSize();
  std::vector<uint8_t> cur, next, out;
  ReaderState rs;
  ToUniCarry carry;
  uint64_t in_bytes = 0;
  uint64_t out_bytes = 0;
  uint32_t max_rec = 0;
  uint32_t count = 0;
  long cur_len = readConversionRecords(cur, piece, files.in, &in_bytes, conv, r, rs);
  while (cur_len > 0) {
    if (g_stop.load()) return files.finish(conv_error(CS_CONV_STOPPED));
    const long next_len = readConversionRecords(next, piece, files.in, &in_bytes, conv, r, rs);
    if (next_len < 0) return files.finish(io_error(CS_FILE_INPUT | CS_IO_READ, errno));
    const size_t cap = 2 * std::max(cur.size(), piece) + 16;
    if (out.size() < cap) out.resize(cap);
    size_t used = 0;
    if (convLevel() > 10) {
      (void)printDiag(kUnit, "convert buffer...");  // diagnostics only
      (void)printDiagDump(cur.data(), static_cast<uint32_t>(cur_len), false);
    }
    const CsError rc = to_uni(cur.data(), static_cast<size_t>(cur_len), out.data(), out.size(), &used,
                              kinds.toUni, &max_rec, &count, table, next_len == 0, &carry);
    if (failed(rc)) return files.finish(rc);
    if (convLevel() > 10) {
      (void)printDiag(kUnit, "output data:");
      (void)printDiagDump(out.data(), static_cast<uint32_t>(used), false);
    }
    errno = 0;
    if (fwriten(out.data(), used, files.out) != used)
      return files.finish(io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno));
    out_bytes += used;
    std::swap(cur, next);
    cur_len = next_len;
  }
  if (cur_len < 0) return files.finish(io_error(CS_FILE_INPUT | CS_IO_READ, errno));
  if (fi.recordSize == 0) fi.recordSize = max_rec;
  const uint64_t file_size =
      header == CS_FF_FIXED ? static_cast<uint64_t>(fi.recordSize) * count : in_bytes;
  CsError rc = patchFileHeader(files.out, CS_HF_FILE_SIZE, file_size);
  if (!failed(rc)) rc = patchFileHeader(files.out, CS_HF_CONVERTED_SIZE, out_bytes + static_cast<uint64_t>(header_len));
  if (!failed(rc) && !extended) rc = patchFileHeader(files.out, CS_HF_RECORD_SIZE, fi.recordSize);
  rc = files.finish(rc);
  if (convLevel() > 3) {
    if (written.blockSize != 0) (void)printDiagVal(kUnit, "block size:", written.blockSize);
    if (ext != nullptr && extended) (void)printDiagVal(kUnit, "extended parm:", ext[3]);
  }
  if (convLevel() > 6) {
    (void)printDiagVal(kUnit, "maxRecLen:", max_rec);
    (void)printDiagVal(kUnit, "recCount:", count);
  }
  if (convLevel() > 0) {
    (void)printDiagVal64(kUnit, "inSize:", static_cast<int64_t>(in_bytes));
    (void)printDiagVal64(kUnit, "outSize:", static_cast<int64_t>(out_bytes + static_cast<uint64_t>(header_len)));
    (void)printDiag(kUnit, elapsedTimeText(start));
  }
  if (convLevel() > 3) (void)printDiag(kUnit, "*** end fileConvert ***");
  return rc;
}

CsError convert_from_uni(const char* inPath, const char* outPath, const uint8_t* table, int variant) {
  const long start = convLevel() > 0 ? clockMs() : 0;
  if (convLevel() > 0) {
    (void)printDiag(kUnit, "*** start FileConvert (UNI->) ***");
    diag_text(0, "infile:", inPath);
    diag_text(0, "outfile:", outPath);
  }
  ConversionFiles files(outPath);
  files.in = openStream(inPath, false);
  if (files.in == nullptr) return files.finish(io_error(CS_FILE_INPUT | CS_IO_OPEN, errno));
  CsFileHeaderInfo h{};
  uint16_t header_len = 0;
  CsError rc = readFileHeaderFromStream(files.in, &h, &header_len);
  if (failed(rc)) return files.finish(rc);
  if (convLevel() > 3) (void)printDiagText(kUnit, "header format:", getFormatString(h.fileFormat));
  if (!known_header_format(h.fileFormat)) return files.finish(conv_error(CS_CONV_UNKNOWN_FORMAT));
  if (h.recordSize > kMaxHeaderRecordSize) {
    diag_val(-1, "record length:", h.recordSize);
    return files.finish(conv_error(CS_CONV_RECORD_LENGTH));
  }
  const MapRow* row = map_row(h.fileFormat, variant);
  if (row == nullptr) return files.finish(conv_error(CS_CONV_NOT_IMPLEMENTED));
  const int conv = row->fromUni;
  const FormatKinds kinds = kindsOf(conv);
  const uint32_t r = h.recordSize;
  const bool pads = kinds.writer == kOutFixBin || kinds.writer == kOutSinixFix || kinds.writer == kOutFixText ||
                    kinds.writer == kOutMvsTxt;
  if (pads && r == 0) {
    diag_val(-1, "record length:", r);
    return files.finish(conv_error(CS_CONV_RECORD_LENGTH));
  }
  files.out = openStream(outPath, true);
  if (files.out == nullptr) return files.finish(io_error(CS_FILE_OUTPUT | CS_IO_OPEN, errno));
  files.created();
  if (convLevel() > 3) {
    (void)printDiagText(kUnit, "file format:", getFormatString(conv));
    if (h.extFormat != 0) (void)printDiagVal(kUnit, "ext. format:", h.extFormat);
    if (r != 0) (void)printDiagVal(kUnit, "record length:", r);
    if (h.blockSize != 0) (void)printDiagVal(kUnit, "block length:", h.blockSize);
  }
  diag_val(9, "bufsize:", static_cast<uint32_t>(streamBufferSize()));

  const size_t piece = streamBufferSize();
  std::vector<uint8_t> buf(piece);
  std::vector<uint8_t> out;
  size_t left = 0;
  uint64_t in_bytes = 0;
  uint64_t out_bytes = 0;
  bool eof = false;
  while (!eof) {
    if (buf.size() < left + piece) buf.resize(left + piece);
    errno = 0;
    const size_t n = freadn(buf.data() + left, piece, files.in);
    if (n < piece) {
      if (std::ferror(files.in) != 0) return files.finish(io_error(CS_FILE_INPUT | CS_IO_READ, errno));
      eof = true;
    }
    in_bytes += n;
    const size_t total = left + n;
    if (total == 0) break;
    if (g_stop.load()) return files.finish(conv_error(CS_CONV_STOPPED));
    size_t produced = 0, consumed = 0;
    bool waiting = false;
    rc = from_uni(buf.data(), total, out, &produced, kinds.fromUni, table, &consumed, &waiting);
    if (failed(rc) && !waiting) return files.finish(rc);
    if (convLevel() > 10) {
      (void)printDiag(kUnit, "input data:");
      (void)printDiagDump(buf.data(), static_cast<uint32_t>(consumed), false);
      (void)printDiag(kUnit, "output data:");
      (void)printDiagDump(out.data(), static_cast<uint32_t>(produced), false);
    }
    if (produced > 0 && writeConversionRecords(out.data(), produced, files.out, &out_bytes, conv, r) < 0)
      return files.finish(io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno));
    left = total - consumed;
    if (left > 0 && consumed > 0) std::memmove(buf.data(), buf.data() + consumed, left);
  }
  rc = files.finish(left > 0 ? conv_error(CS_CONV_CORRUPTED) : ok());
  if (convLevel() > 3) {
    (void)printDiagVal64(kUnit, "inSize:", static_cast<int64_t>(in_bytes + header_len));
    (void)printDiagVal64(kUnit, "outSize:", static_cast<int64_t>(out_bytes));
  }
  if (convLevel() > 0) (void)printDiag(kUnit, elapsedTimeText(start));
  if (convLevel() > 3) (void)printDiag(kUnit, "*** end fileConvert ***");
  return rc;
}

}  // namespace
}  // namespace zyn::cs

using namespace zyn::cs;

extern "C" {

CsError initConversion(void) {
  g_stop.store(false);
  if (convLevel() > 1) (void)printDiag(kUnit, "Initialize Conversion-Unit");
  return ok();
}

CsError finalizeConversion(void) {
  if (convLevel() > 1) (void)printDiag(kUnit, "Finalize Conversion-Unit");
  return ok();
}

int checkConversionStopRequest(void) {
  g_stop.store(true);
  return 0;
}

const char* getFormatString(int format) {
  if (format >= 0 && static_cast<size_t>(format) < std::size(kFormatNames)) return kFormatNames[format];
  if (format == CS_FF_ERROR) return "ERROR";
  return "unknown";
}

CsError convertBufferToUNI(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen, int kind,
                           uint32_t* maxRecLen, uint32_t* recCount, const uint8_t* codeTable, int last) {
  size_t used = 0;
  const CsError rc =
      to_uni(in, inLen, out, *outLen, &used, kind, maxRecLen, recCount, codeTable, last != 0, nullptr);
  *outLen = static_cast<uint32_t>(used);
  return rc;
}

CsError convertBufferFromUNI(const uint8_t** in, uint32_t* inLen, uint8_t** out, uint32_t* outLen, int kind,
                             uint32_t recordLength, uint32_t* unconsumed, const uint8_t* codeTable) {
  const uint32_t available = *inLen;
  std::vector<uint8_t> staged;
  size_t produced = 0, consumed = 0;
  bool waiting = false;
  *outLen = 0;
  *inLen = 0;
  *unconsumed = available;
  const CsError rc = from_uni(*in, available, staged, &produced, kind, codeTable, &consumed, &waiting);
  if (failed(rc)) return rc;
  // The output goes into the one buffer the library keeps: reused while it
  // is large enough, else replaced.  A buffer of the caller's is never
  // written or freed.
  if (g_out_buffer == nullptr || g_out_size < produced) {
    const size_t size = produced + 4096;
    auto* fresh = static_cast<uint8_t*>(std::malloc(size));
    if (fresh == nullptr) return conv_error(CS_CONV_OUTPUT_TOO_SMALL);
    std::free(g_out_buffer);
    g_out_buffer = fresh;
    g_out_size = size;
  }
  *out = g_out_buffer;
  if (produced > 0) std::memcpy(*out, staged.data(), produced);
  *outLen = static_cast<uint32_t>(produced);
  *inLen = static_cast<uint32_t>(consumed);
  *unconsumed = static_cast<uint32_t>(available - consumed);
  return ok();
}

CsError convertFileToUNI(const char* inPath, const char* outPath, int format, int variant, const CsFormatInfo* info,
                         const uint8_t* codeTable, const uint32_t* ext) {
  return convert_to_uni(inPath, outPath, format, variant, info, codeTable, ext);
}

CsError convertFileFromUNI(const char* inPath, const char* outPath, const uint8_t* codeTable, int variant) {
  return convert_from_uni(inPath, outPath, codeTable, variant);
}

CsError readCodeTable(const char* path, uint8_t table[256]) {
  FILE* fp = openStream(path, false);
  if (fp == nullptr) return io_error(CS_FILE_CODETABLE | CS_IO_OPEN, errno);
  CsError rc = ok();
  uint8_t parsed[256];
  for (int i = 0; i < 256 && !failed(rc); ++i) {
    int c = std::fgetc(fp);
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') c = std::fgetc(fp);
    std::string digits;
    if (c == '-' || c == '+') {
      digits += static_cast<char>(c);
      c = std::fgetc(fp);
    }
    while (c >= '0' && c <= '9' && digits.size() < 20) {
      digits += static_cast<char>(c);
      c = std::fgetc(fp);
    }
    if (c != EOF && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') digits.clear();
    if (digits.empty() || digits == "-" || digits == "+") {
      rc = io_error(CS_FILE_CODETABLE | CS_IO_READ, std::ferror(fp) != 0 ? errno : 0);
      break;
    }
    parsed[i] = static_cast<uint8_t>(std::strtoll(digits.c_str(), nullptr, 10));
  }
  if (closeStream(fp) != 0 && !failed(rc)) rc = io_error(CS_FILE_CODETABLE | CS_IO_CLOSE, errno);
  if (!failed(rc)) std::memcpy(table, parsed, sizeof parsed);
  return rc;
}

}  // extern "C"

// Record readers and writers of the conversion unit.
//
// A reader chosen by the conversion format fills a record buffer from the
// input file; a writer chosen by the conversion format writes a record
// buffer to the output file.  Record buffers:
//   variable: records of a 32-bit little-endian length and that many bytes;
//   fixed:    one 32-bit little-endian record length L, then records of L
//             bytes back to back;
//   text and unstructured: the bytes as they stand.
// Record files on disk:
//   SINIX:    a 16-bit big-endian length that counts itself, then the data;
//   ours:     a 32-bit little-endian length that does not count itself, then
//             the data; the length 0xFFFFFFFF ends the data.
//
// Invariants:
//   1. A length read from a file is range-checked before it sizes anything:
//      a SINIX length below 2 or any record above 32,760 bytes is a read
//      error, as is a file that ends inside a length or a record.
//   2. Reader state belongs to one conversion; nothing carries over from one
//      file to the next.
//   3. Each call writes its output with one stream write, so a failure is
//      seen at the call that caused it.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "security/zyncs/csconv_int.h"

namespace zyn::cs {
namespace {

constexpr uint8_t kMarker[8] = {'}', '!', '7', '*', '#', '~', '{', '\n'};
constexpr uint32_t kEndMark = 0xFFFFFFFFu;
constexpr const char* kIoUnit = "fileio";

struct KindsRow {
  int format;
  FormatKinds kinds;
};

constexpr KindsRow kKinds[] = {
    {3, {kInUnstr, kOutUnstr, CS_CV_IN_UNSTR, CS_CV_OUT_UNSTR}},
    {5, {kInUnstr, kOutUnstr, CS_CV_IN_TEXT, CS_CV_OUT_TXT_RAW_LF}},
    {8, {kInUnstr, kOutUnstr, CS_CV_IN_TEXT, CS_CV_OUT_TXT_RAW_LF}},
    {6, {kInUnstr, kOutUnstr, CS_CV_IN_TEXT, CS_CV_OUT_TXT_RAW_CRLF}},
    {9, {kInUnstr, kOutUnstr, CS_CV_IN_TEXT, CS_CV_OUT_TXT_RAW_CRLF}},
    {10, {kInVarBin, kOutVarBin, CS_CV_IN_VAR, CS_CV_OUT_VAR}},
    {13, {kInVarBin, kOutVarBin, CS_CV_IN_VAR, CS_CV_OUT_VAR}},
    {11, {kInSinix, kOutSinixVar, CS_CV_IN_VAR, CS_CV_OUT_VAR}},
    {12, {kInZyn, kOutVarBin, CS_CV_IN_VAR, CS_CV_OUT_VAR}},
    {14, {kInMvsTxt, kOutMvsTxt, CS_CV_IN_TEXT, CS_CV_OUT_TEXT_LF}},
    {22, {kInMvsTxt, kOutMvsTxt, CS_CV_IN_TEXT, CS_CV_OUT_TEXT_LF}},
    {16, {kInUnstr, kOutFixText, CS_CV_IN_TEXT, CS_CV_OUT_TEXT_LF}},
    {17, {kInUnstr, kOutFixText, CS_CV_IN_TEXT, CS_CV_OUT_TEXT_CRLF}},
    {18, {kInVarBin, kOutFixBin, CS_CV_IN_VAR, CS_CV_OUT_VAR}},
    {19, {kInSinix, kOutSinixFix, CS_CV_IN_VAR, CS_CV_OUT_VAR}},
    {20, {kInZyn, kOutFixBin, CS_CV_IN_VAR, CS_CV_OUT_VAR}},
    {21, {kInFixBin, kOutFixBin, CS_CV_IN_FIX, CS_CV_OUT_VAR}},
};

// Appends a variable record's length; returns where its data goes.
size_t put_var_length(std::vector<uint8_t>& buf, size_t used, uint32_t len) {
  (void)writeLong(buf.data() + used, len);  // returns 0
  return used + 4;
}

// Makes room for need more bytes behind used: inside capacity, or by growing
// the buffer when it holds nothing yet.  False when the record must wait.
bool room_for(std::vector<uint8_t>& buf, size_t capacity, size_t used, size_t need) {
  if (used + need <= capacity) {
    if (buf.size() < capacity) buf.resize(capacity);
    return true;
  }
  if (used != 0) return false;
  if (buf.size() < need) buf.resize(need);
  return true;
}

// Reader 1 (and 6 for format 14): the bytes as they stand.
long read_bytes(std::vector<uint8_t>& buf, size_t capacity, FILE* in, uint64_t* counter) {
  if (buf.size() < capacity) buf.resize(capacity);
  errno = 0;
  const size_t n = freadn(buf.data(), capacity, in);
  if (n < capacity && std::ferror(in) != 0) return -1;
  *counter += n;
  return static_cast<long>(n);
}

// Reader 2: pieces of R bytes, each a variable record.
long read_pieces(std::vector<uint8_t>& buf, size_t capacity, FILE* in, uint64_t* counter, uint32_t r) {
  size_t used = 0;
  for (;;) {
    if (!room_for(buf, capacity, used, 4 + static_cast<size_t>(r))) break;
    errno = 0;
    const size_t n = freadn(buf.data() + used + 4, r, in);
    if (n < r && std::ferror(in) != 0) return -1;
    *counter += n;
    if (n == 0) break;  // a piece of nothing at the end is dropped
    used = put_var_length(buf, used, static_cast<uint32_t>(n)) + n;
    if (n < r) break;
  }
  return static_cast<long>(used);
}

// Reader 3: the record length, then whole records of R bytes.
long read_fixed(std::vector<uint8_t>& buf, size_t capacity, FILE* in, uint64_t* counter, uint32_t r) {
  const size_t fit = capacity > 4 ? (capacity - 4) / r : 0;
  const size_t want = std::max<size_t>(fit, 1) * r;
  if (buf.size() < 4 + want) buf.resize(4 + want);
  errno = 0;
  const size_t n = freadn(buf.data() + 4, want, in);
  if (n < want && std::ferror(in) != 0) return -1;
  *counter += n;
  if (n == 0) return 0;
  (void)writeLong(buf.data(), r);  // returns 0
  return static_cast<long>(4 + n);
}

// Readers 4 and 5: length-prefixed records into variable records.
long read_prefixed(std::vector<uint8_t>& buf, size_t capacity, FILE* in, uint64_t* counter, bool sinix,
                   ReaderState& st) {
  size_t used = 0;
  while (!st.ended) {
    uint32_t len = 0;
    if (st.peeked) {
      len = st.peekLength;
      st.peeked = false;
    } else {
      uint8_t field[4];
      const size_t width = sinix ? 2 : 4;
      errno = 0;
      const size_t got = freadn(field, width, in);
      *counter += got;
      if (got == 0 && std::ferror(in) == 0) break;  // the end of the file between records
      if (got < width) return -1;                   // a read error or a cut length
      if (sinix) {
        const uint16_t total = readShortBE(field);
        if (total < 2) return -1;
        len = static_cast<uint32_t>(total - 2);
      } else {
        len = readLong(field);
        if (len == kEndMark) {
          st.ended = true;
          break;
        }
      }
      if (len > CS_MAX_RECORD) return -1;
    }
    if (!room_for(buf, capacity, used, 4 + static_cast<size_t>(len))) {
      st.peeked = true;  // placed first by the next call
      st.peekLength = len;
      break;
    }
    errno = 0;
    const size_t n = freadn(buf.data() + used + 4, len, in);
    *counter += n;
    if (n < len) return -1;
    used = put_var_length(buf, used, len) + len;
  }
  return static_cast<long>(used);
}

// Reader 6 for format 22: whole records of R bytes, each followed by LF.
long read_mvs_text(std::vector<uint8_t>& buf, size_t capacity, FILE* in, uint64_t* counter, uint32_t r) {
  const size_t fit = std::max<size_t>(capacity / (static_cast<size_t>(r) + 1), 1);
  std::vector<uint8_t> raw(fit * r);
  errno = 0;
  const size_t n = freadn(raw.data(), raw.size(), in);
  if (n < raw.size() && std::ferror(in) != 0) return -1;
  *counter += n;
  if (buf.size() < n + n / r + 1) buf.resize(std::max(capacity, n + n / r + 1));
  size_t used = 0;
  for (size_t off = 0; off < n; off += r) {
    const size_t take = std::min<size_t>(r, n - off);
    std::memcpy(buf.data() + used, raw.data() + off, take);
    used += take;
    if (take == r) buf[used++] = '\n';  // a trailing partial record stays as it is
  }
  return static_cast<long>(used);
}

// Walks the variable records of a buffer; false on a length past its end.
template <typename F>
bool each_var_record(const uint8_t* buf, size_t len, F f) {
  size_t pos = 0;
  while (pos < len) {
    if (len - pos < 4) return false;
    const uint32_t n = readLong(buf + pos);
    if (n > len - pos - 4) return false;
    f(buf + pos + 4, n);
    pos += 4 + static_cast<size_t>(n);
  }
  return true;
}

// Writers 23 and 24: text lines cut or padded with blanks to R characters,
// each followed by its line end as it came.
void fixed_text_lines(const uint8_t* buf, size_t len, uint32_t r, std::vector<uint8_t>& out) {
  size_t pos = 0;
  while (pos < len) {
    size_t end = pos;
    while (end < len && buf[end] != '\r' && buf[end] != '\n') ++end;
    const size_t n = end - pos;
    const size_t take = std::min<size_t>(n, r);
    out.insert(out.end(), buf + pos, buf + pos + take);
    out.insert(out.end(), r - take, ' ');
    if (end == len) break;
    size_t eol = 1;
    if (buf[end] == '\r' && end + 1 < len && buf[end + 1] == '\n') eol = 2;
    out.insert(out.end(), buf + end, buf + end + eol);
    pos = end + eol;
  }
}

}  // namespace

FormatKinds kindsOf(int convFormat) {
  for (const KindsRow& row : kKinds)
    if (row.format == convFormat) return row.kinds;
  return FormatKinds{0, 0, 0, 0};
}

long readConversionRecords(std::vector<uint8_t>& buf, size_t capacity, FILE* in, uint64_t* counter, int convFormat,
                           uint32_t recordLength, ReaderState& state) {
  const int reader = kindsOf(convFormat).reader;
  switch (reader) {
    case kInUnstr:
      return read_bytes(buf, capacity, in, counter);
    case kInVarBin:
      return recordLength == 0 ? -1 : read_pieces(buf, capacity, in, counter, recordLength);
    case kInFixBin:
      return recordLength == 0 ? -1 : read_fixed(buf, capacity, in, counter, recordLength);
    case kInSinix:
      return read_prefixed(buf, capacity, in, counter, true, state);
    case kInZyn:
      return read_prefixed(buf, capacity, in, counter, false, state);
    case kInMvsTxt:
      if (convFormat == CS_FF_FIXED_TEXT_MVS)
        return recordLength == 0 ? -1 : read_mvs_text(buf, capacity, in, counter, recordLength);
      return read_bytes(buf, capacity, in, counter);
    default:
      return -1;
  }
}

long writeConversionRecords(const uint8_t* buf, size_t len, FILE* out, uint64_t* counter, int convFormat,
                            uint32_t recordLength) {
  const int writer = kindsOf(convFormat).writer;
  const uint32_t r = recordLength;
  const uint8_t* data = buf;
  size_t size = len;
  std::vector<uint8_t> staged;
  bool good = true;
  switch (writer) {
    case kOutUnstr:
      break;  // the bytes as they stand
    case kOutVarBin:
      staged.reserve(len);
      good = each_var_record(buf, len, [&](const uint8_t* p, uint32_t n) {
        staged.insert(staged.end(), p, p + (r > 0 ? std::min(n, r) : n));
      });
      break;
    case kOutFixBin:
      good = each_var_record(buf, len, [&](const uint8_t* p, uint32_t n) {
        const uint32_t take = std::min(n, r);
        staged.insert(staged.end(), p, p + take);
        staged.insert(staged.end(), r - take, 0);
      });
      break;
    case kOutSinixVar:
    case kOutSinixFix:
      good = each_var_record(buf, len, [&](const uint8_t* p, uint32_t n) {
        const bool fixed = writer == kOutSinixFix;
        const uint32_t take = fixed || r > 0 ? std::min(n, r) : n;
        const uint32_t body = fixed ? r : take;
        if (body + 2 > 0xFFFFu) {
          good = false;
          return;
        }
        uint8_t field[2];
        writeShortBE(field, static_cast<uint16_t>(body + 2));
        staged.insert(staged.end(), field, field + 2);
        staged.insert(staged.end(), p, p + take);
        staged.insert(staged.end(), body - take, 0);
      }) && good;
      break;
    case kOutMvsTxt:
    case kOutFixText:
      fixed_text_lines(buf, len, r, staged);
      break;
    default:
      good = false;
      break;
  }
  if (writer != kOutUnstr) {
    data = staged.data();
    size = staged.size();
  }
  if (!good) {
    printErrno(kIoUnit, EINVAL);
    return -1;
  }
  errno = 0;
  const size_t n = fwriten(data, size, out);
  *counter += n;
  if (n != size) {
    printErrno(kIoUnit, errno != 0 ? errno : EIO);
    return -1;
  }
  return static_cast<long>(len);
}

int readRecordFileMarker(const char* path, int* format, uint32_t* recordLength) {
  *format = 0;
  *recordLength = 0;
  FILE* fp = openStream(path, false);
  if (fp == nullptr) return -1;
  uint8_t head[14];
  errno = 0;
  const size_t n = freadn(head, sizeof head, fp);
  const bool read_error = std::ferror(fp) != 0;
  const int saved = errno;
  (void)closeStream(fp);  // read only; the conversion opens the file again
  if (read_error) {
    errno = saved;
    return -2;
  }
  if (n < 8 || std::memcmp(head, kMarker, sizeof kMarker) != 0 || n < sizeof head) return -1;
  *format = head[8] == 'V' ? CS_FF_VARIABLE : head[8] == 'F' ? CS_FF_FIXED : 0;
  *recordLength = readLong(head + 9);
  return 0;
}

}  // namespace zyn::cs

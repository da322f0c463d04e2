// DATA buffers: the packer, the unpacker and the negotiation of limits.
//
// The packer fills one preallocated area of the exchange buffer size in
// place: the letter, then subrecords of at most 63 bytes.  It keeps two
// invariants: (1) a buffer is never left with fewer than 2 free bytes (it is
// handed to the sink first), so every subrecord that starts has room for its
// header and at least one byte; (2) only the last subrecord of a record
// carries the end-of-record bit, and only when the file's rule marks it.
// With compression the record is scanned for runs of 3 or more equal bytes
// a word at a time; the bytes between runs go as uncompressed subrecords.
//
// The unpacker reads a received buffer subrecord by subrecord into one
// record buffer per file.  Each header's count is checked against what is
// left of the buffer before a byte behind it is read, so a buffer that lies
// about its counts is refused without reading past its end.  'F' and 'V'
// records must end within the record buffer (SFIDLRECL bytes); 'T' and 'U'
// pieces are handed on whenever the buffer of 1024 bytes is full.
#include "comm/oftp/rpodata.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zyn::oftp {

namespace {

// Eight bytes from p with p[0] in the lowest byte, whatever the host order.
std::uint64_t Load64(const std::uint8_t *p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// The lane (byte number from p[0]) of the first zero byte of a Load64 word,
// or 8 when it has none.  The borrow trick may flag lanes above the first
// zero byte, never below it, so the lowest flag is exact.
unsigned FirstZeroLane(std::uint64_t w) {
  const std::uint64_t flags = (w - kOnes) & ~w & kHighs;
  return flags == 0 ? 8 : static_cast<unsigned>(std::countr_zero(flags)) / 8;
}

// First position i of p[0..n) where p[i], p[i+1] and p[i+2] are equal; n
// when there is none.
std::size_t FindRun3(const std::uint8_t *p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Bit k of the mask is set exactly when p[i+k] == p[i+k+1] == p[i+k+2];
  // the three loads cover p[i] .. p[i+17].
  for (; i + 18 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 2));
    const int mask = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c)));
    if (mask != 0) return i + static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(mask)));
  }
#endif
  // Lane k of (w0 ^ w1) | (w1 ^ w2) is zero exactly when p[i+k] ==
  // p[i+k+1] == p[i+k+2]; the three loads cover p[i] .. p[i+9].
  for (; i + 10 <= n; i += 8) {
    const std::uint64_t w1 = Load64(p + i + 1);
    const std::uint64_t e = (Load64(p + i) ^ w1) | (w1 ^ Load64(p + i + 2));
    const unsigned lane = FirstZeroLane(e);
    if (lane < 8) return i + lane;
  }
  for (; i + 3 <= n; ++i) {
    if (p[i] == p[i + 1] && p[i] == p[i + 2]) return i;
  }
  return n;
}

// Number of bytes from p[0] on that equal p[0] (at least 1; n > 0).
std::size_t RunLength(const std::uint8_t *p, std::size_t n) {
  const std::uint64_t fill = p[0] * kOnes;
  std::size_t i = 1;
#if defined(__SSE2__)
  const __m128i same = _mm_set1_epi8(static_cast<char>(p[0]));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
    const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, same))) & 0xFFFFu;
    if (differ != 0) return i + static_cast<unsigned>(std::countr_zero(differ));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t differ = Load64(p + i) ^ fill;
    if (differ != 0) return i + static_cast<unsigned>(std::countr_zero(differ)) / 8;
  }
  while (i < n && p[i] == p[0]) ++i;
  return i;
}

}  // namespace

int RecordEndOf(char format, RecordEnd *rule) {
  switch (format) {
    case 'F':
    case 'V':
      *rule = RecordEnd::kEveryRecord;
      return RPO_RC_OK;
    case 'T':
      *rule = RecordEnd::kNever;
      return RPO_RC_OK;
    case 'U':
      *rule = RecordEnd::kLastPiece;
      return RPO_RC_OK;
    default:
      return RPO_RC_ERROR;
  }
}

OftpLimits NegotiateLimits(const OftpLimits &own, const OftpLimits &partner) {
  return OftpLimits{std::min(own.credit, partner.credit),
                    std::min(own.buffer_size, partner.buffer_size),
                    std::min(own.level, partner.level)};
}

// ---------------------------------------------------------------------------
// Packer

int DataPacker::Configure(std::size_t buffer_size) {
  fill_ = 0;
  if (buffer_size < kMinDataBuffer) {
    size_ = 0;
    return RPO_RC_ERROR;
  }
  if (area_.size() < buffer_size) area_.resize(buffer_size);
  size_ = buffer_size;
  return RPO_RC_OK;
}

void DataPacker::BeginFile(RecordEnd rule, bool compress, bool runs_as_bytes) {
  rule_ = rule;
  compress_ = compress;
  runs_as_bytes_ = runs_as_bytes;
}

int DataPacker::Flush(BufferSink &sink) {
  if (fill_ <= 1) {
    fill_ = 0;
    return RPO_RC_OK;
  }
  const std::size_t length = fill_;
  fill_ = 0;
  return sink.SendBuffer(area_.data(), length);
}

// Opens a buffer with its letter; a buffer of the other letter goes first.
int DataPacker::Start(bool z, BufferSink &sink) {
  const std::uint8_t letter = z ? kZLetter : kDataLetter;
  if (fill_ != 0 && area_[0] != letter) {
    const int rc = Flush(sink);
    if (rc != RPO_RC_OK) return rc;
  }
  if (fill_ == 0) area_[fill_++] = letter;
  return RPO_RC_OK;
}

int DataPacker::PutBytes(bool end_of_record, const std::uint8_t *data, std::size_t count, bool z,
                         BufferSink &sink) {
  int rc = Start(z, sink);
  if (rc != RPO_RC_OK) return rc;
  if (count == 0) {  // the header of an empty record
    area_[fill_++] = end_of_record ? kSubEndOfRecord : 0;
    return size_ - fill_ < 2 ? Flush(sink) : RPO_RC_OK;
  }
  while (count > 0) {
    rc = Start(z, sink);
    if (rc != RPO_RC_OK) return rc;
    // Whole subrecords of 63 while the buffer keeps 2 bytes free behind
    // them: a copy of constant size and no flush test.
    std::uint8_t *out = area_.data() + fill_;
    std::size_t free = size_ - fill_;
    while (count > kSubMaxCount && free >= kSubMaxCount + 3) {
      out[0] = static_cast<std::uint8_t>(kSubMaxCount);
      std::memcpy(out + 1, data, kSubMaxCount);
      out += kSubMaxCount + 1;
      data += kSubMaxCount;
      count -= kSubMaxCount;
      free -= kSubMaxCount + 1;
    }
    fill_ = size_ - free;
    const std::size_t n = std::min({count, kSubMaxCount, free - 1});
    count -= n;
    out[0] = static_cast<std::uint8_t>(n | ((end_of_record && count == 0) ? kSubEndOfRecord : 0));
    std::memcpy(out + 1, data, n);
    data += n;
    fill_ += n + 1;
    if (size_ - fill_ < 2) {
      rc = Flush(sink);
      if (rc != RPO_RC_OK) return rc;
    }
  }
  return RPO_RC_OK;
}

int DataPacker::PutRun(bool end_of_record, std::uint8_t byte, std::size_t count, bool z,
                       BufferSink &sink) {
  while (count > 0) {
    int rc = Start(z, sink);
    if (rc != RPO_RC_OK) return rc;
    const std::size_t n = std::min(count, kSubMaxCount);
    count -= n;
    area_[fill_] = static_cast<std::uint8_t>(n | kSubCompressed |
                                             ((end_of_record && count == 0) ? kSubEndOfRecord : 0));
    area_[fill_ + 1] = byte;
    fill_ += 2;
    if (size_ - fill_ < 2) {
      rc = Flush(sink);
      if (rc != RPO_RC_OK) return rc;
    }
  }
  return RPO_RC_OK;
}

int DataPacker::PutSubrecords(bool end_of_record, bool compressed, bool z,
                              const std::uint8_t *data, std::size_t count, BufferSink &sink) {
  if (size_ == 0) return RPO_RC_ERROR;
  if (compressed && !runs_as_bytes_ && count > 0) {
    return PutRun(end_of_record, data[0], count, z, sink);
  }
  return PutBytes(end_of_record, data, count, z, sink);
}

int DataPacker::PutRecord(const std::uint8_t *data, std::size_t length, bool z, bool last_piece,
                          BufferSink &sink) {
  if (size_ == 0) return RPO_RC_ERROR;
  const bool mark = rule_ == RecordEnd::kEveryRecord || (rule_ == RecordEnd::kLastPiece && last_piece);
  if (length == 0) return mark ? PutSubrecords(true, false, z, data, 0, sink) : RPO_RC_OK;
  if (!compress_) return PutSubrecords(mark, false, z, data, length, sink);

  std::size_t pending = 0;  // start of the bytes not yet written
  std::size_t pos = 0;
  while (pos < length) {
    const std::size_t run_at = pos + FindRun3(data + pos, length - pos);
    if (run_at == length) break;
    const std::size_t run = RunLength(data + run_at, length - run_at);
    if (run_at > pending) {
      const int rc = PutSubrecords(false, false, z, data + pending, run_at - pending, sink);
      if (rc != RPO_RC_OK) return rc;
    }
    pos = run_at + run;
    const int rc = PutSubrecords(mark && pos == length, true, z, data + run_at, run, sink);
    if (rc != RPO_RC_OK) return rc;
    pending = pos;
  }
  if (pending < length) return PutSubrecords(mark, false, z, data + pending, length - pending, sink);
  return RPO_RC_OK;
}

// ---------------------------------------------------------------------------
// Unpacker

int DataUnpacker::BeginFile(char format, long lrecl) {
  fault_ = DataFault::kNone;
  in_file_ = false;
  fill_ = 0;
  record_bytes_ = 0;
  kind_ = 0;
  RecordEnd rule;
  if (RecordEndOf(format, &rule) != RPO_RC_OK) return Fail(DataFault::kNoFile, RPO_RC_ERROR);
  AllocRecordBuffer(rule == RecordEnd::kEveryRecord && lrecl > 0 ? static_cast<std::size_t>(lrecl)
                                                                  : kStreamRecordBuffer);
  lrecl_ = lrecl;
  format_ = format;
  in_file_ = true;
  return RPO_RC_OK;
}

void DataUnpacker::AllocRecordBuffer(std::size_t capacity) {
  if (record_.size() < capacity) record_.resize(capacity);  // kept across files, grown when needed
  capacity_ = capacity;
}

int DataUnpacker::Deliver(bool final_record, RecordSink &sink) {
  if (!final_record && fill_ == 0) return RPO_RC_OK;
  if (kind_ == 0) return Fail(DataFault::kNoFile, RPO_RC_ERROR);
  if ((format_ == 'F' && static_cast<long>(fill_) != lrecl_) ||
      (format_ == 'V' && static_cast<long>(fill_) > lrecl_)) {
    return Fail(DataFault::kRecordLength, RPO_RC_INVALID);
  }
  const std::size_t length = fill_;
  fill_ = 0;
  const int reason = sink.DeliverRecord(kind_, record_.data(), length);
  if (reason != 0) return Fail(DataFault::kReceiverAbort, reason);
  return RPO_RC_OK;
}

int DataUnpacker::SendDataToReceiver(const std::uint8_t *buffer, std::size_t length, RecordSink &sink,
                         std::uint64_t *placed) {
  fault_ = DataFault::kNone;
  if (!in_file_) return Fail(DataFault::kNoFile, RPO_RC_ERROR);
  if (length == 0) return Fail(DataFault::kBadLetter, RPO_RC_ERROR);
  if (buffer[0] == static_cast<std::uint8_t>(kDataLetter)) {
    kind_ = kRecordKindData;
  } else if (buffer[0] == static_cast<std::uint8_t>(kZLetter)) {
    kind_ = kRecordKindZ;
  } else {
    return Fail(DataFault::kBadLetter, RPO_RC_ERROR);
  }
  const bool stream = format_ == 'T' || format_ == 'U';
  std::uint8_t *const record = record_.data();
  const std::size_t capacity = capacity_;
  // The counters live in locals inside the loop and go back to the members
  // before every delivery and at every way out.
  std::size_t fill = fill_;
  std::uint64_t record_bytes = record_bytes_;
  std::uint64_t done = 0;
  const auto settle = [&] {
    fill_ = fill;
    record_bytes_ = record_bytes;
    *placed += done;
    done = 0;
  };
  const auto deliver = [&] {
    settle();
    const int rc = Deliver(true, sink);
    fill = fill_;
    return rc;
  };
  std::size_t at = 1;
  while (at < length) {
    const std::uint8_t header = buffer[at++];
    const std::size_t count = header & kSubCountMask;
    const bool compressed = (header & kSubCompressed) != 0;
    const std::size_t left = length - at;
    if (compressed ? left < 1 : left < count) {
      settle();
      return Fail(DataFault::kOverrun, RPO_RC_ERROR);
    }
    const std::uint8_t *src = buffer + at;
    at += compressed ? 1 : count;
    std::size_t rest = count;
    if (!compressed && rest <= capacity - fill) {
      // The common subrecord that fits whole; a full one is a copy of
      // constant size.
      if (rest == kSubMaxCount) {
        std::memcpy(record + fill, src, kSubMaxCount);
      } else {
        std::memcpy(record + fill, src, rest);
      }
      fill += rest;
      record_bytes += rest;
      done += rest;
      rest = 0;
    }
    while (rest > 0) {
      if (fill == capacity) {
        // A full 'T' or 'U' piece goes on; an 'F' or 'V' record may not be
        // longer than its buffer.
        if (!stream) {
          settle();
          return Fail(DataFault::kRecordLength, RPO_RC_INVALID);
        }
        const int rc = deliver();
        if (rc != RPO_RC_OK) return rc;
      }
      const std::size_t n = std::min(rest, capacity - fill);
      if (compressed) {
        std::memset(record + fill, *src, n);
      } else {
        std::memcpy(record + fill, src, n);
        src += n;
      }
      fill += n;
      rest -= n;
      record_bytes += n;
      done += n;
    }
    if (stream && fill == capacity) {
      const int rc = deliver();
      if (rc != RPO_RC_OK) return rc;
    }
    if ((header & kSubEndOfRecord) != 0) {
      // An end of record whose bytes all went with a full piece already
      // makes no second, empty record.
      const bool pending = fill > 0 || record_bytes == 0;
      record_bytes = 0;
      if (pending) {
        const int rc = deliver();
        if (rc != RPO_RC_OK) return rc;
      }
    }
  }
  settle();
  return RPO_RC_OK;
}

void DataUnpacker::Drop() {
  fault_ = DataFault::kNone;
  in_file_ = false;
  fill_ = 0;
  record_bytes_ = 0;
  kind_ = 0;
}

int DataUnpacker::Flush(RecordSink &sink) {
  fault_ = DataFault::kNone;
  const int rc = in_file_ ? Deliver(false, sink) : RPO_RC_OK;
  const DataFault fault = fault_;
  Drop();
  fault_ = fault;
  return rc;
}

}  // namespace zyn::oftp

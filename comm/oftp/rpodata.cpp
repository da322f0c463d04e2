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
    const std::size_t n = std::min({count, kSubMaxCount, size_ - fill_ - 1});
    count -= n;
    std::uint8_t *out = area_.data() + fill_;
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
  std::size_t capacity = kStreamRecordBuffer;
  if (rule == RecordEnd::kEveryRecord && lrecl > 0) capacity = static_cast<std::size_t>(lrecl);
  if (record_.size() < capacity) record_.resize(capacity);
  capacity_ = capacity;
  lrecl_ = lrecl;
  format_ = format;
  in_file_ = true;
  return RPO_RC_OK;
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

int DataUnpacker::Unpack(const std::uint8_t *buffer, std::size_t length, RecordSink &sink,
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
  std::size_t at = 1;
  while (at < length) {
    const std::uint8_t header = buffer[at++];
    const std::size_t count = header & kSubCountMask;
    const bool compressed = (header & kSubCompressed) != 0;
    const std::size_t left = length - at;
    if (compressed ? left < 1 : left < count) return Fail(DataFault::kOverrun, RPO_RC_ERROR);
    const std::uint8_t *src = buffer + at;
    at += compressed ? 1 : count;
    std::size_t rest = count;
    while (rest > 0) {
      if (fill_ == capacity_) {
        // A full 'T' or 'U' piece goes on; an 'F' or 'V' record may not be
        // longer than its buffer.
        if (!stream) return Fail(DataFault::kRecordLength, RPO_RC_INVALID);
        const int rc = Deliver(true, sink);
        if (rc != RPO_RC_OK) return rc;
      }
      const std::size_t n = std::min(rest, capacity_ - fill_);
      if (compressed) {
        std::memset(record_.data() + fill_, *src, n);
      } else {
        std::memcpy(record_.data() + fill_, src, n);
        src += n;
      }
      fill_ += n;
      rest -= n;
      record_bytes_ += n;
      *placed += n;
    }
    if (stream && fill_ == capacity_) {
      const int rc = Deliver(true, sink);
      if (rc != RPO_RC_OK) return rc;
    }
    if ((header & kSubEndOfRecord) != 0) {
      // An end of record whose bytes all went with a full piece already
      // makes no second, empty record.
      const bool pending = fill_ > 0 || record_bytes_ == 0;
      record_bytes_ = 0;
      if (pending) {
        const int rc = Deliver(true, sink);
        if (rc != RPO_RC_OK) return rc;
      }
    }
  }
  return RPO_RC_OK;
}

int DataUnpacker::Flush(RecordSink &sink) {
  fault_ = DataFault::kNone;
  int rc = RPO_RC_OK;
  if (in_file_) rc = Deliver(false, sink);
  in_file_ = false;
  fill_ = 0;
  record_bytes_ = 0;
  kind_ = 0;
  return rc;
}

}  // namespace zyn::oftp

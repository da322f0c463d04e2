// The panel record, the panel frame, the hello record, and frame assembly.
//
// Panel frame (gateway to panel client):
//
//   OFFSET SIZE MEANING
//   0      1    '~' (0x7E)
//   1      1    frame length including these two bytes: 248 (any other value
//               is malformed)
//   2      246  PanelRecord
//
// PanelRecord (integers two's complement, most significant byte first; a
// text is a length byte holding the field's whole size, then the characters,
// NUL-padded):
//
//   OFFSET SIZE FIELD            MEANING
//   0      4    reserved         0
//   4      4    sessionId        process id of the communication process
//   8      4    commandNumber    send job's command number, 0 when none
//   12     4    roleFlags        bit 0 called side, bit 1 file received
//   16     4    fileStartTime    start of the current file, 0 when none
//   20     4    connectTime      when the line was connected
//   24     4    recordTime       when the record was written
//   28     1    recordType       X H D T F R
//   29     1    transferKind     'F' file, 'Q' end-to-end response, 0
//   30     17   stationId        17, then up to 16 characters
//   47     17   secondStationId  17, then "???"
//   64     27   virtualFileName  27, then up to 26 characters
//   91     4    bufferSize       exchange buffer size
//   95     2    credit           credit
//   97     4    fileSizeKb       file size in units of 1024 bytes
//   101    4    bytesDone        bytes of the file transferred so far
//   105    1    recordLevel      6
//   106    1    lineType         I T L S X
//   107    4    reserved2        0
//   111    135  spareText        zero bytes
//
// Hello record (panel client to gateway):
//
//   OFFSET SIZE MEANING
//   0      1    '~'
//   1      1    10 (total length)
//   2      4    current time in seconds, most significant byte first
//   6      1    'A' (sender: panel client)
//   7      1    'L' (kind)
//   8      1    1
//   9      1    'X'
//
// The record's fields are declared once (kFields); the decoder and the encoder
// both walk that table, so a record decoded and encoded again gives its bytes
// back unchanged.
#include "panel/panelrec.h"

#include <algorithm>
#include <cstring>

namespace zyn::panel {

namespace {

enum class Kind { kInt32, kInt16, kBytes };

struct Field {
  std::size_t wire;  // offset in the record
  std::size_t size;
  Kind kind;
  std::size_t host;  // offset in ActiveLine
};

#define ZYN_PANEL_FIELD(wire, size, kind, member) \
  Field { wire, size, kind, offsetof(ActiveLine, member) }

constexpr Field kFields[] = {
    ZYN_PANEL_FIELD(0, 4, Kind::kInt32, reserved),
    ZYN_PANEL_FIELD(4, 4, Kind::kInt32, sessionId),
    ZYN_PANEL_FIELD(8, 4, Kind::kInt32, commandNumber),
    ZYN_PANEL_FIELD(12, 4, Kind::kInt32, roleFlags),
    ZYN_PANEL_FIELD(16, 4, Kind::kInt32, fileStartTime),
    ZYN_PANEL_FIELD(20, 4, Kind::kInt32, connectTime),
    ZYN_PANEL_FIELD(24, 4, Kind::kInt32, recordTime),
    ZYN_PANEL_FIELD(28, 1, Kind::kBytes, recordType),
    ZYN_PANEL_FIELD(29, 1, Kind::kBytes, transferKind),
    ZYN_PANEL_FIELD(30, PANEL_SID_FIELD, Kind::kBytes, stationId),
    ZYN_PANEL_FIELD(47, PANEL_SID_FIELD, Kind::kBytes, secondStationId),
    ZYN_PANEL_FIELD(64, PANEL_VDSN_FIELD, Kind::kBytes, virtualFileName),
    ZYN_PANEL_FIELD(91, 4, Kind::kInt32, bufferSize),
    ZYN_PANEL_FIELD(95, 2, Kind::kInt16, credit),
    ZYN_PANEL_FIELD(97, 4, Kind::kInt32, fileSizeKb),
    ZYN_PANEL_FIELD(101, 4, Kind::kInt32, bytesDone),
    ZYN_PANEL_FIELD(105, 1, Kind::kBytes, recordLevel),
    ZYN_PANEL_FIELD(106, 1, Kind::kBytes, lineType),
    ZYN_PANEL_FIELD(107, 4, Kind::kInt32, reserved2),
    ZYN_PANEL_FIELD(111, PANEL_SPARE_SIZE, Kind::kBytes, spareText),
};

#undef ZYN_PANEL_FIELD

// The table covers the record without gap or overlap.
constexpr bool covers_record() {
  std::size_t at = 0;
  for (const Field& f : kFields) {
    if (f.wire != at) return false;
    at += f.size;
  }
  return at == PANEL_RECORD_SIZE;
}
static_assert(covers_record(), "the panel record's field table must cover its 246 bytes in order");

std::uint32_t get_be(const unsigned char* p, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

void put_be(unsigned char* p, std::size_t n, std::uint32_t v) {
  for (std::size_t i = n; i-- > 0;) {
    p[i] = static_cast<unsigned char>(v);
    v >>= 8;
  }
}

}  // namespace

void panel_record_decode(std::span<const unsigned char, PANEL_RECORD_SIZE> rec, ActiveLine* line) {
  auto* host = reinterpret_cast<unsigned char*>(line);
  for (const Field& f : kFields) {
    const unsigned char* w = rec.data() + f.wire;
    switch (f.kind) {
      case Kind::kInt32: {
        const auto v = static_cast<std::int32_t>(get_be(w, 4));
        std::memcpy(host + f.host, &v, sizeof v);
        break;
      }
      case Kind::kInt16: {
        const auto v = static_cast<std::int16_t>(get_be(w, 2));
        std::memcpy(host + f.host, &v, sizeof v);
        break;
      }
      case Kind::kBytes:
        std::memcpy(host + f.host, w, f.size);
        break;
    }
  }
}

std::array<unsigned char, PANEL_RECORD_SIZE> panel_record_encode(const ActiveLine& line) {
  std::array<unsigned char, PANEL_RECORD_SIZE> rec{};
  const auto* host = reinterpret_cast<const unsigned char*>(&line);
  for (const Field& f : kFields) {
    unsigned char* w = rec.data() + f.wire;
    switch (f.kind) {
      case Kind::kInt32: {
        std::int32_t v;
        std::memcpy(&v, host + f.host, sizeof v);
        put_be(w, 4, static_cast<std::uint32_t>(v));
        break;
      }
      case Kind::kInt16: {
        std::int16_t v;
        std::memcpy(&v, host + f.host, sizeof v);
        put_be(w, 2, static_cast<std::uint16_t>(v));
        break;
      }
      case Kind::kBytes:
        std::memcpy(w, host + f.host, f.size);
        break;
    }
  }
  return rec;
}

std::array<unsigned char, PANEL_HELLO_SIZE> panel_hello(std::uint32_t now) {
  std::array<unsigned char, PANEL_HELLO_SIZE> h{};
  h[0] = kMarker;
  h[1] = PANEL_HELLO_SIZE;
  put_be(h.data() + 2, 4, now);
  h[6] = 'A';
  h[7] = 'L';
  h[8] = 1;
  h[9] = 'X';
  return h;
}

bool FrameAssembler::whole() const {
  if (held_ == 0) return false;
  if (buf_[0] != kMarker) return true;
  if (held_ < 2) return false;
  return buf_[1] != PANEL_FRAME_SIZE || held_ >= PANEL_FRAME_SIZE;
}

std::size_t FrameAssembler::room() const { return std::min<std::size_t>(PANEL_FRAME_SIZE, kCapacity - held_); }

void FrameAssembler::append(const unsigned char* p, std::size_t n) {
  n = std::min(n, kCapacity - held_);
  std::memcpy(buf_.data() + held_, p, n);
  held_ += n;
}

void FrameAssembler::resync() {
  unsigned char* end = buf_.data() + held_;
  unsigned char* at = std::find(buf_.data() + 1, end, kMarker);
  held_ = static_cast<std::size_t>(end - at);
  std::memmove(buf_.data(), at, held_);
  incomplete_ = false;
}

int FrameAssembler::next(ActiveLine* line) {
  if (held_ > 0 && buf_[0] != kMarker) {
    resync();
    return RPA_ERR_NO_MARKER;
  }
  if (held_ >= 2 && buf_[1] != PANEL_FRAME_SIZE) {
    resync();
    return RPA_ERR_BAD_LENGTH;
  }
  if (held_ < PANEL_FRAME_SIZE) {
    incomplete_ = true;
    return RPA_INCOMPLETE;
  }
  panel_record_decode(std::span<const unsigned char, PANEL_RECORD_SIZE>(buf_.data() + 2, PANEL_RECORD_SIZE), line);
  held_ -= PANEL_FRAME_SIZE;
  std::memmove(buf_.data(), buf_.data() + PANEL_FRAME_SIZE, held_);
  incomplete_ = false;
  return 0;
}

}  // namespace zyn::panel

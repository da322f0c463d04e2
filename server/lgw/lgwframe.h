// The log gateway's reading of its clients' byte stream: frames cut in place
// from a fixed buffer, and the piece header of a database-log text.  Pure
// code without state beyond one reader; a reader belongs to one thread.
#ifndef ZYN_SERVER_LGW_LGWFRAME_H
#define ZYN_SERVER_LGW_LGWFRAME_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace zyn::lgw {

// One frame on the stream (byte offsets):
//
//   OFFSET SIZE MEANING
//   0      1    marker '~' (0x7E)
//   1      1    length of the whole frame, head included: 9 + text length
//   2      4    time, passed on unchanged (the client writes seconds since
//               1970, least significant byte first)
//   6      1    sender letter; 'A' marks a panel client
//   7      1    kind: 'L' log line, 'D' database-log piece, 'P' panel record,
//               'Q' command, ',' flush; any other kind is ignored
//   8      1    separator: the client writes 1; kind 'Q' needs ':' or 1
//   9      n    text, no terminator
inline constexpr unsigned char kMarker = 0x7E;
inline constexpr std::size_t kHeadSize = 9;
inline constexpr std::size_t kMaxFrame = 255;
inline constexpr std::size_t kRecvSize = 512;       // one read of a client thread
inline constexpr std::size_t kFrameBufSize = 1024;  // carried bytes and one read
inline constexpr unsigned char kPanelSender = 'A';

struct Frame {
  unsigned length = 0;
  unsigned char time[4] = {0, 0, 0, 0};
  unsigned char sender = 0, kind = 0, separator = 0;
  const unsigned char* text = nullptr;  // inside the reader; valid until its next change
  std::size_t text_len = 0;
};

enum class Cut {
  kFrame,      // *frame is the next whole frame
  kMore,       // the held bytes are the start of a frame (or none are held)
  kBadMarker,  // the held bytes do not begin with '~'
  kBadLength,  // the length byte is below the head size
};

// Carries the bytes of an incomplete frame from one read to the next.
class FrameReader {
 public:
  // Appends n bytes behind the carried ones; false (nothing appended) when
  // they do not fit, which cannot happen with n <= kRecvSize after every
  // whole frame was consumed.
  bool append(const unsigned char* bytes, std::size_t n);
  // Looks at the held bytes from their start.
  Cut next(Frame* frame) const;
  // Drops the frame that next() returned and moves the rest to the start.
  void consume(const Frame& frame);
  std::size_t held() const { return held_; }
  const unsigned char* data() const { return buf_.data(); }

 private:
  std::array<unsigned char, kFrameBufSize> buf_{};
  std::size_t held_ = 0;
};

// The head of every 'D' text (each field 32-bit, most significant byte
// first), followed by the piece's bytes:
//
//   OFFSET SIZE MEANING
//   0      4    entry id (the same for all pieces of one entry)
//   4      4    piece number, from 1
//   8      4    number of pieces of the entry
//   12     4    piece length: the bytes that follow the head
inline constexpr std::size_t kPieceHeadSize = 16;

struct Piece {
  std::uint32_t id = 0, number = 0, count = 0, length = 0;
  const unsigned char* bytes = nullptr;  // inside the text given
};

// Reads the piece head of a 'D' text of n bytes: false when the text is not
// longer than 2 bytes or too short for the head and the length it gives.
bool parse_piece(const unsigned char* text, std::size_t n, Piece* out);

}  // namespace zyn::lgw

#endif

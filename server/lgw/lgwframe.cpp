// Frames of the log gateway's clients, cut in place.
//
// A client thread reads at most 512 bytes at a time and appends them behind
// the bytes it carries from an incomplete frame; frames are looked at from
// the start of the buffer and consumed one by one, the rest moved to the
// start.  Nothing is allocated.
//
// Invariants:
//   1. After every whole frame is consumed fewer than 255 bytes are held, so
//      a further read of 512 bytes always fits the 1024-byte buffer.
//   2. A frame returned by next() lies wholly inside the held bytes; its
//      text is length - 9 bytes long.
//   3. A length byte of 9 is an empty text, which the client writes for an
//      empty message; a length below 9 cannot hold the head.
#include "server/lgw/lgwframe.h"

#include <cstring>

namespace zyn::lgw {

namespace {

std::uint32_t be32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

}  // namespace

bool FrameReader::append(const unsigned char* bytes, std::size_t n) {
  if (n > buf_.size() - held_) return false;
  if (n > 0) std::memcpy(buf_.data() + held_, bytes, n);
  held_ += n;
  return true;
}

Cut FrameReader::next(Frame* frame) const {
  if (held_ == 0) return Cut::kMore;
  if (buf_[0] != kMarker) return Cut::kBadMarker;
  if (held_ < 2) return Cut::kMore;
  const unsigned length = buf_[1];
  if (length < kHeadSize) return Cut::kBadLength;
  if (held_ < length) return Cut::kMore;
  frame->length = length;
  std::memcpy(frame->time, buf_.data() + 2, 4);
  frame->sender = buf_[6];
  frame->kind = buf_[7];
  frame->separator = buf_[8];
  frame->text = buf_.data() + kHeadSize;
  frame->text_len = length - kHeadSize;
  return Cut::kFrame;
}

void FrameReader::consume(const Frame& frame) {
  const std::size_t n = frame.length <= held_ ? frame.length : held_;
  std::memmove(buf_.data(), buf_.data() + n, held_ - n);
  held_ -= n;
}

bool parse_piece(const unsigned char* text, std::size_t n, Piece* out) {
  if (text == nullptr || n <= 2 || n < kPieceHeadSize) return false;
  out->id = be32(text);
  out->number = be32(text + 4);
  out->count = be32(text + 8);
  out->length = be32(text + 12);
  if (out->length > n - kPieceHeadSize) return false;
  out->bytes = text + kPieceHeadSize;
  return true;
}

}  // namespace zyn::lgw

// Fuzz entry point of the log gateway's frame reader: the first byte chooses
// how the rest of the input is split into reads (as a client's bytes arrive
// over TCP), the rest is the stream.  The frames cut must be exactly those
// that a direct walk over the stream by its length bytes finds, each inside
// the held bytes, the carried rest always shorter than a frame, and a piece
// head read from a 'D' text never reaches past that text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "server/lgw/lgwframe.h"

namespace {

using zyn::lgw::Cut;
using zyn::lgw::Frame;
using zyn::lgw::FrameReader;

void fail(const char *what) {
  std::fprintf(stderr, "lgwframe fuzz: %s\n", what);
  std::abort();
}

struct Expected {
  std::vector<std::string> frames;
  Cut end = Cut::kMore;
};

// The frames of the stream read directly, and how the walk ends.
Expected walk(const uint8_t *p, size_t n) {
  Expected e;
  size_t at = 0;
  while (at < n) {
    if (p[at] != 0x7E) {
      e.end = Cut::kBadMarker;
      return e;
    }
    if (n - at < 2) break;
    const size_t len = p[at + 1];
    if (len < zyn::lgw::kHeadSize) {
      e.end = Cut::kBadLength;
      return e;
    }
    if (n - at < len) break;
    e.frames.emplace_back(reinterpret_cast<const char *>(p + at), len);
    at += len;
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const unsigned split = data[0];
  const uint8_t *s = data + 1;
  const size_t n = size - 1;
  const Expected want = walk(s, n);

  FrameReader r;
  std::vector<std::string> got;
  Cut end = Cut::kMore;
  size_t at = 0;
  unsigned step = split;
  while (at < n && end == Cut::kMore) {
    step = step * 33u + 7u;
    size_t chunk = 1 + step % zyn::lgw::kRecvSize;
    if (chunk > n - at) chunk = n - at;
    if (!r.append(s + at, chunk)) fail("a read does not fit behind the carried bytes");
    at += chunk;
    for (;;) {
      Frame f;
      const Cut c = r.next(&f);
      if (c != Cut::kFrame) {
        if (c != Cut::kMore) end = c;
        break;
      }
      if (f.length < zyn::lgw::kHeadSize || f.length > r.held()) fail("frame outside the held bytes");
      if (f.text_len != f.length - zyn::lgw::kHeadSize) fail("text length");
      if (f.text != r.data() + zyn::lgw::kHeadSize) fail("text offset");
      if (f.kind == 'D') {
        zyn::lgw::Piece piece;
        if (zyn::lgw::parse_piece(f.text, f.text_len, &piece) &&
            (piece.bytes + piece.length > f.text + f.text_len || piece.bytes < f.text))
          fail("piece beyond its text");
      }
      got.emplace_back(reinterpret_cast<const char *>(r.data()), f.length);
      r.consume(f);
    }
    if (end == Cut::kMore && r.held() >= zyn::lgw::kMaxFrame) fail("carried rest as long as a frame");
  }
  if (got != want.frames) fail("frames differ from the direct walk");
  if (end != want.end) fail("the end differs from the direct walk");
  return 0;
}

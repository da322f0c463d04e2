// Fuzz entry point of the panel client's frame assembly: the first byte
// chooses how the rest of the input is split into receives (as the gateway's
// bytes arrive over TCP), the rest is the stream.  Every answer of the
// assembler is checked against the bytes it held: a record is the 246 bytes
// behind a '~' and the length byte 248 at the start of the held bytes (and
// encodes back to them); a malformed head drops exactly the bytes before the
// next '~'; a frame not yet whole keeps everything; a receive of a whole
// frame always fits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "panel/panelrec.h"

namespace {

using zyn::panel::FrameAssembler;

void fail(const char *what) {
  std::fprintf(stderr, "rpaframe fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  unsigned step = data[0];
  const uint8_t *s = data + 1;
  const size_t n = size - 1;

  FrameAssembler a;
  size_t at = 0;  // bytes of the stream appended so far
  for (;;) {
    if (!a.whole()) {
      if (at == n) break;
      if (a.room() < PANEL_FRAME_SIZE) fail("no room for a whole frame's receive");
      step = step * 33u + 7u;
      size_t chunk = 1 + step % PANEL_FRAME_SIZE;
      if (chunk > n - at) chunk = n - at;
      a.append(s + at, chunk);
      at += chunk;
    }
    const size_t held = a.held();
    if (held > FrameAssembler::kCapacity || held > at) fail("held bytes beyond the capacity or the stream");
    const uint8_t *head = s + at - held;
    ActiveLine line;
    std::memset(&line, 0xA5, sizeof line);
    const int rc = a.next(&line);
    switch (rc) {
      case 0: {
        if (held < PANEL_FRAME_SIZE || head[0] != 0x7E || head[1] != PANEL_FRAME_SIZE) fail("record without a whole frame");
        if (a.held() != held - PANEL_FRAME_SIZE) fail("a record consumed other than one frame");
        const auto back = zyn::panel::panel_record_encode(line);
        if (std::memcmp(back.data(), head + 2, PANEL_RECORD_SIZE) != 0) fail("record differs from the frame's bytes");
        break;
      }
      case RPA_INCOMPLETE:
        if (a.held() != held || !a.incomplete()) fail("an incomplete frame lost bytes");
        if (held >= PANEL_FRAME_SIZE || (held > 0 && head[0] != 0x7E) || (held > 1 && head[1] != PANEL_FRAME_SIZE))
          fail("incomplete although the head decides");
        break;
      case RPA_ERR_NO_MARKER:
      case RPA_ERR_BAD_LENGTH: {
        if ((rc == RPA_ERR_NO_MARKER) != (head[0] != 0x7E)) fail("wrong code for the head");
        const size_t dropped = held - a.held();
        if (dropped == 0 || dropped > held) fail("a malformed head dropped nothing");
        for (size_t i = 1; i < dropped; ++i)
          if (head[i] == 0x7E) fail("dropped a marker");
        if (a.held() > 0 && head[dropped] != 0x7E) fail("the kept bytes do not start at a marker");
        break;
      }
      default:
        fail("unknown result");
    }
  }
  return 0;
}

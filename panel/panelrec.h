// The panel record, the panel frame and the hello record on the wire, and the
// assembly of frames from the bytes of a stream.  Plain functions and one
// class without locks: an assembler belongs to one thread at a time.
#ifndef ZYN_PANEL_PANELREC_H
#define ZYN_PANEL_PANELREC_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "panel/zynap.h"

namespace zyn::panel {

inline constexpr unsigned char kMarker = 0x7E;  // '~'

// Decodes the PANEL_RECORD_SIZE bytes at rec into *line.
void panel_record_decode(std::span<const unsigned char, PANEL_RECORD_SIZE> rec, ActiveLine* line);
// Encodes line as the PANEL_RECORD_SIZE bytes of a panel record.
std::array<unsigned char, PANEL_RECORD_SIZE> panel_record_encode(const ActiveLine& line);
// The hello record sent at time now (seconds since 1970).
std::array<unsigned char, PANEL_HELLO_SIZE> panel_hello(std::uint32_t now);

// Collects the bytes of a stream of panel frames and cuts them into records.
// Invariant: held() never exceeds kCapacity; before bytes are appended, no
// whole frame is held (whole() is false), so there is room for a receive of
// PANEL_FRAME_SIZE bytes.
class FrameAssembler {
 public:
  static constexpr std::size_t kCapacity = 2 * PANEL_FRAME_SIZE;

  // Whether next() can answer without more bytes: a whole frame, or a head
  // that is already malformed.
  bool whole() const;
  // Room for the next receive: at most PANEL_FRAME_SIZE, never more than fits.
  std::size_t room() const;
  // Appends n bytes (n <= room()).
  void append(const unsigned char* p, std::size_t n);
  // The next record: 0 with *line and the frame's bytes consumed;
  // RPA_INCOMPLETE when more bytes are needed (nothing consumed);
  // RPA_ERR_NO_MARKER / RPA_ERR_BAD_LENGTH with the bytes before the next
  // '~' after the head dropped.
  int next(ActiveLine* line);
  std::size_t held() const { return held_; }
  bool incomplete() const { return incomplete_; }
  void clear() {
    held_ = 0;
    incomplete_ = false;
  }

 private:
  // Drops the first byte and everything before the next marker.
  void resync();

  std::array<unsigned char, kCapacity> buf_{};
  std::size_t held_ = 0;
  bool incomplete_ = false;
};

}  // namespace zyn::panel

#endif

// What the CAPI library and the exchange (capisim) say to each other over
// the exchange's socket, and the little-endian field helpers both use on
// CAPI messages.  Stateless; thread-safe.
//
// The exchange listens on "<dir>/exchange" (SOCK_SEQPACKET: one frame a
// packet) and on "<dir>/control" (SOCK_STREAM: one injection a line).
// Frames, all integers little-endian:
//   OFFSET SIZE MEANING
//   0      1    kind (kFrame*)
//   1      ...  kRegister:  4 x dword, the four CAPI_REGISTER values
//                kRegistered: word info, word ApplID
//                kPut:        the CAPI message, then for DATA_B3_REQ its data
//                kPutResult:  word info (what CAPI_PUT_MESSAGE returns)
//                kMessage:    the CAPI message, then for DATA_B3_IND its data
// A station releases by closing its socket.
#ifndef ZYN_PLATFORM_CAPI_CAPI_WIRE_H
#define ZYN_PLATFORM_CAPI_CAPI_WIRE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zyn::capi {

inline constexpr std::uint8_t kFrameRegister = 'R';
inline constexpr std::uint8_t kFrameRegistered = 'r';
inline constexpr std::uint8_t kFramePut = 'M';
inline constexpr std::uint8_t kFramePutResult = 'p';
inline constexpr std::uint8_t kFrameMessage = 'm';

// The longest frame: kind, the longest message, the longest data block.
inline constexpr std::size_t kMaxFrame = 1 + 2180 + 2048;

// Offsets of the message header and of the DATA_B3_REQ/IND fields.
inline constexpr std::size_t kOffLength = 0;
inline constexpr std::size_t kOffApplId = 2;
inline constexpr std::size_t kOffCommand = 4;
inline constexpr std::size_t kOffSubcommand = 5;
inline constexpr std::size_t kOffNumber = 6;
inline constexpr std::size_t kOffAddress = 8;
inline constexpr std::size_t kHeaderSize = 12;  // header and address
inline constexpr std::size_t kOffDataLength = 16;
inline constexpr std::size_t kOffDataHandle = 18;
inline constexpr std::size_t kOffDataFlags = 20;
inline constexpr std::size_t kOffData64 = 22;
inline constexpr std::size_t kDataB3Size = 30;

// The socket paths of the exchange serving dir.
std::string exchange_path(const std::string& dir);
std::string control_path(const std::string& dir);

// A Unix socket of type (SOCK_SEQPACKET, SOCK_STREAM; close-on-exec)
// connected to path: its descriptor, or -1 with errno set (ENAMETOOLONG for
// a path a socket address cannot hold).
int connect_unix(const std::string& path, int type);

inline std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(get16(b, at)) | (static_cast<std::uint32_t>(get16(b, at + 2)) << 16);
}
inline std::uint64_t get64(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint64_t>(get32(b, at)) | (static_cast<std::uint64_t>(get32(b, at + 4)) << 32);
}
inline void put16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
inline void put64(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v) {
  put32(b, at, static_cast<std::uint32_t>(v));
  put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// Builds a CAPI message field by field: the header first, then parameters
// in order; bytes() fills in the total length.
class MessageWriter {
 public:
  MessageWriter(std::uint16_t appl, std::uint8_t command, std::uint8_t subcommand, std::uint16_t number,
                std::uint32_t address);
  MessageWriter& byte(std::uint8_t v);
  MessageWriter& word(std::uint16_t v);
  MessageWriter& dword(std::uint32_t v);
  MessageWriter& qword(std::uint64_t v);
  // A CAPI struct: its length byte and contents (at most 254 bytes here).
  MessageWriter& structure(std::span<const std::uint8_t> contents);
  MessageWriter& empty() { return byte(0); }
  std::vector<std::uint8_t> bytes() const;

 private:
  std::vector<std::uint8_t> b_;
};

// Reads the parameters of a CAPI message in order, from behind the address.
// A read past the end gives 0 or an empty struct and sets bad().
class MessageReader {
 public:
  explicit MessageReader(std::span<const std::uint8_t> message);
  std::uint16_t word();
  std::uint32_t dword();
  // A struct's contents (without its length byte); a word length after 0xFF.
  std::span<const std::uint8_t> structure();
  bool bad() const { return bad_; }

 private:
  std::span<const std::uint8_t> m_;
  std::size_t at_ = kHeaderSize;
  bool bad_ = false;
};

}  // namespace zyn::capi

#endif

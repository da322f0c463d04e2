// Processed-file headers for the monitor's tests, byte for byte as files
// carry them, written independently of the library that reads them.
#ifndef ZYN_TESTS_SERVER_MON_HDR_BYTES_H
#define ZYN_TESTS_SERVER_MON_HDR_BYTES_H

#include <cstdint>
#include <string>

namespace zyn::montest {

// What a test header holds.
struct Header {
  int version = 2;
  uint32_t sign_key = 0;
  uint32_t enc_key = 0;
  uint8_t compression = 0;
  uint8_t security = 0;
  uint8_t format = 4;
  uint32_t record_size = 0;
};

inline void le(std::string &out, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The header's bytes as files carry it: total length, magic, version, then
// groups each led by its own length (version 1: 55 bytes with 4-byte
// sizes; version 2: 71 bytes, the sizes 8 bytes wide).
inline std::string header_bytes(const Header &h) {
  const bool v2 = h.version >= 2;
  std::string g;
  g += static_cast<char>(h.version);
  g += static_cast<char>(9);
  le(g, h.sign_key, 4);
  le(g, h.enc_key, 4);
  g += static_cast<char>(3);
  g += static_cast<char>(h.compression);
  g += static_cast<char>(h.security);
  g += static_cast<char>(1);  // user: no value
  g += static_cast<char>(3);
  g += static_cast<char>(h.format);
  g += static_cast<char>(0);
  g += static_cast<char>(v2 ? 17 : 13);
  le(g, h.record_size, 4);
  le(g, 0, 4);          // block size
  le(g, 1234, v2 ? 8 : 4);  // file size
  g += static_cast<char>(v2 ? 25 : 13);
  for (int i = 0; i < 3; ++i) le(g, 0, v2 ? 8 : 4);
  std::string out;
  le(out, 12 + g.size(), 2);
  out += std::string("ZYNF5\xF7\xB6\xF3\x16" "E", 10);
  return out + g;
}

}  // namespace zyn::montest

#endif

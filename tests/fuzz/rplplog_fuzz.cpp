// Fuzz entry point of the protocol log's decoder: the first byte chooses
// the direction, the level and the extended-SFID flag, the rest is a
// command as it came over the line.  Whatever the bytes, the entry must be
// made, every field line must lie within the command, and when the command
// is an SSID its password must show nowhere: the bytes at offsets 27 to 34
// are set to a marker that appears nowhere else in the input (neither as
// characters nor as dump text), and neither the marker nor its hex dump may
// appear in the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "comm/line/rplplog.h"

namespace {

void fail(const char *what) {
  std::fprintf(stderr, "rplplog fuzz: %s\n", what);
  std::abort();
}

constexpr char kMarker[] = "Zq9#Zq9#";
constexpr char kMarkerHex[] = "5a 71 39 23 5a 71 39 23";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const uint8_t mode = data[0];
  std::string cmd(reinterpret_cast<const char *>(data + 1), size - 1);
  const bool ssid = !cmd.empty() && cmd[0] == 'X' && cmd.size() > 27;
  if (ssid) {
    // The marker, in characters or as dump text, must be the password's alone.
    if (cmd.find("Zq9#") != std::string::npos || cmd.find("5a 71 39 23") != std::string::npos) return 0;
    for (size_t i = 27; i < 35 && i < cmd.size(); ++i) cmd[i] = kMarker[(i - 27) % 8];
  }
  const zyn::line::ProtocolLogCall call{(mode & 1) != 0 ? RPLPLOG_RECEIVE : RPLPLOG_SEND,
                                        static_cast<int>(cmd.size()), cmd.data(), (mode >> 1) & 1, 0};
  const int level = 1 + ((mode >> 2) & 1);
  const std::string text = zyn::line::protocol_log_entry(call, level, (mode & 8) != 0, "2026/03/04 05:06:07");
  if (text.empty()) fail("no entry");
  if (ssid) {
    if (text.find("Zq9#") != std::string::npos) fail("password characters in the text");
    if (text.find(kMarkerHex) != std::string::npos || text.find("5a 71 39 23") != std::string::npos)
      fail("password bytes in the hex dump");
  }
  // A field shows at most its width: no line of the decode is longer than
  // the widest field with its name and quotes.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end - start > 90) fail("a line longer than any entry, dump or field line");
    start = end + 1;
  }
  return 0;
}

// Fuzz entry point of the special-logic decoder: any bytes as a received
// framed block.  The decoder answers 0 or 99, never reads or writes past
// the block, and a block it accepts carries a command that frames again to
// a block that decodes to the same command.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/oftp/rpobuf.h"

namespace {

void fail(const char *what) {
  std::fprintf(stderr, "special-logic fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 2 * RPO_SPECIAL_MAX_FRAME) return 0;
  rpo_session_reset();
  RPO_SESSION *s = rpo_session();
  s->special_logic = 'Y';
  // The first byte chooses the expected sequence number; the rest is the block.
  const char seq = static_cast<char>('0' + data[0] % 10);
  s->recv_seq = seq;
  std::vector<char> block(data + 1, data + size);
  if (block.empty()) return 0;
  int32_t n = -1;
  const int rc = DecodeSpecialLogic(block.data(), static_cast<int32_t>(block.size()), &n);
  if (rc != 0 && rc != 99) fail("unknown result");
  if (rc != 0) return 0;
  if (n < 0 || n > static_cast<int32_t>(block.size())) fail("decoded length outside the block");
  if (static_cast<unsigned char>(block[0]) != RPO_STX) return 0;  // passed unchanged
  if (n > RPO_SPECIAL_MAX_CMD) fail("decoded command too long");
  const std::vector<char> cmd(block.begin(), block.begin() + n);
  if (n == 0 || cmd.back() == '\r') return 0;  // a trailing CR is not framed again
  s->send_seq = seq;
  std::vector<char> again(RPO_SPECIAL_MAX_FRAME + 1);
  int32_t m = 0;
  if (cmd[0] == 'I' || cmd[0] == 'X') return 0;  // SSRM and SSID travel unframed
  if (ConvertToSpecialLogic(cmd.data(), again.data(), n, &m) != 0 || m < 1) fail("accepted command does not frame");
  s->recv_seq = seq;
  int32_t k = -1;
  if (DecodeSpecialLogic(again.data(), m, &k) != 0) fail("framed block refused");
  if (k != n || std::memcmp(again.data(), cmd.data(), static_cast<size_t>(n)) != 0) fail("round trip changed it");
  return 0;
}

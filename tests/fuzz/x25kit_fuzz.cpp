// Fuzz entry point of the X.25 kit's readers of what a local process sends
// to x25sim: the first byte chooses the reader.  0: a circuit frame; every
// frame a decoder accepts must encode back to the same bytes (the origin
// byte read as a flag), and an accepted call names only digit addresses.
// Else: a control line; the answer is "OK" or starts with "ERR ".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/x25board/x25network.h"
#include "platform/x25board/x25wire.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "x25kit fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] == 0) {
    zyn::x25::CallInfo call;
    std::string address;
    zyn::x25::Signal s;
    if (zyn::x25::decode_call(in, &call)) {
      if (zyn::x25::encode_call(in[0], call) != in) fail("a call does not encode back");
      if (!zyn::x25::address_ok(call.called) || !zyn::x25::address_ok(call.calling)) fail("a bad address passed");
    }
    if (zyn::x25::decode_listen(in, &address) && zyn::x25::encode_listen(address) != in)
      fail("a listen does not encode back");
    if (zyn::x25::decode_signal(in, &s)) {
      std::string norm = in;
      norm[3] = norm[3] != 0 ? 1 : 0;
      if (zyn::x25::encode_signal(in[0], s) != norm) fail("a clear or reset does not encode back");
    }
    return 0;
  }
  zyn::x25::Network net("/nonexistent");  // never opened: only its control reader runs
  const std::string answer = net.control(in);
  if (answer != "OK" && answer.rfind("ERR ", 0) != 0) fail("an answer other than OK or ERR");
  return 0;
}

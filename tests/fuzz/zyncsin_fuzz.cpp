// Fuzz entry point of what libzyncs reads from a partner: the processed-file
// header at the start of a buffer and the record stream behind it.  The
// input lies in a buffer of exactly its size, so that a read past it is a
// sanitizer error.  A header must be refused unless it has the magic and a
// length of at least 14 that fits the buffer; the stream converters must
// account for every byte (consumed plus unconsumed is the input) and never
// produce more than the data plus the line ends or lengths of its records;
// the converter into the stream never needs more room than twice the input
// for text and unstructured data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "security/zyncs/zyncs.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "zyncsin fuzz: %s\n", what);
  std::abort();
}

constexpr uint8_t kMagic[10] = {'Z', 'Y', 'N', 'F', '5', 0xF7, 0xB6, 0xF3, 0x16, 'E'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> buf(data, data + size);
  const uint8_t* p = buf.empty() ? nullptr : buf.data();
  CsFileHeaderInfo info{};
  uint32_t len = 0;
  const CsError rc = getFileHeaderFromBuffer(p, static_cast<uint32_t>(size), &len, &info);
  if (rc.errClass == 0) {
    if (len < 14 || len > size) fail("accepted header length");
    if (std::memcmp(buf.data() + 2, kMagic, sizeof kMagic) != 0) fail("accepted without the magic");
    if (info.valid != 1) fail("accepted but not valid");
  } else if (rc.errClass != CS_CLASS_FORMAT) {
    fail("header error of another class");
  }
  for (int kind = CS_CV_OUT_TEXT_LF; kind <= CS_CV_OUT_UNSTR; ++kind) {
    const uint8_t* in = p;
    uint32_t in_len = static_cast<uint32_t>(size);
    uint8_t* out = nullptr;
    uint32_t out_len = 0, left = 0;
    const CsError c = convertBufferFromUNI(&in, &in_len, &out, &out_len, kind, 0, &left, nullptr);
    if (c.errClass == 0) {
      if (in_len + left != size) fail("bytes not accounted for");
      if (out_len > 4u * in_len + 4u) fail("more output than the records give");
    } else if (c.errClass != CS_CLASS_CONVERSION) {
      fail("stream error of another class");
    }
  }
  for (int kind = CS_CV_IN_TEXT; kind <= CS_CV_IN_UNSTR; ++kind) {
    std::vector<uint8_t> out(2 * size + 16);
    uint32_t out_len = static_cast<uint32_t>(out.size());
    uint32_t max_rec = 0, count = 0;
    const CsError c = convertBufferToUNI(p, static_cast<uint32_t>(size), out.data(), &out_len, kind, &max_rec, &count,
                                         nullptr, static_cast<int>(size % 2));
    if (out_len > out.size()) fail("more output than room");
    if (c.errClass != 0 && c.errClass != CS_CLASS_CONVERSION) fail("stream error of another class");
    if ((kind == CS_CV_IN_TEXT || kind == CS_CV_IN_UNSTR) && c.errClass != 0 && c.errCode != CS_CONV_RECORD_TOO_LONG)
      fail("text or unstructured data refused");
  }
  return 0;
}

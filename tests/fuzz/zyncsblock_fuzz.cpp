// Fuzz entry point of the security block reader of libzyncs, from memory
// and from a stream.  The input lies in a buffer of exactly its size, so a
// read past it is a sanitizer error.  An accepted block must keep every
// length within its limit and within the input, its block length must be
// the sum of its parts, and writing it again must give the same bytes.  The
// stream reader must agree: what the memory reader accepts it accepts and
// leaves the stream behind the block; what the memory reader refuses it
// refuses as a corrupted block or, where the input ends early, a read error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "security/zyncs/zfilecrypt.h"
#include "security/zyncs/zyncs_int.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "zyncsblock fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> buf(data, data + size);
  const uint8_t* p = buf.empty() ? nullptr : buf.data();
  CsSecBlock block{};
  uint32_t used = 0;
  const CsError rc = zyn::cs::parseSecBlock(p, static_cast<uint32_t>(size), &block, &used);
  if (rc.errClass == CS_CLASS_RESULT) {
    if (used > size || used != block.blockLength) fail("accepted length");
    if (block.sessionKeyLength > CS_SEC_MAX_SESSION_KEY || block.ivLength > CS_SEC_MAX_IV ||
        block.signatureLength > CS_SEC_MAX_SIGNATURE || block.optionsLength != CS_SEC_OPTIONS_LENGTH)
      fail("accepted part length");
    if (block.blockLength != block.sessionKeyLength + block.ivLength + block.signatureLength + CS_SEC_BLOCK_FIXED)
      fail("accepted block length");
    uint8_t again[CS_SEC_BLOCK_MAX];
    CsSecBlock copy = block;
    if (zyn::cs::writeSecBlock(&copy, again) != used || std::memcmp(again, p, used) != 0) fail("written differently");
  } else if (rc.errClass != CS_CLASS_SECURITY || rc.errCode != CS_SEC_CORRUPTED) {
    fail("refused with another code");
  }

  // The same bytes as a stream, with a byte behind them.
  std::vector<uint8_t> file(buf);
  file.push_back(0xA5);
  FILE* fp = fmemopen(file.data(), file.size() - 1, "rb");
  if (fp == nullptr) return 0;
  CsSecBlock fromStream{};
  const CsError src = zyn::cs::readSecBlock(fp, &fromStream);
  const long pos = std::ftell(fp);
  std::fclose(fp);
  if (rc.errClass == CS_CLASS_RESULT) {
    if (src.errClass != CS_CLASS_RESULT) fail("stream refused what memory accepted");
    if (std::memcmp(&fromStream, &block, sizeof block) != 0) fail("stream read another block");
    if (pos != static_cast<long>(used)) fail("stream not behind the block");
  } else if (src.errClass == CS_CLASS_RESULT) {
    fail("stream accepted what memory refused");
  } else if (!(src.errClass == CS_CLASS_SECURITY && src.errCode == CS_SEC_CORRUPTED) &&
             !(src.errClass == CS_CLASS_IO && src.errCode == (CS_FILE_INPUT | CS_IO_READ))) {
    fail("stream refused with another code");
  }
  return 0;
}

// Fuzz entry point of libkoComSec's DER item tree: the level parser on the
// raw bytes, and the buffer reader on them as DER and as base64 text.  The
// input lies in a buffer of exactly its size, so that a read past it is a
// sanitizer error.  A parse that succeeds must account for every item:
// primitive values hold their length, constructed items copy exactly their
// header and value, no level is deeper than the bound, and every text is
// at most 255 characters.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "security/kocomsec/kcsasn1.h"

namespace {

using zyn::kcs::Asn1Item;
using zyn::kcs::Asn1List;

void fail(const char* what) {
  std::fprintf(stderr, "asn1parse fuzz: %s\n", what);
  std::abort();
}

// The bytes the items of a list cover.
size_t check(const Asn1List& list, int depth) {
  if (depth > zyn::kcs::kAsn1MaxDepth && !list.empty()) fail("nested past the bound");
  size_t total = 0;
  for (const Asn1Item& item : list) {
    if (item.length < 0) fail("negative length accepted");
    const size_t n = static_cast<size_t>(item.length);
    if (item.list) {
      if (item.encoding.size() != item.encodingLength) fail("encoding length");
      if (item.encoding.size() < n + 2 || item.encoding.size() > n + 6) fail("encoding is not header and value");
      if (check(*item.list, depth + 1) > n) fail("children past their parent");
      total += item.encoding.size();
    } else {
      if (item.value.size() != n) fail("value length");
      if (item.text.size() > 255) fail("text longer than 255");
      if (n == 0 && (item.tag == 0x01 || item.tag == 0x02 || item.tag == 0x0A)) fail("empty value accepted");
      total += n + 2;
    }
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> buf(data, data + size);
  Asn1List list;
  const int rc = zyn::kcs::asn1_parse(buf.data(), buf.size(), &list);
  if (rc < -1) fail("result below -1");
  if (rc == 0 && check(list, 1) > size) fail("items past the buffer");
  for (int flags : {0, zyn::kcs::kAsn1FromBase64}) {
    std::unique_ptr<Asn1List> tree;
    const int r = zyn::kcs::Asn1ListFromMem(buf.data(), buf.size(), flags, &tree);
    if (r != 0 && r != 24790000) fail("result of the buffer reader");
    if ((r == 0) != (tree != nullptr)) fail("a tree without success or success without a tree");
    if (tree) {
      if (tree->empty()) fail("empty tree handed out");
      check(*tree, 1);
    }
  }
  return 0;
}

// The message writer and reader that library and exchange share: the
// header fields, little-endian parameters, CAPI structs with the 0xFF
// escape for long ones, and reads past the end, which mark the message bad
// instead of reading beyond it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/capi/capi_wire.h"
#include "tests/support/case_name.h"

namespace zyn::capi {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(CapiMessageWriter, WritesTheHeaderAndParametersLittleEndian) {
  const Bytes m = MessageWriter(0x0102, 0x86, 0x80, 0x0304, 0x05060708)
                      .byte(0x09)
                      .word(0x0A0B)
                      .dword(0x0C0D0E0F)
                      .qword(0x1011121314151617ull)
                      .structure(Bytes{0xAA, 0xBB})
                      .empty()
                      .bytes();
  // Traced: 12 header bytes, 1 + 2 + 4 + 8 for the numbers, 3 for the struct (length 2, AA, BB)
  // and 1 for the empty struct make 31. Nearly every byte value is different, so a swapped byte or
  // field shows up at its position.
  const Bytes expected = {31,   0,    0x02, 0x01, 0x86, 0x80, 0x04, 0x03, 0x08, 0x07, 0x06, 0x05, 0x09, 0x0B, 0x0A,
                          0x0F, 0x0E, 0x0D, 0x0C, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0x10, 2,    0xAA, 0xBB,
                          0};
  EXPECT_EQ(m, expected) << "the total length (31) counts the header";
}

// Up to 254 bytes a struct takes one length byte, so 254 gives 255. From 255 on it takes 0xFF and
// a 16-bit length, three bytes in front, so 255 gives 258 and 600 gives 603.
struct StructCase {
  const char* name;
  std::size_t length;
  std::size_t written;  // bytes the struct takes in the message
};

class CapiStruct : public ::testing::TestWithParam<StructCase> {};

TEST_P(CapiStruct, RoundTripsWithTheEscapeFromLength255) {
  const StructCase& c = GetParam();
  Bytes contents(c.length);
  // Multiples of 3 cut to a byte repeat only after 256 entries, so a lost or shifted byte changes
  // the comparison.
  for (std::size_t i = 0; i < c.length; ++i) contents[i] = static_cast<std::uint8_t>(i * 3);
  // The word behind the struct shows that the reader stops exactly at its end; one byte too many
  // or too few would not give 0xBEEF.
  const Bytes m = MessageWriter(1, 0x82, 0x80, 1, 0x101).structure(contents).word(0xBEEF).bytes();
  EXPECT_EQ(m.size(), kHeaderSize + c.written + 2);
  if (c.length >= 255) {
    EXPECT_EQ(m[kHeaderSize], 0xFF);
    EXPECT_EQ(get16(m, kHeaderSize + 1), c.length);
  }
  MessageReader r(m);
  const std::span<const std::uint8_t> got = r.structure();
  EXPECT_EQ(Bytes(got.begin(), got.end()), contents);
  EXPECT_EQ(r.word(), 0xBEEF);
  EXPECT_FALSE(r.bad());
}

INSTANTIATE_TEST_SUITE_P(Cases, CapiStruct,
                         ::testing::Values(StructCase{"Empty", 0, 1}, StructCase{"Length254", 254, 255},
                                           StructCase{"Length255", 255, 258}, StructCase{"Length600", 600, 603}),
                         zyn::test::NamedCase());

struct TruncatedCase {
  const char* name;
  Bytes tail;  // the parameters after the address
};

class CapiMessageReaderTruncated : public ::testing::TestWithParam<TruncatedCase> {};

TEST_P(CapiMessageReaderTruncated, MarksTheMessageBadAndReadsNothingBeyond) {
  Bytes m = MessageWriter(1, 0x02, 0x80, 1, 1).bytes();
  // The writer derives a struct's length from its contents, so a broken one has to be appended as
  // raw bytes.
  m.insert(m.end(), GetParam().tail.begin(), GetParam().tail.end());
  MessageReader r(m);
  (void)r.word();  // a CIP value, when there is one
  const std::span<const std::uint8_t> s = r.structure();
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(r.bad());
  EXPECT_EQ(r.dword(), 0u) << "later reads give 0";
}

// In the last three cases 2, 0 is the CIP word. After it come a struct that claims 5 bytes and has
// 2, an escape with one of its two length bytes, and an escaped length of 0x0100 = 256 with a
// single byte behind it. In the first case even the word is missing.
INSTANTIATE_TEST_SUITE_P(Cases, CapiMessageReaderTruncated,
                         ::testing::Values(TruncatedCase{"NothingAfterTheAddress", {}},
                                           TruncatedCase{"StructLongerThanTheMessage", {2, 0, 5, 1, 2}},
                                           TruncatedCase{"EscapeWithoutItsLength", {2, 0, 0xFF, 1}},
                                           TruncatedCase{"EscapedLengthBeyondTheEnd", {2, 0, 0xFF, 0x00, 0x01, 7}}),
                         zyn::test::NamedCase());

// Eleven bytes are one short of a header. The reader must be bad from construction on, before the
// first read, and that read then gives 0.
TEST(CapiMessageReader, HeaderShorterThanTwelveIsBad) {
  const Bytes m(11, 0);
  MessageReader r(m);
  EXPECT_TRUE(r.bad());
  EXPECT_EQ(r.word(), 0);
}

}  // namespace
}  // namespace zyn::capi

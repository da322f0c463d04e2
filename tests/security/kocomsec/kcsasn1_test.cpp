// The DER item tree: a table of buffers with the tree each gives (or the
// refusal), item texts, header writers, base64 decoding, the file forms and
// deep nesting.
#include "security/kocomsec/kcsasn1.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/security/kocomsec/pki_support.h"
#include "tests/security/zyncs/cs_support.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

using kcs::Asn1Item;
using kcs::Asn1List;


// A tree as text: primitive items "TypeName=text", constructed ones
// "TypeName{children}", identifier octets in hex for the non-universal.
std::string shape(const Asn1List& list);
// A present list marks a constructed item, even when it is empty, so an empty SEQUENCE prints as
// "SEQUENCE{}" and not as "SEQUENCE=". This overload and the one for lists call each other, one
// round for each level of the tree.
std::string shape(const Asn1Item& item) {
  std::string name = item.typeName;
  // Outside the universal class the tag number has no fixed type, so the whole identifier octet is
  // shown instead: a0 gives "[A0]" and 82 gives "[82]".
  if ((item.tag & kcs::kAsn1ClassMask) != kcs::kAsn1Universal) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "[%02X]", item.tag);
    name = buf;
  }
  if (item.list) return name + "{" + shape(*item.list) + "}";
  return name + "=" + item.text;
}
std::string shape(const Asn1List& list) {
  std::string out;
  // The space goes in only once something has been written, so siblings are separated and there is
  // no blank at either end.
  for (const Asn1Item& item : list) out += (out.empty() ? "" : " ") + shape(item);
  return out;
}

struct ParseCase {
  const char* name;
  const char* bytes;
  const char* tree;  // null: refused
};

class Asn1Parse : public ::testing::TestWithParam<ParseCase> {};

// All refusals share one result code and must leave the list pointer null, so a caller cannot pick
// up half a tree. The null tree is handled first and returns, because the checks after it
// dereference the list.
TEST_P(Asn1Parse, GivesItsTreeOrNone) {
  const ParseCase& c = GetParam();
  // The bytes stand alone in a buffer of their own size, so that a read
  // past them is caught.
  const std::vector<uint8_t> in = from_hex(c.bytes);
  std::unique_ptr<Asn1List> list;
  const int rc = kcs::Asn1ListFromMem(in.data(), in.size(), 0, &list);
  if (c.tree == nullptr) {
    EXPECT_EQ(rc, 24790000);
    EXPECT_EQ(list, nullptr);
    return;
  }
  ASSERT_EQ(rc, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(shape(*list), c.tree);
}

// A child is measured against its parent, not against the buffer. In "child past its parent" the
// INTEGER claims 5 bytes and the buffer holds them, but the SEQUENCE of 3 has only 1 left after
// the child's header. Length octets ff ff ff ff are refused as a negative number, and a fifth
// length octet is refused even where the value would be just 3. Bytes after the outermost item are
// ignored.
const ParseCase kParseCases[] = {
    {"sequence of integer", "30 03 02 01 05", "SEQUENCE{INTEGER=5}"},
    {"trailing garbage ignored", "30 03 02 01 05 ff ff 17", "SEQUENCE{INTEGER=5}"},
    {"first octet zero", "00 03 02 01 05", nullptr},
    {"empty buffer", "", nullptr},
    {"identifier only", "30", nullptr},
    {"length octets cut", "30 82 01", nullptr},
    {"value cut", "30 05 02 01 05", nullptr},
    {"child header cut", "30 01 02", nullptr},
    {"five length octets", "30 85 00 00 00 00 03 02 01 05", nullptr},
    {"four length octets", "30 84 00 00 00 03 02 01 05", "SEQUENCE{INTEGER=5}"},
    {"negative length", "30 84 ff ff ff ff 02 01 05", nullptr},
    {"negative null length", "30 06 05 84 ff ff ff ff", nullptr},
    {"child past its parent", "30 03 02 05 01 02 03 04 05", nullptr},
    {"second child past its parent", "30 06 02 01 01 02 02 01 01", nullptr},
    {"zero length integer", "30 02 02 00", nullptr},
    {"zero length boolean", "30 02 01 00", nullptr},
    {"zero length enumerated", "30 02 0a 00", nullptr},
    {"zero length null and context item", "30 04 05 00 82 00", "SEQUENCE{NULL=?? [82]=??}"},
    {"multi octet tag number", "30 03 1f 01 00", nullptr},
    {"indefinite form reads as empty", "30 80 00 00", "SEQUENCE{}"},
    {"zero identifier ends a level", "30 04 02 01 05 00", "SEQUENCE{INTEGER=5}"},
    {"nested sets and strings", "30 0b 31 09 30 07 06 03 55 04 03 13 00",
     "SEQUENCE{SET{SEQUENCE{OBJECT IDENTIFIER=commonName (2 5 4 3) PrintableString=}}}"},
    {"explicit context item", "a0 03 02 01 02", "[A0]{INTEGER=2}"},
    {"boolean and enumerated", "30 06 01 01 ff 0a 01 03", "SEQUENCE{BOOLEAN=TRUE ENUMERATED=??}"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Asn1Parse, ::testing::ValuesIn(kParseCases), NamedCase());

struct TextCase {
  const char* name;
  uint32_t tag;
  const char* value;
  // A std::string and not a char pointer, because the BMP string case expects a text that begins
  // with a zero byte.
  std::string text;
};

class Asn1Text : public ::testing::TestWithParam<TextCase> {};

TEST_P(Asn1Text, IsThePrintableValue) {
  const TextCase& c = GetParam();
  const std::vector<uint8_t> v = from_hex(c.value);
  // The length is written as a single octet, which is the short form, so a value in the table must
  // stay below 128 bytes.
  std::vector<uint8_t> der = {static_cast<uint8_t>(c.tag), static_cast<uint8_t>(v.size())};
  der.insert(der.end(), v.begin(), v.end());
  std::unique_ptr<Asn1List> list;
  ASSERT_EQ(kcs::Asn1ListFromMem(der.data(), der.size(), 0, &list), 0);
  EXPECT_EQ(kcs::Asn1ListFirst(list.get())->text, c.text);
}

// Integers of up to four bytes are put together without extending the sign of a short one: ff is
// 255, while ff ff ff ff fills all 32 bits and reads as -1. Object identifiers carry seven bits an
// octet, and the first number holds two arcs. 81 06 is 1*128+6 = 134, and 134-80 gives the arcs 2
// 54; 8d 6f is 13*128+111 = 1775. An identifier that is only the beginning of a listed one takes
// that entry's name and its full arcs.
const TextCase kTextCases[] = {
    {"integer ff", 0x02, "ff", "255"},
    {"integer four ff", 0x02, "ff ff ff ff", "-1"},
    {"integer five bytes", 0x02, "01 00 00 00 00", "??"},
    {"integer 65537", 0x02, "01 00 01", "65537"},
    {"boolean true", 0x01, "01", "TRUE"},
    {"boolean false", 0x01, "00", "FALSE"},
    {"rsa encryption", 0x06, "2a 86 48 86 f7 0d 01 01 01", "rsaEncryption (1 2 840 113549 1 1 1)"},
    {"sha1 with rsa", 0x06, "2a 86 48 86 f7 0d 01 01 05", "sha1withRSAEncryption (1 2 840 113549 1 1 5)"},
    {"four arcs", 0x06, "2a 03 04", "1 2 3 4"},
    {"prefix takes the listed name", 0x06, "2a 86 48", "pkcs-1 (1 2 840 113549 1 1)"},
    {"two byte first subidentifier", 0x06, "81 06 8d 6f 02", "hashedRootKey (2 54 1775 2)"},
    {"large second arc", 0x06, "88 37 03", "2 999 3"},
    {"uid", 0x06, "09 92 26 89 93 f2 2c 64 01 01", "uid (0 9 2342 19200300 100 1 1)"},
    {"ocsp nonce arcs", 0x06, "2b 06 01 05 05 07 30 01 02", "1 3 6 1 5 5 7 48 1 2"},
    {"unterminated subidentifier", 0x06, "7f 85", "??"},
    {"printable string", 0x13, "41 42 43", "ABC"},
    {"utc time", 0x17, "34 39 31 32 33 31 32 33 35 39 35 39 5a", "491231235959Z"},
    {"bmp string bytes", 0x1e, "00 41", std::string("\0A", 2)},
    {"octet string", 0x04, "01 02", "??"},
    {"bit string", 0x03, "00 ff", "??"},
    {"context primitive", 0x80, "01", "??"},
    {"application integer", 0x42, "01", "??"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Asn1Text, ::testing::ValuesIn(kTextCases), NamedCase());

TEST(Asn1Text, LongStringsAreCutTo255) {
  // The header is an IA5String with two length octets, 01 2C, which is 300. Only the printable
  // text is cut; the value keeps all 300 bytes.
  std::vector<uint8_t> der = {0x16, 0x82, 0x01, 0x2C};
  der.insert(der.end(), 300, 'x');
  std::unique_ptr<Asn1List> list;
  ASSERT_EQ(kcs::Asn1ListFromMem(der.data(), der.size(), 0, &list), 0);
  EXPECT_EQ(list->front().text, std::string(255, 'x'));
  EXPECT_EQ(list->front().value.size(), 300U);
}

TEST(Asn1Tree, ConstructedItemsKeepTheirEncodingAndNavigate) {
  // The SEQUENCE holds 8 bytes, an INTEGER and a SET, and the final ee lies outside it.
  const std::vector<uint8_t> in = from_hex("30 08 02 01 07 31 03 01 01 00 ee");
  std::unique_ptr<Asn1List> list;
  ASSERT_EQ(kcs::Asn1ListFromMem(in.data(), in.size(), 0, &list), 0);
  const Asn1Item* seq = kcs::Asn1ListFirst(list.get());
  ASSERT_NE(seq, nullptr);
  EXPECT_EQ(seq->length, 8);
  // The encoding covers the two header bytes and the 8 of content, so it has 10 bytes and leaves
  // out the trailing ee.
  EXPECT_EQ(seq->encoding, std::vector<uint8_t>(in.begin(), in.begin() + 10));
  EXPECT_EQ(seq->encodingLength, 10U);
  EXPECT_EQ(kcs::Asn1ListNext(list.get(), seq), nullptr);
  const Asn1Item* integer = kcs::Asn1ListFirst(seq->list.get());
  const Asn1Item* set = kcs::Asn1ListNext(seq->list.get(), integer);
  ASSERT_NE(set, nullptr);
  // Both ways of navigating lead to the same object in the tree, and Asn1Child counts from 0, so
  // index 2 is past the last child.
  EXPECT_EQ(set, kcs::Asn1Child(seq, 1));
  EXPECT_EQ(kcs::Asn1Child(seq, 2), nullptr);
  EXPECT_STREQ(set->typeName, "SET");
  EXPECT_EQ(kcs::Asn1Child(set, 0)->text, "FALSE");
  // A primitive item has only its value; the encoding stays empty.
  EXPECT_TRUE(integer->encoding.empty());
  EXPECT_EQ(integer->value, std::vector<uint8_t>{7});
  // FreeAsn1List takes the address of the pointer and leaves it null.
  kcs::FreeAsn1List(&list);
  EXPECT_EQ(list, nullptr);
}

TEST(Asn1Tree, ExcessOfALengthPastItsLevelIsTheResult) {
  // The item claims 5 bytes and 2 are left after its header, so the result is the excess, 5-2 = 3.
  // Inside a SEQUENCE the same excess is an inconsistency and the result becomes -1.
  const std::vector<uint8_t> in = from_hex("02 05 01 02");
  Asn1List list;
  DiagCapture diag;
  EXPECT_EQ(kcs::asn1_parse(in.data(), in.size(), &list), 3);
  EXPECT_TRUE(DiagCapture::has("asn1_parse (): TLV reports length 5, only 2 left\n"));
  const std::vector<uint8_t> nested = from_hex("30 04 02 05 01 02");
  Asn1List list2;
  EXPECT_EQ(kcs::asn1_parse(nested.data(), nested.size(), &list2), -1);
  EXPECT_TRUE(DiagCapture::has("asn1_parse (): inconsistent object length, 3 bytes difference.\n"));
}

// n SEQUENCEs each holding the next, the innermost empty.
std::vector<uint8_t> nested(int n) {
  std::vector<uint8_t> out;
  for (int i = 0; i < n; ++i) {
    // Every header takes four bytes, since the two-octet length form is used even for small
    // lengths. Level i therefore holds n-1-i headers: for n = 3 the lengths are 8, 4 and 0. Two
    // octets are enough up to n = 16384, where the outermost length is 65532.
    const uint32_t len = static_cast<uint32_t>(4 * (n - 1 - i));
    out.insert(out.end(), {0x30, 0x82, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
  }
  return out;
}

TEST(Asn1Tree, NestingIsBoundedAndTenThousandLevelsGiveACode) {
  std::unique_ptr<Asn1List> list;
  const std::vector<uint8_t> ok = nested(kcs::kAsn1MaxDepth);
  ASSERT_EQ(kcs::Asn1ListFromMem(ok.data(), ok.size(), 0, &list), 0);
  int depth = 0;
  // Goes down through the first item of each level. The innermost SEQUENCE is counted through the
  // list that contains it, and the walk ends because its own list has nothing in it.
  for (const Asn1List* l = list.get(); l != nullptr && !l->empty(); l = l->front().list.get()) ++depth;
  EXPECT_EQ(depth, kcs::kAsn1MaxDepth);
  // The list still holds the tree of the accepted depth when the first refusal comes, so the null
  // check also shows that a failed parse clears an earlier result.
  for (int n : {kcs::kAsn1MaxDepth + 1, 10000}) {
    const std::vector<uint8_t> deep = nested(n);
    EXPECT_EQ(kcs::Asn1ListFromMem(deep.data(), deep.size(), 0, &list), 24790000) << n;
    EXPECT_EQ(list, nullptr);
  }
}

struct HeaderCase {
  uint32_t length;
  const char* bytes;
};

TEST(Asn1Header, ForwardAndPrependedHeadersAreTheSameOctets) {
  // The lengths lie on both sides of each change of form: 127 is the last that fits in the
  // identifier's next octet, 128 the first to need 81, 256 the first to need 82, and 65535 the
  // largest accepted.
  const HeaderCase cases[] = {{0, "30 00"},          {127, "30 7f"},          {128, "30 81 80"},
                              {255, "30 81 ff"},     {256, "30 82 01 00"},    {300, "30 82 01 2c"},
                              {65535, "30 82 ff ff"}};
  for (const HeaderCase& c : cases) {
    uint8_t buf[8] = {};
    uint8_t* p = buf;
    const int n = kcs::Asn1PutHeader(&p, 0x30, c.length);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), from_hex(c.bytes)) << c.length;
    EXPECT_EQ(p, buf + n);
    uint8_t back[8] = {};
    // Prepending starts one past the end of the space and moves the pointer down by the header's
    // size, so a header can be put in front of content already written. Asn1PutHeader moves its
    // pointer up by the same count.
    uint8_t* q = back + 8;
    EXPECT_EQ(kcs::Asn1PrependHeader(&q, 0x30, c.length), n);
    EXPECT_EQ(q, back + 8 - n);
    EXPECT_EQ(std::vector<uint8_t>(q, back + 8), from_hex(c.bytes));
  }
  uint8_t buf[8] = {};
  uint8_t* p = buf;
  // 65536 would need a third length octet. The result 0 means that nothing was written, and the
  // pointer stays where it was.
  EXPECT_EQ(kcs::Asn1PutHeader(&p, 0x30, 65536), 0);
  EXPECT_EQ(p, buf);
}

TEST(Asn1Base64, DecodesGroupsAndRefusesBadText) {
  uint8_t out[16];
  EXPECT_EQ(kcs::DecodeBase64String("TWFu", out, 4), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "Man");
  // Eight characters give 6 bytes less one for the padding sign, so 5. The result is the number of
  // decoded bytes.
  EXPECT_EQ(kcs::DecodeBase64String("TWFuTWE=", out, 8), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "ManMa");
  EXPECT_EQ(kcs::DecodeBase64String("TQ==", out, 4), 1);
  EXPECT_EQ(out[0], 'M');
  // The characters stand for 62 63 62 63, the last two of the alphabet, whose 24 bits regroup as
  // fb ff bf.
  EXPECT_EQ(kcs::DecodeBase64String("+/+/", out, 4), 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), from_hex("fb ff bf"));
  EXPECT_EQ(kcs::DecodeBase64String("", out, 0), 0);
  DiagCapture diag;
  // Failures are negative so they cannot be mistaken for a count: -1 for a length that is not a
  // multiple of four, -2 for a character outside the alphabet. A space counts as such a character
  // and is not skipped.
  EXPECT_EQ(kcs::DecodeBase64String("TWF", out, 3), -1);
  EXPECT_TRUE(DiagCapture::has("DecodeBase64String (): bad length (3)"));
  EXPECT_EQ(kcs::DecodeBase64String("TW!u", out, 4), -2);
  EXPECT_EQ(kcs::DecodeBase64String("TW u", out, 4), -2);
}

TEST(Asn1Base64, EncodingRoundTripsEverySize) {
  const std::vector<std::pair<std::string, std::string>> known = {
      {"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"\xfb\xff\xbf", "+/+/"}};
  for (const auto& [plain, text] : known) {
    EXPECT_EQ(kcs::EncodeBase64String(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()), text);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // A step of 37 leaves remainder 1 when divided by 3, so the sizes 0, 37, 74 and so on go through
  // no padding, two padding signs and one.
  for (size_t n = 0; n <= all.size(); n += 37) {
    const std::string text = kcs::EncodeBase64String(reinterpret_cast<const uint8_t*>(all.data()), n);
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
    // One spare byte keeps the buffer from being empty when n is 0.
    std::vector<uint8_t> back(text.size() / 4 * 3 + 1);
    ASSERT_EQ(kcs::DecodeBase64String(text.data(), back.data(), text.size()), static_cast<int>(n));
    EXPECT_EQ(std::string(back.begin(), back.begin() + static_cast<long>(n)), all.substr(0, n));
  }
}

TEST(Asn1Base64, BufferOfBase64TextParses) {
  const std::string text = "MAMCAQU=";  // 30 03 02 01 05
  std::unique_ptr<Asn1List> list;
  ASSERT_EQ(kcs::Asn1ListFromMem(reinterpret_cast<const uint8_t*>(text.data()), text.size(), kcs::kAsn1FromBase64,
                                 &list),
            0);
  EXPECT_EQ(shape(*list), "SEQUENCE{INTEGER=5}");
  // Seven characters do not make whole groups, and the base64 failure comes out as the same code
  // as a bad DER buffer.
  EXPECT_EQ(kcs::Asn1ListFromMem(reinterpret_cast<const uint8_t*>(text.data()), 7, kcs::kAsn1FromBase64, &list),
            24790000);
}

struct FileCase {
  const char* name;
  std::string content;
  int rc;
};

class Asn1File : public ::testing::TestWithParam<FileCase> {};

// A 48-byte DER sequence of an OCTET STRING, base64 in 64 characters.
std::string der48() {
  // 2e is 46, the two header bytes of the OCTET STRING and its 44 of content (2c). No byte here is
  // zero, so the string literal is taken over whole.
  std::string d = "\x30\x2e\x04\x2c";
  for (int i = 0; i < 44; ++i) d += static_cast<char>('a' + i % 26);
  return d;
}
std::string b64(const std::string& bytes) {
  return kcs::EncodeBase64String(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST_P(Asn1File, ReadsEveryFormOrGivesItsCode) {
  const FileCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("in"), c.content);
  std::unique_ptr<Asn1List> list;
  EXPECT_EQ(kcs::Asn1ListFromFile(dir.file("in").c_str(), &list), c.rc);
  if (c.rc == 0) {
    ASSERT_NE(list, nullptr);
    // The count of 44 shows that the base64 lines were joined and nothing was lost between them.
    EXPECT_EQ(list->front().list->front().value.size(), 44U);
  } else {
    EXPECT_EQ(list, nullptr);
  }
}

// This must stand before kFileCases, which is built from it: objects at namespace scope are
// initialised in the order of their definitions.
const std::string kBody = b64(der48());
// Each refused body breaks one thing. 63 characters leave an incomplete group; 60 and "!!!!" keep
// the length at 64, so only the alphabet is wrong; the cut binary has 38 bytes after a header that
// promises 46.
const FileCase kFileCases[] = {
    {"pem", "-----BEGIN X-----\n" + kBody.substr(0, 32) + "\n" + kBody.substr(32) + "\n-----END X-----\n", 0},
    {"pem crlf and trailing blank line",
     "-----BEGIN X-----\r\n" + kBody.substr(0, 32) + "\r\n" + kBody.substr(32) + "\r\n-----END X-----\r\n\r\n", 0},
    {"pem text after the end line", "-----BEGIN X-----\n" + kBody + "\n-----END X-----\ngarbage!\n", 0},
    {"bare base64", kBody + "\n", 0},
    {"binary der", der48(), 0},
    {"binary der with trailing bytes", der48() + "tail", 0},
    {"pem body of 63 characters", "-----BEGIN X-----\n" + kBody.substr(0, 63) + "\n-----END X-----\n", 24744000},
    {"pem body with a bad character", "-----BEGIN X-----\n" + kBody.substr(0, 60) + "!!!!\n-----END X-----\n",
     24744000},
    {"empty file", "", 24744000},
    {"binary cut", der48().substr(0, 40), 24744000},
};

INSTANTIATE_TEST_SUITE_P(Cases, Asn1File, ::testing::ValuesIn(kFileCases), NamedCase());

// A file that cannot be read has a code of its own, 24743000, apart from the 24744000 for content
// that does not parse. A null path counts as unreadable.
TEST(Asn1File, MissingFileIsNotReadable) {
  TempDir dir;
  std::unique_ptr<Asn1List> list;
  DiagCapture diag;
  EXPECT_EQ(kcs::Asn1ListFromFile(dir.file("none").c_str(), &list), 24743000);
  EXPECT_TRUE(DiagCapture::has("kocsReadX509Cert (): kox_stat() infile " + dir.file("none") + " failed."));
  EXPECT_EQ(kcs::Asn1ListFromFile(nullptr, &list), 24743000);
}

}  // namespace
}  // namespace zyn::test

// Text key files: the writer's exact lines for a public and a private key,
// and the scanner's grammar, one case per rule, on variations of a good file.
#include "security/zyncs/zkeyfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tests/security/zyncs/cs_support.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

constexpr int32_t kJuly1 = 1372636800;    // 2013-07-01 00:00:00 UTC
constexpr int32_t kSept30 = 1380585599;   // 2013-09-30 23:59:59 UTC

// The public flag stays 0 even for public files. The writer tells the kinds apart by its exponent
// argument, and the reader sets the flag from the text.
CsKeyInfo sample_info() {
  CsKeyInfo info{};
  info.keyPairId = 0x12345678;
  info.version = 1;
  info.serialNumber = 2;
  info.mode = 1;
  info.created = kJuly1;
  info.notBefore = kJuly1;
  info.notAfter = kSept30;
  std::strcpy(info.owner, "Odette Test Station");
  std::strcpy(info.createdBy, "zyn keygen");
  return info;
}

// Lines are 79 columns and a newline, 80 bytes in all. The argument must not be longer than 79, or
// the unsigned subtraction wraps to a huge count. The case without a version line relies on the
// width when it drops the first 80 bytes.
std::string padded(const std::string& line) { return line + std::string(79 - line.size(), ' ') + "\n"; }

// The whole expected file. A public key has an exponent line and a private key has none. The key
// id is written lowest byte first, so 0x12345678 appears as 78:56:34:12.
std::string golden(bool isPublic, const std::vector<std::string>& data) {
  std::string s = padded("Info:       Version:        1  (0x01)") + padded("            Serial Number:  2  (0x02)") +
                  padded("            Mode:           1  (0x01)") +
                  padded("            Created At:     Jul 01 00:00:00 2013 UTC") +
                  padded("            Created By:     zyn keygen") + padded("            Owner:          Odette Test Station") +
                  padded("            KeyPair ID:     78:56:34:12") + padded("") +
                  padded("Validity:   Not Before:    Jul 01 00:00:00 2013 UTC") +
                  padded("            Not After:     Sep 30 23:59:59 2013 UTC") + padded("") + padded("Subject Key Info:");
  s += isPublic ? padded("            Public Key Algorithm: rsaEncryption") +
                      padded("            Exponent:       65537 (0x10001)")
                : padded("            Private Key Algorithm: rsaEncryption");
  s += padded("            KeyData:");
  for (const std::string& d : data) s += padded(d);
  return s + padded("            EndData:");
}

// Twenty blanks, then three characters for each byte. The last byte has its colon too, which makes
// 68 columns before padding.
const std::string kSixteen = "                    00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:";
const uint8_t kBytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                            0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

TEST(KeyFile, GoldenPublicAndPrivateFilesWithSixteenBytes) {
  TempDir dir;
  const CsKeyInfo info = sample_info();
  ASSERT_EQ(createKeyFile(dir.file("pub").c_str(), &info, kBytes, 16, 65537).errClass, 0);
  ASSERT_EQ(createKeyFile(dir.file("priv").c_str(), &info, kBytes, 16, 0).errClass, 0);
  EXPECT_EQ(read_file(dir.file("pub")), golden(true, {kSixteen}));
  // When the bytes exactly fill a line, the private key's file has one more blank line before the
  // end mark. The public file does not.
  EXPECT_EQ(read_file(dir.file("priv")), golden(false, {kSixteen, std::string(20, ' ')}));
  for (const char* name : {"pub", "priv"}) {
    struct stat st{};
    ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0);
    // Both kinds are readable and writable by their owner only, not just the private one.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    CsKeyInfo back{};
    uint8_t key[64] = {};
    // The length goes in as the buffer's capacity and comes back as the number of key bytes
    // stored.
    uint32_t length = sizeof key, exponent = 0;
    ASSERT_EQ(readKeyFile(dir.file(name).c_str(), &back, key, &length, &exponent).errClass, 0) << name;
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(std::memcmp(key, kBytes, 16), 0);
    EXPECT_EQ(back.keyPairId, info.keyPairId);
    EXPECT_EQ(back.version, 1);
    EXPECT_EQ(back.serialNumber, 2);
    EXPECT_EQ(back.mode, 1);
    EXPECT_EQ(back.created, kJuly1);
    EXPECT_EQ(back.notBefore, kJuly1);
    EXPECT_EQ(back.notAfter, kSept30);
    EXPECT_STREQ(back.owner, "Odette Test Station");
    EXPECT_STREQ(back.createdBy, "zyn keygen");
    EXPECT_EQ(back.publicFlag, std::string(name) == "pub" ? 1 : 0);
    EXPECT_EQ(exponent, std::string(name) == "pub" ? 65537u : 0u);
  }
  // Only the directory's own files: no stage file is left beside them.
  EXPECT_EQ(dir_entries(dir.path()), (std::vector<std::string>{"priv", "pub"}));
}

TEST(KeyFile, ManyBytesWrapAtSixteenAndNoBytesGiveOneBlankLine) {
  TempDir dir;
  const CsKeyInfo info = sample_info();
  std::vector<uint8_t> key(40);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(createKeyFile(dir.file("pub").c_str(), &info, key.data(), 40, 3).errClass, 0);
  const std::string text = read_file(dir.file("pub"));
  int dataLines = 0;
  // Data lines are told apart by their indent: twenty blanks, then a hex digit. Labels start at
  // column 12 or earlier, and blank lines have no digit there. Forty bytes make lines of 16, 16
  // and 8.
  for (const std::string& l : lines_of(text))
    if (l.rfind(std::string(20, ' '), 0) == 0 && std::isxdigit(static_cast<unsigned char>(l[20])) != 0) ++dataLines;
  EXPECT_EQ(dataLines, 3);
  // A null key pointer is accepted when the length is 0.
  ASSERT_EQ(createKeyFile(dir.file("empty").c_str(), &info, nullptr, 0, 3).errClass, 0);
  EXPECT_NE(read_file(dir.file("empty")).find(padded("            KeyData:") + padded("") + padded("            EndData:")),
            std::string::npos);
  CsKeyInfo back{};
  uint8_t out[64];
  uint32_t length = sizeof out;
  // The exponent is optional for the reader, which takes a null pointer for it.
  ASSERT_EQ(readKeyFile(dir.file("pub").c_str(), &back, out, &length, nullptr).errClass, 0);
  ASSERT_EQ(length, 40u);
  EXPECT_EQ(std::memcmp(out, key.data(), 40), 0);
}

TEST(KeyFile, WriteFailuresAreCodesAndKeepTheOldFile) {
  TempDir dir;
  const CsKeyInfo info = sample_info();
  CsError rc = createKeyFile(dir.file("missing/pub").c_str(), &info, kBytes, 16, 3);
  EXPECT_EQ(rc.errClass, CS_CLASS_IO);
  EXPECT_EQ(rc.errCode, 0x21);
  EXPECT_EQ(rc.sysError, ENOENT);
  write_file(dir.file("old"), "old contents");
  // A directory in the target's place: the stage file is written, the rename fails.
  (void)dir.dir("adir");
  rc = createKeyFile(dir.file("adir").c_str(), &info, kBytes, 16, 3);
  EXPECT_EQ(rc.errClass, CS_CLASS_IO);
  // The failed rename must remove its stage file and leave the directory in its place, so the
  // listing is the same as before the call.
  EXPECT_EQ(dir_entries(dir.path()), (std::vector<std::string>{"adir", "old"}));
}

// One variation of the public golden file and what reading it gives.
struct ScanCase {
  const char* name;
  std::string (*edit)(std::string);
  int errClass;
  int errCode;
  void (*check)(const CsKeyInfo&, uint32_t length, uint32_t exponent);
};

// Only the first match is changed. That matters for "1  (0x01)", which stands in the version line
// and again in the mode line. A text that is not found fails the test, since the case would
// otherwise run on an unchanged file.
std::string replace(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

std::string with_crlf(std::string s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// Odd dates are carried over and not refused. February 30, 2013 becomes March 2 (1362182400). A
// month name in lower case is not recognised and counts as the one after December, so September
// 30, 2013 reads as January 30, 2014 (1391126399). An owner of 60 characters is cut to 50. A
// missing, zero or incomplete version line, or a file that ends before the end of validity, means
// it is not a key file.
const ScanCase kScanCases[] = {
    {"as written", [](std::string s) { return s; }, 0, 0,
     [](const CsKeyInfo& i, uint32_t n, uint32_t e) {
       EXPECT_EQ(i.notBefore, kJuly1);
       EXPECT_EQ(n, 16u);
       EXPECT_EQ(e, 65537u);
     }},
    {"crlf line ends", with_crlf, 0, 0,
     [](const CsKeyInfo& i, uint32_t n, uint32_t) {
       EXPECT_STREQ(i.owner, "Odette Test Station");
       EXPECT_EQ(i.notAfter, kSept30);
       EXPECT_EQ(n, 16u);
     }},
    {"indented validity", [](std::string s) { return replace(s, "Validity:   Not", " Validity:  Not"); }, 0, 0,
     [](const CsKeyInfo& i, uint32_t, uint32_t) {
       // With a blank in front of the label, the start of validity is not picked up and stays 0.
       // The end has a line of its own and is still read.
       EXPECT_EQ(i.notBefore, 0);
       EXPECT_EQ(i.notAfter, kSept30);
     }},
    {"version without hex form", [](std::string s) { return replace(s, "1  (0x01)", "1        "); },
     CS_CLASS_SECURITY, CS_SEC_NOT_A_KEY_FILE, nullptr},
    {"version zero", [](std::string s) { return replace(s, "1  (0x01)", "0  (0x00)"); }, CS_CLASS_SECURITY,
     CS_SEC_NOT_A_KEY_FILE, nullptr},
    {"no version line", [](std::string s) { return s.substr(80); }, CS_CLASS_SECURITY, CS_SEC_NOT_A_KEY_FILE, nullptr},
    {"lower case month", [](std::string s) { return replace(s, "Sep 30 23:59:59", "sep 30 23:59:59"); }, 0, 0,
     [](const CsKeyInfo& i, uint32_t, uint32_t) { EXPECT_EQ(i.notAfter, 1391126399); }},
    {"thirty february", [](std::string s) { return replace(s, "At:     Jul 01", "At:     Feb 30"); },
     0, 0, [](const CsKeyInfo& i, uint32_t, uint32_t) { EXPECT_EQ(i.created, 1362182400); }},
    {"sixty character owner",
     [](std::string s) { return replace(s, "Odette Test Station", std::string(60, 'o') + "   "); }, 0, 0,
     [](const CsKeyInfo& i, uint32_t, uint32_t) { EXPECT_EQ(std::string(i.owner), std::string(50, 'o')); }},
    {"owner in blanks", [](std::string s) { return replace(s, "Odette Test Station", "\t  Partner A   "); }, 0, 0,
     [](const CsKeyInfo& i, uint32_t, uint32_t) { EXPECT_STREQ(i.owner, "Partner A"); }},
    {"two word keyword across lines", [](std::string s) { return replace(s, "KeyPair ID:", "KeyPair\n\t ID:"); }, 0, 0,
     [](const CsKeyInfo& i, uint32_t, uint32_t) { EXPECT_EQ(i.keyPairId, 0x12345678u); }},
    {"keyword not at a line start", [](std::string s) { return replace(s, "            Owner:", "   x        Owner:"); },
     0, 0, [](const CsKeyInfo& i, uint32_t, uint32_t) { EXPECT_STREQ(i.owner, ""); }},
    {"truncated before the end of validity", [](std::string s) { return s.substr(0, s.find("            Not After")); },
     CS_CLASS_SECURITY, CS_SEC_NOT_A_KEY_FILE, nullptr},
    {"binary", [](std::string) { return std::string("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe Not After: 12:34", 30); },
     CS_CLASS_SECURITY, CS_SEC_NOT_A_KEY_FILE, nullptr},
};

class KeyFileScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(KeyFileScan, ReadsWhatTheGrammarSays) {
  TempDir dir;
  const ScanCase& c = GetParam();
  // Every case edits the same public file with sixteen key bytes, so a row's result comes from its
  // edit alone.
  write_file(dir.file("key"), c.edit(golden(true, {kSixteen})));
  CsKeyInfo info{};
  uint8_t key[32];
  uint32_t length = sizeof key, exponent = 0;
  const CsError rc = readKeyFile(dir.file("key").c_str(), &info, key, &length, &exponent);
  EXPECT_EQ(rc.errClass, c.errClass) << failure_text(rc);
  EXPECT_EQ(rc.errCode, c.errCode) << failure_text(rc);
  if (c.check != nullptr) c.check(info, length, exponent);
  // On an error the length is set to 0, so a caller that goes by the length finds no key bytes to
  // use.
  if (c.errClass != 0) {
    EXPECT_EQ(length, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyFileScan, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) { return case_name(info.param.name); });

TEST(KeyFile, CapacityTenOfOneHundredTwentyEight) {
  TempDir dir;
  const CsKeyInfo info = sample_info();
  std::vector<uint8_t> big(128);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(255 - i);
  ASSERT_EQ(createKeyFile(dir.file("pub").c_str(), &info, big.data(), 128, 65537).errClass, 0);
  CsKeyInfo back{};
  uint8_t key[16] = {};
  uint32_t length = 10;
  ASSERT_EQ(readKeyFile(dir.file("pub").c_str(), &back, key, &length, nullptr).errClass, 0);
  // A buffer that is too small is no error: the key is cut to the capacity, and the length tells
  // how much was stored.
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(std::memcmp(key, big.data(), 10), 0);
  // The eleventh key byte would be 245, so a zero here shows that nothing was written past the
  // capacity.
  EXPECT_EQ(key[10], 0);
}

TEST(KeyFile, TwoFilesInTurnGiveEachItsOwnValues) {
  TempDir dir;
  CsKeyInfo a = sample_info();
  CsKeyInfo b = sample_info();
  b.keyPairId = 0xCAFEBABE;
  b.serialNumber = 9;
  std::strcpy(b.owner, "Second");
  ASSERT_EQ(createKeyFile(dir.file("a").c_str(), &a, kBytes, 16, 0).errClass, 0);  // ends in key data
  ASSERT_EQ(createKeyFile(dir.file("b").c_str(), &b, kBytes + 4, 8, 17).errClass, 0);
  // The second round reads the first file after the second one, so values left over in either
  // direction would show. The files differ in id, serial number, owner, key length and kind.
  for (int round = 0; round < 2; ++round) {
    CsKeyInfo ra{}, rb{};
    uint8_t ka[32], kb[32];
    uint32_t la = sizeof ka, lb = sizeof kb;
    ASSERT_EQ(readKeyFile(dir.file("a").c_str(), &ra, ka, &la, nullptr).errClass, 0);
    ASSERT_EQ(readKeyFile(dir.file("b").c_str(), &rb, kb, &lb, nullptr).errClass, 0);
    EXPECT_EQ(ra.keyPairId, 0x12345678u);
    EXPECT_EQ(rb.keyPairId, 0xCAFEBABEu);
    EXPECT_EQ(rb.serialNumber, 9);
    EXPECT_STREQ(rb.owner, "Second");
    EXPECT_EQ(la, 16u);
    EXPECT_EQ(lb, 8u);
    EXPECT_EQ(std::memcmp(kb, kBytes + 4, 8), 0);
    EXPECT_EQ(ra.publicFlag, 0);
    EXPECT_EQ(rb.publicFlag, 1);
  }
}

TEST(KeyFile, TimesReadBackTheSameUnderAnyZone) {
  TempDir dir;
  const CsKeyInfo info = sample_info();
  ASSERT_EQ(createKeyFile(dir.file("pub").c_str(), &info, kBytes, 16, 3).errClass, 0);
  const char* old = std::getenv("TZ");
  // The value is copied because the pointer from getenv may no longer hold it once setenv has run.
  const std::string saved = old != nullptr ? old : "";
  // Two of the zones have summer time in July and September. A reader that took the text as local
  // time would be off by 4 hours in the first and 2 in the second.
  for (const char* zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    CsKeyInfo back{};
    ASSERT_EQ(readKeyFileInfo(dir.file("pub").c_str(), &back).errClass, 0);
    EXPECT_EQ(back.created, kJuly1) << zone;
    EXPECT_EQ(back.notAfter, kSept30) << zone;
  }
  // An unset variable is removed again and not set to an empty text, since the two are different
  // states.
  if (old != nullptr) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST(KeyFile, TimesPast2038AreUnsignedSeconds) {
  TempDir dir;
  CsKeyInfo info = sample_info();
  // The value is larger than 2147483647, so the signed field holds -1770359297. Read as signed,
  // that would be a date in 1913, so writer and reader both have to treat the field as unsigned.
  info.notAfter = static_cast<int32_t>(2524607999U);  // 2049-12-31 23:59:59 UTC, as certificates give it
  ASSERT_EQ(createKeyFile(dir.file("pub").c_str(), &info, kBytes, 16, 3).errClass, 0);
  EXPECT_NE(read_file(dir.file("pub")).find("Not After:     Dec 31 23:59:59 2049 UTC"), std::string::npos);
  CsKeyInfo back{};
  ASSERT_EQ(readKeyFileInfo(dir.file("pub").c_str(), &back).errClass, 0);
  EXPECT_EQ(static_cast<uint32_t>(back.notAfter), 2524607999U);
}

TEST(KeyFile, ReadFailuresAreCodes) {
  TempDir dir;
  CsKeyInfo info{};
  uint8_t key[4];
  uint32_t length = 4;
  CsError rc = readKeyFile(dir.file("none").c_str(), &info, key, &length, nullptr);
  EXPECT_EQ(rc.errClass, CS_CLASS_IO);
  EXPECT_EQ(rc.errCode, 0x31);
  EXPECT_EQ(rc.sysError, ENOENT);
  // The capacity of 4 is replaced by 0 even when the file could not be opened.
  EXPECT_EQ(length, 0u);
  write_file(dir.file("key"), golden(true, {kSixteen}));
  // The file is a good one, so the null length pointer is the only reason for the refusal.
  rc = readKeyFile(dir.file("key").c_str(), &info, key, nullptr, nullptr);
  EXPECT_EQ(rc.errClass, CS_CLASS_SECURITY);
  EXPECT_EQ(rc.errCode, CS_SEC_PARAMETER);
  rc = readKeyFile(dir.path().c_str(), &info, key, &length, nullptr);  // a directory reads as an error
  // Only the class is checked, because the test does not fix whether opening or reading the
  // directory is what fails.
  EXPECT_EQ(rc.errClass, CS_CLASS_IO);
}

}  // namespace
}  // namespace zyn::test

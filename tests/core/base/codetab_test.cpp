// Tests of the code tables: the built-in tables both ways, a table file of
// the INIT directory overriding the built-in table, "T" names, the cache and
// bad table files or names.
#include "core/base/codetab.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/base/lpenv.h"
#include "tests/support/installation.h"

namespace {

namespace fs = std::filesystem;

// One installation for the whole program: the environment file names a
// temporary PATH, so INIT is <tmp>/INIT.
const auto* const kInstallation =
    ::testing::AddGlobalTestEnvironment(new zyn::test::ProgramInstallation({"INIT"}));
fs::path InstallDir() { return zyn::test::ProgramInstallation::dir(); }

std::string CocoPath(const char* name) {
  char path[LPENV_VALUE_SIZE] = "";
  EXPECT_EQ(lpenv(LPENV_GETENV, "DSN_COCO", path, name), 0);
  return path;
}

void WriteFile(const fs::path& path, const std::string& text) {
  FILE* fp = std::fopen(path.c_str(), "w");
  ASSERT_NE(fp, nullptr) << path;
  std::fputs(text.c_str(), fp);
  std::fclose(fp);
}

// A table text of `count` numbers: value v maps to (v + shift) written as
// given by `bias` (a multiple of 256 added, so only the low byte counts).
std::string TableText(int count, int shift, int bias = 0) {
  std::string text;
  for (int v = 0; v < count; ++v) {
    text += std::to_string(((v + shift) & 0xFF) + bias);
    text += (v % 16 == 15) ? "\n" : " ";
  }
  return text;
}

int Convert(const char* name, unsigned char byte, unsigned char* out) {
  char nbuf[256];
  std::snprintf(nbuf, sizeof nbuf, "%s", name);
  char data = static_cast<char>(byte);
  int rc = lpcoco(nbuf, &data, 1);
  *out = static_cast<unsigned char>(data);
  return rc;
}

TEST(Lpcoco, BuiltInTablesConvertBothWays) {
  ASSERT_FALSE(fs::exists(CocoPath("AE")));
  char text[] = "AZ az 09";
  char name[] = "AE";
  ASSERT_EQ(lpcoco(name, text, 8), LPCOCO_OK);
  EXPECT_EQ(std::memcmp(text, "\xC1\xE9\x40\x81\xA9\x40\xF0\xF9", 8), 0);
  char back[] = "EA";
  ASSERT_EQ(lpcoco(back, text, 8), LPCOCO_OK);
  EXPECT_STREQ(text, "AZ az 09");
  EXPECT_STREQ(name, "AE");

  unsigned char out = 0;
  ASSERT_EQ(Convert("EA", 0xC1, &out), LPCOCO_OK);
  EXPECT_EQ(out, 0x41);
  ASSERT_EQ(Convert("AE", 0x20, &out), LPCOCO_OK);
  EXPECT_EQ(out, 0x40);
}

TEST(Lpcoco, PrintableCharactersSurviveTheRoundTrip) {
  // The built-in tables are inverse on printable ASCII except for "!",
  // which AE maps to the EBCDIC code of "]".
  char text[0x7F - 0x20];
  for (int c = 0x20; c < 0x7F; ++c) text[c - 0x20] = static_cast<char>(c);
  char ae[] = "AE", ea[] = "EA";
  ASSERT_EQ(lpcoco(ae, text, sizeof text), LPCOCO_OK);
  ASSERT_EQ(lpcoco(ea, text, sizeof text), LPCOCO_OK);
  for (int c = 0x20; c < 0x7F; ++c)
    EXPECT_EQ(static_cast<unsigned char>(text[c - 0x20]), c == '!' ? ']' : c) << c;
}

TEST(Lpcoco, InitFileOverridesTheBuiltInTable) {
  unsigned char out = 0;
  ASSERT_EQ(Convert("A1", 'A', &out), LPCOCO_OK);
  EXPECT_EQ(out, 0xC1);  // no file yet: built-in AE

  WriteFile(CocoPath("A1"), TableText(256, 1, 256));
  ASSERT_EQ(Convert("A1", 'A', &out), LPCOCO_OK);
  EXPECT_EQ(out, 'B');  // the file wins
  ASSERT_EQ(Convert("A1", 0xFF, &out), LPCOCO_OK);
  EXPECT_EQ(out, 0x00);

  // Cached: the table stays when the file goes.
  fs::remove(CocoPath("A1"));
  ASSERT_EQ(Convert("A1", 'A', &out), LPCOCO_OK);
  EXPECT_EQ(out, 'B');
}

TEST(Lpcoco, InitFileOverridesEbcdicTableAndUsesFiveCharacters) {
  // "E1234567" and "E1234" share the file rtcE1234.dat.
  WriteFile(CocoPath("E1234"), TableText(256, 0x7F));
  unsigned char out = 0;
  ASSERT_EQ(Convert("E1234567", 0xC1, &out), LPCOCO_OK);
  EXPECT_EQ(out, (0xC1 + 0x7F) & 0xFF);
}

TEST(Lpcoco, OtherNamesNeedAFile) {
  unsigned char out = 0;
  EXPECT_EQ(Convert("X1", 'A', &out), LPCOCO_ENOTABLE);
  EXPECT_EQ(out, 'A');
  WriteFile(CocoPath("X2"), TableText(256, 2));
  ASSERT_EQ(Convert("X2", 'A', &out), LPCOCO_OK);
  EXPECT_EQ(out, 'C');
  char empty[] = "";
  char data = 'A';
  EXPECT_EQ(lpcoco(empty, &data, 1), LPCOCO_ENOTABLE);
  EXPECT_EQ(lpcoco(nullptr, &data, 1), LPCOCO_ENOTABLE);
}

TEST(Lpcoco, NegativeAndLargeNumbersKeepTheirLowByte) {
  std::string text = "-1 -256 511 +3";
  for (int v = 4; v < 256; ++v) text += " " + std::to_string(v);
  text += " 999 trailing words are ignored";
  WriteFile(CocoPath("X3"), text);
  char name[] = "X3";
  unsigned char data[] = {0, 1, 2, 3, 200};
  ASSERT_EQ(lpcoco(name, reinterpret_cast<char*>(data), 5), LPCOCO_OK);
  EXPECT_EQ(data[0], 0xFF);
  EXPECT_EQ(data[1], 0x00);
  EXPECT_EQ(data[2], 0xFF);
  EXPECT_EQ(data[3], 3);
  EXPECT_EQ(data[4], 200);
}

TEST(Lpcoco, ShortOrMalformedTableFileGives8) {
  WriteFile(CocoPath("A255"), TableText(255, 1));
  unsigned char out = 0;
  EXPECT_EQ(Convert("A255", 'A', &out), LPCOCO_ESHORT);
  EXPECT_EQ(out, 'A');
  WriteFile(CocoPath("Abad"), "1 2 3 x 5\n" + TableText(256, 0));
  EXPECT_EQ(Convert("Abad", 'A', &out), LPCOCO_ESHORT);
  WriteFile(CocoPath("Aemp"), "");
  EXPECT_EQ(Convert("Aemp", 'A', &out), LPCOCO_ESHORT);
}

TEST(Lpcoco, TNameReadsTheFileAndLosesItsT) {
  fs::path file = InstallDir() / "direct.tab";
  WriteFile(file, TableText(256, 5));
  std::string tname = "T" + file.string();
  char name[512];
  std::snprintf(name, sizeof name, "%s", tname.c_str());
  char data = 'A';
  ASSERT_EQ(lpcoco(name, &data, 1), LPCOCO_OK);
  EXPECT_EQ(data, 'F');
  EXPECT_EQ(std::string(name), file.string());

  // A fresh "T" text reads the file again.
  WriteFile(file, TableText(256, 6));
  std::snprintf(name, sizeof name, "%s", tname.c_str());
  data = 'A';
  ASSERT_EQ(lpcoco(name, &data, 1), LPCOCO_OK);
  EXPECT_EQ(data, 'G');

  char missing[] = "T/nonexistent/dir/table";
  EXPECT_EQ(lpcoco(missing, &data, 1), LPCOCO_ENOTABLE);
}

TEST(Lpcoco, NamesThatLeaveTheInitDirectoryAreRefused) {
  WriteFile(InstallDir() / "rtc.dat", TableText(256, 9));
  for (const char* bad : {"A/../x", "E..", "A\\b", "../rt"}) {
    char name[32];
    std::snprintf(name, sizeof name, "%s", bad);
    char data = 'A';
    EXPECT_EQ(lpcoco(name, &data, 1), LPCOCO_ENOTABLE) << bad;
    EXPECT_EQ(data, 'A') << bad;
  }
}

TEST(Lpcoco, LengthZeroChangesNothing) {
  char name[] = "AE";
  char data[] = "A";
  EXPECT_EQ(lpcoco(name, data, 0), LPCOCO_OK);
  EXPECT_EQ(lpcoco(name, data, -5), LPCOCO_OK);
  EXPECT_STREQ(data, "A");
}

}  // namespace

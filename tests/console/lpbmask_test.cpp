// Mask loader through crafted files: compression, fields and values, the
// format limits and the error lines; opening by name, closing.
#include "console/lpbmask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"

namespace {

using zyn::console::Mask;
using zyn::test::write_file;

// Low byte first: 80 becomes the bytes 80 and 0. The braces build the string from single
// characters, so zero bytes are kept; bits above the sixteenth are lost.
std::string le16(unsigned v) { return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }
// High byte first, the other way round from le16: 70000 becomes 0, 1, 17, 112. Only the ranges of
// four-byte number fields are written this way.
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// A record is its type, the length of its body and the body. The length always fits the body here,
// so the cases with a cut record put their heads together by hand.
std::string rec(unsigned type, const std::string& body) {
  return le16(type) + le16(static_cast<unsigned>(body.size())) + body;
}
// Eight bytes of body; width and height are the third and fourth number.
std::string head(unsigned w, unsigned h) { return rec(0x0100, le16(1) + le16(1) + le16(w) + le16(h)); }
// Seven numbers, 14 bytes of body. An attr of 1 makes the field protected.
std::string field(unsigned col, unsigned row, unsigned len, unsigned type, unsigned attr = 0) {
  return rec(0x0300, le16(col) + le16(row) + le16(len) + le16(type) + le16(0) + le16(attr) + le16(0));
}
// The compressed form of n equal characters: a backslash, the character and a two-byte count. It
// cannot repeat a backslash, because two of them in a row stand for a single one in the text.
std::string run(char c, unsigned n) { return std::string("\\") + c + le16(n); }

struct Loaded {
  int rc;
  std::string err;
  Mask mask;
};

// Each call overwrites the same file. Standard error is caught from before the load until the
// return, so err holds all that the loader wrote.
Loaded load(const zyn::test::TempDir& tmp, const std::string& bytes) {
  const std::string path = tmp.file("m.mas");
  write_file(path, bytes);
  Loaded l{};
  zyn::test::CaptureFd err(2);
  l.rc = zyn::console::load_mask(path, &l.mask);
  l.err = err.text();
  return l;
}

TEST(MaskLoader, ExpandsTextAndReadsFields) {
  zyn::test::TempDir tmp;
  // The text fills row 0 with 80 dashes and puts six characters into row 1. The records after a
  // field belong to that field, up to the next field record.
  const std::string bytes = head(80, 3) + rec(0x0200, run('-', 80) + "a\\\\b" + run(' ', 2) + "c") +
                            rec(0x0201, run('\x07', 10)) + field(5, 2, 8, 1, 1) + rec(0x0301, "label") +
                            rec(0x0304, "init") + rec(0x0308, std::string(12, 'e')) + field(20, 3, 6, 2) +
                            rec(0x0302, le16(1) + le16(999)) + rec(0x0304, le16(42)) + field(30, 3, 4, 4) +
                            rec(0x0302, be32(10) + be32(70000)) + rec(0, "") + "ignored after the end";
  Loaded l = load(tmp, bytes);
  ASSERT_EQ(l.rc, 0) << l.err;
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(l.mask.width, 80);
  EXPECT_EQ(l.mask.height, 3);
  EXPECT_EQ(l.mask.line(0), std::string(80, '-'));
  // Six characters from the text and 74 blanks: what the text block leaves open is filled up with
  // blanks.
  EXPECT_EQ(l.mask.line(1), "a\\b  c" + std::string(74, ' '));
  EXPECT_EQ(l.mask.line(2), std::string(80, ' '));
  // The attributes are filled up too, but with zeros: 10 given and 230 added make 80 times 3.
  EXPECT_EQ(l.mask.attrs, std::string(10, '\x07') + std::string(230, '\0'));
  ASSERT_EQ(l.mask.fields.size(), 3u);
  const auto& f1 = l.mask.fields[0];
  EXPECT_EQ(f1.col, 5);
  EXPECT_EQ(f1.row, 2);
  EXPECT_TRUE(f1.is_protected());
  EXPECT_EQ(f1.text, "label");
  // A value is as long as its field and padded with zeros. The explicit length is needed, as a
  // plain literal would end at the first zero.
  EXPECT_EQ(f1.value, std::string("init\0\0\0\0", 8));
  EXPECT_EQ(f1.extra, std::string(12, 'e'));
  const auto& f2 = l.mask.fields[1];
  EXPECT_FALSE(f2.is_protected());
  EXPECT_EQ(f2.range_min, 1);
  EXPECT_EQ(f2.range_max, 999);
  // The file holds 42 as a two-byte number; the field gets its digits as text.
  EXPECT_EQ(f2.value, std::string("42\0\0\0\0", 6));
  const auto& f3 = l.mask.fields[2];
  // A type 4 field has its limits in four bytes each, high byte first, where the type 2 field
  // above has two, low byte first.
  EXPECT_EQ(f3.range_min, 10);
  EXPECT_EQ(f3.range_max, 70000);
  EXPECT_FALSE(f3.has_value);  // the opening gives it a buffer
}

TEST(MaskLoader, RefusesBrokenFilesWithTheirErrorLine) {
  struct Case {
    const char* name;
    std::string bytes;
    int rc;
  };
  // Sound records for the cases to add to, so that the added one is what gets refused. The mask
  // has 20 cells, which makes a run of 21 one too many.
  const std::string ok = head(10, 2) + rec(0x0200, "x") + rec(0x0201, "");
  const Case cases[] = {
      {"first record not the head", rec(0x0200, "x") + head(10, 2), -18110},
      {"head of the wrong length", rec(0x0100, std::string(6, '\1')) + rec(0x0200, ""), -18110},
      {"head cut short", le16(0x0100) + le16(8) + "abc", -18110},
      {"record type 0x0303", ok + field(1, 1, 4, 1) + rec(0x0303, "zz"), -18109},
      {"text block missing", head(10, 2) + rec(0x0201, "") + rec(0x0200, ""), -18109},
      {"text past width times height", head(10, 2) + rec(0x0200, run('a', 21)) + rec(0x0201, ""), -18109},
      {"attributes past width times height", head(10, 2) + rec(0x0200, "") + rec(0x0201, run('\1', 21)), -18109},
      {"initial text past the field", ok + field(1, 1, 4, 1) + rec(0x0304, "abcde"), -18109},
      {"initial value past 8 bytes", ok + field(1, 1, 20, 256) + rec(0x0304, std::string(9, 'v')), -18109},
      {"range past 16 bytes", ok + field(1, 1, 4, 2) + rec(0x0302, std::string(17, 'r')), -18109},
      {"field over 80", ok + field(1, 1, 81, 1), -18109},
      {"field record of 12 bytes", ok + rec(0x0300, std::string(12, '\0')), -18109},
      {"extra record of 11 bytes", ok + field(1, 1, 4, 1) + rec(0x0308, std::string(11, 'e')), -18109},
      {"value without a field", ok + rec(0x0304, "abc"), -18109},
      {"record head cut short", ok + field(1, 1, 4, 1) + "\x04", -18109},
      {"record body cut short", ok + field(1, 1, 4, 1) + le16(0x0304) + le16(4) + "ab", 2},
  };
  zyn::test::TempDir tmp;
  for (const Case& c : cases) {
    Loaded l = load(tmp, c.bytes);
    EXPECT_EQ(l.rc, c.rc) << c.name;
    // The first number is the same for each case; the second repeats the result, also for the body
    // cut short, which gives 2.
    EXPECT_EQ(l.err, "Fehler -18030  " + std::to_string(c.rc) + " \n") << c.name;
  }
}

TEST(MaskLoader, FilesThatCannotBeReadFailWithoutTheLine) {
  zyn::test::TempDir tmp;
  Mask m;
  zyn::test::CaptureFd err(2);
  EXPECT_EQ(zyn::console::load_mask(tmp.file("missing.mas"), &m), 1);
  // A path of 100 characters gives the same result as a missing file.
  EXPECT_EQ(zyn::console::load_mask("/" + std::string(99, 'p'), &m), 1);
  EXPECT_EQ(err.text(), "");
}

TEST(MaskLoader, AnEmptyFileReportsTheRead) {
  zyn::test::TempDir tmp;
  Loaded l = load(tmp, "");
  EXPECT_EQ(l.rc, 1);
  // Checks only how the line begins, because the system's own error text may follow. The result is
  // 1 as for a missing file, but here the file was opened and the read failed.
  EXPECT_EQ(l.err.rfind("fread: ", 0), 0u) << l.err;
  EXPECT_EQ(l.err.find("Fehler"), std::string::npos) << l.err;
}

class MaskOpen : public zyn::test::EnvTest {
 protected:
  // An installation whose SYSTEM directory holds the mask file name.
  void install(const std::string& file, const std::string& bytes) {
    const std::string root = tmp_.path() + "/inst";
    // PATH names the root with its closing slash; the masks are looked for in SYSTEM below it.
    write_env("PATH = '" + root + "/'\nLANGUAGE = E\n");
    (void)tmp_.dir("inst");
    (void)tmp_.dir("inst/SYSTEM");
    write_file(root + "/SYSTEM/" + file, bytes);
  }
};

TEST_F(MaskOpen, OpensByTheFirstFiveCharactersAndCloses) {
  install("rmESNDAP.mas", head(80, 1) + rec(0x0200, "Send") + rec(0x0201, "") + field(1, 1, 12, 1) +
                              field(20, 1, 5, 2) + rec(0x0304, le16(7)));
  zyn::test::in_child([] {
    int16_t status = -1;
    int16_t count = 0;
    // Only SNDAP counts of the name, and with LANGUAGE = E that leads to rmESNDAP.mas.
    ASSERT_EQ(lpbmop(&status, "SNDAPX", &count), 0);
    EXPECT_EQ(count, 2);
    ASSERT_NE(zyn::console::open_mask(), nullptr);
    EXPECT_EQ(zyn::console::open_mask_name(), "SNDAP");
    EXPECT_TRUE(zyn::console::mask_needs_redraw());
    // A reference into the open mask: it must not be used after the second opening below, which
    // closes this one.
    const auto& f = zyn::console::open_mask()->fields;
    EXPECT_EQ(f[0].value, std::string(12, '\0'));  // made at the opening
    EXPECT_EQ(f[1].value, std::string("7\0\0\0\0", 5));
    // A second opening closes the first: one close, then none is open.
    ASSERT_EQ(lpbmop(&status, "SNDAP", &count), 0);
    EXPECT_EQ(lpbmcl(&status, nullptr), 0);
    EXPECT_EQ(zyn::console::open_mask(), nullptr);
    zyn::test::CaptureFd err(2);
    // With no mask open the close fails, and 99 comes back both as the result and in the status
    // word.
    EXPECT_EQ(lpbmcl(&status, nullptr), 99);
    EXPECT_EQ(status, 99);
    EXPECT_EQ(err.text(), "Fehler -18034  -18108 \n");
  });
}

TEST_F(MaskOpen, ABrokenFileGivesOneAndNoMask) {
  install("rmEBAD.mas", rec(0x0200, "x"));
  const std::string path = tmp_.path() + "/inst/SYSTEM/rmEBAD.mas";
  zyn::test::in_child([&] {
    int16_t status = 0;
    // Starts at 5 to show that a failed opening sets the count to 0.
    int16_t count = 5;
    zyn::test::CaptureFd out(1);
    zyn::test::CaptureFd err(2);
    EXPECT_EQ(lpbmop(&status, "BAD", &count), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(count, 0);
    // Two lines on two streams: the loader's error on standard error and the opening's own line,
    // with the full path, on standard output.
    EXPECT_EQ(err.text(), "Fehler -18030  -18110 \n");
    EXPECT_EQ(out.text(), " Unable to open " + path + " \n");
    EXPECT_EQ(zyn::console::open_mask(), nullptr);
  });
}

TEST_F(MaskOpen, AMissingFileGivesOneWithoutTheErrorLine) {
  // A good mask of another name, so that the directory exists and only the wanted file is missing.
  install("rmEOTHE.mas", head(10, 1) + rec(0x0200, "") + rec(0x0201, ""));
  const std::string path = tmp_.path() + "/inst/SYSTEM/rmENONE.mas";
  zyn::test::in_child([&] {
    int16_t status = 0;
    int16_t count = 0;
    zyn::test::CaptureFd out(1);
    zyn::test::CaptureFd err(2);
    EXPECT_EQ(lpbmop(&status, "NONE", &count), 1);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(out.text(), " Unable to open " + path + " \n");
  });
}

}  // namespace

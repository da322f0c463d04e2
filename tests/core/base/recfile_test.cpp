// Tests of the record files: every file type written and read byte for byte
// (type V behind its 21-byte header), appending, positioning, text and
// unformatted blocks, the copy with code conversion, and bad headers and
// record lengths refused with their codes.
#include "core/base/recfile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/lpdsn.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// One installation per process: PATH is a temporary directory.  A child
// process (see RunChild) gets its own, with the keys it is started with.
const auto* const kInstallation = ::testing::AddGlobalTestEnvironment(
    new zyn::test::ProgramInstallation({"INIT"}, std::getenv("RECFILE_CHILD") == nullptr));
// Not a constant: the installation is an environment object that GoogleTest sets up once main
// runs, so the directory is asked for at each use.
fs::path InstallDir() { return zyn::test::ProgramInstallation::dir(); }

std::string Path(const std::string& name) { return (InstallDir() / name).string(); }

// The low byte comes first, whatever the byte order of the machine. The value goes through
// uint32_t so that the shifts are well defined for negative lengths too: -1 gives FF FF FF FF, and
// 70000 (0x00011170) gives 70 11 01 00.
std::string Le32(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  return std::string{static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                     static_cast<char>(u >> 24)};
}

// 8 marker bytes, 1 format byte, 4 length bytes and the marker again: 21 in all. Neither argument
// is checked, so the tests of bad headers can build theirs here as well.
std::string Header(char recfm, int32_t maxrecl) { return RH_MARKER + std::string(1, recfm) + Le32(maxrecl) + RH_MARKER; }

// The length counts the data alone, not its own four bytes (type S differs there). "abc" becomes
// 03 00 00 00 61 62 63, and an empty record is four zero bytes.
std::string VRecord(const std::string& data) { return Le32(static_cast<int32_t>(data.size())) + data; }

// The same bytes as Le32(-1): the marker stands where the next record's length would be and cannot
// be taken for a valid one.
const std::string kEnd = "\xFF\xFF\xFF\xFF"s;

// Opens, failing the test when that does not work.
RECFILE* Open(char vftyp, long maxrecl, const std::string& path, const char* mode) {
  // The checks are EXPECTs because ASSERT needs a void function. After a failed open the caller
  // gets nullptr, which Records and Write test for.
  RECFILE* rf = nullptr;
  int rc = lpioro(vftyp, maxrecl, &rf, path.c_str(), mode);
  EXPECT_EQ(rc, 0) << path << " " << mode;
  EXPECT_NE(rf, nullptr);
  return rf;
}

// Reads every record until the end; the last code must be the end of file.
std::vector<std::string> ReadAll(RECFILE* rf) {
  // data and len are overwritten by the next call, so each record is copied into a string first.
  // Passing the length keeps zero bytes inside a record.
  std::vector<std::string> out;
  char* data = nullptr;
  long len = 0;
  int rc = 0;
  while ((rc = lpiorr(rf, &data, &len)) == 0) out.emplace_back(data, static_cast<size_t>(len));
  // Any code but 0 ends the loop, a bad record included; this check tells the regular end from an
  // error. The records read so far are returned either way.
  EXPECT_EQ(rc, LPIO_EOF);
  return out;
}

// ASSERT leaves this helper at the first refused record but not the calling test, which goes on
// and still closes the file.
void WriteRecords(RECFILE* rf, const std::vector<std::string>& records) {
  for (const std::string& r : records)
    ASSERT_EQ(lpiorw(rf, r.data(), static_cast<long>(r.size())), 0) << r;
}

// Every record of the file at path, read as type vftyp (with the record
// format recfm when it is not 0); the file is closed again.
std::vector<std::string> Records(char vftyp, long maxrecl, const std::string& path, char recfm = 0) {
  RECFILE* rf = Open(vftyp, maxrecl, path, "rb");
  if (rf == nullptr) return {};
  // lpioro has no argument for the record format, so a format other than the one set at opening is
  // put into the open RECFILE before the first read.
  if (recfm != 0) rf->c_recfm = recfm;
  std::vector<std::string> out = ReadAll(rf);
  EXPECT_EQ(lpiorc(rf), 0) << path;
  return out;
}

// Writes the records to the file at path, opened as type vftyp in mode
// (with the record format recfm when it is not 0) and closed again; the
// file's bytes afterwards.
std::string Write(char vftyp, long maxrecl, const std::string& path, const char* mode,
                  const std::vector<std::string>& records, char recfm = 0) {
  RECFILE* rf = Open(vftyp, maxrecl, path, mode);
  if (rf == nullptr) return "";
  if (recfm != 0) rf->c_recfm = recfm;
  WriteRecords(rf, records);
  EXPECT_EQ(lpiorc(rf), 0) << path;
  // Read after lpiorc, so that whatever closing still has to write, such as the end marker of type
  // V, is among the bytes compared.
  return zyn::test::read_file(path);
}

// ---- the header ------------------------------------------------------------

TEST(Rheader, CreateWritesThe21Bytes) {
  std::string p = Path("hdr.v");
  ASSERT_EQ(lpiora('V', p.c_str(), "F", 80), 0);
  // Spelled out instead of built with Header(), so that the marker and the byte order are pinned
  // independently of the helper. The s suffix keeps the zero bytes, at which a plain C string
  // would end.
  EXPECT_EQ(zyn::test::read_file(p), "\x7D\x21\x37\x2A\x23\x7E\x7B\x0A\x46\x50\x00\x00\x00\x7D\x21\x37\x2A\x23\x7E\x7B\x0A"s);
  // The whole word "Variable" gives the format byte V. Creating over the existing file replaces
  // its header instead of adding a second one.
  ASSERT_EQ(lpiora('V', p.c_str(), "Variable", 70000), 0);
  EXPECT_EQ(zyn::test::read_file(p), Header('V', 70000));
  // Offset 9 is behind the 8 marker bytes and the format byte. 70000 is 0x11170, so unlike 80 it
  // shows the order of three non-zero bytes.
  EXPECT_EQ(zyn::test::read_file(p).substr(9, 4), "\x70\x11\x01\x00"s);
  // The struct must have exactly the size of the header in the file; padding between its members
  // would break this.
  EXPECT_EQ(sizeof(RHEADER), static_cast<size_t>(RHEADER_SIZE));
}

// The bad arguments cost the caller the old file too: it is gone after the refusal, not kept and
// not left empty.
TEST(Rheader, CreateRefusesBadFormatOrLengthAndRemovesTheFile) {
  struct Case {
    const char* recfm;
    long maxrecl;
    int want;
  } cases[] = {{"F", 0, LPIO_ERECL},
               {"V", -1, LPIO_ERECL},
               {"X", 80, LPIO_ERECFM},
               {"", 80, LPIO_ERECFM},
               {"V", LPIO_MAXRECL_LIMIT + 1, LPIO_ERECL}};
  for (const Case& c : cases) {
    std::string p = Path("bad.v");
    // An existing file is put there each time, so that the check below shows a removal and not
    // just that nothing was created.
    zyn::test::write_file(p, "old");
    EXPECT_EQ(lpiora('V', p.c_str(), c.recfm, c.maxrecl), c.want) << c.recfm << c.maxrecl;
    EXPECT_FALSE(fs::exists(p));
  }
  // The limit itself is still allowed; together with the last case above this pins the boundary
  // from both sides.
  EXPECT_EQ(lpiora('V', Path("bad.v").c_str(), "V", LPIO_MAXRECL_LIMIT), 0);
}

TEST(Rheader, OtherTypesAreCreatedEmpty) {
  for (char t : {'S', 'T', 'X', 'D', 'U'}) {
    std::string p = Path("empty.x");
    // Old contents make sure that creating empties an existing file. The format and length
    // arguments leave no trace in these types, which have no header.
    zyn::test::write_file(p, "something");
    ASSERT_EQ(lpiora(t, p.c_str(), "V", 80), 0) << t;
    EXPECT_EQ(fs::file_size(p), 0u) << t;
  }
  // A name not used before, because a file that already exists would keep its old permissions when
  // it is emptied.
  ASSERT_EQ(lpiora('T', Path("fresh.t").c_str(), "V", 80), 0);
  struct stat st {};
  ASSERT_EQ(stat(Path("fresh.t").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0007, 0u);  // never open to others
}

// what also becomes part of the test's name, bytes is the whole file, and want is the code lpioro
// must return for it.
struct BadHeader {
  const char* what;
  std::string bytes;
  int want;
};

class RheaderBad : public ::testing::TestWithParam<BadHeader> {};

// Mode "wb" is refused like the others: for type V it reads the existing header first, so a file
// has to be created with lpiora before it can be written.
TEST_P(RheaderBad, IsRefusedWithItsCode) {
  const BadHeader& c = GetParam();
  std::string p = Path("badhdr.v");
  zyn::test::write_file(p, c.bytes);
  for (const char* mode : {"rb", "a", "wb"}) {
    // Starts as a non-null dummy, so that the check for nullptr proves that lpioro itself cleared
    // it on failure.
    RECFILE* rf = reinterpret_cast<RECFILE*>(1);
    EXPECT_EQ(lpioro('V', 80, &rf, p.c_str(), mode), c.want) << c.what << " " << mode;
    EXPECT_EQ(rf, nullptr);
    EXPECT_EQ(zyn::test::read_file(p), c.bytes) << "a refused open changes nothing";
  }
}

// The cuts follow the layout: 10 bytes end inside the length, 20 lack just the last byte, and 13
// is where the second marker starts. Both wrong markers differ in their last byte alone, so a
// comparison that stops early would miss them. The remaining cases have intact markers and reach
// the checks of format and length.
INSTANTIATE_TEST_SUITE_P(
    Cases, RheaderBad,
    ::testing::Values(
        BadHeader{"empty file", "", LPIO_EHEADER},
        BadHeader{"short file", Header('F', 80).substr(0, 10), LPIO_EHEADER},
        BadHeader{"cut in the last marker", Header('F', 80).substr(0, 20), LPIO_EHEADER},
        BadHeader{"wrong first marker", "}!7*#~{X" + Header('F', 80).substr(8), LPIO_EHEADER},
        BadHeader{"wrong second marker", Header('F', 80).substr(0, 13) + "}!7*#~{\r", LPIO_EHEADER},
        BadHeader{"text file", "just some text of a file\n", LPIO_EHEADER},
        BadHeader{"format X", Header('X', 80), LPIO_ERECFM},
        BadHeader{"format f", Header('f', 80), LPIO_ERECFM},
        BadHeader{"length 0", Header('V', 0), LPIO_ERECL},
        BadHeader{"length -5", Header('V', -5), LPIO_ERECL},
        BadHeader{"length above the limit", Header('V', LPIO_MAXRECL_LIMIT + 1), LPIO_ERECL},
        BadHeader{"length 2^31-1", Header('V', 2147483647), LPIO_ERECL}),
    [](const auto& info) {
      // GoogleTest allows letters, digits and underscores in these names, so "length -5" becomes
      // "length__5". Two texts that differ just in punctuation would collide.
      std::string n = info.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(Rheader, MissingFileGivesTheSystemError) {
  RECFILE* rf = nullptr;
  // The errno value comes back unchanged, for a type with a header and for one without.
  EXPECT_EQ(lpioro('V', 80, &rf, Path("missing.v").c_str(), "rb"), ENOENT);
  EXPECT_EQ(lpioro('T', 80, &rf, Path("missing.t").c_str(), "rb"), ENOENT);
  EXPECT_EQ(rf, nullptr);
}

TEST(Rheader, BadModeAndTypeAreRefused) {
  // A valid file is created first, so that each refusal below is due to the argument and not to
  // the file.
  std::string p = Path("mode.v");
  ASSERT_EQ(lpiora('V', p.c_str(), "V", 10), 0);
  RECFILE* rf = nullptr;
  EXPECT_EQ(lpioro('V', 10, &rf, p.c_str(), "x"), LPIO_EMODE);
  EXPECT_EQ(lpioro('V', 10, &rf, p.c_str(), ""), LPIO_EMODE);
  EXPECT_EQ(lpioro('Q', 10, &rf, p.c_str(), "rb"), LPIO_ERR);
  // A maximum of 0 is an error for type T, while type V accepts it because its header supplies the
  // length.
  EXPECT_EQ(lpioro('T', 0, &rf, p.c_str(), "rb"), LPIO_ERECL);
  EXPECT_EQ(rf, nullptr);
  // Closing a null pointer counts as success, so a test may call lpiorc even after a refused open.
  EXPECT_EQ(lpiorc(nullptr), 0);
}

// ---- type V ----------------------------------------------------------------

TEST(TypeV, ThreeRecordsBehindTheHeaderAndTheEndMarker) {
  std::string p = Path("three.v");
  ASSERT_EQ(lpiora('V', p.c_str(), "V", 100), 0);
  // The 0 is not used as a length: format and maximum both come from the header written by lpiora,
  // as the next two checks show.
  RECFILE* rf = Open('V', 0, p, "wb");
  EXPECT_EQ(rf->c_recfm, 'V');
  EXPECT_EQ(rf->l_maxrecl, 100);
  WriteRecords(rf, {"first", "", "third record"});
  ASSERT_EQ(lpiorc(rf), 0);
  EXPECT_EQ(zyn::test::read_file(p), Header('V', 100) + VRecord("first") + VRecord("") + VRecord("third record") + kEnd);

  rf = Open('V', 5, p, "rb");  // the header's maximum holds, not the caller's
  EXPECT_EQ(rf->l_maxrecl, 100);
  EXPECT_EQ(ReadAll(rf), (std::vector<std::string>{"first", "", "third record"}));
  ASSERT_EQ(lpiorc(rf), 0);
  // 21 for the header, 4+5 for "first", 4 for the empty record, 4+12 for "third record" and 4 for
  // the end marker. A second marker written on closing would make it 4 longer.
  EXPECT_EQ(zyn::test::read_file(p).size(), 21u + 9 + 4 + 16 + 4) << "closing after reading writes nothing";
}

TEST(TypeV, AppendReplacesTheEndMarker) {
  std::string p = Path("append.v");
  ASSERT_EQ(lpiora('V', p.c_str(), "F", 4), 0);
  RECFILE* rf = Open('V', 0, p, "wb");
  WriteRecords(rf, {"aaaa", "bbbb", "cccc"});
  ASSERT_EQ(lpiorc(rf), 0);

  // The end marker is at offset 21 + 3*8 = 45. The new record's length has to overwrite it there;
  // a record put behind it would be out of reach for readers, which stop at the marker.
  rf = Open('V', 0, p, "a");
  WriteRecords(rf, {"dddd"});
  ASSERT_EQ(lpiorc(rf), 0);
  EXPECT_EQ(zyn::test::read_file(p), Header('F', 4) + VRecord("aaaa") + VRecord("bbbb") + VRecord("cccc") +
                              VRecord("dddd") + kEnd);
}

TEST(TypeV, AppendToAFileWithoutEndMarkerKeepsEveryRecord) {
  std::string p = Path("nomarker.v");
  std::string body = Header('V', 10) + VRecord("abc") + VRecord("defgh");
  zyn::test::write_file(p, body);
  // Without a marker the new record goes right behind the last one, at offset 21 + 7 + 9 = 37.
  // Stepping back four bytes unconditionally would destroy the end of "defgh". Closing then adds
  // the marker that was missing.
  EXPECT_EQ(Write('V', 0, p, "a", {"ij"}), body + VRecord("ij") + kEnd);
}

// The record is complete, but its length of 11 is above the header's maximum of 10. For appending
// this already shows at opening, not at a later read, and the file keeps its bytes.
TEST(TypeV, AppendRefusesACorruptFile) {
  std::string p = Path("corrupt.v");
  std::string body = Header('V', 10) + Le32(11) + "01234567890";
  zyn::test::write_file(p, body);
  RECFILE* rf = nullptr;
  EXPECT_EQ(lpioro('V', 0, &rf, p.c_str(), "a"), LPIO_ERECL);
  EXPECT_EQ(rf, nullptr);
  EXPECT_EQ(zyn::test::read_file(p), body);
}

// good_records is how many reads succeed before the one that must return want. recfm goes into the
// header, whose maximum length is 8 in all cases.
struct BadBody {
  const char* what;
  char recfm;
  std::string body;
  int good_records;
  int want;
};

class TypeVBad : public ::testing::TestWithParam<BadBody> {};

TEST_P(TypeVBad, RecordIsRefusedWithItsCode) {
  const BadBody& c = GetParam();
  std::string p = Path("badbody.v");
  zyn::test::write_file(p, Header(c.recfm, 8) + c.body);
  RECFILE* rf = Open('V', 0, p, "rb");
  char* data = nullptr;
  long len = 0;
  for (int i = 0; i < c.good_records; ++i) ASSERT_EQ(lpiorr(rf, &data, &len), 0) << c.what;
  EXPECT_EQ(lpiorr(rf, &data, &len), c.want) << c.what;
  ASSERT_EQ(lpiorc(rf), 0);
}

// A length cut after two of its four bytes is an error, while a file that ends exactly between two
// records is a regular end, with or without the marker. Records behind the marker are not
// delivered. The good record in front of most cases shows that the fault is found where it occurs.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypeVBad,
    ::testing::Values(
        BadBody{"length above the maximum", 'V', VRecord("123456789"), 0, LPIO_ERECL},
        BadBody{"huge length", 'V', Le32(0x7FFFFFFF) + "x", 0, LPIO_ERECL},
        BadBody{"record cut by the end", 'V', VRecord("ok") + Le32(8) + "1234", 1, LPIO_ERECL},
        BadBody{"length cut by the end", 'V', VRecord("ok") + "\x02\x00"s, 1, LPIO_ERECL},
        BadBody{"fixed record too short", 'F', VRecord("12345678") + VRecord("1234567"), 1, LPIO_ERECL},
        BadBody{"end marker", 'V', VRecord("ok") + kEnd + VRecord("behind"), 1, LPIO_EOF},
        BadBody{"no end marker", 'V', VRecord("ok"), 1, LPIO_EOF}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(TypeV, FlippedBytesGiveACodeNeverACrash) {
  const std::string good = Header('V', 12) + VRecord("abc") + VRecord("") + VRecord("0123456789ab") + kEnd;
  // 0 belongs here too: a flipped bit inside the data leaves a readable file, and the loop below
  // may stop at its own limit with a successful read.
  const std::vector<int> known = {0, LPIO_EOF, LPIO_EHEADER, LPIO_ERECFM, LPIO_ERECL};
  std::string p = Path("flip.v");
  for (size_t i = 0; i < good.size(); ++i) {
    // One byte is changed at a time: its lowest bit, its highest bit (the sign, in the top byte of
    // a length) or all bits. With 52 bytes in the file this makes 156 files.
    for (unsigned char x : {0x01, 0x80, 0xFF}) {
      std::string bytes = good;
      bytes[i] = static_cast<char>(bytes[i] ^ x);
      zyn::test::write_file(p, bytes);
      RECFILE* rf = nullptr;
      int rc = lpioro('V', 0, &rf, p.c_str(), "rb");
      char* data = nullptr;
      long len = 0;
      for (int n = 0; rc == 0 && n < 10; ++n) {
        rc = lpiorr(rf, &data, &len);
        if (rc == 0) {
          // Holds even when the header's maximum is the flipped byte, because the record lengths
          // are then intact and at most 12. When a record length is flipped, the maximum is still
          // 12 and bounds it.
          EXPECT_LE(len, 12);
        }
      }
      EXPECT_NE(std::find(known.begin(), known.end(), rc), known.end()) << i << " " << rc;
      // Also reached after a refused open; rf is then null and closing it gives 0.
      EXPECT_EQ(lpiorc(rf), 0);
    }
  }
}

TEST(TypeV, WriteChecksTheLengthAgainstTheFormat) {
  std::string p = Path("wcheck.v");
  ASSERT_EQ(lpiora('V', p.c_str(), "F", 4), 0);
  RECFILE* rf = Open('V', 0, p, "wb");
  // With format F the length must be exactly 4, so both 3 and 5 are refused.
  EXPECT_EQ(lpiorw(rf, "abc", 3), LPIO_ERECL);
  EXPECT_EQ(lpiorw(rf, "abcde", 5), LPIO_ERECL);
  EXPECT_EQ(lpiorw(rf, "abcd", -1), LPIO_ERECL);
  EXPECT_EQ(lpiorw(rf, "abcd", 4), 0);
  // The format is looked up at each write, so changing it in the open RECFILE takes effect at
  // once. It is put back below so that the next check meets a valid format.
  rf->c_recfm = 'Z';
  EXPECT_EQ(lpiorw(rf, "abcd", 4), LPIO_ERECFM);
  rf->c_recfm = 'F';
  char* data = nullptr;
  long len = 0;
  EXPECT_EQ(lpiorr(rf, &data, &len), LPIO_EWSTATE);
  ASSERT_EQ(lpiorc(rf), 0);
  // One record, though several writes were tried: a refused write must not leave even its length
  // in the file.
  EXPECT_EQ(zyn::test::read_file(p), Header('F', 4) + VRecord("abcd") + kEnd);
}

TEST(TypeV, ForceSwitchOpensEveryTypeButSAndDAsTypeV) {
  std::string p = Path("force.v");
  zyn::test::write_file(p, Header('V', 10) + VRecord("rec") + kEnd);
  // The switch holds beyond a single RECFILE, so it has to be turned off again at the end or the
  // later tests would open their T, X and U files as type V.
  lpio_force_vmode(1);
  RECFILE* rf = Open('T', 80, p, "rb");
  EXPECT_EQ(rf->vftyp, 'V');
  EXPECT_EQ(ReadAll(rf), std::vector<std::string>{"rec"});
  ASSERT_EQ(lpiorc(rf), 0);
  rf = Open('S', 80, p, "rb");
  EXPECT_EQ(rf->vftyp, 'S');
  ASSERT_EQ(lpiorc(rf), 0);
  lpio_force_vmode(0);
}

// ---- type S ----------------------------------------------------------------

TEST(TypeS, RecordsCarryABigEndianLengthThatCountsItself) {
  std::string p = Path("recs.s");
  ASSERT_EQ(lpiora('S', p.c_str(), "V", 80), 0);
  // 10 data bytes plus the 2 of the length give 00 0C, and "x" gives 00 03. The empty record
  // leaves nothing in the file. The literals are split because a hex escape would swallow the
  // digits following it.
  EXPECT_EQ(Write('S', 80, p, "wb", {"0123456789", "", "x"}), "\x00\x0C"s + "0123456789" + "\x00\x03"s + "x");

  // Two records come back for three written, since the empty one was not stored.
  EXPECT_EQ(Records('S', 80, p), (std::vector<std::string>{"0123456789", "x"}));

  EXPECT_EQ(Write('S', 80, p, "a", {"yz"}), "\x00\x0C"s + "0123456789" + "\x00\x03"s + "x" + "\x00\x04"s + "yz");  // appends at the end
}

TEST(TypeS, BadLengthsAreRefused) {
  std::string p = Path("bad.s");
  char* data = nullptr;
  long len = 0;
  // In order: a length of 1, less than its own two bytes; a length of 9 with 3 of its 7 data bytes
  // present; half a length; and 0x0100, which is 254 data bytes and above the maximum of 80
  // although the data is there.
  for (const std::string& body : {"\x00\x01"s + "abc", "\x00\x09"s + "abc", "\x00"s,
                                  "\x01\x00"s + std::string(300, 'a')}) {
    zyn::test::write_file(p, body);
    RECFILE* rf = Open('S', 80, p, "rb");
    EXPECT_EQ(lpiorr(rf, &data, &len), LPIO_ERECL) << body.size();
    ASSERT_EQ(lpiorc(rf), 0);
  }
  // A 2-byte length cannot carry more than 65533 data bytes.
  RECFILE* rf = Open('S', 70000, p, "wb");
  // One byte too many: 65533 + 2 is 65535, or FF FF, and 65534 would need 65536. The file is
  // opened with a maximum of 70000 so that it is the 2-byte field that refuses the record and not
  // the maximum.
  std::string big(65534, 'b');
  EXPECT_EQ(lpiorw(rf, big.data(), static_cast<long>(big.size())), LPIO_ERECL);
  EXPECT_EQ(lpiorw(rf, big.data(), 65533), 0);
  ASSERT_EQ(lpiorc(rf), 0);
  EXPECT_EQ(zyn::test::read_file(p).substr(0, 2), "\xFF\xFF"s);
}

// ---- text types ------------------------------------------------------------

TEST(TypeT, OneRecordPerLine) {
  std::string p = Path("lines.t");
  // Four cases in one file: a CR in front of the LF is dropped, an empty line is read as a single
  // blank, a CR inside a line stays data, and a last line without LF is still a record.
  zyn::test::write_file(p, "first\r\n\nthird\rline\nlast");
  EXPECT_EQ(Records('T', 20, p), (std::vector<std::string>{"first", " ", "third\rline", "last"}));

  // The empty record is skipped and does not become an empty line, so writing and reading are not
  // exact mirrors of each other.
  EXPECT_EQ(Write('T', 20, p, "wb", {"one", "", "two"}), "one\ntwo\n");
}

TEST(TypeT, LinesMustFitTheFormat) {
  std::string p = Path("fixed.t");
  zyn::test::write_file(p, "12345\n123\n1234567\n");
  RECFILE* rf = Open('T', 5, p, "rb");
  char* data = nullptr;
  long len = 0;
  ASSERT_EQ(lpiorr(rf, &data, &len), 0);
  EXPECT_EQ(std::string(data, len), "12345");
  // "123" is shorter than 5 but passes, because the record format is variable unless it is set
  // otherwise.
  EXPECT_EQ(lpiorr(rf, &data, &len), 0);
  EXPECT_EQ(lpiorr(rf, &data, &len), LPIO_ERECL) << "longer than the maximum";
  ASSERT_EQ(lpiorc(rf), 0);

  // The same file from the start, now with fixed records: the line accepted as variable above is
  // refused for its length of 3.
  rf = Open('T', 5, p, "rb");
  rf->c_recfm = 'F';
  ASSERT_EQ(lpiorr(rf, &data, &len), 0);
  EXPECT_EQ(lpiorr(rf, &data, &len), LPIO_ERECL) << "shorter than the fixed length";
  ASSERT_EQ(lpiorc(rf), 0);

  // Lines longer than 50000 characters are refused whatever the maximum.
  zyn::test::write_file(p, std::string(LPIO_MAXLINE + 1, 'l') + "\n");
  // The maximum of 60000 would admit this line of 50001 characters, so the refusal must come from
  // the limit on lines.
  rf = Open('T', 60000, p, "rb");
  EXPECT_EQ(lpiorr(rf, &data, &len), LPIO_ERECL);
  ASSERT_EQ(lpiorc(rf), 0);
}

TEST(TypeX, LongLinesAreCutAndFixedRecordsPadded) {
  std::string p = Path("cut.x");
  zyn::test::write_file(p, "1234567\nab\n\n");
  // The "67" cut from the first line is dropped; it does not turn up as a record of its own.
  EXPECT_EQ(Records('X', 5, p), (std::vector<std::string>{"12345", "ab", " "}));
  // Fixed records are filled with blanks up to 5, the empty line included.
  EXPECT_EQ(Records('X', 5, p, 'F'), (std::vector<std::string>{"12345", "ab   ", "     "}));

  // Records are written as they are, with no line end added: the LF in the file is the second
  // record itself.
  EXPECT_EQ(Write('X', 5, p, "wb", {"raw", "\n"}), "raw\n");
}

TEST(TypeD, VariableIsTextFixedIsUnformatted) {
  std::string p = Path("data.d");
  zyn::test::write_file(p, "line one\nline\n");
  // As text, "line one" is cut to its first 6 characters and the next record starts at the next
  // line.
  EXPECT_EQ(Records('D', 6, p), (std::vector<std::string>{"line o", "line"}));
  // As fixed blocks the same 14 bytes are split into 6, 6 and 2, line ends included, and the last
  // block is filled with zero bytes, not with blanks.
  EXPECT_EQ(Records('D', 6, p, 'F'), (std::vector<std::string>{"line o", "ne\nlin", "e\n\0\0\0\0"s}));

  EXPECT_EQ(Write('D', 6, p, "wb", {"ab", "", "cd"}), "ab\ncd\n");
  // With format F the records are joined without line ends, whereas the variable ones above each
  // get an LF and the empty one is skipped.
  EXPECT_EQ(Write('D', 6, p, "wb", {"abcdef", "ghijkl"}, 'F'), "abcdefghijkl");
}

// ---- type U ----------------------------------------------------------------

TEST(TypeU, BlocksOfTheMaximumLength) {
  std::string p = Path("blocks.u");
  zyn::test::write_file(p, "0123456789ab");
  // 12 bytes in blocks of 5 leave a short one of 2, which is delivered as it is with variable
  // format and filled with zero bytes with format F.
  EXPECT_EQ(Records('U', 5, p), (std::vector<std::string>{"01234", "56789", "ab"}));
  EXPECT_EQ(Records('U', 5, p, 'F'), (std::vector<std::string>{"01234", "56789", "ab\0\0\0"s}));

  EXPECT_EQ(Write('U', 5, p, "a", {"cd"}), "0123456789abcd");
}

TEST(TypeU, DefaultMaximumIs32767) {
  std::string p = Path("dflt.u");
  zyn::test::write_file(p, std::string(40000, 'u'));
  // -1 asks for the default length. The 40000 bytes then make one block of 32767 and one of 7233.
  RECFILE* rf = Open('U', -1, p, "rb");
  EXPECT_EQ(rf->l_maxrecl, LPIO_DFT_MAXRECL);
  std::vector<std::string> blocks = ReadAll(rf);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].size(), 32767u);
  ASSERT_EQ(lpiorc(rf), 0);
}

// ---- positioning -----------------------------------------------------------

TEST(Lpiorp, VariableRecordsAreCountedThrough) {
  std::string p = Path("pos.v");
  zyn::test::write_file(p, Header('V', 10) + VRecord("abc") + VRecord("defgh") + VRecord("ijklmno") + kEnd);
  RECFILE* rf = Open('V', 0, p, "rb");
  int64_t pos = -1;
  // Record numbers start at 1, so going to record 3 passes over two records. The position is the
  // count of their data bytes, 3 + 5 = 8, without the header and the length fields.
  ASSERT_EQ(lpiorp(rf, 3, &pos), 0);
  EXPECT_EQ(pos, 8);
  char* data = nullptr;
  long len = 0;
  ASSERT_EQ(lpiorr(rf, &data, &len), 0);
  EXPECT_EQ(std::string(data, len), "ijklmno");
  ASSERT_EQ(lpiorc(rf), 0);

  rf = Open('V', 0, p, "rb");
  // Record 5 of a file with three: the end is met while counting through, and that is the code
  // returned.
  EXPECT_EQ(lpiorp(rf, 5, &pos), LPIO_EOF);
  ASSERT_EQ(lpiorc(rf), 0);
}

TEST(Lpiorp, FixedRecordsAreSkippedBySeeking) {
  struct Case {
    char vftyp;
    std::string body;
  } cases[] = {
      {'V', Header('F', 4) + VRecord("aaaa") + VRecord("bbbb") + VRecord("cccc") + VRecord("dddd") + kEnd},
      {'S', "\x00\x06"s + "aaaa" + "\x00\x06"s + "bbbb" + "\x00\x06"s + "cccc" + "\x00\x06"s + "dddd"},
      {'U', "aaaabbbbccccdddd"}};
  for (const Case& c : cases) {
    std::string p = Path("posf.x");
    zyn::test::write_file(p, c.body);
    RECFILE* rf = Open(c.vftyp, 4, p, "rb");
    // Types S and U have no header to take the format from, so it is set by hand; for V it is
    // already F.
    rf->c_recfm = 'F';
    int64_t pos = -1;
    ASSERT_EQ(lpiorp(rf, 4, &pos), 0) << c.vftyp;
    // Three records of 4 data bytes are passed over, so the result is 12 for each type, although
    // the fourth record starts at byte 45 of the V file, 18 of the S file and 12 of the U file.
    EXPECT_EQ(pos, 12) << c.vftyp;
    char* data = nullptr;
    long len = 0;
    ASSERT_EQ(lpiorr(rf, &data, &len), 0) << c.vftyp;
    EXPECT_EQ(std::string(data, len), "dddd") << c.vftyp;
    ASSERT_EQ(lpiorc(rf), 0);
  }
  std::string p = Path("posf.t");
  zyn::test::write_file(p, "aaaa\nbbbb\n");
  RECFILE* rf = Open('T', 4, p, "rb");
  rf->c_recfm = 'F';
  int64_t pos = 0;
  // For type T a position is refused with an error even when the records are fixed.
  EXPECT_EQ(lpiorp(rf, 2, &pos), LPIO_ERR);
  ASSERT_EQ(lpiorc(rf), 0);
}

// ---- text blocks -----------------------------------------------------------

FILE* OpenStream(const std::string& path, const char* mode) {
  FILE* fp = std::fopen(path.c_str(), mode);
  EXPECT_NE(fp, nullptr) << path;
  return fp;
}

TEST(Lpiotr, LineEndsBecomeCrLfAndAMissingLastOneIsAdded) {
  std::string p = Path("read.t");
  zyn::test::write_file(p, "ab\ncd");
  FILE* fp = OpenStream(p, "rb");
  char* text = nullptr;
  long len = 0;
  ASSERT_EQ(lpiotr(fp, &text, &len), 0);
  EXPECT_EQ(std::string(text, len), "ab\r\ncd");
  // The missing line end arrives as a block of its own, so the text of the last block is not
  // touched. After that, the end of file is reported on each further call.
  ASSERT_EQ(lpiotr(fp, &text, &len), 0);
  EXPECT_EQ(std::string(text, len), "\r\n");
  EXPECT_EQ(lpiotr(fp, &text, &len), LPIO_EOF);
  EXPECT_EQ(lpiotr(fp, &text, &len), LPIO_EOF);
  std::fclose(fp);

  zyn::test::write_file(p, "ab\n");
  fp = OpenStream(p, "rb");
  ASSERT_EQ(lpiotr(fp, &text, &len), 0);
  EXPECT_EQ(std::string(text, len), "ab\r\n");
  EXPECT_EQ(lpiotr(fp, &text, &len), LPIO_EOF);
  std::fclose(fp);

  zyn::test::write_file(p, "");
  fp = OpenStream(p, "rb");
  // An empty file has no last line to complete, so no line end is added.
  EXPECT_EQ(lpiotr(fp, &text, &len), LPIO_EOF);
  std::fclose(fp);
}

TEST(Lpiotr, BlocksOfLineEndsGrowTheBuffer) {
  std::string p = Path("lfs.t");
  zyn::test::write_file(p, std::string(60000, '\n'));
  FILE* fp = OpenStream(p, "rb");
  char* text = nullptr;
  long len = 0;
  ASSERT_EQ(lpiotr(fp, &text, &len), 0);
  // One call takes 49999 characters from the file. Here each is an LF that doubles to CR LF, so
  // the result has 99998 bytes, and the remaining 10001 give 20002 in the next call.
  EXPECT_EQ(len, 2 * 49999);
  EXPECT_EQ(std::string(text, 4), "\r\n\r\n");
  ASSERT_EQ(lpiotr(fp, &text, &len), 0);
  EXPECT_EQ(len, 2 * (60000 - 49999));
  EXPECT_EQ(lpiotr(fp, &text, &len), LPIO_EOF);
  std::fclose(fp);
}

TEST(Lpiotw, CrLfBecomesLfAcrossBlocks) {
  std::string p = Path("write.t");
  FILE* fp = OpenStream(p, "wb");
  // The block ends in a CR that may or may not belong to a line end; that is settled by the LF
  // starting the next block. In "\r\r\n" the first CR is not followed by an LF and stays as data.
  ASSERT_EQ(lpiotw(fp, "a\r\nb\r", 5), 0);
  ASSERT_EQ(lpiotw(fp, "\nc\r\r\n", 5), 0);
  ASSERT_EQ(lpiotw(fp, "d", 1), 0);
  std::fclose(fp);
  EXPECT_EQ(zyn::test::read_file(p), "a\nb\nc\r\nd");
}

TEST(Lpiotw, ZeroBytesAreRefusedWithoutBinaryZeros) {
  std::string p = Path("zeros.t");
  FILE* fp = OpenStream(p, "wb");
  EXPECT_EQ(lpiotw(fp, "a\0b", 3), LPIO_EZEROS);
  std::fclose(fp);
  // The "a" in front of the zero byte is not written either: the block is refused as a whole.
  EXPECT_EQ(zyn::test::read_file(p), "");
}

TEST(Lpiotp, CountsEachLineEndAsTwoBytes) {
  std::string p = Path("tpos.t");
  zyn::test::write_file(p, "ab\ncd\nef");
  FILE* fp = OpenStream(p, "rb");
  // Positions start at 1 and refer to the converted text: a, b, CR and LF are 1 to 4, so 5 is the
  // c, which is at offset 3 in the file.
  ASSERT_EQ(lpiotp(fp, 5), 0);  // a b CR LF | c
  char* text = nullptr;
  long len = 0;
  ASSERT_EQ(lpiotr(fp, &text, &len), 0);
  EXPECT_EQ(std::string(text, len), "cd\r\nef");
  std::fclose(fp);
  fp = OpenStream(p, "rb");
  EXPECT_EQ(lpiotp(fp, 100), LPIO_EOF);
  std::fclose(fp);
}

// ---- unformatted blocks ----------------------------------------------------

TEST(Lpiour, BlocksOf50000BytesAndSeeking) {
  std::string p = Path("big.u");
  std::string bytes;
  // The values run through all 256 bytes, zero, CR and LF among them, so any text conversion would
  // show. As 50000 is not a multiple of 256, blocks in the wrong order would show as well.
  for (int i = 0; i < 120000; ++i) bytes.push_back(static_cast<char>(i * 7));
  FILE* fp = OpenStream(p, "wb");
  ASSERT_EQ(lpiouw(fp, bytes.data(), static_cast<long>(bytes.size())), 0);
  std::fclose(fp);
  EXPECT_EQ(zyn::test::read_file(p), bytes);

  fp = OpenStream(p, "rb");
  // lpiour gets no buffer size, so the caller's buffer must hold a full block of LPIO_BLOCKSIZE
  // bytes.
  std::vector<char> block(LPIO_BLOCKSIZE);
  long len = 0;
  std::string back;
  int rc = 0;
  std::vector<long> sizes;
  while ((rc = lpiour(fp, block.data(), &len)) == 0) {
    sizes.push_back(len);
    back.append(block.data(), static_cast<size_t>(len));
  }
  EXPECT_EQ(rc, LPIO_EOF);
  EXPECT_EQ(sizes, (std::vector<long>{50000, 50000, 20000}));
  EXPECT_EQ(back, bytes);

  // Positions start at 1, so 100001 is offset 100000, the start of the last 20000 bytes. The
  // stream is at its end here and has to be moved back.
  ASSERT_EQ(lpioup(fp, 100001), 0);
  ASSERT_EQ(lpiour(fp, block.data(), &len), 0);
  EXPECT_EQ(len, 20000);
  EXPECT_EQ(std::string(block.data(), len), bytes.substr(100000));
  // One past the last byte already counts as the end of the file.
  EXPECT_EQ(lpioup(fp, 120001), LPIO_EOF);
  EXPECT_EQ(lpioup(fp, 500000), LPIO_EOF);
  std::fclose(fp);
}

// ---- copy ------------------------------------------------------------------

TEST(Lpiocy, RecordFileToTypeSWithCodeConversion) {
  std::string in = Path("cy_in.v"), out = Path("cy_out.s");
  zyn::test::write_file(in, Header('V', 20) + VRecord("AB") + VRecord("a z") + kEnd);
  ASSERT_EQ(lpiocy(out.c_str(), in.c_str(), "V", "S", "AE", 0), 0);
  // "AE" turns ASCII into EBCDIC: A and B become C1 and C2, and "a z" becomes 81 40 A9. The
  // lengths 4 and 5 count their own two bytes and are not converted.
  EXPECT_EQ(zyn::test::read_file(out), "\x00\x04\xC1\xC2\x00\x05\x81\x40\xA9"s);
  EXPECT_EQ(zyn::test::read_file(in), Header('V', 20) + VRecord("AB") + VRecord("a z") + kEnd);
}

TEST(Lpiocy, RecordFileToTextAndToRawBytes) {
  std::string in = Path("cy_in2.v"), out = Path("cy_out2");
  zyn::test::write_file(in, Header('V', 20) + VRecord("line 1") + VRecord("") + VRecord("line\r\n3") + kEnd);
  ASSERT_EQ(lpiocy(out.c_str(), in.c_str(), "V", "T", nullptr, 0), 0);
  // The copy turns the empty record into an empty line, unlike lpiorw, which skips it for type T.
  // The CR LF inside the third record becomes an LF, so that record fills two lines.
  EXPECT_EQ(zyn::test::read_file(out), "line 1\n\nline\n3\n");
  ASSERT_EQ(lpiocy(out.c_str(), in.c_str(), "Variable", "D", nullptr, 0), 0);
  EXPECT_EQ(zyn::test::read_file(out), "line 1\n\nline\n3\n");
  ASSERT_EQ(lpiocy(out.c_str(), in.c_str(), "V", "U", "", 0), 0);
  // For type U the data is joined without any separator: the empty record leaves no trace and the
  // CR LF stays.
  EXPECT_EQ(zyn::test::read_file(out), "line 1line\r\n3");
  // The default output type is the file type V; the copy writes the raw data.
  ASSERT_EQ(lpiocy(out.c_str(), in.c_str(), "V", nullptr, nullptr, 0), 0);
  EXPECT_EQ(zyn::test::read_file(out), "line 1line\r\n3");
}

TEST(Lpiocy, FileWithoutHeaderIsCopiedAsUnformatted) {
  std::string in = Path("cy_plain"), out = Path("cy_plain.out");
  std::string bytes = "no header here\n\x01\x02"s;
  zyn::test::write_file(in, bytes);
  ASSERT_EQ(lpiocy(out.c_str(), in.c_str(), "F", "S", nullptr, 0), 0);
  // The output type S has no effect here: the bytes arrive unchanged and without length fields.
  EXPECT_EQ(zyn::test::read_file(out), bytes);
}

TEST(Lpiocy, TextAndUnformattedInputs) {
  std::string in = Path("cy_text"), out = Path("cy_text.out");
  zyn::test::write_file(in, "a\r\nb\r\nend\r");
  ASSERT_EQ(lpiocy(out.c_str(), in.c_str(), "T", "S", nullptr, 0), 0);
  // Text input gives no length fields for type S either; just the CR LF pairs are shortened to LF.
  EXPECT_EQ(zyn::test::read_file(out), "a\nb\nend\r") << "a CR at the very end is kept";

  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // Each byte value stands at the offset equal to itself, twice in a row, so an output byte can be
  // looked up by its source value. The size of 512 below shows that nothing was added or removed,
  // although the output type is T.
  zyn::test::write_file(in, bytes + bytes);
  ASSERT_EQ(lpiocy(out.c_str(), in.c_str(), "U", "T", "EA", 0), 0);
  std::string got = zyn::test::read_file(out);
  ASSERT_EQ(got.size(), 512u);
  // EBCDIC C1 is the letter A (0x41), and 40 is the blank (0x20), looked up in the second half.
  EXPECT_EQ(static_cast<unsigned char>(got[0xC1]), 0x41);
  EXPECT_EQ(static_cast<unsigned char>(got[256 + 0x40]), 0x20);
}

TEST(Lpiocy, ErrorsCarryTheirCodes) {
  std::string out = Path("cy_err.out");
  // A constant added to the system error tells which open failed, with a different one for each
  // kind of input.
  EXPECT_EQ(lpiocy(out.c_str(), Path("nothing").c_str(), "V", "S", nullptr, 0), ENOENT + LPIO_CY_IN);
  EXPECT_EQ(lpiocy(out.c_str(), Path("nothing").c_str(), "T", "S", nullptr, 0), ENOENT + LPIO_CY_IN_T);
  EXPECT_EQ(lpiocy(out.c_str(), Path("nothing").c_str(), "U", "S", nullptr, 0), ENOENT + LPIO_CY_IN_U);
  // An unknown type gives LPIO_EMODE here, while lpioro answers with LPIO_ERR.
  EXPECT_EQ(lpiocy(out.c_str(), Path("nothing").c_str(), "Q", "S", nullptr, 0), LPIO_EMODE);

  std::string in = Path("cy_bad.v");
  zyn::test::write_file(in, Header('V', 8) + VRecord("ok") + Le32(50) + "short");
  // An error while reading records comes back as the plain code; one found when opening, as with
  // format X below, has LPIO_CY_IN added.
  EXPECT_EQ(lpiocy(out.c_str(), in.c_str(), "V", "T", nullptr, 0), LPIO_ERECL);
  zyn::test::write_file(in, Header('X', 8));
  EXPECT_EQ(lpiocy(out.c_str(), in.c_str(), "V", "T", nullptr, 0), LPIO_ERECFM + LPIO_CY_IN);
  zyn::test::write_file(in, Header('V', 8) + VRecord("ok") + kEnd);
  EXPECT_EQ(lpiocy(out.c_str(), in.c_str(), "V", "T", "X9", 0), 12) << "no such code table";
  EXPECT_EQ(lpiocy(Path("no/such/dir/out").c_str(), in.c_str(), "V", "T", nullptr, 0),
            ENOENT + LPIO_CY_OUT);
  // The failing directory is the same as above, but raw output adds a constant of its own.
  EXPECT_EQ(lpiocy(Path("no/such/dir/out").c_str(), in.c_str(), "V", "U", nullptr, 0),
            ENOENT + LPIO_CY_OUT2);
  zyn::test::write_file(in, "text with a \0 zero"s);
  EXPECT_EQ(lpiocy(out.c_str(), in.c_str(), "T", "T", nullptr, 0), LPIO_EZEROS);
}

// ---- BINARY_ZEROS in processes of their own --------------------------------

// Runs this test program once more with only `filter`, in an installation
// whose environment file holds `keys`; the child's result.
int RunChild(const std::string& filter, const std::string& keys) {
  // Counts the children so that each gets a directory and environment file of its own.
  static int children = 0;
  fs::path dir = InstallDir() / ("child" + std::to_string(++children));
  fs::create_directories(dir);
  const std::string env = (dir / "zynenv.dat").string();
  zyn::test::write_file(env, "PATH = '" + dir.string() + "'\n" + keys);
  const std::string arg = "--gtest_filter=" + filter;
  const pid_t pid = zyn::test::spawn([&] {
    ::setenv("ZYNENV", env.c_str(), 1);
    ::setenv("RECFILE_CHILD", "1", 1);
    ::execl("/proc/self/exe", "recfile_test", arg.c_str(), static_cast<char*>(nullptr));
    // Reached when execl fails, since a successful call does not return. The caller then sees 127
    // and not 0.
    return 127;
  });
  const int rc = pid > 0 ? zyn::test::wait_child(pid, 60000) : -1;
  // Values from 128 up become -1, as does a failed spawn. The test passes on 0 alone, so each of
  // these counts as a failure.
  return rc >= 128 ? -1 : rc;
}

// Zero bytes in the middle and at the very end, with a CR LF between them. The length of 6 is
// passed because the text cannot be measured as a C string.
std::string WriteZeroText(const std::string& name) {
  std::string p = Path(name);
  FILE* fp = std::fopen(p.c_str(), "wb");
  EXPECT_NE(fp, nullptr);
  EXPECT_EQ(lpiotw(fp, "a\0b\r\n\0", 6), 0);
  std::fclose(fp);
  return zyn::test::read_file(p);
}

TEST(RecfileChild, BinaryZeros63) {
  if (std::getenv("RECFILE_CHILD") == nullptr) GTEST_SKIP() << "runs in a child process";
  // 63 is the code of the question mark, which takes the place of each zero byte; the CR LF is
  // shortened as usual.
  EXPECT_EQ(WriteZeroText("z63.t"), "a?b\n?");
}

TEST(RecfileChild, BinaryZeros0) {
  if (std::getenv("RECFILE_CHILD") == nullptr) GTEST_SKIP() << "runs in a child process";
  // With 0 the zero bytes are removed instead of replaced, so three characters remain.
  EXPECT_EQ(WriteZeroText("z0.t"), "ab\n");
}

TEST(RecfileChild, BinaryZerosOutOfRange) {
  if (std::getenv("RECFILE_CHILD") == nullptr) GTEST_SKIP() << "runs in a child process";
  std::string p = Path("z300.t");
  FILE* fp = std::fopen(p.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  // 300 does not fit in a byte. The zero byte is then refused, just as without the key.
  EXPECT_EQ(lpiotw(fp, "a\0b", 3), LPIO_EZEROS);
  std::fclose(fp);
}

TEST(Lpiotw, BinaryZerosReplacesOrRemovesZeroBytes) {
  // Keeps a child from starting children of its own.
  if (std::getenv("RECFILE_CHILD") != nullptr) GTEST_SKIP();
  // The filter must name the child test exactly, so renaming one of those tests means changing its
  // string here.
  EXPECT_EQ(RunChild("RecfileChild.BinaryZeros63", "BINARY_ZEROS = '63'\n"), 0);
  EXPECT_EQ(RunChild("RecfileChild.BinaryZeros0", "BINARY_ZEROS = '0'\n"), 0);
  EXPECT_EQ(RunChild("RecfileChild.BinaryZerosOutOfRange", "BINARY_ZEROS = '300'\n"), 0);
}

}  // namespace

// Data-set-name service: every action of lpdsn, the temporary-name
// translations, permissions and the record-file force switch.  One
// environment file (TEMP in a temporary directory) serves the whole program.
#include "core/base/lpdsn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/lpdsn_int.h"
#include "core/base/lpenv.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"

namespace {

using zyn::test::read_file;
using zyn::test::write_file;

// The program's installation: PATH and TEMP in a temporary directory.
[[maybe_unused]] auto* const g_installation =
    ::testing::AddGlobalTestEnvironment(new zyn::test::ProgramInstallation({"TEMP"}));

// True when s is prefix followed by shape, where '#' stands for a digit.
bool stamped(const std::string& s, const std::string& prefix, const std::string& shape) {
  // The exact length is required, so nothing may follow the shape, and the index into s below
  // stays in range.
  if (s.size() != prefix.size() + shape.size() || s.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    char c = s[prefix.size() + i];
    if (shape[i] == '#' ? (c < '0' || c > '9') : c != shape[i]) return false;
  }
  return true;
}

std::string root() { return zyn::test::ProgramInstallation::dir(); }
std::string temp() { return root() + "/TEMP"; }

// GoogleTest builds a new fixture object for each test, so every test has its own directory and
// names such as "f.dat" can be used again. Files below temp(), in contrast, are shared by the
// whole program.
class Dsn : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& text = "") {
    std::string p = dir_.file(name);
    write_file(p, text);
    return p;
  }
  zyn::test::TempDir dir_;
};

TEST_F(Dsn, ExistenceDirectoryAndAccess) {
  const std::string f = file("f.dat", "abc");
  EXPECT_EQ(lpdsn(DSN_EXIST, f.c_str()), 0);
  EXPECT_EQ(lpdsn(DSN_EXIST, dir_.path().c_str()), 0);  // a directory exists too
  EXPECT_EQ(lpdsn(DSN_EXIST, dir_.file("missing").c_str()), DSN_ERR_MISSING);
  EXPECT_EQ(lpdsn(DSN_IS_DIR, dir_.path().c_str()), 0);
  EXPECT_EQ(lpdsn(DSN_IS_DIR, f.c_str()), DSN_ERR_NOTDIR);
  // The directory check does not tell a missing path from a plain file; both give DSN_ERR_NOTDIR.
  // The two access checks below likewise answer DSN_ERR_ACCESS for a missing file.
  EXPECT_EQ(lpdsn(DSN_IS_DIR, dir_.file("missing").c_str()), DSN_ERR_NOTDIR);
  EXPECT_EQ(lpdsn(DSN_READABLE, f.c_str()), 0);
  EXPECT_EQ(lpdsn(DSN_WRITABLE, f.c_str()), 0);
  EXPECT_EQ(lpdsn(DSN_READABLE, dir_.file("missing").c_str()), DSN_ERR_ACCESS);
  EXPECT_EQ(lpdsn(DSN_WRITABLE, dir_.file("missing").c_str()), DSN_ERR_ACCESS);
  // Permissions count for an ordinary user.
  ASSERT_EQ(::chmod(f.c_str(), 0444), 0);
  // The unprivileged user in the child needs search permission on the directory; without it even
  // the read check would fail.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  // Root passes the write check whatever the mode says, and dropping root would spoil the process
  // for later tests, so a child does it. Its exit code names the step that failed: 2 for the user
  // change, 3 for reading, 4 for writing.
  pid_t pid = zyn::test::spawn([&] {
    if (!zyn::test::drop_root()) return 2;
    if (lpdsn(DSN_READABLE, f.c_str()) != 0) return 3;
    if (lpdsn(DSN_WRITABLE, f.c_str()) != DSN_ERR_ACCESS) return 4;
    return 0;
  });
  EXPECT_EQ(zyn::test::wait_child(pid, 10000), 0);
  EXPECT_EQ(lpdsn(DSN_NOP, nullptr), 0);
  EXPECT_EQ(lpdsn(DSN_NOP2, "x"), 0);
  // Unknown action numbers are refused with the same code as a missing file, although f exists.
  EXPECT_EQ(lpdsn(0, f.c_str()), DSN_ERR_MISSING);
  EXPECT_EQ(lpdsn(20, f.c_str()), DSN_ERR_MISSING);
  EXPECT_EQ(lpdsn(DSN_EXIST, nullptr), DSN_ERR_MISSING);
}

TEST_F(Dsn, Sizes) {
  const std::string f = file("f.dat", std::string(2500, 'z'));
  // Set to -1 before a call to show that the result is really stored. On a missing file the call
  // must store 0 along with the error, so a caller never sees the old value.
  int64_t size = -1;
  EXPECT_EQ(lpdsn(DSN_SIZE, f.c_str(), &size), 0);
  EXPECT_EQ(size, 2500);
  size = -1;
  EXPECT_EQ(lpdsn(DSN_SIZE_READ, f.c_str(), &size), 0);
  EXPECT_EQ(size, 2500);
  size = -1;
  EXPECT_EQ(lpdsn(DSN_SIZE, dir_.file("missing").c_str(), &size), DSN_ERR_MISSING);
  EXPECT_EQ(size, 0);
  size = -1;
  EXPECT_EQ(lpdsn(DSN_SIZE_READ, dir_.file("missing").c_str(), &size), DSN_ERR_MISSING);
  EXPECT_EQ(size, 0);
  // A relative temporary name is made absolute first.
  write_file(temp() + "/t.dat", "12345");
  // The marker is replaced by the TEMP directory, so this finds the five bytes written just above.
  EXPECT_EQ(lpdsn(DSN_SIZE, "<zyntmp>t.dat", &size), 0);
  EXPECT_EQ(size, 5);
}

TEST_F(Dsn, FullPath) {
  // Expected results for relative names are built from the current directory, since the test can
  // be started anywhere.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  struct Case {
    std::string in, want;
  } cases[] = {
      {"/a/b/c", "/a/b/c"},
      {"/a/./b//c/../d", "/a/b/d"},
      {"\\a\\b\\c.dat", "/a/b/c.dat"},  // backslashes from stored names
      {"/a/b/", "/a/b/"},
      {"/..", "/"},
      {"rel/x", std::string(cwd) + "/rel/x"},
      {"..", std::string(cwd).substr(0, std::string(cwd).rfind('/')).empty()
                 ? "/"
                 : std::string(cwd).substr(0, std::string(cwd).rfind('/'))},
  };
  // In "/a/./b//c/../d" the "." and the doubled slash disappear and ".." removes "c", leaving
  // "/a/b/d". A trailing slash is kept, and ".." at the root stays at the root. The last case
  // yields "/" when the current directory lies directly below the root.
  for (const auto& c : cases) {
    char* out = nullptr;
    ASSERT_EQ(lpdsn(DSN_FULL, c.in.c_str(), &out), 0) << c.in;
    EXPECT_EQ(std::string(out), c.want) << c.in;
  }
  char* out = nullptr;
  EXPECT_EQ(lpdsn(DSN_FULL, "", &out), DSN_ERR_FAIL);
  // 256 characters with the slash: an overlong name is an error and is not cut.
  std::string long_name = "/" + std::string(255, 'l');
  EXPECT_EQ(lpdsn(DSN_FULL, long_name.c_str(), &out), DSN_ERR_FAIL);
  EXPECT_EQ(lpdsn(DSN_FULL, "/a", static_cast<char**>(nullptr)), DSN_ERR_FAIL);
}

TEST_F(Dsn, RecordFormatLengthCheckAndCreation) {
  const std::string rec = dir_.file("rec.dat");
  ASSERT_EQ(lpdsn(DSN_ALLOC, rec.c_str(), "F", 80, static_cast<int64_t>(0)), 0);
  // The header is 21 bytes long: an eight-byte mark, the format letter, the record length in four
  // bytes with the low byte first (80, 0, 0, 0), and the same mark again.
  const unsigned char want[21] = {0x7D, 0x21, 0x37, 0x2A, 0x23, 0x7E, 0x7B, 0x0A, 'F', 80, 0, 0, 0,
                                  0x7D, 0x21, 0x37, 0x2A, 0x23, 0x7E, 0x7B, 0x0A};
  std::string bytes = read_file(rec);
  // Must stop the test on a short file, or memcmp would read past the end of the string.
  ASSERT_GE(bytes.size(), 21u);
  EXPECT_EQ(std::memcmp(bytes.data(), want, 21), 0);

  // Room for one format letter and its terminator; the "?" shows whether the call replaced it.
  char recfm[2] = "?";
  EXPECT_EQ(lpdsn(DSN_RECFM, rec.c_str(), recfm), 0);
  EXPECT_STREQ(recfm, "F");
  int32_t len = -1;
  EXPECT_EQ(lpdsn(DSN_MAXRECL, rec.c_str(), &len), 0);
  EXPECT_EQ(len, 80);

  EXPECT_EQ(lpdsn(DSN_ASSERT, rec.c_str(), "F", 80, static_cast<int64_t>(0)), 0);
  // Format and length are checked separately: 81 against 80 is a length error, "V" against "F" a
  // format error.
  EXPECT_EQ(lpdsn(DSN_ASSERT, rec.c_str(), "F", 81, static_cast<int64_t>(0)), DSN_ERR_RECL);
  EXPECT_EQ(lpdsn(DSN_ASSERT, rec.c_str(), "V", 80, static_cast<int64_t>(0)), DSN_ERR_RECFM);
  // "T" passes for a record file as well, even with a length of 1 that does not match.
  EXPECT_EQ(lpdsn(DSN_ASSERT, rec.c_str(), "T", 1, static_cast<int64_t>(0)), 0);
  EXPECT_EQ(lpdsn(DSN_ASSERT, dir_.file("missing").c_str(), "F", 80, static_cast<int64_t>(0)),
            DSN_ERR_MISSING);

  const std::string text = file("text.txt", "plain text\n");
  EXPECT_EQ(lpdsn(DSN_RECFM, text.c_str(), recfm), 0);
  EXPECT_STREQ(recfm, "U");  // no record file
  // No record file is not an error here: the call succeeds with length 0.
  EXPECT_EQ(lpdsn(DSN_MAXRECL, text.c_str(), &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(lpdsn(DSN_ASSERT, text.c_str(), "V", 80, static_cast<int64_t>(0)), DSN_ERR_RECFM);
  EXPECT_EQ(lpdsn(DSN_ASSERT, text.c_str(), "U", 0, static_cast<int64_t>(0)), 0);
  // The two queries differ for a missing file: the format query succeeds with "U", while the
  // length query below reports DSN_ERR_MISSING and stores 0.
  EXPECT_EQ(lpdsn(DSN_RECFM, dir_.file("missing").c_str(), recfm), 0);
  EXPECT_STREQ(recfm, "U");
  EXPECT_EQ(lpdsn(DSN_MAXRECL, dir_.file("missing").c_str(), &len), DSN_ERR_MISSING);
  EXPECT_EQ(len, 0);

  // A record file needs a length above 0. The existence check below makes sure that the failed
  // call leaves no file behind.
  EXPECT_EQ(lpdsn(DSN_ALLOC, dir_.file("v.dat").c_str(), "V", 0, static_cast<int64_t>(0)), DSN_ERR_CREATE);
  EXPECT_EQ(lpdsn(DSN_ALLOC, dir_.file("no/dir/v.dat").c_str(), "V", 10, static_cast<int64_t>(0)),
            DSN_ERR_CREATE);
  EXPECT_EQ(lpdsn(DSN_EXIST, dir_.file("v.dat").c_str()), DSN_ERR_MISSING);  // removed again
  // The format letter may be given in lower case; it is reported as "V" afterwards.
  ASSERT_EQ(lpdsn(DSN_ALLOC, dir_.file("v2.dat").c_str(), "v", 32000, static_cast<int64_t>(0)), 0);
  EXPECT_EQ(lpdsn(DSN_RECFM, dir_.file("v2.dat").c_str(), recfm), 0);
  EXPECT_STREQ(recfm, "V");
  EXPECT_EQ(lpdsn(DSN_MAXRECL, dir_.file("v2.dat").c_str(), &len), 0);
  EXPECT_EQ(len, 32000);
  EXPECT_EQ(lpio_get_force_vmode(), 0);  // the forced read put the switch back
}

TEST_F(Dsn, EmptyTargetsAreCreatedExclusively) {
  const std::string u = dir_.file("u.dat");
  ASSERT_EQ(lpdsn(DSN_ALLOC, u.c_str(), "U", 0, static_cast<int64_t>(0)), 0);
  struct stat st {};
  ASSERT_EQ(::stat(u.c_str(), &st), 0);
  // Format "U" gets no header, unlike the "F" file of the test above, so the new file is empty.
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0007, 0u);  // nothing for others
  // The file exists by now, so a second creation fails, even with another format, instead of
  // emptying it.
  EXPECT_EQ(lpdsn(DSN_ALLOC, u.c_str(), "T", 0, static_cast<int64_t>(0)), DSN_ERR_FAIL);
  ASSERT_EQ(lpdsn(DSN_ALLOC, dir_.file("t.txt").c_str(), "t", 0, static_cast<int64_t>(0)), 0);
  // An unknown format letter and a null format are both refused with DSN_ERR_MISSING.
  EXPECT_EQ(lpdsn(DSN_ALLOC, dir_.file("x.dat").c_str(), "X", 10, static_cast<int64_t>(0)),
            DSN_ERR_MISSING);
  EXPECT_EQ(lpdsn(DSN_ALLOC, dir_.file("x.dat").c_str(), static_cast<const char*>(nullptr), 10,
                  static_cast<int64_t>(0)),
            DSN_ERR_MISSING);
  // Text and unformatted files pass the check before a continuation.
  const std::string text = file("text.txt", "plain text\n");
  EXPECT_EQ(lpdsn(DSN_ASSERT, text.c_str(), "U", 0, static_cast<int64_t>(0)), 0);
  EXPECT_EQ(lpdsn(DSN_ASSERT, text.c_str(), "T", 0, static_cast<int64_t>(0)), 0);
  EXPECT_EQ(lpdsn(DSN_ASSERT, dir_.file("missing").c_str(), "T", 0, static_cast<int64_t>(0)),
            DSN_ERR_MISSING);
}

TEST_F(Dsn, LegalNameReplacesInvalidCharacters) {
  char* out = nullptr;
  // The slash and backslash inside the name are replaced too, so the name cannot reach into
  // another directory; the slashes of the prefix "/in/" are left alone.
  ASSERT_EQ(lpdsn(DSN_MAKE_NAME, "a:b?c\"d*e/f<g>h\\i|j.dat", &out, "/in/"), 0);
  EXPECT_STREQ(out, "/in/a_b_c_d_e_f_g_h_i_j.dat");
  ASSERT_EQ(lpdsn(DSN_MAKE_NAME, "PLAIN.TXT", &out, ""), 0);
  EXPECT_STREQ(out, "PLAIN.TXT");
  // Too long even with an empty prefix: refused, not shortened.
  std::string long_name(255, 'n');
  EXPECT_EQ(lpdsn(DSN_MAKE_NAME, long_name.c_str(), &out, ""), DSN_ERR_MISSING);
}

// A name that would make the prefix's own directory (or its parent) the
// target is refused, and the result buffer keeps what it held.
TEST_F(Dsn, LegalNameRefusesNamesOfNoFile) {
  char* out = nullptr;
  // This result stays in place while the refused calls run; out is read again after the loop to
  // show that none of them changed the text it points to.
  ASSERT_EQ(lpdsn(DSN_MAKE_NAME, "KEPT", &out, "/in/"), 0);
  for (const char* name : {"", ".", ".."}) {
    // Starts as null for each name, so the check below proves that a refusal does not set the
    // pointer.
    char* none = nullptr;
    EXPECT_EQ(lpdsn(DSN_MAKE_NAME, name, &none, "/in/"), DSN_ERR_MISSING) << "'" << name << "'";
    EXPECT_EQ(none, nullptr) << "'" << name << "'";
    EXPECT_EQ(lpdsn(DSN_MAKE_NAME, name, &none, ""), DSN_ERR_MISSING) << "'" << name << "' without prefix";
  }
  EXPECT_STREQ(out, "/in/KEPT");
  ASSERT_EQ(lpdsn(DSN_MAKE_NAME, "...", &out, "/in/"), 0) << "more dots are a name";
  EXPECT_STREQ(out, "/in/...");
}

TEST_F(Dsn, VirtualNameOfALocalName) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"/d/" + std::string(31, 'A') + ".DAT", std::string(26, 'A')},
      {"/d/SHORT.DAT", "SHORT.DAT"},
      {"\\d\\WIN.TXT", "WIN.TXT"},
      {std::string(22, 'B') + ".DAT", std::string(22, 'B') + ".DAT"},  // 26 characters
      {std::string(23, 'C') + ".DAT", std::string(23, 'C')},            // 27: the name alone
      {"/d/NOEXT", "NOEXT"},
  };
  // The directory part goes first, at a slash or a backslash. Up to 26 characters the name stays
  // whole: 22 + 4 for ".DAT" is 26. At 23 + 4 = 27 the extension is dropped and 23 remain; 31
  // letters are still too long without it and are cut to 26.
  for (const auto& c : cases) {
    char* out = nullptr;
    ASSERT_EQ(lpdsn(DSN_VDSN, c.in.c_str(), &out), 0) << c.in;
    EXPECT_EQ(std::string(out), c.want) << c.in;
  }
}

TEST_F(Dsn, DerivedNamesByTimestampStyle) {
  const std::string f = file("FILE.DAT", "x");
  char* out = nullptr;
  // TIMESTAMP cannot be read here: style 2, a time suffix.
  ASSERT_EQ(lpdsn(DSN_TIME_STAMP, f.c_str(), &out), 0);
  EXPECT_TRUE(stamped(out, f, ".T######")) << out;

  // Style 0 appends a three-digit counter and takes the first number not in use, so creating
  // ".000" leads to ".001" below.
  EXPECT_EQ(lpdsn_derived_name(f.c_str(), 0), f + ".000");
  write_file(f + ".000", "");
  EXPECT_EQ(lpdsn_derived_name(f.c_str(), 0), f + ".001");
  // Style 1 counts with six digits; the existing ".000" is another name and does not matter.
  EXPECT_EQ(lpdsn_derived_name(f.c_str(), 1), f + ".000000");
  EXPECT_TRUE(stamped(lpdsn_derived_name(f.c_str(), 3), f, ".D######.T######"));
  EXPECT_TRUE(stamped(lpdsn_derived_name(f.c_str(), 4), f, ".T#########"));
  // Style 7 gives the same time suffix as style 2, and the file itself need not exist.
  EXPECT_TRUE(stamped(lpdsn_derived_name("/d/NOEXT", 7), "/d/NOEXT", ".T######"));
  // The result is cut to 254 characters, and a trailing dot removed.
  std::string long_name = "/d/" + std::string(249, 'L');  // 252 characters
  // 252 characters and ".000" make 256; the cut to 254 keeps only ".0".
  EXPECT_EQ(lpdsn_derived_name(long_name.c_str(), 0), long_name + ".0");
  long_name += 'L';  // 253: the cut leaves "name." and the dot goes
  // The result equals the input here, so a caller cannot rely on a derived name being different
  // from the original.
  EXPECT_EQ(lpdsn_derived_name(long_name.c_str(), 0), long_name);
}

TEST_F(Dsn, UniqueNames) {
  const std::string f = dir_.file("FILE.DAT");
  char* out = nullptr;
  ASSERT_EQ(lpdsn(DSN_NEW_NAME, f.c_str(), &out), 0);
  EXPECT_EQ(std::string(out), f);  // free: the name itself
  write_file(f, "x");
  write_file(f + ".000", "x");
  // Both the name and its ".000" are taken, so the counter moves on to 1.
  EXPECT_EQ(lpdsn_new_name(f.c_str(), 0), f + ".001");
  ASSERT_EQ(lpdsn(DSN_NEW_NAME, f.c_str(), &out), 0);
  // Copied, because out points to the service's result and further names are requested below.
  std::string name = out;
  EXPECT_TRUE(stamped(name, f, ".T######")) << name;
  // A clock suffix that is taken leads on to a further free name.
  write_file(name, "x");
  // Within the same second the suffix is taken and another must be found; in a later second the
  // clock alone gives a new one. The checks hold either way: a different name, and one that does
  // not exist.
  std::string again = lpdsn_new_name(f.c_str(), 2);
  EXPECT_NE(again, name);
  EXPECT_EQ(lpdsn(DSN_EXIST, again.c_str()), DSN_ERR_MISSING);
}

TEST_F(Dsn, InboxAndJoinStayInsideTheirDirectory) {
  char* out = nullptr;
  // A writable array, not a literal, since the action changes the identifier in place.
  char sid[] = "partner1";
  ASSERT_EQ(lpdsn(DSN_MAKE_NAME_FOR_USER, "FILE.DAT", &out, "/usr/data/", sid), 0);
  EXPECT_STREQ(out, "/usr/data/inbox/PARTNER1/FILE.DAT");
  EXPECT_STREQ(sid, "PARTNER1");  // upper-cased in place
  // The directory is given without a trailing slash; the join puts one in. The base directory
  // above brings its own.
  ASSERT_EQ(lpdsn(DSN_JOIN, "recerrex", &out, "/sys"), 0);
  EXPECT_STREQ(out, "/sys/recerrex");

  struct Bad {
    const char* name;
    const char* id;
  } bad[] = {{"../x", "P"}, {"a/b", "P"}, {"a\\b", "P"}, {"..", "P"}, {"", "P"},
             {"f", "../P"}, {"f", "P/Q"}, {"f", ""}, {"f", "."}};
  // Only one part is wrong in each case, so that each check is seen to work alone: the first five
  // have a bad file name, the last four a bad partner identifier.
  for (const auto& b : bad) {
    // A writable copy is needed, because the action may upper-case the identifier and b.id points
    // to a literal.
    std::string id = b.id;
    EXPECT_EQ(lpdsn(DSN_MAKE_NAME_FOR_USER, b.name, &out, "/base/", id.data()), DSN_ERR_MISSING)
        << b.name << " " << b.id;
  }
  for (const char* name : {"../x", "a/b", "..", ".", ""})
    EXPECT_EQ(lpdsn(DSN_JOIN, name, &out, "/sys"), DSN_ERR_MISSING) << name;
  EXPECT_EQ(lpdsn(DSN_JOIN, "f", &out, static_cast<const char*>(nullptr)), DSN_ERR_MISSING);
}

TEST_F(Dsn, TemporaryNamesBothWays) {
  char out[LPENV_VALUE_SIZE];
  // The marker turns into the TEMP directory and a slash, and backslashes become slashes. The way
  // back therefore gives "sub/f.dat" and not the original spelling.
  ASSERT_EQ(R2ATmpFname("<zyntmp>sub\\f.dat", out), 0);
  EXPECT_EQ(std::string(out), temp() + "/sub/f.dat");
  char back[LPENV_VALUE_SIZE];
  ASSERT_EQ(A2RTmpFname(out, back), 0);
  EXPECT_STREQ(back, "<zyntmp>sub/f.dat");
  // A slash right behind the marker is not doubled.
  ASSERT_EQ(R2ATmpFname("<zyntmp>/g.dat", out), 0);
  EXPECT_EQ(std::string(out), temp() + "/g.dat");

  ASSERT_EQ(R2ATmpFname("/abs/f.dat", out), 0);  // absolute: copied
  EXPECT_STREQ(out, "/abs/f.dat");
  EXPECT_EQ(R2ATmpFname("rel/f.dat", out), DSN_ERR_NOT_RELATIVE);
  // A drive letter does not make a name absolute here; it is refused like any other relative name
  // without the marker.
  EXPECT_EQ(R2ATmpFname("C:\\old\\f.dat", out), DSN_ERR_NOT_RELATIVE);

  ASSERT_EQ(A2RTmpFname("<zyntmp>x", back), 0);  // already relative: copied
  EXPECT_STREQ(back, "<zyntmp>x");
  EXPECT_EQ(A2RTmpFname("/elsewhere/f.dat", back), DSN_ERR_NOT_BELOW_TEMP);
  // The path starts with the same characters as TEMP but lies in a sibling, "TEMPLATE". A
  // separator has to follow the directory name, and the backslash in the next call counts as one.
  EXPECT_EQ(A2RTmpFname((temp() + "LATE/f.dat").c_str(), back), DSN_ERR_NOT_BELOW_TEMP);
  ASSERT_EQ(A2RTmpFname((temp() + "\\w.dat").c_str(), back), 0);
  EXPECT_STREQ(back, "<zyntmp>w.dat");

  EXPECT_EQ(IsRTmpFname("<zyntmp>a"), 1);
  // Without the closing '>' it is an ordinary name.
  EXPECT_EQ(IsRTmpFname("<zyntmpa"), 0);
  EXPECT_EQ(IsRTmpFname(nullptr), 0);
  // The 250 letters behind the TEMP directory make the result too long; the error is
  // DSN_ERR_MISSING, not the code for a name that is not relative.
  std::string too_long = "<zyntmp>" + std::string(250, 'q');
  EXPECT_EQ(R2ATmpFname(too_long.c_str(), out), DSN_ERR_MISSING);
}

TEST_F(Dsn, TemporaryNameNeverLeavesTheTemporaryDirectory) {
  char out[LPENV_VALUE_SIZE];
  // "a/../../b" leaves the directory only with its second "..", so looking at the start of the
  // name is not enough. "sub/.." ends at the temporary directory itself and is refused as well.
  for (const char* name : {"<zyntmp>../../x", "<zyntmp>..", "<zyntmp>a/../../b", "<zyntmp>a\\..\\..\\x",
                           "<zyntmp>/../x", "<zyntmp>sub/.."}) {
    // Filled again for each name, to show that a refusal writes nothing to the buffer.
    std::strcpy(out, "untouched");
    EXPECT_EQ(R2ATmpFname(name, out), DSN_ERR_NOT_RELATIVE) << name;
    EXPECT_STREQ(out, "untouched") << name;
  }
  // Dots that are part of a name stay allowed.
  ASSERT_EQ(R2ATmpFname("<zyntmp>..x/a..b/.c", out), 0);
  EXPECT_EQ(std::string(out), temp() + "/..x/a..b/.c");
}

TEST_F(Dsn, Permissions) {
  const std::string f = file("p.dat", "x");
  struct Case {
    const char* perm;
    mode_t want;
  } cases[] = {{"0640", 0640}, {"0x1a4", 0644}, {"", 0660}, {nullptr, 0660},
               {"128", 0660},  {"256", 0440},   {"384", 0660}, {"420", 0644},
               // Never writable by others, whatever the text asks.
               {"0666", 0664}, {"0777", 0775},  {"438", 0664}};
  // Text is read with C prefixes: "0x1a4" and "420" are both 0644. Empty or null gives 0660.
  // Decimal 128, 256 and 384 (octal 0200, 0400, 0600) come out as 0660, 0440 and 0660, so the
  // group gets the owner's access. For "438", which is 0666, the write bit for others is removed,
  // leaving 0664.
  for (const auto& c : cases) {
    ASSERT_EQ(lpdsn_chmod(f.c_str(), c.perm), 0) << (c.perm ? c.perm : "null");
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    // The mask removes the file type but keeps the set-id and sticky bits, so one set by mistake
    // would fail the comparison.
    EXPECT_EQ(st.st_mode & 07777, c.want) << (c.perm ? c.perm : "null");
  }
  // Failure is a plain -1 here, not one of the DSN_ERR codes.
  EXPECT_EQ(lpdsn_chmod(dir_.file("missing").c_str(), "0600"), -1);
  EXPECT_EQ(lpdsn_chmod(nullptr, "0600"), -1);
}

TEST(DsnForceVmode, SwitchIsKept) {
  EXPECT_EQ(lpio_get_force_vmode(), 0);
  lpio_force_vmode(1);
  EXPECT_EQ(lpio_get_force_vmode(), 1);
  // The switch outlives the test, and other tests in this process expect to find it at 0.
  lpio_force_vmode(0);
  EXPECT_EQ(lpio_get_force_vmode(), 0);
}

}  // namespace

// Base64 files: the encoder's layout by input size, agreement with the
// system's base64 tool, round trips, PEM and MIME input, multipart input
// split into files, names from headers kept inside the output's directory,
// decoding into the input's own path, and the failures.
#include "security/kocomsec/kcsbase64.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/security/kocomsec/kcs_support.h"
#include "tests/support/case_name.h"
#include "tests/support/faultfs.h"

namespace zyn::test {
namespace {

// The encoder puts this same armour around whatever it is given, so the expected files are kBegin,
// the body and kEnd. The decoding cases use another label, which is accepted as well.
const std::string kBegin = "-----BEGIN CERTIFICATE REQUEST-----\n";
const std::string kEnd = "-----END CERTIFICATE REQUEST-----\n";

// The generator is seeded by the caller, so a failing size gives the same bytes on the next run.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Gives 0 when the file cannot be examined.
ino_t inode_of(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct EncodeCase {
  const char* name;
  std::string input;
  std::string body;  // the lines between the armour
};

class KcsBase64Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(KcsBase64Encode, WritesTheArmourAroundLinesOfSixtyCharacters) {
  const EncodeCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("in"), c.input);
  ASSERT_EQ(kocsBase64Encode(dir.file("in").c_str(), dir.file("out").c_str()), 0);
  EXPECT_EQ(read_file(dir.file("out")), kBegin + c.body + kEnd);
  // And back.
  ASSERT_EQ(kocsBase64Decode(dir.file("out").c_str(), dir.file("back").c_str()), c.input.empty() ? KOCS_B64_NO_LINES : 0);
  // Empty input encodes to the armour alone. Decoding that finds no data line and reports
  // KOCS_B64_NO_LINES, so there is no output to compare.
  if (!c.input.empty()) {
    EXPECT_EQ(read_file(dir.file("back")), c.input);
  }
}

// 45 bytes make exactly one full line of 60 characters, and the 46th starts a second line: ff
// alone becomes "/w==". For 44 bytes of ff, 14 whole groups give 56 slashes and the last two bytes
// give "//8=", which makes 58 slashes and "8=".
INSTANTIATE_TEST_SUITE_P(
    Sizes, KcsBase64Encode,
    ::testing::Values(EncodeCase{"0 bytes", "", ""}, EncodeCase{"1 byte", "A", "QQ==\n"},
                      EncodeCase{"2 bytes", "AB", "QUI=\n"}, EncodeCase{"3 bytes", "ABC", "QUJD\n"},
                      EncodeCase{"45 bytes", std::string(45, '\0'), std::string(60, 'A') + "\n"},
                      EncodeCase{"46 bytes", std::string(45, '\0') + "\xff", std::string(60, 'A') + "\n/w==\n"},
                      EncodeCase{"44 bytes", std::string(44, '\xff'), std::string(58, '/') + "8=\n"}),
    NamedCase());

TEST(KcsBase64, TheSystemToolDecodesOurFilesOnceTheArmourIsDropped) {
  TempDir dir;
  for (size_t n : {1u, 2u, 3u, 59u, 60u, 1000u, 4099u}) {
    const std::string data = random_bytes(n, static_cast<unsigned>(n));
    write_file(dir.file("in"), data);
    ASSERT_EQ(kocsBase64Encode(dir.file("in").c_str(), dir.file("pem").c_str()), 0);
    const std::vector<std::string> lines = lines_of(read_file(dir.file("pem")));
    std::string body;
    for (const std::string& l : lines) {
      // The tool would reject the dashes of the armour as characters outside the alphabet, so only
      // the data lines are passed on.
      if (l.rfind("-----", 0) == 0 || l.empty()) continue;
      EXPECT_LE(l.size(), 60u);
      body += l + "\n";
    }
    write_file(dir.file("body"), body);
    // The time limit keeps a tool that hangs from stopping the whole test run.
    const std::string cmd = "timeout 20 base64 -d '" + dir.file("body") + "' > '" + dir.file("tool") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << n;
    EXPECT_EQ(read_file(dir.file("tool")), data) << n;
  }
}

TEST(KcsBase64, RoundTripsOfRandomFiles) {
  TempDir dir;
  // Sizes that do not divide by 3 end in padding, and 70000 bytes spread over more than a thousand
  // lines.
  for (size_t n : {7u, 61u, 300u, 70000u}) {
    const std::string data = random_bytes(n, static_cast<unsigned>(n + 1));
    write_file(dir.file("in"), data);
    ASSERT_EQ(kocsBase64Encode(dir.file("in").c_str(), dir.file("pem").c_str()), 0);
    ASSERT_EQ(kocsBase64Decode(dir.file("pem").c_str(), dir.file("out").c_str()), 0);
    EXPECT_EQ(read_file(dir.file("out")), data) << n;
  }
}

struct DecodeCase {
  const char* name;
  std::string input;
  int rc;
  std::string output;  // expected content of the output; "-" for no file
};

class KcsBase64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(KcsBase64Decode, DecodesTheFirstSection) {
  const DecodeCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("in"), c.input);
  // Captures the lines at level 0, so the check at the end shows that failures are reported even
  // at the lowest level used here.
  KcsDiag diag(0);
  EXPECT_EQ(kocsBase64Decode(dir.file("in").c_str(), dir.file("out").c_str()), c.rc);
  if (c.output == "-") {
    EXPECT_FALSE(file_exists(dir.file("out")));
  } else {
    EXPECT_EQ(read_file(dir.file("out")), c.output);
  }
  EXPECT_EQ(read_file(dir.file("in")), c.input) << "the input is left as it was";
  if (c.rc != 0) {
    EXPECT_FALSE(DiagCapture::lines().empty()) << "a failure says why";
  }
}

// Data ends at a padding sign or at a line that is not base64, and what follows is ignored:
// "QUI=QUJD" gives just "AB". If the input runs out before such an end, the result is
// KOCS_B64_EOF, yet a separate output file keeps what was decoded. With no data line, or a section
// declared as 7bit, no output is made.
INSTANTIATE_TEST_SUITE_P(
    Cases, KcsBase64Decode,
    ::testing::Values(
        DecodeCase{"pem stops at the end line", "-----BEGIN X-----\nQUJD\nREVG\n-----END X-----\nR0hJ was a signature.\n", 0, "ABCDEF"},
        DecodeCase{"crlf line ends", "-----BEGIN X-----\r\nQUJD\r\nREVG\r\n-----END X-----\r\n", 0, "ABCDEF"},
        DecodeCase{"padding ends the data", "QUI=QUJD\nnot data any more.\n", 0, "AB"},
        DecodeCase{"a line longer than a read", std::string(120, 'A') + "\n-\n", 0, std::string(90, '\0')},
        DecodeCase{"mime headers before the data",
                   "Content-Type: application/octet-stream; name=\"ignored\"\nContent-Transfer-Encoding: base64\n\n"
                   "QUJD\n\n--b--\n",
                   0, "ABC"},
        DecodeCase{"a last line without line end", "-----BEGIN X-----\nQUJD\n-----END X-----", 0, "ABC"},
        DecodeCase{"a last data line without line end is decoded", "QUJD\nREVG", KOCS_B64_EOF, "ABCDEF"},
        DecodeCase{"the input ends inside the data", "QUJD\nREVG\n", KOCS_B64_EOF, "ABCDEF"},
        DecodeCase{"no base64 line", "just some text\nand more text.\n\n", KOCS_B64_NO_LINES, "-"},
        DecodeCase{"an empty input", "", KOCS_B64_NO_LINES, "-"},
        DecodeCase{"a section not in base64", "Content-Transfer-Encoding: 7bit\n\nQUJD\nREVG\n", KOCS_B64_OUTPUT, "-"}),
    NamedCase());

TEST(KcsBase64, AMultipartInputSplitsIntoItsSections) {
  TempDir dir;
  const std::string in =
      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"XX\"\n\n--XX\n"
      "Content-Type: application/octet-stream; name=\"first.bin\"\nContent-Transfer-Encoding: base64\n\nQUJD\n"
      "--XX\nContent-Type: application/octet-stream; name=\"second.bin\"\nContent-Transfer-Encoding: BASE64\n\n"
      "REVGRw==\n--XX\nContent-type: text/plain; name=third.txt\ncontent-transfer-encoding: base64\n\nSElK\n--XX--\n\n";
  write_file(dir.file("in"), in);
  // Level 3 is needed for the "Creating" line checked at the end.
  KcsDiag diag(3);
  ASSERT_EQ(kocsBase64Decode(dir.file("in").c_str(), dir.file("out").c_str()), 0);
  EXPECT_EQ(read_file(dir.file("out")), "ABC") << "the first section keeps the given name";
  // The names of later sections come from their headers. Header names and the word base64 match in
  // any case, and the name may stand with or without quotes, as third.txt shows.
  EXPECT_EQ(read_file(dir.file("second.bin")), "DEFG");
  EXPECT_EQ(read_file(dir.file("third.txt")), "HIJ");
  // The path given by the caller wins over the first section's header name, so no file of that
  // name appears.
  EXPECT_FALSE(file_exists(dir.file("first.bin")));
  EXPECT_TRUE(DiagCapture::has("base64Function (): Creating " + dir.file("second.bin") + "."));
}

TEST(KcsBase64, HeaderNamesKeepTheirLastComponentInsideTheOutputsDirectory) {
  TempDir outside;
  TempDir dir;
  const std::string sub = dir.dir("sub");
  // The first section goes to sub/out and the second to the name being tested. The line "-" is not
  // base64 and so ends a section. Each accepted call uses a new name, because a header name that
  // already exists is refused.
  auto decode = [&](const std::string& header_name) {
    write_file(dir.file("in"), "QUJD\n-\nContent-Type: a/b; name=" + header_name + "\n\nREVG\n-\n");
    return kocsBase64Decode(dir.file("in").c_str(), (sub + "/out").c_str());
  };
  // Only the part after the last separator is used, so "../x" becomes sub/x. The absolute path in
  // the next call is cut down in the same way.
  EXPECT_EQ(decode("../x"), 0);
  EXPECT_EQ(read_file(sub + "/x"), "DEF");
  EXPECT_FALSE(file_exists(dir.file("x")));
  EXPECT_EQ(decode(outside.file("y")), 0);
  EXPECT_EQ(read_file(sub + "/y"), "DEF");
  EXPECT_FALSE(file_exists(outside.file("y")));
  EXPECT_EQ(decode("sub2\\z"), 0) << "a backslash separates components too";
  EXPECT_EQ(read_file(sub + "/z"), "DEF");
  // These leave no usable last component: two name directories and "a/" ends in nothing.
  for (const char* refused : {"..", ".", "a/"}) EXPECT_EQ(decode(refused), KOCS_B64_OUTPUT) << refused;
  EXPECT_EQ(read_file(sub + "/out"), "ABC");
  // The full listing shows that the refused names left no file behind either.
  EXPECT_EQ(dir_entries(sub), (std::vector<std::string>{"out", "x", "y", "z"}));
  EXPECT_TRUE(dir_entries(outside.path()).empty());
}

TEST(KcsBase64, AHeaderNameIsCreatedExclusivelyNeverThroughALink) {
  TempDir dir;
  write_file(dir.file("target"), "precious");
  ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  write_file(dir.file("in"), "QUJD\n-\nContent-Type: a/b; name=link\n\nREVG\n-\n");
  // The link itself already exists, so creation fails and the file it points to is not written.
  EXPECT_EQ(kocsBase64Decode(dir.file("in").c_str(), dir.file("out").c_str()), KOCS_B64_OUTPUT);
  EXPECT_EQ(read_file(dir.file("target")), "precious");
  // A plain file that exists is kept too. Only the output path chosen by the caller may replace a
  // file.
  write_file(dir.file("in"), "QUJD\n-\nContent-Type: a/b; name=target\n\nREVG\n-\n");
  EXPECT_EQ(kocsBase64Decode(dir.file("in").c_str(), dir.file("out").c_str()), KOCS_B64_OUTPUT);
  EXPECT_EQ(read_file(dir.file("target")), "precious");
}

TEST(KcsBase64, AnOutputNameHoldsAtMostSeventyFiveCharacters) {
  TempDir dir;
  write_file(dir.file("in"), "QUJD\n=\n");
  // The limit counts the last component only: this path with its directory is longer than
  // KOCS_B64_NAME_MAX and is still accepted.
  const std::string longest = dir.file(std::string(KOCS_B64_NAME_MAX, 'n'));
  const std::string too_long = dir.file(std::string(KOCS_B64_NAME_MAX + 1, 'n'));
  // The name is checked before anything is created, so the refusal leaves no file.
  EXPECT_EQ(kocsBase64Decode(dir.file("in").c_str(), too_long.c_str()), KOCS_B64_OUTPUT);
  EXPECT_FALSE(file_exists(too_long));
  EXPECT_EQ(kocsBase64Decode(dir.file("in").c_str(), longest.c_str()), 0);
  EXPECT_EQ(read_file(longest), "ABC");
}

// The second section has no Content-Type line to take a name from. The failure comes after the
// first section was written, and that output stays.
TEST(KcsBase64, ALaterSectionWithoutANameEndsTheDecoding) {
  TempDir dir;
  write_file(dir.file("in"), "QUJD\n-\n\nREVG\n-\n");
  KcsDiag diag(0);
  EXPECT_EQ(kocsBase64Decode(dir.file("in").c_str(), dir.file("out").c_str()), KOCS_B64_OUTPUT);
  EXPECT_EQ(read_file(dir.file("out")), "ABC");
  EXPECT_STREQ(koCSGetLastErrorDiagMessage(), "base64Function (): No filename given for subsequent section.");
}

TEST(KcsBase64, DecodingIntoItsOwnPathReplacesTheFileWhole) {
  TempDir dir;
  const std::string path = dir.file("cert.pem");
  write_file(path, "-----BEGIN X-----\nQUJD\nREVG\n-----END X-----\n");
  // An unusual mode, so that the check further down shows the new file taking over the old one's
  // permissions.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const ino_t before = inode_of(path);
  ASSERT_EQ(kocsBase64Decode(path.c_str(), path.c_str()), 0);
  EXPECT_EQ(read_file(path), "ABCDEF");
  EXPECT_NE(inode_of(path), before) << "a new file renamed over the old one";
  EXPECT_EQ(dir_entries(dir.path()), (std::vector<std::string>{"cert.pem"})) << "no temporary file left";
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The same file under another spelling of its path.
  write_file(path, "QUJD\n=\n");
  // The two paths differ as text but lead to one file, so the in-place case cannot be recognised
  // by comparing strings.
  ASSERT_EQ(kocsBase64Decode((dir.path() + "/./cert.pem").c_str(), path.c_str()), 0);
  EXPECT_EQ(read_file(path), "ABC");
}

// The same input with a separate output gives the same code but leaves "ABCDEF" there. In place,
// the decoded part is dropped, since keeping it would destroy the only copy of the text.
TEST(KcsBase64, AnInPlaceDecodingThatEndsEarlyLeavesTheInputAsItWas) {
  TempDir dir;
  const std::string path = dir.file("cert.pem");
  write_file(path, "QUJD\nREVG\n");
  EXPECT_EQ(kocsBase64Decode(path.c_str(), path.c_str()), KOCS_B64_EOF);
  EXPECT_EQ(read_file(path), "QUJD\nREVG\n");
  EXPECT_EQ(dir_entries(dir.path()), (std::vector<std::string>{"cert.pem"}));
}

struct FaultCase {
  const char* name;
  FsOp op;
};

class KcsBase64InPlaceFaults : public ::testing::TestWithParam<FaultCase> {};

// Each call of a kind fails in turn, with every later one of that kind,
// until the decoding goes through: the file is always either the old text
// or the whole decoded data, and no temporary file stays behind.
TEST_P(KcsBase64InPlaceFaults, TheFileIsOldOrNewNeverInPart) {
  TempDir dir;
  const std::string path = dir.file("cert.pem");
  const std::string data = random_bytes(3000, 11);
  write_file(dir.file("plain"), data);
  ASSERT_EQ(kocsBase64Encode(dir.file("plain").c_str(), path.c_str()), 0);
  const std::string text = read_file(path);
  // Any value but 0 will do; it lets the loop begin.
  int rc = -1;
  long n = 1;
  // n is the first call of the kind that fails. Each round lets one more call through, until n is
  // past the last call the decoding makes and the result is 0. The bound of 60 ends the loop if
  // that does not happen.
  for (; n <= 60 && rc != 0; ++n) {
    {
      // The faults live in a block of their own and end before the checks, which open and read
      // files themselves and would otherwise fail as well.
      FaultFs fs;
      fs.fail(GetParam().op, n, EIO, true);
      rc = kocsBase64Decode(path.c_str(), path.c_str());
    }
    const std::string now = read_file(path);
    EXPECT_TRUE(now == text || now == data) << "n=" << n;
    if (rc == 0) {
      EXPECT_EQ(now, data);
    } else {
      // A fault may strike while reading the text or while writing the data, so either code is
      // accepted.
      EXPECT_TRUE(rc == KOCS_B64_OUTPUT || rc == KOCS_B64_INPUT) << rc << " n=" << n;
    }
    EXPECT_EQ(dir_entries(dir.path()), (std::vector<std::string>{"cert.pem", "plain"})) << "n=" << n;
  }
  EXPECT_EQ(rc, 0);
  // The loop counts on once more after the successful round. Success at the first try would leave
  // n at 2, so a larger value proves that a fault had an effect.
  EXPECT_GT(n, 2) << "at least one call of the kind failed the decoding";
}

INSTANTIATE_TEST_SUITE_P(Kinds, KcsBase64InPlaceFaults,
                         ::testing::Values(FaultCase{"open", FsOp::kOpen}, FaultCase{"write", FsOp::kWrite},
                                           FaultCase{"fsync", FsOp::kFsync}, FaultCase{"rename", FsOp::kRename},
                                           FaultCase{"close", FsOp::kClose}),
                         NamedCase());

// The encoder has no in-place form, unlike the decoder. The second call shows that another
// spelling of the path is recognised too.
TEST(KcsBase64, EncodingIntoTheInputItselfIsRefusedAndLosesNothing) {
  TempDir dir;
  write_file(dir.file("in"), "binary data");
  EXPECT_EQ(kocsBase64Encode(dir.file("in").c_str(), dir.file("in").c_str()), KOCS_B64_OUTPUT);
  EXPECT_EQ(kocsBase64Encode(dir.file("in").c_str(), (dir.path() + "/./in").c_str()), KOCS_B64_OUTPUT);
  EXPECT_EQ(read_file(dir.file("in")), "binary data");
}

TEST(KcsBase64, FilesThatCannotBeOpened) {
  TempDir dir;
  write_file(dir.file("in"), "QUJD\n=\n");
  KcsDiag diag(0);
  EXPECT_EQ(kocsBase64Decode(dir.file("none").c_str(), dir.file("out").c_str()), KOCS_B64_INPUT);
  EXPECT_EQ(koCSGetLastErrorDiagMessage(), "base64Function (): inputfile not found (" + dir.file("none") + ").");
  EXPECT_EQ(kocsBase64Encode(dir.file("none").c_str(), dir.file("out").c_str()), KOCS_B64_INPUT);
  // The input can be read here, so the code must come from the missing directory of the output.
  EXPECT_EQ(kocsBase64Encode(dir.file("in").c_str(), dir.file("no/such/out").c_str()), KOCS_B64_OUTPUT);
  EXPECT_EQ(kocsBase64Decode(dir.file("in").c_str(), dir.file("no/such/out").c_str()), KOCS_B64_OUTPUT);
  EXPECT_EQ(kocsBase64Decode(nullptr, dir.file("out").c_str()), KOCS_WRONG_PARAMETER);
  // Covers the calls above that named this path: a missing or null input is found before the
  // output is created.
  EXPECT_FALSE(file_exists(dir.file("out")));
}

}  // namespace
}  // namespace zyn::test

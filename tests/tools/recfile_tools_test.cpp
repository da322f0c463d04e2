// zynfold and zynut2fv as an administrator runs them: fixed and variable
// records unfolded into CR LF lines (a short last fixed record kept, a cut
// or impossible variable record refused with no output left), and text or
// binary files made into record files of format F or V, read back through
// the record-file service; bad arguments named one by one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/lpdsn.h"
#include "core/base/recfile.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

namespace zyn::test {
namespace {

namespace fs = std::filesystem;
using tools::run_tool;
using tools::ToolRun;

// Builds a string from byte values. Unlike a string literal turned into a std::string, it keeps
// zero bytes, which the length fields of variable records contain.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s.push_back(static_cast<char>(c));
  return s;
}

// The lines of zynfold's output, each without its CR LF; fails when a line
// does not end so.
std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  // Empty lines count: "abc", CR LF, CR LF gives "abc" and "". Text that ends in CR LF adds no
  // further line after it.
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      // Reports the failure without leaving the function, which has to return a value; the caller
      // still compares the lines found so far.
      ADD_FAILURE() << "no CR LF after byte " << at;
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST(Zynfold, FixedRecordsBecomeLinesAndTheShortLastOneIsKept) {
  TempDir dir;
  std::string data;
  // The letters repeat every 26 bytes, which does not divide 80: the second record starts with C
  // and the third with E, so a record cut at the wrong place or repeated would not compare equal.
  for (int i = 0; i < 200; ++i) data.push_back(static_cast<char>('A' + i % 26));
  write_file(dir.file("in"), data);
  const ToolRun r = run_tool("zynfold", {"-w", "80", "-i", dir.file("in"), "-o", dir.file("out")}, "");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = crlf_lines(read_file(dir.file("out")));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], data.substr(0, 80));
  EXPECT_EQ(lines[1], data.substr(80, 80));
  EXPECT_EQ(lines[2], data.substr(160));  // 40 bytes, not dropped
}

TEST(Zynfold, VariableRecordsBecomeLinesOfTheirDataAndWinOverAWidth) {
  TempDir dir;
  // Each record starts with a two-byte length, high byte first, that counts itself: 5 means three
  // bytes of data, 3 means one, and 2 an empty record, which becomes an empty line.
  write_file(dir.file("in"), bytes({0, 5, 'a', 'b', 'c', 0, 3, 'x', 0, 2}));
  // These 30 bytes are longer than the 10 of the new output, so a file that was overwritten
  // without being emptied would show its old tail.
  write_file(dir.file("out"), "an older file that is replaced");
  // A width of 4 is given as well, but -v decides and the records are taken by their own lengths.
  const ToolRun r = run_tool("zynfold", {"-w", "4", "-v", "-i", dir.file("in"), "-o", dir.file("out")}, "");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(crlf_lines(read_file(dir.file("out"))), (std::vector<std::string>{"abc", "x", ""}));
}

TEST(Zynfold, ASingleByteLeftAtTheEndEndsTheFileQuietly) {
  TempDir dir;
  // After the record "ok" one byte is left, half a length field. It is dropped without a message,
  // unlike a complete length field whose data is missing.
  write_file(dir.file("in"), bytes({0, 4, 'o', 'k', 7}));
  const ToolRun r = run_tool("zynfold", {"-v", "-i", dir.file("in"), "-o", dir.file("out")}, "");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("out")), "ok\r\n");
  // Complaints about bad records go to standard output, so it must be empty here.
  EXPECT_EQ(r.out, "");
}

struct BadVariable {
  const char* name;
  // A std::string and not a char pointer, because the input begins with a zero byte.
  std::string input;
  const char* message;
};

class ZynfoldBadVariable : public ::testing::TestWithParam<BadVariable> {};

// A record that cannot be read whole, or a length field that cannot be one,
// gives 4, its line on standard output and no output file.
TEST_P(ZynfoldBadVariable, EndsWith4AndLeavesNoOutput) {
  TempDir dir;
  write_file(dir.file("in"), GetParam().input);
  const ToolRun r = run_tool("zynfold", {"-v", "-i", dir.file("in"), "-o", dir.file("out")}, "");
  EXPECT_EQ(r.code, 4);
  EXPECT_NE(r.out.find(GetParam().message), std::string::npos) << r.out;
  // Holds for LastRecordCut too, where a good record comes before the bad one: a partial output
  // must not stay behind.
  EXPECT_FALSE(fs::exists(dir.file("out")));
}

// In LastRecordCut the length 6 promises four bytes of data and two follow, hence iRead=2 and
// iRecLen=4. The other messages show the length field as it was read: two bytes of 0xFF are 255 *
// 256 + 255 = 65535. Lengths 0 and 1 are impossible because the field itself takes two bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZynfoldBadVariable,
    ::testing::Values(BadVariable{"LastRecordCut", bytes({0, 3, 'a', 0, 6, 'b', 'c'}), "format missmatch iRead=2 iRecLen=4"},
                      BadVariable{"LengthOne", bytes({0, 1, 'a'}), "format missmatch iRecLen=1"},
                      BadVariable{"LengthZero", bytes({0, 0}), "format missmatch iRecLen=0"},
                      BadVariable{"LengthBeyondTheBuffer", bytes({0xFF, 0xFF, 'a'}), "format missmatch iRecLen=65535"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FoldUsage {
  const char* name;
  // "IN" and "OUT" stand for files in the test's own directory, whose path is not known when the
  // table is built.
  std::vector<std::string> args;
  // Tells the cases apart: 5 for the help asked for, 1 for a wrong command line, 2 for an input
  // that cannot be opened.
  int code;
  const char* err;  // a text standard error shows
};

class ZynfoldUsage : public ::testing::TestWithParam<FoldUsage> {};

TEST_P(ZynfoldUsage, ShowsTheUsage) {
  TempDir dir;
  // The input exists, so a case fails for the argument it is named after; MissingInputFile names
  // another path.
  write_file(dir.file("in"), "x");
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args) args.push_back(a == "IN" ? dir.file("in") : a == "OUT" ? dir.file("out") : a);
  const ToolRun r = run_tool("zynfold", args, "");
  EXPECT_EQ(r.code, GetParam().code);
  EXPECT_NE(r.err.find(GetParam().err), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.file("out")));
}

// The two width cases lie just outside the allowed range of 1 to 32998 on either side.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZynfoldUsage,
    ::testing::Values(FoldUsage{"Question", {"-?"}, 5, "foldwidth for fixed records"},
                      FoldUsage{"NoInput", {"-w", "8", "-o", "OUT"}, 1, "-i input-filename"},
                      FoldUsage{"NoOutput", {"-w", "8", "-i", "IN"}, 1, "-o output-filename"},
                      FoldUsage{"NeitherWidthNorVariable", {"-i", "IN", "-o", "OUT"}, 1, "use variable records"},
                      FoldUsage{"WidthZero", {"-w", "0", "-i", "IN", "-o", "OUT"}, 1, "the width \"0\""},
                      FoldUsage{"WidthBeyondTheBuffer", {"-w", "32999", "-i", "IN", "-o", "OUT"}, 1, "1 to 32998"},
                      FoldUsage{"UnknownOption", {"-x", "-i", "IN", "-o", "OUT"}, 1, "unknown option -x"},
                      FoldUsage{"MissingInputFile", {"-w", "8", "-i", "/nonexistent/in", "-o", "OUT"}, 2,
                                "can't open input file /nonexistent/in"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Zynfold, AnOutputThatCannotBeMadeGives3) {
  TempDir dir;
  // Exactly one record of the given width, so nothing but the output path can make the run fail.
  write_file(dir.file("in"), "12345678");
  const ToolRun r = run_tool("zynfold", {"-w", "8", "-i", dir.file("in"), "-o", dir.file("no/such/dir/out")}, "");
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("can't open output file"), std::string::npos) << r.err;
}

// The records of a record file, read through the record-file service; its
// format and maximum from the header.
struct RecordFile {
  char recfm = 0;
  long maxrecl = 0;
  std::vector<std::string> records;
};

// Reads back what zynut2fv wrote. Failures are reported with EXPECT, since the function returns a
// value, and the caller's comparison of the records then fails too.
RecordFile read_records(const std::string& path) {
  RecordFile f;
  lpio_force_vmode(1);
  RECFILE* rf = nullptr;
  // The call asks for 'V' with no length, yet files of format F are read the same way: the format
  // and the maximum length are taken from the opened file below, not from these arguments.
  const int orc = lpioro('V', -1, &rf, path.c_str(), "rb");
  EXPECT_EQ(orc, 0) << path;
  if (orc != 0) return f;
  // Copied now, because rf must not be used after lpiorc has closed it.
  f.recfm = rf->c_recfm;
  f.maxrecl = rf->l_maxrecl;
  char* data = nullptr;
  long length = 0;
  int rc;
  while ((rc = lpiorr(rf, &data, &length)) == 0) f.records.emplace_back(data, static_cast<size_t>(length));
  // The loop stops at the first return code that is not 0. It must be the end of the file, or a
  // read error would pass for a short file.
  EXPECT_EQ(rc, LPIO_EOF);
  EXPECT_EQ(lpiorc(rf), 0);
  lpio_force_vmode(0);
  return f;
}

// The fixture for runs with a working installation; unlike zynfold, zynut2fv needs a database, as
// the last test shows.
class Zynut2fv : public ::testing::Test {
 protected:
  Site site{"ALPHA"};
  ToolRun run(const std::vector<std::string>& args) { return run_tool(site, "zynut2fv", args); }
};

TEST_F(Zynut2fv, TextToVariableKeepsLinesCutsLongOnesAndMakesEmptyLinesTwoBlanks) {
  const std::string in = site.file("in.txt"), out = site.file("out.rec");
  const std::string long_line(150, 'L');
  // Four lines for four rules: one that fits, an empty one, one of 150 bytes against a maximum of
  // 100, and one that the file ends without a line end.
  write_file(in, "first\n\n" + long_line + "\r\nlast without line end");
  const ToolRun r = run({out, "v", "100", in, "t"});  // the letters in either case
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The message shows T and V in upper case although the command line had them in lower case.
  EXPECT_NE(r.out.find("I: Copying \"" + in + "\" (T) to \"" + out + "\" (V 100)."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("I: 4 records written."), std::string::npos) << r.out;
  const RecordFile f = read_records(out);
  EXPECT_EQ(f.recfm, 'V');
  EXPECT_EQ(f.maxrecl, 100);
  // The empty line comes back as two blanks, and the long line as its first 100 bytes, with the
  // rest dropped and not carried over into another record.
  EXPECT_EQ(f.records, (std::vector<std::string>{"first", "  ", std::string(100, 'L'), "last without line end"}));
}

TEST_F(Zynut2fv, TextToFixedPadsWithBlanksAndWarnsOfAnOutputReplaced) {
  const std::string in = site.file("in.txt"), out = site.file("out.rec");
  write_file(in, "ab\ncdefgh\n");
  write_file(out, "old");
  // With a fixed length of 4, "ab" gets two blanks and "cdefgh" loses its last two letters. The
  // old output is replaced with a warning, and the exit code stays 0.
  const ToolRun r = run({out, "F", "4", in, "T"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("W: output file \"" + out + "\" will be overwritten."), std::string::npos) << r.out;
  const RecordFile f = read_records(out);
  EXPECT_EQ(f.recfm, 'F');
  EXPECT_EQ(f.records, (std::vector<std::string>{"ab  ", "cdef"}));
}

TEST_F(Zynut2fv, BinaryInputIsCutIntoRecordsTheLastZeroFilledForFixed) {
  const std::string in = site.file("in.bin");
  // Ten bytes at a length of 4 make records of 4, 4 and 2. The zeros inside must come through
  // unchanged, since binary input is cut by length alone.
  write_file(in, bytes({1, 0, 2, 3, 4, 5, 6, 0, 9, 10}));
  const std::string var = site.file("v.rec"), fix = site.file("f.rec");
  ASSERT_EQ(run({var, "V", "4", in, "U"}).code, 0);
  EXPECT_EQ(read_records(var).records,
            (std::vector<std::string>{bytes({1, 0, 2, 3}), bytes({4, 5, 6, 0}), bytes({9, 10})}));
  // Format V keeps the last record at two bytes. Format F fills it up with zero bytes, where text
  // input is filled with blanks.
  ASSERT_EQ(run({fix, "F", "4", in, "U"}).code, 0);
  EXPECT_EQ(read_records(fix).records,
            (std::vector<std::string>{bytes({1, 0, 2, 3}), bytes({4, 5, 6, 0}), bytes({9, 10, 0, 0})}));
}

TEST_F(Zynut2fv, ALengthAbove32767IsReducedWithAWarning) {
  const std::string in = site.file("in.txt"), out = site.file("out.rec");
  write_file(in, std::string(40000, 'x') + "\n");
  const ToolRun r = run({out, "V", "40000", in, "T"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("W: record length reduced to 32767."), std::string::npos) << r.out;
  const RecordFile f = read_records(out);
  // The reduced length is also what the header of the file records, so a reader sees 32767 and not
  // the 40000 asked for.
  EXPECT_EQ(f.maxrecl, 32767);
  ASSERT_EQ(f.records.size(), 1u);  // one line is one record, however long
  // The line has 40000 bytes; 32767 are kept and the other 7233 are gone.
  EXPECT_EQ(f.records[0], std::string(32767, 'x'));
}

struct BadArgs {
  const char* name;
  // "IN" and "OUT" are replaced by paths in the test's installation, as in the zynfold cases.
  std::vector<std::string> args;
  int code;
  std::vector<std::string> lines;  // every one on standard output
};

class Zynut2fvBadArgs : public ::testing::TestWithParam<BadArgs> {};

TEST_P(Zynut2fvBadArgs, NamesEveryFaultAndMakesNothing) {
  Site site("ALPHA");
  // The input is there and readable, so InputMissing is the one case that fails because of it; it
  // names a path of its own.
  write_file(site.file("in.txt"), "line\n");
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args) args.push_back(a == "IN" ? site.file("in.txt") : a == "OUT" ? site.file("out.rec") : a);
  const ToolRun r = run_tool(site, "zynut2fv", args);
  EXPECT_EQ(r.code, GetParam().code) << r.out;
  // A case may list several lines and each must appear. FormatAndLength relies on this: both
  // faults have to be named in one run, not just the first.
  for (const std::string& line : GetParam().lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_FALSE(fs::exists(site.file("out.rec")));
}

// "ten" and "0" give the same complaint about the length. FourArguments and SixArguments lie on
// either side of the five that are needed. "-?" is no fault and ends with 0, yet makes no file
// either.
INSTANTIATE_TEST_SUITE_P(
    Cases, Zynut2fvBadArgs,
    ::testing::Values(
        BadArgs{"FormatAndLength", {"OUT", "x", "0", "IN", "T"}, 1,
                {"E: Invalid output format 'x'; use 'F' or 'V'.", "E: invalid record length; must be greater than 1."}},
        BadArgs{"InputFormat", {"OUT", "F", "10", "IN", "B"}, 1, {"E: Invalid input format 'B'; use 'U' or 'T'."}},
        BadArgs{"LengthNotANumber", {"OUT", "F", "ten", "IN", "T"}, 1,
                {"E: invalid record length; must be greater than 1."}},
        BadArgs{"FourArguments", {"OUT", "F", "10", "IN"}, 1,
                {"E: invalid number of arguments", " - usage (All parameters are required) :"}},
        BadArgs{"SixArguments", {"OUT", "F", "10", "IN", "T", "more"}, 1, {"E: invalid number of arguments"}},
        BadArgs{"InputMissing", {"OUT", "F", "10", "/nonexistent/in.txt", "T"}, 1,
                {"E: input file \"/nonexistent/in.txt\" could not be found."}},
        BadArgs{"Question", {"-?"}, 0, {">> example: zynut2fv outfile F 128 textfile T"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Zynut2fvNoDatabase, EndsWith58) {
  TempDir dir;
  write_file(dir.file("in.txt"), "x\n");
  // An environment file of one line whose database does not exist. The arguments are valid, so the
  // run fails at the connection and not at the argument check.
  write_file(dir.file("env.dat"), "DB=" + dir.file("nodb") + "\n");
  const ToolRun r = run_tool("zynut2fv", {dir.file("out"), "F", "10", dir.file("in.txt"), "T"}, dir.file("env.dat"));
  // A code of its own, apart from the 1 that wrong arguments give.
  EXPECT_EQ(r.code, 58) << r.out << r.err;
  EXPECT_NE(r.out.find("E: unable to connect to database"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zyn::test

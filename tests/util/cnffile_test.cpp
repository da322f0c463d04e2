// Configuration files: loading, the line forms, lookups and their codes,
// changes, enumeration and the written form.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "util/koxutil.h"

namespace fs = std::filesystem;

namespace {

using zyn::test::read_file;
using zyn::test::write_file;

// Gives each test its own directory and one handle, h_, which load fills from a text and value
// reads from. A test that closes the handle itself must set h_ to null afterwards, because
// TearDown closes whatever is still there. Tests check the model through the kox_ calls and the
// file through read_file, which keeps apart what is only in memory and what has been written.
class CnfFileTest : public ::testing::Test {
 protected:
  // Closes without the flush flag, so changes that a test left in memory are dropped and not
  // written during clean-up.
  void TearDown() override {
    if (h_ != nullptr) (void)kox_CloseCnfFile(h_, 0);
  }

  std::string path(const std::string& name = "test.cnf") const { return tmp_.file(name); }

  // Loads text as a configuration file into h_.
  int load(const std::string& text) {
    // Replaces the file before opening it. The code of the open is passed on, so a test can also
    // expect a load to fail.
    write_file(path(), text);
    return kox_OpenCnfFile(path().c_str(), &h_);
  }

  // Turns a failure into text, for example code 24405000 into "<24405000>", so that one comparison
  // covers both the value and the reason why there is none.
  std::string value(const char* section, const char* param) {
    char buf[1024] = "?";
    int rc = kox_ReadStringValue(h_, section, param, buf);
    return rc == 0 ? std::string(buf) : "<" + std::to_string(rc) + ">";
  }

  zyn::test::TempDir tmp_;
  // Initialised from tmp_, so it has to stay declared after it: members are set up in the order of
  // their declaration.
  const std::string dir_ = tmp_.path();
  CnfFile* h_ = nullptr;
};

// The input mixes both kinds of line end, indentation, comments and a parameter separated by a
// blank. The written form is uniform: an empty line before each section, "name=value" without
// blanks around the sign, and CR LF throughout.
TEST_F(CnfFileTest, RoundTripDropsCommentsAndWritesTheExactForm) {
  ASSERT_EQ(load("; leading comment\r\n"
                 "\r\n"
                 "[General]\r\n"
                 "  # indented comment\r\n"
                 "Name=First value\r\n"
                 "\tCount = 12\r\n"
                 "[Other]\n"
                 "key value\n"),
            0);
  EXPECT_EQ(value("General", "Name"), "First value");
  int32_t n = 0;
  EXPECT_EQ(kox_ReadIntValue(h_, "General", "Count", &n), 0);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(value("Other", "key"), "value");

  // Unmodified: nothing is written; after a change the whole model is.
  ASSERT_EQ(kox_WriteStringValue(&h_, "Other", "added", "x y"), 0);
  ASSERT_EQ(kox_CloseCnfFile(h_, KOX_CNF_FLUSH), 0);
  // The handle is gone after the close; without this line TearDown would close it again.
  h_ = nullptr;
  EXPECT_EQ(read_file(path()),
            "\r\n[General]\r\nName=First value\r\nCount=12\r\n"
            "\r\n[Other]\r\nkey=value\r\nadded=x y\r\n");

  ASSERT_EQ(kox_OpenCnfFile(path().c_str(), &h_), 0);
  EXPECT_EQ(value("Other", "added"), "x y");
  EXPECT_EQ(value("General", "Count"), "12");
}

// Goes from an empty model to one with an empty and a filled section, because the code depends on
// how far a lookup gets: no sections at all, no such section, a section without parameters, or no
// such parameter.
TEST_F(CnfFileTest, LookupErrorsNameWhatIsMissing) {
  ASSERT_EQ(load("# nothing but comments\n; and more\n"), 0);
  char c;
  EXPECT_EQ(value("S", "p"), "<24405000>");  // no section at all
  EXPECT_EQ(kox_ReadCharValue(h_, "S", "p", &c), KOX_CNF_ERR_NOSECTIONS);
  char out[64];
  // A null name asks for the first section going forwards and the last one going backwards; on an
  // empty model the two directions have codes of their own.
  EXPECT_EQ(kox_GetNextSection(h_, nullptr, out), KOX_CNF_ERR_NOFIRSTSECTION);
  EXPECT_EQ(kox_GetPrevSection(h_, nullptr, out), KOX_CNF_ERR_NOSECTIONPREV);
  EXPECT_EQ(kox_RmSection(h_, "S"), KOX_CNF_ERR_NOSECTIONS);

  // From here on sections exist, so the same kind of lookup that gave 24405000 above now gives
  // 24408000 for an unknown section.
  ASSERT_EQ(kox_CreateSection(&h_, "Empty"), 0);
  ASSERT_EQ(kox_WriteStringValue(&h_, "Full", "p", "v"), 0);
  EXPECT_EQ(value("Missing", "p"), "<24408000>");
  EXPECT_EQ(value("Empty", "p"), "<24409000>");
  EXPECT_EQ(value("Full", "q"), "<24410000>");
  EXPECT_EQ(value("full", "p"), "<24408000>");  // names are case-sensitive
  EXPECT_EQ(kox_RmParam(h_, "Full", "q"), KOX_CNF_ERR_NOPARAM);
  EXPECT_EQ(kox_RmParam(h_, "Empty", "q"), KOX_CNF_ERR_NOPARAMS);
  EXPECT_EQ(kox_RmParam(h_, "Nope", "q"), KOX_CNF_ERR_NOSECTION);
  EXPECT_EQ(kox_RmSection(h_, "Nope"), KOX_CNF_ERR_NOSECTION);
  // A null section or parameter name is reported like a name that is not there, and a null handle
  // has its own code; none of the three may be dereferenced.
  EXPECT_EQ(kox_ReadStringValue(h_, nullptr, "p", out), KOX_CNF_ERR_NOSECTION);
  EXPECT_EQ(kox_ReadStringValue(h_, "Full", nullptr, out), KOX_CNF_ERR_NOPARAM);
  EXPECT_EQ(kox_ReadStringValue(nullptr, "Full", "p", out), KOX_CNF_ERR_NOMEM);
}

// One line of a file and the parameter it should give. The name tells the case apart in the test's
// name.
struct LineCase {
  const char* name;
  const char* line;
  const char* key;    // null: the line makes no parameter
  const char* value;
};

// Prints the line with its control characters escaped, so that tabs and line ends can be seen in a
// failure message. GoogleTest finds this function through the namespace of LineCase, so both must
// stay in the same one.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.line));
}

class ParamLineTest : public CnfFileTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ParamLineTest, GivesNameAndValue) {
  const LineCase& c = GetParam();
  ASSERT_EQ(load(std::string("[S]\n") + c.line), 0);
  char first[600] = "";
  // A null name asks for the first parameter. The section [S] exists in each case, so a line that
  // gives no parameter must lead to the code for an empty section and not to a failed load.
  int rc = kox_GetNextParamName(h_, "S", nullptr, first);
  if (c.key == nullptr) {
    EXPECT_EQ(rc, KOX_CNF_ERR_NOFIRSTPARAM) << "got parameter '" << first << "'";
    return;
  }
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(std::string(first), c.key);
  EXPECT_EQ(value("S", c.key), c.value);
}

// Blanks, tabs and equals signs between name and value are skipped as a group, so "name = = value"
// gives "value". After the value has begun, a tab ends it but a blank does not: "x = a b  c" keeps
// its inner blanks.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParamLineTest,
    ::testing::Values(LineCase{"BlankSeparates", "name value\n", "name", "value"},
                      LineCase{"EqualsSeparates", "name=value\n", "name", "value"},
                      LineCase{"RepeatedEqualsAreOne", "name = = value\n", "name", "value"},
                      LineCase{"TabsAndCrlf", "name\t=\tvalue\r\n", "name", "value"},
                      LineCase{"LeadingBlanksNoLineEnd", "  \t name=value", "name", "value"},  // no line end at all
                      LineCase{"ValueStopsAtATab", "name = a\tb\n", "name", "a"},        // a value stops at a tab
                      LineCase{"TrailingBlanksBelongToTheValue",
                               "x = 1  \n", "x", "1  "},             // trailing blanks belong
                      LineCase{"InnerBlanksKept", "x = a b  c\r\n", "x", "a b  c"},
                      LineCase{"NameStartsWithADigit", "9lives=yes\n", "9lives", "yes"},
                      LineCase{"EmptyValue", "name=\r\n", "name", ""},             // empty value (written form)
                      LineCase{"NameAloneWithLineEnd", "name\n", nullptr, nullptr},          // a name alone
                      LineCase{"NameAloneWithoutLineEnd", "name", nullptr, nullptr},
                      LineCase{"SemicolonComment", "; name=value\n", nullptr, nullptr},  // comments
                      LineCase{"HashComment", "# name=value\n", nullptr, nullptr},
                      LineCase{"MinusStartsNoName", "-name=value\n", nullptr, nullptr},
                      LineCase{"EmptyLine", "\n", nullptr, nullptr}),
    zyn::test::NamedCase());

// The value is kept as "1  ", as the line cases show, and the integer reader does not trim it.
TEST_F(CnfFileTest, TrailingBlanksMakeAnIntegerInvalid) {
  ASSERT_EQ(load("[S]\nx = 1  \n"), 0);
  int32_t n = 5;
  EXPECT_EQ(kox_ReadIntValue(h_, "S", "x", &n), KOX_CNF_ERR_NOTINT);
}

// A value as written in the file and the code expected for it; n counts only where that code is 0.
struct IntCase {
  const char* name;
  const char* value;
  int rc;
  int32_t n;
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << "\"" << c.value << "\""; }

class IntValueTest : public CnfFileTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(IntValueTest, ReadsDecimalNumbersOnly) {
  ASSERT_EQ(load(std::string("[S]\nv=") + GetParam().value + "\n"), 0);
  // No case expects 777, so a read that reports success without storing a number is noticed.
  int32_t n = 777;
  EXPECT_EQ(kox_ReadIntValue(h_, "S", "v", &n), GetParam().rc);
  if (GetParam().rc == 0) {
    EXPECT_EQ(n, GetParam().n);
  }
}

// The two ends of the 32-bit range are accepted, while 2147483648, one above the maximum, is
// refused and not wrapped round. An empty value counts as 0 and is no error.
INSTANTIATE_TEST_SUITE_P(Values, IntValueTest,
                         ::testing::Values(IntCase{"Positive", "42", 0, 42}, IntCase{"Negative", "-7", 0, -7},
                                           IntCase{"PlusSign", "+3", 0, 3}, IntCase{"Empty", "", 0, 0},
                                           IntCase{"Maximum", "2147483647", 0, 2147483647},
                                           IntCase{"Minimum", "-2147483648", 0, INT32_MIN},
                                           IntCase{"AboveMaximum", "2147483648", KOX_CNF_ERR_NOTINT, 0},
                                           IntCase{"TrailingLetter", "12x", KOX_CNF_ERR_NOTINT, 0},
                                           IntCase{"HexIsRefused", "0x10", KOX_CNF_ERR_NOTINT, 0},
                                           IntCase{"MinusAlone", "-", KOX_CNF_ERR_NOTINT, 0},
                                           IntCase{"Letters", "abc", KOX_CNF_ERR_NOTINT, 0}),
                         zyn::test::NamedCase());

// The blank after the opening bracket is not part of the name, and a tab ends it, so
// "[Tabbed\tignored]" is found as "Tabbed".
TEST_F(CnfFileTest, SectionLineForms) {
  ASSERT_EQ(load("[ Character and File Format Conversion]\n"
                 "a=1\n"
                 "[Tabbed\tignored]\n"
                 "b=2\n"
                 "[]\n"  // empty name: ignored, b's section goes on
                 "c=3\n"
                 "[Open\n"),
            0);
  EXPECT_EQ(value("Character and File Format Conversion", "a"), "1");
  EXPECT_EQ(value("Tabbed", "b"), "2");
  EXPECT_EQ(value("Tabbed", "c"), "3");
  // Without "]" the name runs to the end of the line, line end included.
  char out[64];
  // Starting backwards from null gives the last section, which is the one whose bracket was never
  // closed.
  ASSERT_EQ(kox_GetPrevSection(h_, nullptr, out), 0);
  EXPECT_STREQ(out, "Open\n");
}

// The section that follows does not help: the parameter comes first and belongs nowhere, so the
// whole load fails and no handle is returned.
TEST_F(CnfFileTest, ParameterBeforeAnySectionFailsTheLoad) {
  EXPECT_EQ(load("; comment\nkey=value\n[S]\n"), KOX_CNF_ERR_NOSECTIONS);
  EXPECT_EQ(h_, nullptr);
}

// The errno is added to the base code of the step that failed, so one number tells both where and
// why. The handle must be null afterwards, or TearDown would close the made-up pointer.
TEST_F(CnfFileTest, MissingFileGivesOpenErrorWithErrno) {
  h_ = reinterpret_cast<CnfFile*>(1);  // must be replaced by null
  EXPECT_EQ(kox_OpenCnfFile(path("absent.cnf").c_str(), &h_), KOX_CNF_ERR_OPEN + ENOENT);
  EXPECT_EQ(h_, nullptr);
}

TEST_F(CnfFileTest, ReadErrorGivesReadCode) {
  // A directory opens for reading on Linux but cannot be read.
  EXPECT_EQ(kox_OpenCnfFile(dir_.c_str(), &h_), KOX_CNF_ERR_READ + EISDIR);
  EXPECT_EQ(h_, nullptr);
}

TEST_F(CnfFileTest, LongLinesAreReadIn511CharacterPieces) {
  // Two characters for "k=" and 509 for the value fill the first piece exactly, so the next read
  // begins at "tail".
  std::string head = "k=" + std::string(509, 'a');  // exactly 511 characters
  // The 2000 semicolons are split as well, into three pieces of 511 and a rest of 467. Each piece
  // begins with a semicolon and is a comment by itself, so none of them becomes a parameter.
  ASSERT_EQ(load("[S]\n" + head + "tail=x\n" + std::string(2000, ';') + "\n"), 0);
  EXPECT_EQ(value("S", "k"), std::string(509, 'a'));
  EXPECT_EQ(value("S", "tail"), "x");  // the rest of the line is a line of its own
  char out[600];
  // Nothing follows "tail", which shows that the long comment line left no parameter behind.
  ASSERT_EQ(kox_GetNextParamName(h_, "S", "tail", out), KOX_CNF_ERR_NONEXTPARAM);
}

TEST_F(CnfFileTest, BinaryGarbageLoadsWithoutCrash) {
  std::string junk;
  // As 37 is odd, the formula runs through all 256 byte values, zero and line ends among them, and
  // it gives the same bytes on each run. The section line in front matters: without it, a piece
  // that looks like a parameter would fail the load.
  for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 37 + 11) % 256);
  write_file(path(), "[S]\n" + junk);
  int rc = kox_OpenCnfFile(path().c_str(), &h_);
  EXPECT_EQ(rc, 0);
}

TEST_F(CnfFileTest, ChangedValueMovesToTheEndOfItsSection) {
  ASSERT_EQ(load("[S]\na=1\nb=2\nc=3\n[T]\nz=0\n"), 0);
  // The new value is not stored in the old place: the order a, b, c becomes b, c, a. The other
  // section keeps its content and position.
  ASSERT_EQ(kox_WriteIntValue(&h_, "S", "a", 9), 0);
  ASSERT_EQ(kox_FlushCnfFile(h_), 0);
  EXPECT_EQ(read_file(path()), "\r\n[S]\r\nb=2\r\nc=3\r\na=9\r\n\r\n[T]\r\nz=0\r\n");
}

TEST_F(CnfFileTest, FlushLeavesAnUnmodifiedFileUntouched) {
  ASSERT_EQ(load("# comment kept because nothing is written\n[S]\na=1\n"), 0);
  // Changes the file after the load, so that a flush which wrote the unmodified model would
  // destroy this text and be noticed.
  write_file(path(), "replaced behind the handle's back");
  struct stat before{};
  ASSERT_EQ(stat(path().c_str(), &before), 0);
  EXPECT_EQ(kox_FlushCnfFile(h_), 0);
  EXPECT_EQ(kox_CloseCnfFile(h_, KOX_CNF_FLUSH), 0);
  h_ = nullptr;
  struct stat after{};
  ASSERT_EQ(stat(path().c_str(), &after), 0);
  EXPECT_EQ(read_file(path()), "replaced behind the handle's back");
  // A new inode would reveal a file replaced by another, and a new modification time one rewritten
  // in place; neither may happen.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST_F(CnfFileTest, ModifiedFlagStaysSetAfterFlush) {
  ASSERT_EQ(load("[S]\n"), 0);
  ASSERT_EQ(kox_WriteStringValue(&h_, "S", "a", "1"), 0);
  ASSERT_EQ(kox_FlushCnfFile(h_), 0);
  // No change is made to the model between the two flushes. The second one still writes, which
  // replaces this text and shows that a flush does not clear the modified state.
  write_file(path(), "other");
  ASSERT_EQ(kox_FlushCnfFile(h_), 0);
  EXPECT_EQ(read_file(path()), "\r\n[S]\r\na=1\r\n");
}

// The new value lives only in the model, so closing without the flag leaves the file byte for byte
// as it was loaded, its plain line ends included.
TEST_F(CnfFileTest, CloseWithoutFlushFlagWritesNothing) {
  ASSERT_EQ(load("[S]\na=1\n"), 0);
  ASSERT_EQ(kox_WriteStringValue(&h_, "S", "a", "2"), 0);
  EXPECT_EQ(kox_CloseCnfFile(h_, 0), 0);
  h_ = nullptr;
  EXPECT_EQ(read_file(path()), "[S]\na=1\n");
}

// Builds a file from nothing, with sections made both explicitly and by writing a parameter into
// one that does not exist yet.
TEST_F(CnfFileTest, WritersCreateSectionsAndParameters) {
  ASSERT_EQ(kox_CreateCnfFile(path().c_str(), &h_), 0);
  ASSERT_EQ(kox_FlushCnfFile(h_), 0);  // not modified yet: nothing written
  EXPECT_EQ(read_file(path()), "");
  ASSERT_EQ(kox_CreateSection(&h_, "A"), 0);
  ASSERT_EQ(kox_CreateSection(&h_, "A"), 0);  // exists: no second one
  ASSERT_EQ(kox_CreateParam(&h_, "A", "empty"), 0);
  ASSERT_EQ(kox_WriteCharValue(&h_, "B", "c", 'Q'), 0);  // section made on the way
  // A zero character and, below, a null string are both written as an empty value. Read back as a
  // character, the empty value gives the zero character again.
  ASSERT_EQ(kox_WriteCharValue(&h_, "B", "nul", '\0'), 0);
  ASSERT_EQ(kox_WriteIntValue(&h_, "B", "n", -15), 0);
  ASSERT_EQ(kox_WriteStringValue(&h_, "B", "null", nullptr), 0);
  // The refused call must leave no trace; the written text below has neither a section nor a
  // parameter from it.
  EXPECT_EQ(kox_WriteStringValue(&h_, nullptr, "x", "y"), KOX_CNF_ERR_NOSECTION);
  ASSERT_EQ(kox_CloseCnfFile(h_, KOX_CNF_FLUSH), 0);
  h_ = nullptr;
  EXPECT_EQ(read_file(path()), "\r\n[A]\r\nempty=\r\n\r\n[B]\r\nc=Q\r\nnul=\r\nn=-15\r\nnull=\r\n");

  ASSERT_EQ(kox_OpenCnfFile(path().c_str(), &h_), 0);
  char c = 'x';
  EXPECT_EQ(kox_ReadCharValue(h_, "B", "c", &c), 0);
  EXPECT_EQ(c, 'Q');
  EXPECT_EQ(kox_ReadCharValue(h_, "B", "nul", &c), 0);
  EXPECT_EQ(c, '\0');
  EXPECT_EQ(value("A", "empty"), "");
  int32_t n = 0;
  EXPECT_EQ(kox_ReadIntValue(h_, "B", "n", &n), 0);
  EXPECT_EQ(n, -15);
}

TEST_F(CnfFileTest, CreateEmptiesAnExistingFile) {
  write_file(path(), "[Old]\na=1\n");
  ASSERT_EQ(kox_CreateCnfFile(path().c_str(), &h_), 0);
  // The old content is gone as soon as the file is created, before any flush.
  EXPECT_EQ(read_file(path()), "");
  char out[16];
  EXPECT_EQ(kox_GetNextSection(h_, nullptr, out), KOX_CNF_ERR_NOFIRSTSECTION);
  EXPECT_EQ(kox_CloseCnfFile(h_, KOX_CNF_FLUSH), 0);  // unmodified: stays empty
  h_ = nullptr;
  EXPECT_EQ(read_file(path()), "");
  EXPECT_EQ(kox_CreateCnfFile((dir_ + "/no/such/dir.cnf").c_str(), &h_), KOX_CNF_ERR_OPEN + ENOENT);
  EXPECT_EQ(h_, nullptr);
}

// Removing a section takes its parameters along. Section C never had any and is still written as a
// bare heading.
TEST_F(CnfFileTest, RemovingSectionsAndParameters) {
  ASSERT_EQ(load("[A]\na=1\nb=2\n[B]\nx=1\n[C]\n"), 0);
  ASSERT_EQ(kox_RmParam(h_, "A", "a"), 0);
  ASSERT_EQ(kox_RmSection(h_, "B"), 0);
  EXPECT_EQ(value("B", "x"), "<24408000>");
  ASSERT_EQ(kox_FlushCnfFile(h_), 0);
  EXPECT_EQ(read_file(path()), "\r\n[A]\r\nb=2\r\n\r\n[C]\r\n");
}

// Lookups and removals both take the first match. Once the first [S] is gone with k=1 and k=2, the
// second one becomes visible and k is 3.
TEST_F(CnfFileTest, DuplicateNamesFindTheFirst) {
  ASSERT_EQ(load("[S]\nk=1\nk=2\n[S]\nk=3\n"), 0);
  EXPECT_EQ(value("S", "k"), "1");
  ASSERT_EQ(kox_RmSection(h_, "S"), 0);  // the first one
  EXPECT_EQ(value("S", "k"), "3");
}

TEST_F(CnfFileTest, EnumerationInBothDirections) {
  ASSERT_EQ(load("[A]\na1=1\na2=2\n[B]\n[C]\nc=3\n"), 0);
  char out[64];
  std::vector<std::string> forward;
  // The name passed in is the copy kept in the vector and not out itself, because out is
  // overwritten by the same call. The body of the loop stores each name before the next step uses
  // it.
  for (int rc = kox_GetNextSection(h_, nullptr, out); rc == 0;
       rc = kox_GetNextSection(h_, forward.back().c_str(), out))
    forward.push_back(out);
  EXPECT_EQ(forward, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(kox_GetNextSection(h_, "C", out), KOX_CNF_ERR_NONEXTSECTION);
  EXPECT_EQ(kox_GetNextSection(h_, "Z", out), KOX_CNF_ERR_NOSECTION);

  ASSERT_EQ(kox_GetPrevSection(h_, nullptr, out), 0);
  EXPECT_STREQ(out, "C");
  ASSERT_EQ(kox_GetPrevSection(h_, "C", out), 0);
  EXPECT_STREQ(out, "B");
  EXPECT_EQ(kox_GetPrevSection(h_, "A", out), KOX_CNF_ERR_NOPREVSECTION);
  EXPECT_EQ(kox_GetPrevSection(h_, "Z", out), KOX_CNF_ERR_NOSECTION);

  ASSERT_EQ(kox_GetNextParamName(h_, "A", nullptr, out), 0);
  EXPECT_STREQ(out, "a1");
  ASSERT_EQ(kox_GetNextParamName(h_, "A", "a1", out), 0);
  EXPECT_STREQ(out, "a2");
  EXPECT_EQ(kox_GetNextParamName(h_, "A", "a2", out), KOX_CNF_ERR_NONEXTPARAM);
  EXPECT_EQ(kox_GetNextParamName(h_, "A", "zz", out), KOX_CNF_ERR_NOPARAM);
  // An empty section gives different codes for the two kinds of question: asking for its first
  // parameter, and asking for the one after a given name.
  EXPECT_EQ(kox_GetNextParamName(h_, "B", nullptr, out), KOX_CNF_ERR_NOFIRSTPARAM);
  EXPECT_EQ(kox_GetNextParamName(h_, "B", "x", out), KOX_CNF_ERR_NOPARAMS);
  EXPECT_EQ(kox_GetNextParamName(h_, "Z", nullptr, out), KOX_CNF_ERR_NOSECTION);
}

TEST_F(CnfFileTest, ModelGrowsFarBeyondOneBlock) {
  ASSERT_EQ(kox_CreateCnfFile(path().c_str(), &h_), 0);
  // The writers take the address of the handle and could change it. Keeping the first value allows
  // the check below that the handle stays the same while the model grows.
  CnfFile* const first = h_;
  const int kCount = 4000;  // about 200 KB of names and values
  // Even numbers go to one section and odd ones to the other, in turn, so both sections grow at
  // the same time and their entries must not get mixed up.
  for (int i = 0; i < kCount; ++i) {
    std::string name = "p" + std::to_string(i);
    ASSERT_EQ(kox_WriteStringValue(&h_, i % 2 ? "Odd" : "Even", name.c_str(),
                                   std::string(40, 'a' + i % 26).c_str()),
              0);
  }
  EXPECT_EQ(h_, first);
  ASSERT_EQ(kox_CloseCnfFile(h_, KOX_CNF_FLUSH), 0);
  h_ = nullptr;
  ASSERT_EQ(kox_OpenCnfFile(path().c_str(), &h_), 0);
  char out[64];
  int seen = 0;
  std::string prev;
  for (int rc = kox_GetNextParamName(h_, "Odd", nullptr, out); rc == 0;
       rc = kox_GetNextParamName(h_, "Odd", prev.c_str(), out)) {
    // Checks order and completeness together: the entries of the odd section are p1, p3, p5 and so
    // on, so the one at position seen has the number 2 * seen + 1.
    EXPECT_EQ(std::string(out), "p" + std::to_string(2 * seen + 1));
    prev = out;
    ++seen;
  }
  EXPECT_EQ(seen, kCount / 2);
  // The last even entry: 3998 % 26 is 20, so the value is forty times the letter u.
  EXPECT_EQ(value("Even", "p3998"), std::string(40, 'a' + 3998 % 26));
}

TEST_F(CnfFileTest, FailedFlushKeepsThePreviousFile) {
  const std::string old = "[S]\nold=1\n";
  ASSERT_EQ(load(old), 0);
  // Two hundred values of 100 characters come to more than 20000 bytes, well above the limit of
  // 4096 set below, so the write has to fail part of the way through.
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(kox_WriteStringValue(&h_, "S", ("k" + std::to_string(i)).c_str(),
                                   std::string(100, 'v').c_str()),
              0);
  // The limit and the ignored signal are set in a child process, so the writes of the test program
  // itself stay unrestricted. Without ignoring SIGXFSZ the child would be ended by the signal
  // before the flush could return its code.
  const pid_t pid = zyn::test::spawn([&] {
    // Files may not grow past 4 KB in the child: the write fails with EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    // The child reports through its exit code: 0 stands for the expected write error and 1 for any
    // other result.
    return kox_FlushCnfFile(h_) == KOX_CNF_ERR_WRPARAM ? 0 : 1;
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(zyn::test::wait_child(pid, 20000), 0);
  EXPECT_EQ(read_file(path()), old);
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);  // no temporary file left behind
}

TEST_F(CnfFileTest, FlushIntoAVanishedDirectoryFails) {
  ASSERT_EQ(kox_CreateCnfFile(path("sub.cnf").c_str(), &h_), 0);
  ASSERT_EQ(kox_WriteStringValue(&h_, "S", "a", "1"), 0);
  // The change is still in memory when the directory goes, so the flush has something to write but
  // nowhere to put it.
  fs::remove_all(dir_);
  EXPECT_EQ(kox_FlushCnfFile(h_), KOX_CNF_ERR_OPEN + ENOENT);
  // Closing with the flush flag reports the same failure. The handle counts as closed in spite of
  // the error, hence it is set to null and not closed again.
  EXPECT_EQ(kox_CloseCnfFile(h_, KOX_CNF_FLUSH), KOX_CNF_ERR_OPEN + ENOENT);
  h_ = nullptr;
}

TEST_F(CnfFileTest, FlushKeepsPermissionsAndSymbolicLinks) {
  ASSERT_EQ(load("[S]\n"), 0);
  ASSERT_EQ(chmod(path().c_str(), 0640), 0);
  ASSERT_EQ(symlink(path().c_str(), path("link.cnf").c_str()), 0);
  // A second handle on the same file, reached through the link. The first one, h_, is still open
  // but unmodified, and TearDown closes it without writing, so it cannot overwrite the result.
  CnfFile* via_link = nullptr;
  ASSERT_EQ(kox_OpenCnfFile(path("link.cnf").c_str(), &via_link), 0);
  ASSERT_EQ(kox_WriteStringValue(&via_link, "S", "a", "1"), 0);
  ASSERT_EQ(kox_CloseCnfFile(via_link, KOX_CNF_FLUSH), 0);
  // The link must still be a link and its target must hold the new text; replacing the link itself
  // would leave the real file unchanged.
  EXPECT_TRUE(fs::is_symlink(path("link.cnf")));
  EXPECT_EQ(read_file(path()), "\r\n[S]\r\na=1\r\n");
  struct stat st{};
  ASSERT_EQ(stat(path().c_str(), &st), 0);
  // The mask also keeps the set-user, set-group and sticky bits, so a flush that added one of them
  // would fail here.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(CnfFileTest, LoadWaitsWhileAnotherProcessHoldsTheLock) {
  write_file(path(), "[S]\na=1\n");
  const std::string file = path();
  // The lock is held by another process, which takes a write lock on the first four bytes and
  // reports L if it got it or E if not.
  zyn::test::PipedChild holder([&file](int in, int out) {
    int fd = open(file.c_str(), O_RDWR);
    // Zeroed, so that the lock starts at byte 0 and l_pid is 0, as Linux requires for locks that
    // belong to an open file description.
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 4;
    zyn::test::child_say(out, fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'L' : 'E');
    (void)zyn::test::child_await(in, 20000);  // hold the lock until told
    return 0;
  });
  // The reader may start only after this answer; otherwise it could open the file before the lock
  // is in place and would not have to wait.
  ASSERT_EQ(holder.hear(20000), 'L');
  std::atomic<bool> done{false};
  int rc = -1;
  // The open is expected to block, so it runs in a thread of its own and the test can watch it
  // from outside.
  std::thread reader([&] {
    rc = kox_OpenCnfFile(path().c_str(), &h_);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done.load());  // still waiting for the lock
  // Lets the child return and end, which gives up its lock and allows the waiting open to go on.
  holder.tell('x');
  // The thread has to be joined before rc and h_ are read: they are plain variables, and only done
  // is atomic.
  reader.join();
  EXPECT_EQ(holder.wait(20000), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(value("S", "a"), "1");
}

// Only the sign of a comparison is checked, not its size. If one text is the beginning of the
// other, the longer one is greater. The conversion changes the text in place and returns its
// argument, so it needs a writable array; null is handed back as null.
TEST(CnfString, CaseInsensitiveCompareAndUpperCase) {
  EXPECT_EQ(kox_stricmp("Global", "gLOBAL"), 0);
  EXPECT_LT(kox_stricmp("abc", "ABD"), 0);
  EXPECT_GT(kox_stricmp("abcd", "ABC"), 0);
  EXPECT_LT(kox_stricmp("", "a"), 0);
  char text[] = "Mixed Case 42 ok";
  EXPECT_EQ(kox_strtoupper(text), text);
  EXPECT_STREQ(text, "MIXED CASE 42 OK");
  EXPECT_EQ(kox_strtoupper(nullptr), nullptr);
}

}  // namespace

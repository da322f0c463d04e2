// Tests of the long-option parser: short clusters and their arguments, long
// options of the three argument kinds, the error messages byte for byte, and
// the parser's state across calls and parses.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/case_name.h"
#include "util/koxutil.h"

namespace {

// Target of the flag pointer in the "quiet" entry. It is shared by the tests of this process, so a
// test that checks it has to reset it first.
int quiet_flag = 0;

// The columns are name, argument kind, flag pointer and value. "lev" stands behind "level" on
// purpose of the exact-match case: a parser taking the first entry that begins with the given text
// would return 'l' and not 'L'. Positions matter too, since a test expects index 3 for "quiet" and
// 0 for "level". The null entry ends the table, which is passed without a length.
const kox_option kLong[] = {
    {"level", kox_required_argument, nullptr, 'l'},
    {"opt", kox_optional_argument, nullptr, 'p'},
    {"verbose", kox_no_argument, nullptr, 'v'},
    {"quiet", kox_no_argument, &quiet_flag, 7},
    {"lev", kox_no_argument, nullptr, 'L'},
    {nullptr, 0, nullptr, 0},
};

// Runs the parser over the vector until it returns -1 and records each call
// as "<result>[=<argument>]@<index>", results that are letters as the letter.
std::string run(std::vector<std::string> args, const char* shortopts) {
  // The pointers lead into the strings of args, which must not change while argv is in use. The
  // closing null is not counted in argc.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  std::string trace;
  // The limit of 50 calls ends the test even if the parser fails to return -1.
  for (int guard = 0; guard < 50; ++guard) {
    int r = kox_getopt_long(argc, argv.data(), shortopts, kLong, nullptr);
    if (!trace.empty()) trace += ' ';
    // An unknown option returns '?', which is no letter and so appears as 63. For "-o file" with
    // "o:" the trace is "o=file@2 -1@3": after an option the index names the last word used, and
    // after -1 the first word not parsed.
    trace += std::isalpha(r) ? std::string(1, static_cast<char>(r)) : std::to_string(r);
    if (const char* arg = kox_get_curr_optarg()) trace += std::string("=") + arg;
    trace += "@" + std::to_string(kox_get_curr_optind());
    if (r == -1) break;
  }
  return trace;
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  const char* shortopts;
  const char* trace;
  const char* stderr_text;
};

// The brackets keep empty words visible in a failure message, as in [prog][][-a].
void PrintTo(const Case& c, std::ostream* os) {
  for (const std::string& a : c.args) *os << '[' << a << ']';
}

class LongOpt : public ::testing::TestWithParam<Case> {};

TEST_P(LongOpt, Vector) {
  const Case& c = GetParam();
  // Captures descriptor 2 and has to exist before the run, because the messages are written during
  // the parse.
  zyn::test::CaptureFd err(2);
  std::string trace = run(c.args, c.shortopts);
  std::string text = err.text();
  EXPECT_EQ(trace, c.trace);
  EXPECT_EQ(text, c.stderr_text);
}

// In "-ab" both letters come from word 1, hence a@1 b@1. An optional long argument takes the next
// word unless that is an option: "--opt val" gives p=val@2, but "--opt -x" gives p@1. A required
// one takes even "-x". "--level=" yields an empty argument, shown by the bare equals sign, and not
// a null one. An error does not end the parse: "-zab" reports z and still returns a and b.
INSTANTIATE_TEST_SUITE_P(
    Table, LongOpt,
    ::testing::Values(
        // Clusters and arguments of short options.
        Case{"ClusterThenOperand", {"prog", "-ab", "file"}, "ab", "a@1 b@1 -1@2", ""},
        Case{"ArgumentJoined", {"prog", "-ofile"}, "o:", "o=file@1 -1@2", ""},
        Case{"ArgumentSeparate", {"prog", "-o", "file"}, "o:", "o=file@2 -1@3", ""},
        Case{"OptionalArgumentTakesTheNextWord", {"prog", "-xo", "arg", "rest"}, "xo::", "x@1 o=arg@2 -1@3", ""},
        Case{"ClusterAlone", {"prog", "-ab"}, "ab", "a@1 b@1 -1@2", ""},
        // Long options of the three kinds.
        Case{"LongRequiredJoined", {"prog", "--level=3"}, "", "l=3@1 -1@2", ""},
        Case{"LongRequiredSeparate", {"prog", "--level", "3"}, "", "l=3@2 -1@3", ""},
        Case{"LongRequiredTakesADashWord", {"prog", "--level", "-x"}, "x", "l=-x@2 -1@3", ""},
        Case{"LongRequiredEmpty", {"prog", "--level="}, "", "l=@1 -1@2", ""},
        Case{"LongOptionalBeforeAnOption", {"prog", "--opt", "-x"}, "x", "p@1 x@2 -1@3", ""},
        Case{"LongOptionalTakesTheNextWord", {"prog", "--opt", "val"}, "", "p=val@2 -1@3", ""},
        Case{"LongOptionalJoined", {"prog", "--opt=v"}, "", "p=v@1 -1@2", ""},
        Case{"LongOptionalAlone", {"prog", "--opt"}, "", "p@1 -1@2", ""},
        Case{"LongWithoutArgument", {"prog", "--verbose", "-a"}, "a", "v@1 a@2 -1@3", ""},
        Case{"LongExactNameBeatsLongerOne", {"prog", "--lev"}, "", "L@1 -1@2", ""},
        // Errors and their messages.
        Case{"LongRequiredMissing",
             {"prog", "--level"}, "", "63@1 -1@2", "prog: option `--level' requires an argument\n"},
        Case{"LongWithoutArgumentGivenOne", {"prog", "--verbose=1"}, "", "63@1 -1@2",
             "prog: option `--verbose' doesn't allow an argument\n"},
        Case{"LongUnknown", {"prog", "--bogus=1", "-a"}, "a", "63@1 a@2 -1@3",
             "prog: unrecognized option `--bogus=1'\n"},
        Case{"LongPrefixIsNotAccepted", {"prog", "--leve"}, "", "63@1 -1@2", "prog: unrecognized option `--leve'\n"},
        Case{"LongEmptyName", {"prog", "--=x"}, "", "63@1 -1@2", "prog: unrecognized option `--=x'\n"},
        Case{"ShortUnknown", {"prog", "-z", "-a"}, "a", "63@1 a@2 -1@3", "prog: invalid option -- z\n"},
        Case{"ShortUnknownInCluster", {"prog", "-zab"}, "ab", "63@1 a@1 b@1 -1@2", "prog: invalid option -- z\n"},
        Case{"ColonIsNoOption", {"prog", "-:"}, "a:", "63@1 -1@2", "prog: invalid option -- :\n"},
        Case{"ShortRequiredMissing", {"/usr/bin/zyn", "-a", "-o"}, "ao:", "a@1 63@2 -1@3",
             "/usr/bin/zyn: option requires an argument -- o\n"},
        // Where the parse ends.
        Case{"NoArguments", {"prog"}, "a", "-1@1", ""},
        Case{"StopsAtTheFirstOperand", {"prog", "file", "-a"}, "a", "-1@1", ""},
        Case{"LoneDashIsAnOperand", {"prog", "-a", "-", "-b"}, "ab", "a@1 -1@2", ""},
        Case{"EmptyWordsAreSkipped", {"prog", "", "-a", "", "file"}, "a", "a@2 -1@4", ""},
        Case{"TrailingEmptyWord", {"prog", "-a", ""}, "a", "a@1 -1@3", ""}),
    zyn::test::NamedCase());

// Gives the writable pointer that argv needs. The string has to outlive the vector built from it.
char* arg(std::string& s) { return s.data(); }

TEST(LongOptState, DoubleMinusStopsAndTheParseGoesOnWhereItStopped) {
  std::string a0 = "prog", a1 = "-a", a2 = "--", a3 = "-b", a4 = "-a";
  char* argv[] = {arg(a0), arg(a1), arg(a2), arg(a3), arg(a4), nullptr};
  EXPECT_EQ(kox_getopt_long(5, argv, "ab", kLong, nullptr), 'a');
  EXPECT_EQ(kox_getopt_long(5, argv, "ab", kLong, nullptr), -1);
  EXPECT_EQ(kox_get_curr_optind(), 3);  // the first argument behind "--"
  // Not restarted: the next call continues behind the current index.
  EXPECT_EQ(kox_getopt_long(5, argv, "ab", kLong, nullptr), 'a');
  EXPECT_EQ(kox_get_curr_optind(), 4);
  // Runs the parse out to its end. The position is kept inside the parser and outlives this test,
  // and stopping at "--" does not reset it.
  EXPECT_EQ(kox_getopt_long(5, argv, "ab", kLong, nullptr), -1);
  EXPECT_EQ(kox_get_curr_optind(), 5);
}

TEST(LongOptState, FlagPointerReceivesTheValueAndIndexIsStored) {
  quiet_flag = 0;
  std::string a0 = "prog", a1 = "--quiet", a2 = "--level=9";
  char* argv[] = {arg(a0), arg(a1), arg(a2), nullptr};
  // Starts at -1, which is no table position, so that a stored index can be told from an untouched
  // one.
  int index = -1;
  // An entry with a flag pointer returns 0 and stores its value, here 7, through the pointer.
  EXPECT_EQ(kox_getopt_long(3, argv, "", kLong, &index), 0);
  EXPECT_EQ(quiet_flag, 7);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(kox_get_curr_optarg(), nullptr);
  EXPECT_EQ(kox_getopt_long(3, argv, "", kLong, &index), 'l');
  EXPECT_EQ(index, 0);
  // "--level=" is 8 characters long, so the argument begins at the 9 of the caller's own string
  // and no copy is made.
  EXPECT_EQ(kox_get_curr_optarg(), argv[2] + 8);  // points into the vector
  EXPECT_EQ(kox_getopt_long(3, argv, "", kLong, &index), -1);
}

TEST(LongOptState, SecondParseStartsAgainAtIndexOne) {
  // This parse stops at the operand in word 2, before the end of the vector. The next run must
  // still begin at word 1, or it would miss its "-b".
  EXPECT_EQ(run({"prog", "-a", "x"}, "ab"), "a@1 -1@2");
  EXPECT_EQ(run({"other", "-b"}, "ab"), "b@1 -1@2");
  EXPECT_EQ(run({"prog", "-ab"}, "ab"), "a@1 b@1 -1@2");
}

TEST(LongOptState, WithoutLongTableEveryLongOptionIsUnrecognized) {
  std::string a0 = "prog", a1 = "--level=1";
  char* argv[] = {arg(a0), arg(a1), nullptr};
  zyn::test::CaptureFd err(2);
  // A null table is allowed and matches no name, so the option gets the usual message. The parse
  // is then finished with -1, which leaves the parser ready for another vector.
  EXPECT_EQ(kox_getopt_long(2, argv, "a", nullptr, nullptr), '?');
  EXPECT_EQ(kox_getopt_long(2, argv, "a", nullptr, nullptr), -1);
  EXPECT_EQ(err.text(), "prog: unrecognized option `--level=1'\n");
  EXPECT_EQ(kox_optopt, 0);
}

}  // namespace

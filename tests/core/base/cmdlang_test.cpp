// Tests of the command-language scanner, parser, command tables and HELP.
#include "core/base/cmdlang.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace {

// What a handler saw of one command line.
struct Seen {
  // Counts handler calls since the fixture last reset it. The other members describe only the
  // latest call.
  int calls = 0;
  std::string name;
  std::vector<std::string> pos;
  std::map<std::string, std::string> keys;
  std::vector<std::map<std::string, std::string>> groups;
};

// Handlers get no test object, so the record lives at namespace scope. CommandLine::SetUp clears
// it before each test that uses that fixture.
Seen g_seen;

// Copies a keyword table into a std::map so that cases can compare whole tables with one
// EXPECT_EQ. The cursor must start as null, and the walk ends at the first result other than
// LP_OK, so an empty table gives an empty map.
std::map<std::string, std::string> table_values(LPHT *t) {
  std::map<std::string, std::string> m;
  LPHTCURSOR *cur = nullptr;
  char *key;
  void *data;
  long size;
  while (lpht_next(t, &cur, &key, &data, &size) == LP_OK) {
    // The value is a NUL-terminated text and its size counts the NUL.
    EXPECT_EQ(static_cast<long>(std::string(static_cast<char *>(data)).size()) + 1, size);
    m[key] = static_cast<char *>(data);
  }
  return m;
}

// The recording handler. It copies names, positionals and tables into its own strings, so the
// tests can look at them after rpxcie has returned and do not depend on how long the items live.
int32_t record(CMDITEMS *items, void *reply) {
  Seen s;
  // The count is carried over from the old record because the assignment below replaces g_seen as
  // a whole. Without this a second call would still show 1.
  s.calls = g_seen.calls + 1;
  s.name = items->cmdname;
  for (int i = 0; i < items->i_npos; ++i) s.pos.push_back(items->pos[i]);
  s.keys = table_values(items->p_keytab);
  for (CMDGROUP *g = items->p_groups; g != nullptr; g = g->p_next) s.groups.push_back(table_values(g->p_keytab));
  g_seen = s;
  // The reply pointer is the third argument of rpxcie. A test passes an int there to choose what
  // the handler returns; with null the handler reports 0.
  return reply != nullptr ? *static_cast<int *>(reply) : 0;
}

// Gives each test a fresh table with five commands that differ in what they accept. Tests rely on
// these exact counts and keywords: changing a definition here changes which lines are too long,
// too short or unknown.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = Seen{};
    // The text after the colon gives the least and greatest number of positionals, then the plain
    // keywords, then in parentheses the keywords allowed in groups. SEND so takes 0 or 1
    // positional, DSN and VDSN once each, and SID and UID once per group.
    ASSERT_EQ(0, rpxcid(&table_, "SEND:0-1 DSN VDSN (SID UID)", record));
    // A single number means both limits, so ONE needs exactly one positional. NONE, with nothing
    // behind its colon, takes none at all.
    ASSERT_EQ(0, rpxcid(&table_, "ONE:1 KEY", record));
    ASSERT_EQ(0, rpxcid(&table_, "NONE: KEY", record));
    ASSERT_EQ(0, rpxcid(&table_, "SET:0-20", record));
    // Registered without a handler, for the test that a line can be checked without anything being
    // called.
    ASSERT_EQ(0, rpxcid(&table_, "CHECK:0-1 A", nullptr));
  }
  void TearDown() override {
    EXPECT_EQ(0, rpxci_free_table(&table_));
    // Freeing takes the address of the pointer and must reset it to null, so no test is left
    // holding a dangling table.
    EXPECT_EQ(nullptr, table_);
  }
  LPHT *table_ = nullptr;
};

// One command line with its expected outcome. The expected pos, keys and groups are compared only
// when rc is 0; on failing rows they stay empty and mean nothing.
struct LineCase {
  const char *name;
  const char *line;
  int rc;
  std::vector<std::string> pos;
  std::map<std::string, std::string> keys;
  std::vector<std::map<std::string, std::string>> groups;
};

// GoogleTest calls this when it prints a parameter. The cut at 40 characters keeps the rows with
// tokens of 511 and 512 characters readable.
void PrintTo(const LineCase &c, std::ostream *os) {
  std::string l = c.line;
  *os << '"' << (l.size() > 40 ? l.substr(0, 40) + "..." : l) << '"';
}

class CommandLineCases : public CommandLine, public ::testing::WithParamInterface<LineCase> {};

// Runs one line on the fixture's table. On success the handler must have run exactly once with the
// expected items; on an error it must not have run, so a faulty line never reaches a handler half
// parsed.
TEST_P(CommandLineCases, ParseResultAndItems) {
  const LineCase &c = GetParam();
  int rc = rpxcie(&table_, c.line, nullptr);
  EXPECT_EQ(c.rc, rc) << c.line;
  if (c.rc == 0) {
    // Asserted, not just expected: without a call the record is empty and the comparisons below
    // would only add noise.
    ASSERT_EQ(1, g_seen.calls) << c.line;
    EXPECT_EQ(c.pos, g_seen.pos) << c.line;
    EXPECT_EQ(c.keys, g_seen.keys) << c.line;
    EXPECT_EQ(c.groups, g_seen.groups) << c.line;
  } else {
    EXPECT_EQ(0, g_seen.calls) << c.line;
  }
}

// These strings sit at namespace scope because LineCase keeps bare char pointers. Built as
// temporaries inside the list, their c_str() pointers would dangle before the cases run.
const std::string k511(511, 'w');
const std::string k512(512, 'w');
// The quotes count towards the token length: 509 letters plus 2 quotes make 511, the longest token
// accepted. One letter more makes 512 and the line fails with 1, although the value itself is only
// 510 long.
const std::string q511 = "'" + std::string(509, 'q') + "'";  // 511 characters with its quotes
const std::string q512 = "'" + std::string(510, 'q') + "'";
const std::string line_w511 = "one " + k511;
const std::string line_w512 = "one " + k512;
const std::string line_q511 = "send dsn=" + q511;
const std::string line_q512 = "send dsn=" + q512;

// Result codes in these rows: 1 syntax error, 2 unknown command, 3 undefined keyword, 4 keyword
// given twice, 5 too many positionals, 6 too few. In the first row "-create" arrives as the
// positional "/CREATE", the bare abc as "ABC", while 'My File' keeps its case and loses its
// quotes. Case names become part of the test names, so they must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineCases,
    ::testing::Values(
        // Options with "-" and "/", case of quoted and bare values, one group.
        LineCase{"DashOptionQuotedValueAndGroup",
                 "send -create dsn='My File' (sid=abc)", 0, {"/CREATE"}, {{"DSN", "My File"}}, {{{"SID", "ABC"}}}},
        LineCase{"SlashOptionMixedCase", "SEND /Create DSN='My File'", 0, {"/CREATE"}, {{"DSN", "My File"}}, {}},
        LineCase{"OptionWithDigitAndUnderscore", "send -a_1", 0, {"/A_1"}, {}, {}},
        // Doubled quotes inside quoted values, both kinds of quote.
        LineCase{"DoubledSingleQuote", "send dsn='it''s'", 0, {}, {{"DSN", "it's"}}, {}},
        LineCase{"DoubledDoubleQuote", "send dsn=\"say \"\"hi\"\"\"", 0, {}, {{"DSN", "say \"hi\""}}, {}},
        LineCase{"OtherQuoteInside", "send dsn='a\"b'", 0, {}, {{"DSN", "a\"b"}}, {}},
        LineCase{"EmptyQuotedValue", "send dsn=''", 0, {}, {{"DSN", ""}}, {}},
        LineCase{"QuotedPositional", "send 'Quoted '' Word'", 0, {"Quoted ' Word"}, {}, {}},
        LineCase{"NumberPositional", "send 123", 0, {"123"}, {}, {}},
        // A bare value followed by two quotes: a positional string after a keyword.
        LineCase{"BareValueThenQuotes", "send dsn=abc''", 1, {}, {}, {}},
        // Blanks around '=', bare values beginning with '=' or '('.
        LineCase{"BlanksAroundEqualsAndEqualsValue", "send dsn  =  =(x", 0, {}, {{"DSN", "=(X"}}, {}},
        LineCase{"TabsAroundEqualsAndParenValue", "send dsn\t=\t(a=b", 0, {}, {{"DSN", "(A=B"}}, {}},
        // Upper-casing changes only a-z; the byte 255 reads as '.'.
        LineCase{"OnlyAsciiIsUpperCased", "send dsn=\xc3\xa4x", 0, {}, {{"DSN", "\xc3\xa4X"}}, {}},
        LineCase{"Byte255ReadsAsDot", "send dsn='a\xff" "b'", 0, {}, {{"DSN", "a.b"}}, {}},
        // Positional counts.
        LineCase{"TooFewPositionals", "one", 6, {}, {}, {}},
        LineCase{"OnePositional", "one a", 0, {"A"}, {}, {}},
        LineCase{"TooManyPositionals", "one a b", 5, {}, {}, {}},
        LineCase{"TooManyPositionalsOfSend", "send a b", 5, {}, {}, {}},
        // Undefined keywords become positional parameters while there is room.
        LineCase{"UndefinedKeywordIsPositional", "one foo=bar", 0, {"FOO=BAR"}, {}, {}},
        LineCase{"UndefinedKeywordKeepsQuotedCase", "one foo='Mixed Case'", 0, {"FOO=Mixed Case"}, {}, {}},
        LineCase{"UndefinedKeywordWithoutRoom", "none foo=bar", 3, {}, {}, {}},
        LineCase{"UndefinedKeywordAfterAGroup", "send (sid=a) foo=bar", 3, {}, {}, {}},
        LineCase{"UndefinedKeywordInAGroup", "send (foo=bar)", 3, {}, {}, {}},
        LineCase{"ThreeUndefinedKeywords", "set a=1 b='Two' c=3", 0, {"A=1", "B=Two", "C=3"}, {}, {}},
        // A keyword twice in one table, and in two groups.
        LineCase{"KeywordTwice", "send dsn=a dsn=b", 4, {}, {}, {}},
        LineCase{"KeywordTwiceInAGroup", "send (sid=a sid=b)", 4, {}, {}, {}},
        LineCase{"TwoGroups", "send (sid=a uid=x) (sid=b)", 0, {}, {}, {{{"SID", "A"}, {"UID", "X"}}, {{"SID", "B"}}}},
        LineCase{"KeywordsAroundAGroup",
                 "send dsn=a (sid=b) vdsn=c", 0, {}, {{"DSN", "A"}, {"VDSN", "C"}}, {{{"SID", "B"}}}},
        LineCase{"EmptyGroup", "send ()", 0, {}, {}, {{}}},
        // The command name.
        LineCase{"UnknownCommand", "nosuch a", 2, {}, {}, {}},
        LineCase{"NumberAsCommand", "123", 1, {}, {}, {}},
        // Syntax errors.
        LineCase{"CommaIsASyntaxError", "send , x", 1, {}, {}, {}},
        LineCase{"DotInABareWord", "send a.b", 1, {}, {}, {}},
        LineCase{"ColonInABareWord", "send a:b", 1, {}, {}, {}},
        LineCase{"OptionAfterAKeyword", "send dsn=a /x", 1, {}, {}, {}},
        LineCase{"PositionalAfterAKeyword", "send dsn=a 5", 1, {}, {}, {}},
        LineCase{"KeywordWithoutValue", "send dsn=", 1, {}, {}, {}},
        LineCase{"UnclosedGroup", "send (sid=a", 1, {}, {}, {}},
        LineCase{"NestedGroup", "send ((sid=a))", 1, {}, {}, {}},
        LineCase{"CloseWithoutOpen", "send )", 1, {}, {}, {}},
        LineCase{"UnclosedQuote", "send 'never closed", 1, {}, {}, {}},
        LineCase{"ColonAfterTheCommand", "send:1", 1, {}, {}, {}},
        // Tokens of 511 and 512 characters.
        LineCase{"Word511", line_w511.c_str(), 0, {std::string(511, 'W')}, {}, {}},
        LineCase{"Word512", line_w512.c_str(), 1, {}, {}, {}},
        LineCase{"Quoted511", line_q511.c_str(), 0, {}, {{"DSN", std::string(509, 'q')}}, {}},
        LineCase{"Quoted512", line_q512.c_str(), 1, {}, {}, {}}),
    zyn::test::NamedCase());

// For rpxcie a blank or empty line is no error and gives 0, whereas rpxcid reports the same
// emptiness as 7, since there is nothing to define.
TEST_F(CommandLine, BlankLineCallsNoHandler) {
  EXPECT_EQ(0, rpxcie(&table_, "   \t ", nullptr));
  EXPECT_EQ(0, rpxcie(&table_, "", nullptr));
  EXPECT_EQ(0, g_seen.calls);
  EXPECT_EQ(7, rpxcid(&table_, "   ", record));
}

// The two entry points do not accept each other's input: a colon behind the name is a syntax error
// for rpxcie, and rpxcid insists on a well-formed definition. An open range, nested parentheses
// and a count of 99999 are refused as well.
TEST_F(CommandLine, DefinitionAndLineInTheWrongCall) {
  EXPECT_EQ(1, rpxcie(&table_, "NEW:0-1 A", nullptr));
  EXPECT_EQ(1, rpxcid(&table_, "SEND /CREATE", record));
  EXPECT_EQ(1, rpxcid(&table_, "BAD:1-", record));
  EXPECT_EQ(1, rpxcid(&table_, "BAD:1 (A (B))", record));
  EXPECT_EQ(1, rpxcid(&table_, "BAD:99999", record));
  // The refused definitions of BAD must leave no entry behind, so the name is still unknown here.
  EXPECT_EQ(2, rpxcie(&table_, "BAD", nullptr));
}

// What the handler returns becomes the result of rpxcie, so 42 comes back unchanged. A 7 is the
// exception and is turned into 0; the handler has still run, as the count of 2 shows.
TEST_F(CommandLine, HandlerResultIsTheResultAndSevenBecomesZero) {
  int want = 42;
  EXPECT_EQ(42, rpxcie(&table_, "one x", &want));
  want = 7;
  EXPECT_EQ(0, rpxcie(&table_, "one x", &want));
  EXPECT_EQ(2, g_seen.calls);
}

// Without a handler the line is still parsed and its counts checked: CHECK allows one positional,
// so "x y" gives 5, while a correct line gives 0.
TEST_F(CommandLine, NullHandlerOnlyChecks) {
  EXPECT_EQ(0, rpxcie(&table_, "check a=1", nullptr));
  EXPECT_EQ(5, rpxcie(&table_, "check x y", nullptr));
  EXPECT_EQ(0, g_seen.calls);
}

// A second definition of ONE is accepted with 0 but changes nothing. The old minimum of one still
// holds, so "one" alone gives 6; OTHER is unknown and x already fills the only position, so the
// next line gives 3; KEY and the recording handler still work.
TEST_F(CommandLine, FirstDefinitionOfANameStays) {
  EXPECT_EQ(0, rpxcid(&table_, "ONE:0-3 OTHER", nullptr));
  EXPECT_EQ(6, rpxcie(&table_, "one", nullptr));
  EXPECT_EQ(3, rpxcie(&table_, "one x other=v", nullptr));
  EXPECT_EQ(0, rpxcie(&table_, "one x key=v", nullptr));
  EXPECT_EQ(1, g_seen.calls);
  EXPECT_EQ((std::map<std::string, std::string>{{"KEY", "V"}}), g_seen.keys);
}

// Each newline between tokens is written to stdout and then treated like a blank, even between '='
// and its value. Three newlines in the line give three in the captured output, and DSN still gets
// "AB".
TEST_F(CommandLine, NewlinesAreEchoedAndSkipped) {
  ::testing::internal::CaptureStdout();
  int rc = rpxcie(&table_, "send\n-x\ndsn=\nab", nullptr);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(0, rc);
  EXPECT_EQ("\n\n\n", out);
  EXPECT_EQ(std::vector<std::string>{"/X"}, g_seen.pos);
  EXPECT_EQ("AB", g_seen.keys["DSN"]);
}

// A handler that runs a nested line on the same table and then checks that
// its own record is intact.
LPHT *g_nested_table = nullptr;
// Filled by the nesting handler only after its inner call has returned, so its contents show what
// is left of the outer record.
std::vector<std::string> g_outer_after;

// Parses another line while the items of the outer one are still in use, then reads the outer
// positionals and keyword K. Parser state shared between calls would show up here as "inner text"
// or a missing K.
int32_t nesting(CMDITEMS *items, void *) {
  EXPECT_EQ(0, rpxcie(&g_nested_table, "send 'inner text' dsn=inner", nullptr));
  for (int i = 0; i < items->i_npos; ++i) g_outer_after.push_back(items->pos[i]);
  void *v = nullptr;
  EXPECT_EQ(0, lphtge(items->p_keytab, "K", &v, nullptr));
  g_outer_after.push_back(static_cast<char *>(v));
  return 0;
}

// Runs OUTER, whose handler runs SEND on the same table. Afterwards the outer values must be
// complete, with "second" in upper case and the quoted texts unchanged, and g_seen must hold the
// values of the inner line.
TEST_F(CommandLine, NestedCallKeepsTheOuterRecord) {
  ASSERT_EQ(0, rpxcid(&table_, "OUTER:0-2 K", nesting));
  // Copied after the last rpxcid, as that call takes the address of the pointer. The handler has
  // no access to the fixture and needs its own.
  g_nested_table = table_;
  EXPECT_EQ(0, rpxcie(&table_, "outer 'first text' second k='Kept'", nullptr));
  EXPECT_EQ((std::vector<std::string>{"first text", "SECOND", "Kept"}), g_outer_after);
  EXPECT_EQ("INNER", g_seen.keys["DSN"]);
}

// Where the parse of a line stopped: the result, the offset of the token at
// fault, the token as written (a keyword blamed without its value, every
// token behind a password keyword hidden) and what kind of fault it is.
struct FaultCase {
  // Becomes the test name through NamedCase, so it has to be unique within the list.
  const char *name;
  const char *line;
  int rc;
  size_t offset;
  const char *token;
  bool open_group, after_keyword;
};

class Faults : public CommandLine, public ::testing::WithParamInterface<FaultCase> {};

// Checks that rpxci_last_fault describes the line just parsed. The fault has to be read before
// another rpxcie call, because it tells only about the latest one.
TEST_P(Faults, TheFaultNamesThePlace) {
  const FaultCase c = GetParam();
  EXPECT_EQ(c.rc, rpxcie(&table_, c.line, nullptr));
  const RpxciFault f = rpxci_last_fault();
  EXPECT_EQ(c.rc, f.code);
  EXPECT_EQ(c.offset, f.offset);
  EXPECT_EQ(c.token, f.token);
  EXPECT_EQ(c.open_group, f.open_group);
  EXPECT_EQ(c.after_keyword, f.after_keyword);
}

// Offsets count from 0 and include leading blanks: in "  sned x" the bad name starts at 2. In
// "SEND DSN=a (SID=b" the blame falls on the opening parenthesis at 11, not on the end of the
// line. A missing positional has no token, so "ONE" reports offset 3, the length of the line, with
// an empty text. The word behind PASSWORD=abc starts at 24 and is shown as "***".
INSTANTIATE_TEST_SUITE_P(
    Lines, Faults,
    ::testing::Values(FaultCase{"UnknownCommand", "  sned x", CI_UNKNOWN, 2, "sned", false, false},
                      FaultCase{"GroupNeverClosed", "SEND DSN=a (SID=b", CI_SYNTAX, 11, "(", true, false},
                      FaultCase{"KeywordWithoutValue", "SEND DSN= ", CI_SYNTAX, 5, "DSN=", false, false},
                      FaultCase{"PositionalBehindAKeyword", "SEND DSN=a /X", CI_SYNTAX, 11, "/X", false, true},
                      FaultCase{"UnknownKeywordBlamesTheKeyword", "SEND /C NOSUCH=secret", CI_BADKEY, 8, "NOSUCH=",
                                false, false},
                      FaultCase{"KeywordTwice", "SEND DSN=a DSN=b", CI_TWICE, 11, "DSN=", false, false},
                      FaultCase{"TooMany", "ONE a b", CI_TOOMANY, 6, "b", false, false},
                      FaultCase{"TooFew", "ONE", CI_TOOFEW, 3, "", false, false},
                      FaultCase{"TokenBehindAPasswordIsHidden", "SEND DSN=a PASSWORD=abc def", CI_SYNTAX, 24, "***",
                                false, true},
                      FaultCase{"ParsedLineHasNoFault", "SEND DSN=a", 0, 0, "", false, false}),
    zyn::test::NamedCase());

// rpxcie gives 0 both for a blank line and for a parsed one; only the recorded fault code tells
// them apart.
TEST_F(CommandLine, AnEmptyLineIsRecordedAsEmpty) {
  EXPECT_EQ(0, rpxcie(&table_, "  ", nullptr));
  EXPECT_EQ(CI_EMPTY, rpxci_last_fault().code);
}

// Defining into a null table creates it with HELP already inside. ZED is defined before ABC, yet
// the keys come back sorted, so the order does not depend on the order of definition.
TEST(CommandTable, NewTableHoldsHelpFirstAndChainInByteOrder) {
  LPHT *t = nullptr;
  ASSERT_EQ(0, rpxcid(&t, "ZED:0", nullptr));
  ASSERT_EQ(0, rpxcid(&t, "ABC:0", nullptr));
  ASSERT_NE(nullptr, t);
  // With a single bucket all entries share one chain, so a walk through the table meets them in
  // the order of that chain.
  EXPECT_EQ(1, t->l_buckets);
  char buf[100];
  ASSERT_NE(nullptr, lpht_keys(t, buf, sizeof buf));
  EXPECT_STREQ("  ABC  HELP  ZED", buf);
  void *data = nullptr;
  ASSERT_EQ(0, lphtge(t, "HELP", &data, nullptr));
  CMDDEF def;
  // The definition is copied out by memcpy, so the test need not assume that the stored bytes are
  // aligned for a CMDDEF.
  std::memcpy(&def, data, sizeof def);
  EXPECT_EQ(0, def.i_min_pos);
  EXPECT_EQ(1, def.i_max_pos);
  EXPECT_EQ(0, rpxci_free_table(&t));
  EXPECT_EQ(nullptr, t);
  // Freeing an already null table succeeds, so cleanup code may call it twice. On the null table a
  // command is unknown and a blank line still gives 0.
  EXPECT_EQ(0, rpxci_free_table(&t));
  EXPECT_EQ(2, rpxcie(&t, "ABC", nullptr));
  EXPECT_EQ(0, rpxcie(&t, "  ", nullptr));
}

// ---------------------------------------------------------------- HELP

std::vector<std::vector<std::string>> g_logged;

// Stands in for the message log and stores group, name and arguments as one entry. Every variable
// argument is read as a C string and nargs must match their number; a message passing an int would
// make va_arg undefined.
int capture_log(const char *group, const char *name, int nargs, ...) {
  std::vector<std::string> entry{group, name};
  va_list ap;
  va_start(ap, nargs);
  for (int i = 0; i < nargs; ++i) entry.push_back(va_arg(ap, const char *));
  va_end(ap);
  g_logged.push_back(entry);
  return 0;
}

// Five commands without handlers plus the built-in HELP, six in all, with log messages going to
// capture_log. The log hook is global, so TearDown takes it out again and later tests do not write
// into g_logged.
class Help : public ::testing::Test {
 protected:
  void SetUp() override {
    g_logged.clear();
    rpxci_set_log(capture_log);
    for (const char *d : {"SEND:0-1 DSN VDSN (SID UID)", "AAA:2", "BBB:0-3", "CCC:", "DDD:1"})
      ASSERT_EQ(0, rpxcid(&table_, d, nullptr));
  }
  void TearDown() override {
    rpxci_set_log(nullptr);
    (void)rpxci_free_table(&table_);
  }
  LPHT *table_ = nullptr;
};

// HELP without a name logs a header and then up to four names per message, so six commands give
// lines of four and two. Nothing goes to stdout in this form.
TEST_F(Help, ListsSixCommandsInLinesOfFour) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, rpxcie(&table_, "help", nullptr));
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  // Each name takes 14 characters: two blanks, then the name padded to 12. "AAA" gets nine blanks
  // behind it. Names longer than 12 would make the unsigned subtraction wrap.
  auto field = [](std::string n) { return "  " + n + std::string(12 - n.size(), ' '); };
  std::vector<std::vector<std::string>> want = {
      {"MONIT", "OK_HELP"},
      {"MONIT", "OK_HELP_MORE", field("AAA") + field("BBB") + field("CCC") + field("DDD")},
      {"MONIT", "OK_HELP_MORE", field("HELP") + field("SEND")}};
  EXPECT_EQ(want, g_logged);
}

// HELP with a name reports twice: as log messages, with the range written "0 - 1", and as text on
// stdout. The name is given in lower case and found as SEND.
TEST_F(Help, DescribesOneCommand) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, rpxcie(&table_, "help send", nullptr));
  std::string out = ::testing::internal::GetCapturedStdout();
  std::vector<std::vector<std::string>> want = {{"MONIT", "OK_HELP_CMD", "SEND", "0 - 1"},
                                                {"MONIT", "OK_HELP_PARM", "  DSN  VDSN"},
                                                {"MONIT", "OK_HELP_RPARM", "  SID  UID"}};
  EXPECT_EQ(want, g_logged);
  EXPECT_EQ(
      "\n *** SEND *** expects 0 to 1 positional parameters \n"
      "--- non-repeatable keyword parameters ---\n  DSN  VDSN\n"
      "----- repeatable keyword parameters -----\n  SID  UID\n",
      out);
}

// Equal limits are logged as the single number "2", though stdout still says "2 to 2". Empty
// keyword lists produce no log message, while their headings are printed with a blank line below.
TEST_F(Help, EqualCountsAndNoKeywords) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, rpxcie(&table_, "help aaa", nullptr));
  std::string out = ::testing::internal::GetCapturedStdout();
  std::vector<std::vector<std::string>> want = {{"MONIT", "OK_HELP_CMD", "AAA", "2"}};
  EXPECT_EQ(want, g_logged);
  EXPECT_EQ(
      "\n *** AAA *** expects 2 to 2 positional parameters \n"
      "--- non-repeatable keyword parameters ---\n\n"
      "----- repeatable keyword parameters -----\n\n",
      out);
}

// An unknown name makes HELP return 2 and print the name in upper case. Two names exceed the one
// positional HELP allows, so the parser refuses the line with 5 and HELP prints nothing; neither
// case is logged.
TEST_F(Help, UnknownCommandAndTooManyNames) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(2, rpxcie(&table_, "help nosuch", nullptr));
  EXPECT_EQ(5, rpxcie(&table_, "help a b", nullptr));
  EXPECT_EQ("Unknown command: NOSUCH\n", ::testing::internal::GetCapturedStdout());
  EXPECT_TRUE(g_logged.empty());
}

// Thirty keywords of 10 characters with two blanks each make a list of 360 characters, too long
// for the log message. Only the OK_HELP_CMD entry is logged, but stdout must still carry the list
// to its last keyword, KEYWORD129.
TEST_F(Help, KeywordListTooLongForItsBufferIsNotLogged) {
  std::string def = "LONG:0";
  for (int i = 0; i < 30; ++i) def += " KEYWORD" + std::to_string(100 + i);
  ASSERT_EQ(0, rpxcid(&table_, def.c_str(), nullptr));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, rpxcie(&table_, "help long", nullptr));
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(1u, g_logged.size());
  EXPECT_EQ("OK_HELP_CMD", g_logged[0][1]);
  EXPECT_NE(std::string::npos, out.find("  KEYWORD129\n"));
}

}  // namespace

namespace {

// ---------------------------------------------------------------- masking

struct MaskCase {
  // in and out are std::string, unlike the pointers in LineCase, so rows can be built from kLong
  // on the spot.
  const char *name;
  std::string in;
  std::string out;
};

class Masked : public ::testing::TestWithParam<MaskCase> {};

TEST_P(Masked, PasswordValuesAreHidden) { EXPECT_EQ(rpxci_masked(GetParam().in.c_str()), GetParam().out); }

// Longer than the 511 characters a token may have, so a quoted kLong cannot be scanned as one
// token.
const std::string kLong(600, 'L');

// The masker swaps a value, quotes included, for three stars whatever its length, and leaves
// keyword case and blanks as written. It goes by tokens, not by text search: PASSWORD= inside a
// quoted value and the value MYPSWFROM stay as they are. If the line cannot be parsed, as in
// "PASSWORD=abc def UID=x", everything from the first password value on is hidden.
INSTANTIATE_TEST_SUITE_P(
    Lines, Masked,
    ::testing::Values(
        MaskCase{"Bare", "USER UID=OTTO PASSWORD=geheim NAME=X", "USER UID=OTTO PASSWORD=*** NAME=X"},
        MaskCase{"QuotedWithBlanks", "USER password = 'with blank' uid=x", "USER password = *** uid=x"},
        MaskCase{"DoubledQuote", "USER PASSWORD=\"a\"\"b\"", "USER PASSWORD=***"},
        MaskCase{"EmptyQuoted", "USER PASSWORD='' UID=x", "USER PASSWORD=*** UID=x"},
        MaskCase{"InAGroup", "MODST (PSWFROM=abc PSWTO=def)", "MODST (PSWFROM=*** PSWTO=***)"},
        MaskCase{"InsideAQuote", "SEND DSN='PASSWORD=inside a quote'", "SEND DSN='PASSWORD=inside a quote'"},
        MaskCase{"MissingValue", "OPCMD CMD='x' PASSWORD=", "OPCMD CMD='x' PASSWORD="},
        MaskCase{"WordOnly", "PASSWORD", "PASSWORD"},
        MaskCase{"Empty", "", ""},
        MaskCase{"NameAsAValue", "ST SID=MYPSWFROM NETID=x", "ST SID=MYPSWFROM NETID=x"},
        MaskCase{"DefinitionFileKeywords", "OP SID=A PSWFROM=abc pswto = 'x y' PASSWORD=\"a\"\"b\" NETPSW=q",
                 "OP SID=A PSWFROM=*** pswto = *** PASSWORD=*** NETPSW=***"},
        MaskCase{"SettingKeys", "SET DBDFTPSW = 'x' DFTOFTPPSW='y'", "SET DBDFTPSW = *** DFTOFTPPSW=***"},
        // The parser skips an unclosed quote, ')' , ',' and line ends before a
        // value and takes what follows: so does the masker.
        MaskCase{"UnclosedQuoteBeforeTheKeyword", "USER UID=abc NAME=\"x PASSWORD=secret1",
                 "USER UID=abc NAME=\"x PASSWORD=***"},
        MaskCase{"ParenthesisBeforeTheValue", "USER PASSWORD=)secret1", "USER PASSWORD=)***"},
        MaskCase{"CommaBeforeTheValue", "USER PASSWORD=,secret1", "USER PASSWORD=,***"},
        MaskCase{"LineEndBeforeTheValue", "USER PASSWORD=\nsecret1", "USER PASSWORD=\n***"},
        MaskCase{"UnclosedQuoteBeforeABareValue", "USER PASSWORD='secret1", "USER PASSWORD='***"},
        MaskCase{"KeywordGluedToAClosingQuote", "OP ODETTEID='X'PSWFROM='pw' PSWTO=x",
                 "OP ODETTEID='X'PSWFROM=*** PSWTO=***"},
        // Lines that cannot parse: everything behind the first password keyword.
        MaskCase{"UnclosedQuoteWithTwoWords", "USER PASSWORD='never closed", "USER PASSWORD=***"},
        MaskCase{"WordBehindTheValue", "USER PASSWORD=abc def UID=x", "USER PASSWORD=***"},
        MaskCase{"OpenGroup", "MODST (SID=a PSWFROM=b", "MODST (SID=a PSWFROM=***"},
        MaskCase{"OverlongValue", "USER PASSWORD='" + kLong + "' UID=x", "USER PASSWORD=***"},
        MaskCase{"OverlongTokenBeforeTheKeyword", "USER NAME='" + kLong + "' password = secret",
                 "USER NAME='" + kLong + "' password = ***"},
        MaskCase{"OverlongTokenWithoutPassword", "USER NAME='" + kLong + "' UID=x",
                 "USER NAME='" + kLong + "' UID=x"}),
    [](const auto &info) { return std::string(info.param.name); });

// A null pointer is allowed and gives an empty string. Parsing a line echoes its newlines, but
// masking the same kind of text must print nothing.
TEST(Masked, NullGivesEmptyAndNothingIsEchoed) {
  EXPECT_EQ(rpxci_masked(nullptr), "");
  ::testing::internal::CaptureStdout();
  (void)rpxci_masked("USER PASSWORD=\n)x");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Lines made of the characters that matter to the scanner, in random order
// and lengths (fixed seed): every result is one of the parser's codes and
// the sanitizers see no fault.
TEST(CommandLineRobustness, RandomLinesGiveOnlyParserCodes) {
  LPHT *t = nullptr;
  // SEND records through a real handler and X has none, so random lines reach both ways of
  // finishing a parse.
  ASSERT_EQ(0, rpxcid(&t, "SEND:0-3 DSN (SID UID)", record));
  ASSERT_EQ(0, rpxcid(&t, "X:1", nullptr));
  // Holds the letters of SEND, X, DSN, SID and UID plus quotes, parentheses, separators and the
  // bytes 0xFF and 0x01, so random picks often come close to valid syntax.
  const std::string alphabet = "sendSENDxX dsnDSN=sid uid()'\"-/,.:\t\n019_\xff\x01+*";
  uint32_t seed = 12345;
  auto rnd = [&seed] {
    // A linear congruential generator that relies on unsigned wrap-around. The low bits of such a
    // generator repeat quickly, hence the shift by 8. With a fixed seed a failing line comes up
    // again on every run.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  ::testing::internal::CaptureStdout();  // skipped newlines and value characters are echoed
  for (int i = 0; i < 20000; ++i) {
    // A third of the lines start with SEND, a third with X and the rest with random characters, so
    // both the items and the command name itself are exercised.
    std::string line = (i % 3 == 0) ? "send " : (i % 3 == 1 ? "x " : "");
    // Most lines add fewer than 40 characters. Every hundredth may add up to 699, enough for
    // tokens beyond the 511 limit.
    size_t len = rnd() % (i % 100 == 0 ? 700 : 40);
    for (size_t k = 0; k < len; ++k) line += alphabet[rnd() % alphabet.size()];
    int rc = rpxcie(&t, line.c_str(), nullptr);
    EXPECT_TRUE((rc >= 0 && rc <= 6) || rc == 99) << rc;
    // The same text is also tried as a definition. One that happens to be valid stays in the
    // table, so later lines can meet more commands than the two defined above.
    int rd = rpxcid(&t, line.c_str(), nullptr);
    EXPECT_TRUE(rd == 0 || rd == 1 || rd == 7) << rd;
  }
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_EQ(0, rpxci_free_table(&t));
}

}  // namespace

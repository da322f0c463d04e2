// Tests of dump lines: quoting, the line builder, the header and the reader
// of logical lines, and a round trip through the command language.
#include "core/admin/dumpfmt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/base/cmdlang.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using zyn::adm::DumpLine;
using zyn::adm::DumpReader;

// The first check compares addresses, not text: a value with nothing to double must come back as
// the very pointer passed in. Callers use that to tell whether they received a new buffer. A null
// pointer passes through as null.
TEST(DumpQuote, ValueWithoutQuoteIsReturnedItself) {
  char v[] = "plain text";
  EXPECT_EQ(dump_quote(v), v);
  EXPECT_EQ(dump_quote(nullptr), nullptr);
}

// Each double quote in the input becomes two, including quotes that are already paired, so two
// become four. The apostrophe case shows that single quotes are left alone.
TEST(DumpQuote, EveryDoubleQuoteIsDoubled) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"a\"b", "a\"\"b"}, {"\"", "\"\""}, {"\"x\"", "\"\"x\"\""}, {"a\"\"b", "a\"\"\"\"b"}, {"it's", "it's"},
  };
  for (const Case &c : cases) {
    // dump_quote takes a writable char pointer, so the literal is copied into a string first.
    std::string in = c.in;
    char *q = dump_quote(in.data());
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, c.out) << c.in;
    // A result at a different address is a separate heap buffer that the caller must release with
    // free. For "it's" the result is the input itself, which belongs to the string and must not be
    // freed.
    if (q != in.data()) std::free(q);
  }
}

TEST(DumpLineBuild, ColumnsSeparatorsAndTrailingBlanks) {
  DumpLine l("TC");
  // The port is passed as a signed 16-bit value but written unsigned, so -1 becomes 65535. The
  // third argument of i32 sets the blanks before the column, hence two blanks ahead of N. CNTBYTE
  // exceeds 32 bits on purpose.
  l.text("SID", "ABC").u16("PORT", static_cast<int16_t>(-1)).i32("N", -7, 2).i16("MAX_IN", 3).i64("CNTBYTE",
                                                                                                  5000000000LL);
  l.word("FLGSUSPND", true, "TRUE", "FALSE").trailing(2);
  EXPECT_EQ(l.str(),
            "TC SID=\"ABC\" PORT=\"65535\"  N=\"-7\" MAX_IN=\"3\" CNTBYTE=\"5000000000\" FLGSUSPND=\"TRUE\"  ");
}

TEST(DumpLineBuild, TimesAreLocalDateTextsAndNoTimeIsEmpty) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  DumpLine l("DB");
  // 86400 + 3661 seconds is one day, one hour, one minute and one second after the epoch. The text
  // is in local time, which is why the zone is set to UTC above. Zero stands for no time and gives
  // an empty value.
  l.time("DBDATE", 86400 + 3661).time("DTDONE", 0);
  EXPECT_EQ(l.str(), "DB DBDATE=\"1970/01/02 01:01:01\" DTDONE=\"\"");
  DumpLine late("DB");
  // 0x80000000 is negative as int32_t, but the writer reads it as unsigned: 2147483648 seconds,
  // one second past the largest signed value, 03:14:07.
  late.time("DBDATE", static_cast<int32_t>(UINT32_C(0x80000000)));  // after January 2038
  EXPECT_EQ(late.str(), "DB DBDATE=\"2038/01/19 03:14:08\"");
}

TEST(DumpHeader, CommentLineEndingInBlankThenEmptyLine) {
  EXPECT_EQ(zyn::adm::dump_header("/var/lib/zyn/DB", "2024/03/01 12:00:00"),
            "* Dump of ZYN database /var/lib/zyn/DB: at 2024/03/01 12:00:00 \n\n");
}

// Reads every logical line of text (written to a file); the last entry is
// the code that ended the reading.
std::vector<std::string> read_all(const std::string &text, int *end_code = nullptr) {
  zyn::test::TempDir tmp;
  const std::string path = tmp.file("dump.txt");
  zyn::test::write_file(path, text);
  DumpReader r;
  // This helper returns a value, and the ASSERT macros of gtest work only in void functions, so a
  // failed open is reported with EXPECT.
  EXPECT_EQ(0, r.open(path.c_str()));
  std::vector<std::string> out;
  std::string line;
  int rc;
  while ((rc = r.next(line)) == 0) out.push_back(line);
  if (end_code != nullptr) *end_code = rc;
  return out;
}

// Builds a physical line of exactly 80 characters whose last one is the plus: the start is padded
// with fill to 79 characters. A start longer than 79 would be cut by the resize.
std::string plus_line(const std::string &start, char fill = 'x') {
  std::string s = start;
  s.resize(79, fill);
  return s + "+";
}

TEST(DumpRead, CommentsEmptyLinesAndLineEnds) {
  // The comments vanish, but the empty line after the header is returned as a logical line of its
  // own. CR LF is removed as a line end, while the blank behind SID="B" is data and stays.
  auto lines = read_all("* header \n\nST SID=\"A\"\r\n* between\nST SID=\"B\" \n");
  EXPECT_EQ(lines, (std::vector<std::string>{"", "ST SID=\"A\"", "ST SID=\"B\" "}));
}

TEST(DumpRead, PlusContinuesOnlyAnEightyCharacterLine) {
  const std::string first = plus_line("AA K=\"");
  auto lines = read_all(first + "\nrest\"\nshort+\n" + plus_line("BB") + "x\nnext\n");
  ASSERT_EQ(lines.size(), 4u);
  // The plus in column 80 is dropped, so 79 characters of the first line are followed directly by
  // the next line.
  EXPECT_EQ(lines[0], first.substr(0, 79) + "rest\"");
  EXPECT_EQ(lines[1], "short+");
  EXPECT_EQ(lines[2], plus_line("BB") + "x");  // 81 characters: not continued
  EXPECT_EQ(lines[3], "next");
}

TEST(DumpRead, ACommentContinuedByPlusIsSkippedWhole) {
  // The plus joins the second line to the comment before the comment is thrown away, so "still
  // comment" does not surface as a line.
  auto lines = read_all(plus_line("* comment") + "\nstill comment\nST SID=\"A\"\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"ST SID=\"A\""}));
}

TEST(DumpRead, AContinuationThatBeginsWithAsteriskIsData) {
  // An asterisk marks a comment only at the start of a logical line. Here it opens the second
  // physical line of a continued one.
  auto lines = read_all(plus_line("ST SID=\"A\" NETID=\"") + "\n*data\"\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], plus_line("ST SID=\"A\" NETID=\"").substr(0, 79) + "*data\"");
}

TEST(DumpRead, AnOpenQuoteJoinsLinesWithOneNewline) {
  // While a quote is open, the line end belongs to the value and is kept as a newline. The
  // asterisk at the start of the second physical line is therefore text too.
  auto lines = read_all("BB MSGTEXTBB=\"line one\n* line two\nthree\" UID=\"u\"\nLC CN=\"4\"\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "BB MSGTEXTBB=\"line one\n* line two\nthree\" UID=\"u\"");
  EXPECT_EQ(lines[1], "LC CN=\"4\"");
}

TEST(DumpRead, AQuoteClosesOnlyWithItsOwnCharacter) {
  // Inside single quotes the double quote neither closes nor opens anything, so the value runs on
  // to the next line. The apostrophe in "it's" is equally inert; if it opened a value, X would be
  // joined to this line.
  auto lines = read_all("ST NETID='it\"s\nok' SID=\"it's\"\nX\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"ST NETID='it\"s\nok' SID=\"it's\"", "X"}));
  // A doubled quote inside a value keeps the value open only between the pair.
  lines = read_all("ST NETID=\"a\"\"b\"\nX\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"ST NETID=\"a\"\"b\"", "X"}));
}

TEST(DumpRead, AnUnfinishedLogicalLineAtTheEndIsDropped) {
  int rc = 0;
  // The open quote swallows the rest of the file, so the second line is not returned, and the end
  // is reported with the same code as an ordinary end of file.
  auto lines = read_all("LC CN=\"1\"\nST SID=\"open\n", &rc);
  EXPECT_EQ(lines, (std::vector<std::string>{"LC CN=\"1\""}));
  EXPECT_EQ(rc, zyn::adm::kDumpEof);
  // A plus in column 80 with nothing after it leaves the line unfinished in the same way.
  lines = read_all("LC CN=\"1\"\n" + plus_line("ST"), &rc);
  EXPECT_EQ(lines, (std::vector<std::string>{"LC CN=\"1\""}));
  // A last line without a line end is a whole line.
  lines = read_all("LC CN=\"1\"\nLC CN=\"2\"");
  EXPECT_EQ(lines, (std::vector<std::string>{"LC CN=\"1\"", "LC CN=\"2\""}));
}

TEST(DumpRead, ALongLogicalLineIsNeverSplit) {
  std::string value(5000, 'v');
  std::string text = "TT KEY=\"k\" TEXT=\"" + value + "\"\n";
  std::string joined;
  // Thirty continued lines give 79 characters each once the plus is removed, and the closing end"
  // adds four: 30 * 79 + 4 = 2374.
  for (int i = 0; i < 30; ++i) joined += plus_line(i == 0 ? "TT TEXT=\"" : "", 'w') + "\n";
  joined += "end\"\n";
  auto lines = read_all(text + joined + "LC CN=\"1\"\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], text.substr(0, text.size() - 1));
  EXPECT_EQ(lines[1].size(), 30u * 79u + 4u);
  EXPECT_EQ(lines[2], "LC CN=\"1\"");
}

TEST(DumpRead, ALineBeyondTheLimitIsAnErrorAndStopsTheReading) {
  zyn::test::TempDir tmp;
  const std::string path = tmp.file("big.txt");
  {
    FILE *fp = std::fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::string chunk(1 << 20, 'z');
    std::fputs("TT TEXT=\"", fp);
    // The loop writes one chunk more than the limit divided by the chunk size, so the value alone
    // exceeds kDumpLineMax whatever that constant is.
    for (size_t i = 0; i <= zyn::adm::kDumpLineMax / chunk.size(); ++i) std::fputs(chunk.c_str(), fp);
    std::fputs("\"\nLC CN=\"1\"\n", fp);
    std::fclose(fp);
  }
  DumpReader r;
  ASSERT_EQ(0, r.open(path.c_str()));
  std::string line;
  EXPECT_EQ(r.next(line), zyn::adm::kDumpTooLong);
  // The error is sticky: a second call returns it again instead of going on to the valid LC line
  // behind the long one.
  EXPECT_EQ(r.next(line), zyn::adm::kDumpTooLong);
}

TEST(DumpRead, MissingFileGivesErrno) {
  DumpReader r;
  EXPECT_NE(0, r.open("/nonexistent/dir/file"));
  std::string line;
  // Reading from a reader whose open failed gives an error code, not an end of file, so a missing
  // dump cannot pass for an empty one.
  EXPECT_EQ(r.next(line), zyn::adm::kDumpReadError);
}

// What the handler of the round trip saw.
std::map<std::string, std::string> g_keys;

// Copies the keys and values of one command into g_keys, so the test can look at them after rpxcie
// has returned. The map is cleared first and thus holds only the latest command.
int32_t keep_keys(CMDITEMS *items, void *) {
  g_keys.clear();
  LPHTCURSOR *cur = nullptr;
  char *key;
  void *data;
  long size;
  while (lpht_next(items->p_keytab, &cur, &key, &data, &size) == LP_OK) g_keys[key] = static_cast<char *>(data);
  return 0;
}

TEST(DumpRoundTrip, WrittenValuesLoadBackUnchanged) {
  zyn::test::TempDir tmp;
  const std::string path = tmp.file("rt.txt");
  // The values cover what the format must protect: double quotes that need doubling, an asterisk
  // inside a value, a newline that splits the physical line, and single quotes within double ones.
  const std::string quoted = "say \"hi\" * now";
  const std::string multi = "first line\nsecond 'line'";
  {
    FILE *fp = std::fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fputs(zyn::adm::dump_header("/db", "2024/01/01 00:00:00").c_str(), fp);
    ASSERT_EQ(0, DumpLine("BB").text("UID", quoted.c_str()).text("MSGTEXTBB", multi.c_str()).text("SID", "").write(fp));
    std::fclose(fp);
  }
  LPHT *table = nullptr;
  // Defines BB with its three keys and makes keep_keys its handler; rpxcie later runs each logical
  // line against this table.
  ASSERT_EQ(0, rpxcid(&table, "BB: UID MSGTEXTBB SID", keep_keys));
  DumpReader r;
  ASSERT_EQ(0, r.open(path.c_str()));
  std::string line;
  ASSERT_EQ(0, r.next(line));
  EXPECT_EQ(line, "");  // the empty line after the header
  // A loader passes each logical line on as it comes, so the command language has to accept the
  // empty one without an error.
  EXPECT_EQ(0, rpxcie(&table, line.c_str(), nullptr));
  ASSERT_EQ(0, r.next(line));
  ASSERT_EQ(0, rpxcie(&table, line.c_str(), nullptr));
  EXPECT_EQ(g_keys["UID"], quoted);
  EXPECT_EQ(g_keys["MSGTEXTBB"], multi);
  EXPECT_EQ(g_keys["SID"], "");
  EXPECT_EQ(r.next(line), zyn::adm::kDumpEof);
  rpxci_free_table(&table);
}

}  // namespace

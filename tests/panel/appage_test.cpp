// The panel's page: the eight column texts of a line, the template keys, the
// whole page of an empty table and of live lines, escaping, and the page file
// replaced whole.
#include "panel/appage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/panel/panel_server.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

using zyn::panel::ActiveLineTable;
using zyn::panel::PageSettings;

// Start times are shown in local time: the tests run in UTC.
class PageTest : public ::testing::Test {
 protected:
  // The old zone is copied into a string before setenv, because the pointer from getenv may no
  // longer be valid afterwards. tzset makes the C library take up the change.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) old_tz_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  // An unset TZ is restored by removing the variable; setting it to an empty text would not be the
  // same, as that selects no system default. The second tzset keeps UTC from leaking into later
  // tests.
  void TearDown() override {
    if (had_tz_)
      ::setenv("TZ", old_tz_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

// Holds the table's lock while the page is built. Building a page consumes what it shows, so two
// calls on the same table can differ; a test that checks one page several times must keep the
// string.
std::string page_of(ActiveLineTable& t, const PageSettings& s = PageSettings(), int interval_ms = 1000) {
  const ActiveLineTable::Held held(t);
  return zyn::panel::page_html(s, interval_ms, t, held);
}

// Fits only default settings and an interval of 1000 ms, which gives the refresh of 1. The uneven
// quoting of the attributes is part of the comparison.
const std::string kHead =
    "<HTML><HEAD><TITLE>ZYN Active Panel</TITLE></HEAD><META HTTP-EQUIV=Refresh Content=\"1\">"
    "<BODY><TABLE BORDER><TR BGCOLOR=\"CYAN\">"
    "<TH ALIGN=\"left\" WIDTH=120>SID</TH><TH ALIGN=\"right\" WIDTH=20>D</TH><TH ALIGN=right WIDTH=50>Typ</TH>"
    "<TH ALIGN=\"left\" WIDTH=50>SessID</TH><TH ALIGN=\"left\" WIDTH=120>DSN</TH>"
    "<TH ALIGN=\"right\" WIDTH=40>v</TH><TH ALIGN=\"right\" WIDTH=40>rate</TH>"
    "<TH ALIGN=\"right\" WIDTH=60>start</TH></TR>";
const std::string kTail = "</TABLE></BODY></HTML>";

struct TextCase {
  const char* what;
  char type;
  int32_t size_kb;
  int32_t done;
  int32_t seconds;  // record time less file start time
  // Bit 1 chooses R over S. The letter is upper case when bits 1 and 2 agree (0 gives "S", 3 gives
  // "R") and lower case when they differ (1 gives "r", 2 gives "s").
  int32_t roles;
  char line_type;
  const char* d;
  const char* typ;
  const char* v;
  // Holds the share done in percent, or " C" once the transfer has ended; the bytes per second are
  // in the column before it.
  const char* rate;
};

// Built on PageTest so that the start column is formatted in UTC here too.
class LineTexts : public PageTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(LineTexts, Columns) {
  const auto& c = GetParam();
  // Start time 3723 is 1 hour, 2 minutes and 3 seconds after midnight, shown as "01:02.03". The
  // session id is padded on the left to 8 characters, the file name on the right to 26.
  ActiveLine l = panel_line(c.type, 4242, 3723, "PARTNER", "FILE");
  l.fileSizeKb = c.size_kb;
  l.bytesDone = c.done;
  l.recordTime = l.fileStartTime + c.seconds;
  l.roleFlags = c.roles;
  l.lineType = c.line_type;
  const auto t = zyn::panel::line_texts(l);
  EXPECT_EQ(t[0], "PARTNER") << c.what;
  EXPECT_EQ(t[1], c.d) << c.what;
  EXPECT_EQ(t[2], c.typ) << c.what;
  EXPECT_EQ(t[3], "    4242") << c.what;
  EXPECT_EQ(t[4], "FILE" + std::string(22, ' ')) << c.what;
  EXPECT_EQ(t[5], c.v) << c.what;
  EXPECT_EQ(t[6], c.rate) << c.what;
  EXPECT_EQ(t[7], "01:02.03") << c.what;
}

// 512000 bytes in 4 seconds are 128000 a second, " 128K"; from 100000 on the rate is given in
// thousands. With equal times the byte count itself is the rate. The 5 GiB row has a size in bytes
// that does not fit 32 bits, so the share needs wider arithmetic. An unknown line type gives an
// empty text.
INSTANTIATE_TEST_SUITE_P(
    Table, LineTexts,
    ::testing::Values(TextCase{"512000 bytes in 4 s", 'D', 1000, 512000, 4, 3, 'T', "R", "TCP ", " 128K", "50"},
                      TextCase{"half of 8 KB", 'D', 8, 4096, 0, 1, 'I', "r", "ISDN", " 4096", "50"},
                      TextCase{"ended", 'T', 8, 8192, 2, 2, 'L', "s", "LU62", " 4096", " C"},
                      TextCase{"disconnected", 'F', 8, 100, 1, 0, 'S', "S", "SNA ", "  100", " C"},
                      TextCase{"1 GiB of 5 GiB", 'D', 5 * 1024 * 1024, 1 << 30, 1024, 0, 'X', "S", "X.25", "1048K", "20"},
                      TextCase{"all but done", 'D', 1, 1024, 0, 0, 'Q', "S", "", " 1024", "99"},
                      TextCase{"no size", 'H', 0, 0, 0, 0, 'T', "S", "TCP ", "    0", " 0"},
                      TextCase{"rate at the edge", 'D', 0, 99999, 1, 0, 'T', "S", "TCP ", "99999", " 0"},
                      TextCase{"rate past it", 'D', 0, 100000, 1, 0, 'T', "S", "TCP ", " 100K", " 0"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return zyn::test::case_name(info.param.what); });

TEST_F(PageTest, EmptyTableHasTheHeaderRowOnly) {
  ActiveLineTable t;
  EXPECT_EQ(page_of(t), kHead + kTail);
}

// The division drops the fraction, 2500 ms giving 2, and 500 ms would give 0, which is raised to
// 1.
TEST_F(PageTest, RefreshIsTheIntervalInSecondsAtLeastOne) {
  for (const auto& [ms, content] : {std::pair{500, "1"}, {1000, "1"}, {2500, "2"}, {60000, "60"}}) {
    ActiveLineTable t;
    EXPECT_NE(page_of(t, PageSettings(), ms).find("Content=\"" + std::string(content) + "\">"), std::string::npos)
        << ms;
  }
}

TEST_F(PageTest, RowsOfLinesAndAnEndedTransferShownOnce) {
  ActiveLineTable t;
  ActiveLine a = panel_line('H', 1, 3723, "ALPHA", "A1");
  a.recordTime = 3723;
  // The first record of this line is a progress record: a line is made without a start before it.
  ActiveLine b = panel_line('D', 2, 3723, "BETA", "B1");
  b.fileSizeKb = 8;
  b.bytesDone = 4096;
  b.recordTime = 3723;
  ASSERT_EQ(t.apply(a), 0);
  ASSERT_EQ(t.apply(b), 0);
  // The end arrives before any page is built, so start and end are both waiting. The first page
  // shows the start, the second the end, and the third no longer has the line.
  ActiveLine end = a;
  end.recordType = 'T';
  ASSERT_EQ(t.apply(end), 0);
  const std::string cell = "<TD  ALIGN=\"Right\">";
  const std::string row_b = "<TR ><TD >BETA</TD>" + cell + "S</TD>" + cell + "TCP </TD>" + cell +
                            "       2</TD><TD >B1" + std::string(24, ' ') + "</TD>" + cell + " 4096</TD>" + cell +
                            "50</TD>" + cell + "01:02.03</TD></TR>";
  const std::string first = page_of(t);
  EXPECT_NE(first.find("<TR ><TD >ALPHA</TD>"), std::string::npos);
  EXPECT_NE(first.find(row_b), std::string::npos) << first;
  // The start line gave way to the end, shown once, then gone.
  const std::string second = page_of(t);
  EXPECT_NE(second.find(">ALPHA</TD>"), std::string::npos);
  EXPECT_NE(second.find(cell + " C</TD>"), std::string::npos);
  const std::string third = page_of(t);
  EXPECT_EQ(third.find("ALPHA"), std::string::npos);
  EXPECT_NE(third.find(row_b), std::string::npos);
}

TEST_F(PageTest, TextsAreEscaped) {
  ActiveLineTable t;
  // Station and file name both carry markup characters, as each cell is filled from record text.
  ASSERT_EQ(t.apply(panel_line('D', 1, 3723, "A<&\"B'", "F<1>&\"")), 0);
  const std::string page = page_of(t);
  EXPECT_NE(page.find("<TD >A&lt;&amp;&quot;B&#39;</TD>"), std::string::npos) << page;
  EXPECT_NE(page.find("<TD >F&lt;1&gt;&amp;&quot;"), std::string::npos) << page;
  EXPECT_EQ(page.find("A<&"), std::string::npos);
}

// A "#" followed by a blank makes a comment, but one directly before a key does not stop the key
// from being set. Blanks before the key, tabs after it and a carriage return at the end are
// dropped. The last line has neither value nor newline and leaves the row attributes empty. The
// title is stored as written and escaped only in the page, while table attributes go in unchanged.
TEST_F(PageTest, TemplateKeysSetTheSettings) {
  PageSettings s;
  zyn::panel::page_read_template(s,
                                 "# a comment zynap_table_line IGNORED\n"
                                 "zynap_table_begin BORDER=2\r\n"
                                 "\n"
                                 "#zynap_header_string Our <Panel>\n"
                                 "  zynap_table_cell \t class=\"c\"\n"
                                 "ZYNAP_TABLE_HEADER BGCOLOR=RED\n"
                                 "zynap_table_line");
  EXPECT_EQ(s.table, "BORDER=2");
  EXPECT_EQ(s.title, "Our <Panel>");
  EXPECT_EQ(s.cell, "class=\"c\"");
  EXPECT_EQ(s.header, "BGCOLOR=\"CYAN\"");  // keys are compared with case
  EXPECT_EQ(s.row, "");
  ActiveLineTable t;
  const std::string page = page_of(t, s);
  EXPECT_NE(page.find("<TITLE>Our &lt;Panel&gt;</TITLE>"), std::string::npos);
  EXPECT_NE(page.find("<TABLE BORDER=2>"), std::string::npos);
}

TEST_F(PageTest, MissingTemplateKeepsTheDefaultsAndLongValuesAreCut) {
  TempDir dir;
  PageSettings s;
  // Loading a file that does not exist leaves the settings as they were.
  zyn::panel::page_load_template(s, dir.file("none.ini"));
  EXPECT_EQ(s.table, "BORDER");
  write_file(dir.file("HTML.ini"), "zynap_header_string " + std::string(2000, 'x') + "\n");
  zyn::panel::page_load_template(s, dir.file("HTML.ini"));
  EXPECT_EQ(s.title, std::string(zyn::panel::kPageSettingMax, 'x'));
}

TEST(PageFile, ReplacedWholeWithoutLeftovers) {
  TempDir dir;
  const std::string page = dir.file("page.html");
  write_file(page, "old");
  ASSERT_EQ(zyn::panel::page_write(page, "<HTML>new</HTML>"), zyn::panel::kPageWritten);
  EXPECT_EQ(read_file(page), "<HTML>new</HTML>");
  // Any temporary file used for the replacement must be gone from the directory afterwards.
  EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"page.html"});
  // The directory "gone" does not exist, so the write already fails at its temporary file.
  EXPECT_EQ(zyn::panel::page_write(dir.file("gone/page.html"), "x"), zyn::panel::kPageNoTemp);
}

}  // namespace
}  // namespace zyn::test

// Field help on help files of a test installation: pages, the sections of
// the fields, the fallback to the whole file, the messages and the page
// steps.  Each check runs in a child (the help state is process-wide).
#include "console/lpbhlp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/lpbmsg.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"

namespace {

using zyn::test::read_file;
using zyn::test::write_file;

// Both ends count and each line gets its newline, so numbered(1, 45) is a file of 45 lines. The
// same text serves as the help file and, split by lines(), as the expected page.
std::string numbered(int from, int to, const char* prefix = "line ") {
  std::string t;
  for (int i = from; i <= to; ++i) t += prefix + std::to_string(i) + "\n";
  return t;
}

class Help : public zyn::test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    dir_ = tmp_.dir("system");
    write_env("SYSTEM = '" + dir_ + "'\nLANGUAGE = E\n");
    // The tests compare message texts word for word, so the shipped catalogue has to lie beside
    // the help files.
    write_file(dir_ + "/rmEUDIF.msg", read_file(std::string(ZYN_SOURCE_DIR) + "/data/msg/rmEUDIF.msg"));
  }
  void help_file(const std::string& name, const std::string& text) const { write_file(dir_ + "/" + name, text); }

  // In the child: a stream of n values.
  static LPBVS* stream(int16_t n) {
    int16_t status = 0;
    LPBVS* vs = nullptr;
    // EXPECT and not ASSERT: an ASSERT returns without a value, which a function with a result
    // cannot do.
    EXPECT_EQ(lpbnvs(&status, &vs, n), 0);
    return vs;
  }
  static std::string value(LPBVS* vs, int16_t i) {
    int16_t status = 0;
    char v[LPBVS_BUFSIZE] = "";
    EXPECT_EQ(lpbgvs(&status, vs, i, v), 0);
    return v;
  }
  // Values 4 to n, the empty ones at the end left out.
  static std::vector<std::string> page(LPBVS* vs, int16_t n) {
    std::vector<std::string> lines;
    // Values 1 to 3 are the mask name, the key hints and the line that tells whether more follows.
    // The last value stays free of help lines: a stream of 24 shows 20 lines, one of 10 shows 6.
    // Blank lines that end a page of the file would be dropped here too.
    for (int16_t i = 4; i <= n; ++i) lines.push_back(value(vs, i));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
  static std::vector<std::string> lines(int from, int to) { return zyn::test::lines_of(numbered(from, to)); }

  std::string dir_;
};

TEST_F(Help, TwentyLinesAPageAndTheStepsStayWithinThePages) {
  help_file("rhEMASK1.hlp", numbered(1, 45));
  zyn::test::in_child([] {
    LPBVS* vs = stream(24);
    ASSERT_EQ(lpbhlp("I", "MASK1XYZ", 0, vs), 0);  // five characters of the name count
    EXPECT_EQ(lpbhlp_line_count(), 45);
    // 45 lines at 20 a page are pages 0, 1 and 2, the last with 5 lines.
    EXPECT_EQ(lpbhlp_last_page(), 2);
    EXPECT_EQ(value(vs, 1), "'MASK1XYZ'");
    EXPECT_EQ(value(vs, 2), "F3=Return  F7=Previous page  F8=Next page");
    EXPECT_EQ(value(vs, 3), "More: F8");
    EXPECT_EQ(page(vs, 24), lines(1, 20));
    struct Step {
      const char* op;
      int page;
      int first, last;  // the lines shown
    };
    // Each step starts from the page the one before it left, so the order matters. The third +1 is
    // held at page 2 and -5 from page 1 is held at 0; +x has no number and leaves the page as it
    // is.
    const Step steps[] = {{"+1", 1, 21, 40}, {"+1", 2, 41, 45}, {"+1", 2, 41, 45}, {"-1", 1, 21, 40},
                          {"-5", 0, 1, 20},  {"-1", 0, 1, 20},  {"+x", 0, 1, 20},  {"2", 2, 41, 45}};
    for (const Step& s : steps) {
      ASSERT_EQ(lpbhlp(s.op, "MASK1", 0, vs), 0) << s.op;
      EXPECT_EQ(lpbhlp_page(), s.page) << s.op;
      EXPECT_EQ(page(vs, 24), lines(s.first, s.last)) << s.op;
      EXPECT_EQ(value(vs, 3), s.page == 2 ? "End of help" : "More: F8") << s.op;
    }
    EXPECT_EQ(lpbhlp("D", "MASK1", 0, vs), 0);
  });
}

TEST_F(Help, AFileOfOnePageStaysOnIt) {
  help_file("rhEONE.hlp", numbered(1, 3));
  zyn::test::in_child([] {
    LPBVS* vs = stream(24);
    ASSERT_EQ(lpbhlp("I", "ONE", 0, vs), 0);
    // The only page is page 0, so a step of five ends there as well.
    ASSERT_EQ(lpbhlp("+5", "ONE", 0, vs), 0);
    EXPECT_EQ(lpbhlp_page(), 0);
    EXPECT_EQ(page(vs, 24), lines(1, 3));
    EXPECT_EQ(value(vs, 3), "End of help");
  });
}

// Field 3 has two markers with text after each, field 5 a marker that lacks its bracket, and field
// 6 a marker with nothing behind it. Field 7 of the cases has none.
constexpr char kSections[] =
    "general 1\n"
    "\\FIELD(3)\n"
    "three a\n"
    "\\FIELD(3)\n"
    "three b\n"
    "\\FIELD(4)\n"
    "four\n"
    "\\FIELD(5\n"
    "five without its bracket\n"
    "\\FIELD(6)\n";

struct SectionCase {
  const char* name;
  int16_t field;
  std::vector<std::string> shown;
  const char* message;  // in the message buffer
  const char* hints;    // value 2
};

// WithParamInterface only adds the parameter; TestWithParam would bring in a second testing::Test
// beside the one Help already has.
class Sections : public Help, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(Sections, ShowTheLinesOfTheirField) {
  const SectionCase& c = GetParam();
  help_file("rhESECT.hlp", kSections);
  zyn::test::in_child([&] {
    // Six lines a page, enough for the five lines of the whole file.
    LPBVS* vs = stream(10);
    LPMSGTEXT* msg = lpbmsg_buffer();
    // Cleared first, so that an expected empty message proves that the call wrote none.
    msg->text[0] = '\0';
    ASSERT_EQ(lpbhlp("I", "SECT", c.field, vs), 0);
    EXPECT_EQ(page(vs, 10), c.shown);
    EXPECT_STREQ(msg->text, c.message);
    EXPECT_EQ(value(vs, 2), c.hints);
  });
}

const char kOneField[] = "F3=Return  F7=Previous page  F8=Next page - help of this field";
const char kWhole[] = "F3=Return  F7=Previous page  F8=Next page";
// No marker line is shown, not even the one without its bracket.
const std::vector<std::string> kAll = {"general 1", "three a", "three b", "four", "five without its bracket"};

// Fields 6 and 7 both fall back to the whole file, but only field 7, which has no marker at all,
// gets the message.
INSTANTIATE_TEST_SUITE_P(
    Help, Sections,
    ::testing::Values(
        SectionCase{"the_whole_file_without_markers", 0, kAll, "", kWhole},
        SectionCase{"a_second_marker_of_the_field_is_skipped", 3, {"three a", "three b"}, "", kOneField},
        SectionCase{"a_marker_without_its_bracket_ends_a_section", 4, {"four"}, "", kOneField},
        SectionCase{"an_empty_section_shows_the_whole_file", 6, kAll, "", kWhole},
        SectionCase{"a_field_without_a_section_shows_the_whole_file", 7, kAll,
                    "Field 7 has no help of its own; the whole help is shown.", kWhole}),
    zyn::test::NamedCase());

TEST_F(Help, AMissingFileGivesAnEmptyHelpAndItsMessage) {
  zyn::test::in_child([] {
    LPBVS* vs = stream(24);
    // A missing file is no failure to the caller: the result is 0 and only the message buffer
    // tells of it.
    ASSERT_EQ(lpbhlp("I", "NONE", 2, vs), 0);
    EXPECT_STREQ(lpbmsg_buffer()->text, "No help is available for this mask.");
    EXPECT_TRUE(page(vs, 24).empty());
    EXPECT_EQ(value(vs, 1), "'NONE'");
    EXPECT_EQ(value(vs, 3), "End of help");
    EXPECT_EQ(lpbhlp("+1", "NONE", 0, vs), 0);
    EXPECT_EQ(lpbhlp_page(), 0);
  });
}

TEST_F(Help, LongLinesAreReadInPiecesOf80) {
  const std::string eighty(80, 'e');
  // A line of exactly 80 leaves no empty piece behind it, 100 characters become 80 and 20, the
  // carriage return is dropped, and the last line counts without a newline.
  help_file("rhELONG.hlp", eighty + "\n" + std::string(100, 'x') + "\r\nlast");
  zyn::test::in_child([&] {
    LPBVS* vs = stream(10);
    ASSERT_EQ(lpbhlp("A", "LONG", 0, vs), 0);  // before any I: the stream gives the lines a page
    EXPECT_EQ(page(vs, 10), (std::vector<std::string>{eighty, std::string(80, 'x'), std::string(20, 'x'), "last"}));
  });
}

TEST_F(Help, AWholeFileAfterAFieldAndStreamsWithoutRoom) {
  help_file("rhESECT.hlp", kSections);
  zyn::test::in_child([] {
    LPBVS* vs = stream(6);
    ASSERT_EQ(lpbhlp("I", "SECT", 3, vs), 0);
    EXPECT_EQ(page(vs, 6), (std::vector<std::string>{"three a", "three b"}));
    // A keeps I's two lines a page, whatever stream it is given.
    LPBVS* big = stream(24);
    // The field number 3 has no effect with A: the five lines of the whole file come back, two a
    // page, which makes page 2 the last.
    ASSERT_EQ(lpbhlp("A", "SECT", 3, big), 0);
    EXPECT_EQ(lpbhlp_last_page(), 2);
    EXPECT_EQ(page(big, 24), (std::vector<std::string>{"general 1", "three a"}));
    EXPECT_EQ(value(big, 2), kWhole);
    // A stream with no value for a line, and none at all.
    LPBVS* small = stream(4);
    // Four values less the three at the top and the one at the end leave no line a page.
    EXPECT_EQ(lpbhlp("I", "SECT", 0, small), 99);
    EXPECT_EQ(lpbhlp("I", "SECT", 0, nullptr), 99);
  });
}

}  // namespace

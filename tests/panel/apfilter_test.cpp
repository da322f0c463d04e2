// The panel's filter: station patterns against station ids, and the line
// type names.
#include "panel/apfilter.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/panel/panel_server.h"
#include "tests/support/case_name.h"

namespace zyn::test {
namespace {

using zyn::panel::StationFilter;

// Checks the two halves of the panel's filter, station pattern and line type, mostly from tables.
// Patterns are matched against whole records from panel_line, so reading the id out of its
// length-prefixed field is tested along with the comparison. Type names are first turned into a
// letter, and that letter is then compared with the record's lineType. Each pattern row starts
// from a fresh filter, so no row depends on the one before.
struct PatternCase {
  const char* pattern;
  const char* station;
  bool passes;
};

class StationPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(StationPattern, MatchesTheStationId) {
  const auto& c = GetParam();
  StationFilter f;
  zyn::panel::filter_set_pattern(f, c.pattern);
  EXPECT_EQ(zyn::panel::filter_passes(f, panel_line('D', 1, 1, c.station)), c.passes)
      << "pattern \"" << c.pattern << "\" against \"" << c.station << "\"";
}

// A star stands for zero or more characters and case is ignored, so "AB*" takes "AB" and "abxy".
// Without a star the whole id must match: "ABC" refuses both "ABCD" and "AB". An empty pattern
// lets the station through.
INSTANTIATE_TEST_SUITE_P(
    Table, StationPattern,
    ::testing::Values(PatternCase{"AB*", "ABC", true}, PatternCase{"AB*", "abxy", true},
                      PatternCase{"AB*", "XAB", false}, PatternCase{"AB*", "A", false},
                      PatternCase{"AB*", "AB", true}, PatternCase{"*XY", "ABXY", true},
                      PatternCase{"*XY", "xy", true}, PatternCase{"*XY", "Y", false},
                      PatternCase{"*XY", "XYA", false}, PatternCase{"AB*XY", "ABCXY", true},
                      PatternCase{"AB*XY", "abxy", true}, PatternCase{"AB*XY", "ABC", false},
                      PatternCase{"AB*XY", "CXY", false}, PatternCase{"*", "ANY", true},
                      PatternCase{"*", "", true}, PatternCase{"ABC", "ABC", true},
                      PatternCase{"ABC", "abc", true}, PatternCase{"ABC", "ABCD", false},
                      PatternCase{"ABC", "AB", false}, PatternCase{"", "ANY", true}),
    [](const ::testing::TestParamInfo<PatternCase>& info) {
      // Spells out what a test name cannot carry: "AB*" against "ABC" becomes "ABAnyAgainstABC",
      // and an empty text becomes "Empty".
      const auto part = [](const std::string& t) {
        if (t.empty()) return std::string("Empty");
        std::string out;
        for (char c : t) out += c == '*' ? std::string("Any") : std::string(1, c);
        return out;
      };
      return zyn::test::case_name(part(info.param.pattern) + "Against" + part(info.param.station));
    });

TEST(StationPattern, StationIdEndsAtTheFieldLengthOrNul) {
  StationFilter f;
  zyn::panel::filter_set_pattern(f, "*Z");
  ActiveLine l = panel_line('D', 1, 1, "XYZ");
  EXPECT_TRUE(zyn::panel::filter_passes(f, l));
  // The length byte counts itself, so 3 leaves two characters. The "Z" is still in memory behind
  // them, which shows that the length ends the id even before a NUL.
  l.stationId[0] = 3;  // the field holds two characters: "XY"
  EXPECT_FALSE(zyn::panel::filter_passes(f, l));
  EXPECT_EQ(zyn::panel::line_station(l), "XY");
}

struct TypeCase {
  const char* name;
  // The letter in force before the name is read; it is the result when the name is unknown or
  // null.
  char previous;
  char letter;
};

class TypeName : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TypeName, GivesTheLetter) {
  const auto& c = GetParam();
  EXPECT_EQ(zyn::panel::filter_type_letter(c.name, c.previous), c.letter) << (c.name ? c.name : "(null)");
}

// Names are compared whole and without case: "TCP" is not "TCPIP", so 'I' stays. A leading star is
// enough for '*', as "*all" shows.
INSTANTIATE_TEST_SUITE_P(Table, TypeName,
                         ::testing::Values(TypeCase{"TCPIP", '*', 'T'}, TypeCase{"isdn", '*', 'I'},
                                           TypeCase{"Lu62", '*', 'L'}, TypeCase{"SNA", 'T', 'S'},
                                           TypeCase{"x.25", '*', 'X'}, TypeCase{"*", 'T', '*'},
                                           TypeCase{"*all", 'I', '*'}, TypeCase{"PIGEON", 'T', 'T'},
                                           TypeCase{"TCP", 'I', 'I'}, TypeCase{nullptr, 'L', 'L'}),
                         [](const ::testing::TestParamInfo<TypeCase>& info) {
                           std::string out;
                           // A std::string must not be built from a null pointer, so the null row
                           // is named "none".
                           for (char c : std::string(info.param.name ? info.param.name : "none"))
                             out += c == '*' ? std::string("Star") : std::string(1, c);
                           out += "After";
                           out += info.param.previous == '*' ? std::string("Star") : std::string(1, info.param.previous);
                           return zyn::test::case_name(out);
                         });

TEST(TypeFilter, KeepsOnlyRecordsOfTheLetter) {
  StationFilter f;
  f.type = 'T';
  // The letter 'T' comes from panel_line itself; the first expectation depends on that default.
  ActiveLine l = panel_line('D', 1, 1, "ABC");
  EXPECT_TRUE(zyn::panel::filter_passes(f, l));
  l.lineType = 'I';
  EXPECT_FALSE(zyn::panel::filter_passes(f, l));
  f.type = '*';
  EXPECT_TRUE(zyn::panel::filter_passes(f, l));
}

}  // namespace
}  // namespace zyn::test

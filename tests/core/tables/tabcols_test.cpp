// Column declarations and the row walk: the table form of dates (local and
// UTC) and of the byte counter, the refusal of a date that is not one, the
// keep rule of reads, the NUL check of texts, column lists and the host
// variables a row hands out.
#include "core/tables/tabcols.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/base/cmdvalue.h"
#include "util/kox_dattim.h"

namespace {

// Checks how a column declaration describes a record, how a Row moves that record into its table
// form and back, and how lists of columns become SQL text. The cases share a seven-field record
// and its declaration kRec. A Row is laid over a record: to_table fills the Row's own date and
// counter slots from the fields, and to_record writes the slots back. Local dates depend on the
// process time zone, so the fixture sets it before each case.
struct Rec {
  int32_t N;
  char T[5];
  char D[20];
  char U[20];
  int64_t C;
  int16_t S;
  int32_t W;
};

// The order matters: full column lists and trace lines follow it, and so does the choice of which
// failing conversion is reported.
constexpr tabcols::Column kRecCols[] = {
    TABCOL(N, I32, tabcols::kKey | tabcols::kNotNull, S_TO_CN),
    TABCOL(T, Text, tabcols::kSecret, 0),
    TABCOL(D, Date, 0, 0),
    TABCOL(U, DateUtc, 0, 0),
    TABCOL(C, Count, 0, 0),
    TABCOL(S, I16, tabcols::kNotNull, S_TO_FLAG),
    TABCOL(W, Time, 0, 0),
};
const tabcols::Table kRec{"RC", kRecCols, "CREATE TABLE RC ( N INTEGER NOT NULL)", nullptr};

// Local time one hour east of UTC, so that local and UTC dates differ.
class TabCols : public ::testing::Test {
 protected:
  // In a POSIX TZ text the sign is reversed, so CET-1 is one hour ahead of UTC; without a daylight
  // rule the offset is the same all year.
  void SetUp() override {
    ::setenv("TZ", "CET-1", 1);
    ::tzset();
  }
  // The environment belongs to the process, so the zone would otherwise carry over into later
  // tests.
  void TearDown() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};

TEST_F(TabCols, ADeclarationKnowsPlaceKindSizeAndFlagsOfEveryField) {
  const tabcols::Column &t = kRec.at("T");
  EXPECT_EQ(t.off, offsetof(Rec, T));
  EXPECT_EQ(t.size, 5u);
  EXPECT_EQ(t.width(), 5u);
  EXPECT_TRUE(t.is(tabcols::kSecret));
  EXPECT_FALSE(t.is(tabcols::kKey));
  EXPECT_EQ(kRec.at("C").width(), static_cast<size_t>(TAB_CNT_SIZE));
  EXPECT_EQ(kRec.at("N").width(), 0u);
  EXPECT_EQ(kRec.at("N").conv, S_TO_CN);
  EXPECT_TRUE(kRec.at("D").date() && kRec.at("U").date());
  EXPECT_FALSE(kRec.at("W").date());
  // W holds a time value as a plain number: it counts as dated, but not as a date text to convert.
  EXPECT_TRUE(kRec.at("W").dated());
  EXPECT_EQ(kRec.find("X"), nullptr);
  // Unlike find, at answers an unknown name with the first column, so a misspelled name silently
  // yields N.
  EXPECT_EQ(&kRec.at("X"), &kRec.cols.front());
}

TEST_F(TabCols, DatesAndTheCounterGoToTheTableFormAndBack) {
  Rec r{7, "abc", "2024/01/02 03:04:05", "2024/01/02 03:04:05", 5000000000LL, 1, 99, };
  tabcols::Row row(kRec, &r);
  ASSERT_EQ(row.to_table(), 0);
  int32_t local = 0, utc = 0;
  ASSERT_EQ(dattim2long("2024/01/02 03:04:05", &local), 0);
  ASSERT_EQ(dattim2gmtlong("2024/01/02 03:04:05", &utc), 0);
  // The same text lies 3600 seconds apart in the two readings; if they were equal, the checks
  // below could not tell D from U.
  EXPECT_NE(local, utc);
  EXPECT_EQ(row.time(kRec.at("D")), local);
  EXPECT_EQ(row.time(kRec.at("U")), utc);
  EXPECT_STREQ(row.count_text(kRec.at("C")), "5000000000");
  Rec back{};
  tabcols::Row row2(kRec, &back);
  // The slots are filled by hand, as a fetch would, so to_record is checked independently of
  // to_table.
  row2.time(kRec.at("D")) = local;
  row2.time(kRec.at("U")) = utc;
  std::strcpy(row2.count_text(kRec.at("C")), "5000000000");
  ASSERT_EQ(row2.to_record(), 0);
  EXPECT_STREQ(back.D, "2024/01/02 03:04:05");
  EXPECT_STREQ(back.U, "2024/01/02 03:04:05");
  EXPECT_EQ(back.C, 5000000000LL);
}

TEST_F(TabCols, AnEmptyDateIsNoTimeAndKeepLeavesTheFieldAsItWas) {
  Rec r{};
  tabcols::Row row(kRec, &r);
  ASSERT_EQ(row.to_table(), 0);
  EXPECT_EQ(row.time(kRec.at("D")), 0);
  // The slot still holds 0 from the conversion above while the field now has a text: with keep the
  // text survives, without it the 0 empties the field.
  std::strcpy(r.D, "2000/01/01 00:00:00");
  ASSERT_EQ(row.to_record(true), 0);
  EXPECT_STREQ(r.D, "2000/01/01 00:00:00");
  ASSERT_EQ(row.to_record(false), 0);
  EXPECT_STREQ(r.D, "");
}

struct BadRow {
  const char *name;
  // Spoils a zeroed record, which by itself converts with 0, so the code comes from the spoiled
  // field.
  void (*spoil)(Rec &);
  int rc;
};

class TabColsBad : public TabCols, public ::testing::WithParamInterface<BadRow> {};

TEST_P(TabColsBad, TheFirstFailingConversionIsTheResult) {
  Rec r{};
  GetParam().spoil(r);
  tabcols::Row row(kRec, &r);
  EXPECT_EQ(row.to_table(), GetParam().rc);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabColsBad,
    ::testing::Values(BadRow{"NotADate", [](Rec &r) { std::strcpy(r.D, "tomorrow"); }, KOX_ERR_DT_INVALID},
                      BadRow{"DateWithoutNul", [](Rec &r) { std::memset(r.U, '1', sizeof r.U); }, KOX_ERR_DT_INVALID},
                      BadRow{"DateBeforeCounter",
                             [](Rec &r) {
                               std::strcpy(r.D, "x");
                               // Its 19 digits exceed the counter text as well, yet D is declared
                               // before C, so the date's code wins.
                               r.C = INT64_MAX;
                             },
                             KOX_ERR_DT_INVALID},
                      BadRow{"CounterBeyondItsText", [](Rec &r) { r.C = INT64_MAX; }, DBI_E_TOO_LONG}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TabCols, ACounterTextThatIsNoNumberReadsAsZeroWithItsCode) {
  Rec r{};
  // A nonzero start shows that the failing conversion really writes the 0.
  r.C = 5;
  tabcols::Row row(kRec, &r);
  std::strcpy(row.count_text(kRec.at("C")), "12x");
  EXPECT_EQ(row.to_record(), DBI_E_INV_TYPE);
  EXPECT_EQ(r.C, 0);
}

TEST_F(TabCols, TextsWithoutTheirNulAreFound) {
  Rec r{};
  tabcols::Row row(kRec, &r);
  EXPECT_TRUE(row.texts_terminated());
  std::memset(r.T, 'x', sizeof r.T);
  EXPECT_FALSE(row.texts_terminated());
}

TEST_F(TabCols, ColumnListsNameAndAssignTheirColumns) {
  EXPECT_EQ(tabcols::Cols(kRec).names(), "N, T, D, U, C, S, W");
  // Named columns keep the order of the call, whereas except keeps the order of the declaration.
  EXPECT_EQ(tabcols::Cols(kRec, {"S", "N"}).names(), "S, N");
  EXPECT_EQ(tabcols::Cols::except(kRec, {"N", "W"}).assignments(), "T = ?, D = ?, U = ?, C = ?, S = ?");
  EXPECT_EQ(tabcols::declare_text("CUR", kRec, tabcols::Cols(kRec, {"N", "T"}), " WHERE N = ?"),
            "DECLARE CUR CURSOR FOR SELECT N, T FROM RC WHERE N = ?");
}

TEST_F(TabCols, ATraceLineShowsEveryColumnButTheSecretOnes) {
  Rec r{7, "pw", "2024/01/02 03:04:05", "", -5, 1, 9};
  // T is left out entirely because it is secret, while the empty U still shows as an empty pair.
  EXPECT_EQ(tabcols::shown(kRec, &r), ">7< >2024/01/02 03:04:05< >< >-5< >1< >9<");
}

TEST_F(TabCols, AFieldIsBoundInPlaceAndADateOrCounterByItsSlot) {
  Rec r{};
  tabcols::Row row(kRec, &r);
  // Host variables hold addresses, not copies, so the record and the Row must outlive their use.
  EXPECT_EQ(row.out(kRec.at("T")).hv.p_var, r.T);
  EXPECT_EQ(row.out(kRec.at("T")).cap, sizeof r.T);
  EXPECT_EQ(row.in(kRec.at("N")).hv.i_type, HV_INT);
  EXPECT_EQ(row.in(kRec.at("S")).hv.i_type, HV_SHORT);
  EXPECT_EQ(row.in(kRec.at("W")).hv.p_var, &r.W);
  EXPECT_EQ(row.in(kRec.at("D")).hv.p_var, &row.time(kRec.at("D")));
  EXPECT_EQ(row.out(kRec.at("C")).hv.p_var, row.count_text(kRec.at("C")));
  EXPECT_EQ(row.out(kRec.at("C")).cap, static_cast<size_t>(TAB_CNT_SIZE));
}

}  // namespace

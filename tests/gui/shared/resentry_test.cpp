// The resident receive entry record: its defaults and setter limits, and a
// create, change and delete through the build's version adapter on a real
// database (the compression and encryption flags survive a change, a comment
// with umlauts round-trips, a user without rights is refused).
#include "gui/shared/resentry.h"

#include <cstring>

#include "tests/gui/shared/db_fixture.h"
#include "tests/support/case_name.h"

namespace zyn::gui {
namespace {

using zyn::gui::test::GuiDbTest;

// Exercises CResEntry as a bare object for defaults and limits, without an adapter for the error
// path, and against a real database. The database tests work through the core in some steps and
// through the record in others, so rows written on one side are checked from the other. To read an
// entry, a test gets its number from GetNextRE, sets it with SetCN and then calls
// GetReceiveEntryDB. Failures are checked by return code and by the newest ErrorList entry. A hex
// escape ends at the first character that is no hex digit, so a letter a to f straight after one
// would change the text.
constexpr const char* kUmlauts = "Geh\xC3\xA4lter f\xC3\xBCr M\xC3\xBCller \xC3\x9F";

TEST(CResEntry, NewRecordHoldsTheDefaults) {
  CResEntry entry;
  EXPECT_EQ(entry.GetUIDLocal(), "*");
  EXPECT_EQ(entry.GetVDSN(), "*");
  EXPECT_EQ(entry.GetUIDSender(), "*");
  EXPECT_EQ(entry.GetSIDSender(), "*");
  EXPECT_EQ(entry.GetReplace(), "N");
  EXPECT_EQ(entry.GetDisp(), "K");
  EXPECT_EQ(entry.GetDSNLocal(), "");
  EXPECT_EQ(entry.GetCN(), 0);
  EXPECT_EQ(entry.GetFlagComp(), 0);
}

// One row of the limit table: a setter and the getter of the same field, held as member pointers
// so that a single test body serves all fields. max is the longest accepted length in bytes.
struct LimitCase {
  const char* name;
  int (CResEntry::*set)(const std::string&);
  std::string (CResEntry::*get)() const;
  size_t max;
};

class CResEntryLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CResEntryLimit, LongestValueFitsAndOneMoreIsRefused) {
  const LimitCase& c = GetParam();
  CResEntry entry;
  const std::string longest(c.max, 'A');
  EXPECT_EQ((entry.*c.set)(longest), 0);
  EXPECT_EQ((entry.*c.get)(), longest);
  EXPECT_EQ((entry.*c.set)(longest + "B"), 110);
  EXPECT_EQ((entry.*c.get)(), longest);  // the old value stays
  // For REPLACE with its limit of 1 this text is already too long; for the other fields it fits,
  // so the tab alone causes the refusal.
  EXPECT_EQ((entry.*c.set)("A\tB"), 110);
  EXPECT_EQ((entry.*c.get)(), longest);
}

INSTANTIATE_TEST_SUITE_P(Fields, CResEntryLimit,
                         ::testing::Values(LimitCase{"VDSN", &CResEntry::SetVDSN, &CResEntry::GetVDSN, 26},
                                           LimitCase{"SIDSENDER", &CResEntry::SetSIDSender,
                                                     &CResEntry::GetSIDSender, 16},
                                           LimitCase{"COMMENTRE", &CResEntry::SetCommentRE,
                                                     &CResEntry::GetCommentRE, 50},
                                           LimitCase{"DSNLOCAL", &CResEntry::SetDSNLocal,
                                                     &CResEntry::GetDSNLocal, 254},
                                           LimitCase{"REPLACE", &CResEntry::SetReplace, &CResEntry::GetReplace,
                                                     1}),
                         zyn::test::NamedCase());

TEST(CResEntry, UnboundRecordReportsTheMissingLibrary) {
  // Declared before the record, so it exists when the record is constructed and is destroyed after
  // it.
  const zyn::gui::test::NoAdapter none;
  CResEntry entry;
  int32_t cn = 0;
  EXPECT_EQ(entry.GetNextRE(&cn), 101);
  const int last = ErrorList().GetCount() - 1;
  EXPECT_EQ(ErrorList().GetFunction(last), "CResEntry::GetNextRE");
  EXPECT_EQ(ErrorList().GetExplanation(last), "m_hzyncal == 0");
  // The recorded code is 0 although the method returned 101, so a caller can't take the return
  // value from the list here.
  EXPECT_EQ(ErrorList().GetCode(last), 0);
}

class CResEntryDb : public GuiDbTest {
 protected:
  void SetUp() override {
    GuiDbTest::SetUp();
    // A fatal failure in the base SetUp leaves just that function; without this return the station
    // would be added to a half-built installation.
    if (HasFatalFailure()) return;
    as_user("A", [] { zyn::caltest::add_station("PART1"); });
  }
};

// An entry made by the core with both flags set, as another tool makes one.
void seed_entry_with_flags() {
  // The braces zero the whole structure, so fields not filled below are empty strings or 0.
  ZynCalResidentEntry e{};
  std::strcpy(e.uid_local, "*");
  std::strcpy(e.vdsn, "PAYROLL");
  std::strcpy(e.uid_sender, "*");
  std::strcpy(e.sid_sender, "PART1");
  std::strcpy(e.comment, "seeded");
  e.flg_comp = 1;
  e.flg_cryp = 1;
  ASSERT_EQ(zynResidentReceiveEntry(3, &e), 0);
}

TEST_F(CResEntryDb, ChangeMakesANewNumberAndKeepsTheFlags) {
  as_user("A", [] { seed_entry_with_flags(); });
  with_adapter([] {
    CResEntry entry;
    // GetNextRE takes the last number seen and replaces it with the next one, so 0 asks for the
    // first entry.
    int32_t cn = 0;
    ASSERT_EQ(entry.GetNextRE(&cn), 0);
    ASSERT_GT(cn, 0);
    ASSERT_EQ(entry.SetCN(cn), 0);
    ASSERT_EQ(entry.GetReceiveEntryDB(), 0);
    EXPECT_EQ(entry.GetVDSN(), "PAYROLL");
    EXPECT_EQ(entry.GetCommentRE(), "seeded");
    EXPECT_EQ(entry.GetFlagComp(), 1);
    EXPECT_EQ(entry.GetFlagCryp(), 1);

    ASSERT_EQ(entry.SetCommentRE(kUmlauts), 0);
    ASSERT_EQ(entry.UpdateReceiveEntryDB(), 0);
    // Starting again from 0 and then going on from the number found shows that exactly one active
    // entry is left, and that it has a new number.
    int32_t renewed = 0;
    ASSERT_EQ(entry.GetNextRE(&renewed), 0);
    EXPECT_NE(renewed, cn);
    int32_t after = renewed;
    EXPECT_EQ(entry.GetNextRE(&after), -1);  // the old entry is gone

    // A fresh record still holds its defaults, which makes a partly stored read visible.
    CResEntry old;
    ASSERT_EQ(old.SetCN(cn), 0);
    EXPECT_EQ(old.GetReceiveEntryDB(), 14);
    EXPECT_EQ(old.GetVDSN(), "*");  // a failed read changes nothing

    CResEntry changed;
    ASSERT_EQ(changed.SetCN(renewed), 0);
    ASSERT_EQ(changed.GetReceiveEntryDB(), 0);
    EXPECT_EQ(changed.GetCommentRE(), kUmlauts);
    EXPECT_EQ(changed.GetFlagComp(), 1);
    EXPECT_EQ(changed.GetFlagCryp(), 1);

    // Deleting needs only the file and the station.
    CResEntry named;
    ASSERT_EQ(named.SetVDSN("PAYROLL"), 0);
    ASSERT_EQ(named.SetSIDSender("PART1"), 0);
    // The stored entry never got this value, so the delete would miss it if the field took part in
    // the match.
    ASSERT_EQ(named.SetDSNLocal("ignored"), 0);
    ASSERT_EQ(named.DeleteReceiveEntryDB(), 0);
    int32_t none = 0;
    EXPECT_EQ(named.GetNextRE(&none), -1);
    const int last = ErrorList().GetCount() - 1;
    EXPECT_EQ(ErrorList().GetFunction(last), "CResEntry::GetNextRE");
    EXPECT_EQ(ErrorList().GetExplanation(last), "m_pzynGetNextRE");
    EXPECT_EQ(ErrorList().GetCode(last), -1);
  });
  in_db([] { EXPECT_EQ(zyn::caltest::count_col("RE", "VDSN"), 2); });  // both rows kept, both retired
}

TEST_F(CResEntryDb, CreatedEntryReadsBackAsWritten) {
  with_adapter([] {
    CResEntry entry;
    ASSERT_EQ(entry.SetVDSN("INVOICES"), 0);
    ASSERT_EQ(entry.SetSIDSender("PART1"), 0);
    ASSERT_EQ(entry.SetReplace("R"), 0);
    ASSERT_EQ(entry.SetDisp("D"), 0);
    ASSERT_EQ(entry.SetCommentRE(kUmlauts), 0);
    ASSERT_EQ(entry.SetFlagTStamp(1), 0);
    ASSERT_EQ(entry.CreateReceiveEntryDB(), 0);
    EXPECT_EQ(entry.CreateReceiveEntryDB(), 19);  // one active entry per file and station

    CResEntry read;
    int32_t cn = 0;
    ASSERT_EQ(read.GetNextRE(&cn), 0);
    ASSERT_EQ(read.SetCN(cn), 0);
    ASSERT_EQ(read.GetReceiveEntryDB(), 0);
    EXPECT_EQ(read.GetVDSN(), "INVOICES");
    EXPECT_EQ(read.GetReplace(), "R");
    EXPECT_EQ(read.GetDisp(), "D");
    EXPECT_EQ(read.GetCommentRE(), kUmlauts);
    EXPECT_EQ(read.GetFlagTStamp(), 1);
    EXPECT_EQ(read.GetFlagComp(), 0);
  });
}

TEST_F(CResEntryDb, UserWithoutRightsIsRefused) {
  // The body is empty because the call is made for its effect on the calling user, who has
  // privilege U when the adapter is used next.
  as_user("U", [] {});
  with_adapter([] {
    CResEntry entry;
    ASSERT_EQ(entry.SetVDSN("INVOICES"), 0);
    ASSERT_EQ(entry.SetSIDSender("PART1"), 0);
    EXPECT_EQ(entry.CreateReceiveEntryDB(), 18);
    const int last = ErrorList().GetCount() - 1;
    EXPECT_EQ(ErrorList().GetFunction(last), "CResEntry::CreateReceiveEntryDB");
    EXPECT_EQ(ErrorList().GetExplanation(last), "m_pzynResidentReceiveEntry");
    EXPECT_EQ(ErrorList().GetCode(last), 18);
  });
  in_db([] { EXPECT_EQ(zyn::caltest::count_col("RE", "VDSN"), 0); });
}

}  // namespace
}  // namespace zyn::gui

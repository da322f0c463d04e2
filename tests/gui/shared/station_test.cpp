// The station record through the version adapter on a real installation:
// enumeration, the station check, the rewrite with its sub-tables and
// extension parameters, the write-back after a failure, the local station.
#include "gui/shared/station.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/cmd/cal_fixture.h"
#include "gui/shared/opercmd.h"
#include "tests/gui/shared/records_fixture.h"
#include "tests/gui/shared/station_builder.h"
#include "tests/support/case_name.h"

namespace zyn::gui::test {
namespace {

using zyn::caltest::add_station;
using zyn::caltest::count_col;

// Drives CStation through enumeration, checking, writing, reading and deleting. A typical test
// seeds rows in an in_db child, works with station objects in an in_gui child and counts the rows
// in another in_db child; what passes between the children is the database, not objects. Children
// that check, read, write or delete a station call BuildStationList first. Whole stations are
// compared by BackupText, which turns a record and its sub-tables into one text. DirectTcp,
// DirectX25 and the shared builders supply valid stations, which the tests then spoil in one
// place.
class Station : public RecordsTest {};

// What a read of station sid gives, as its statements.
std::string Stored(const char* sid) {
  // A new object is read, so the text shows what the database holds and not what a caller's object
  // remembers. A failed read is reported with the id, but the function still returns a text.
  CStation back(sid);
  EXPECT_EQ(back.GetStationEntriesDB(), 0) << sid;
  return back.BackupText();
}

TEST_F(Station, EnumeratesTheStationsInOrderToTheEnd) {
  in_db([] {
    // Added in reverse order, so that the sorted result can't come from the order of insertion.
    add_station("BETA", "OBETA");
    add_station("ALPHA", "OALPHA");
  });
  in_gui([] {
    CStation s;
    std::string ids, next;
    int rc = 0;
    while ((rc = s.GetNextStation(&next)) == 0) {
      ids += next + ";";
      // The object's own id is the position of the enumeration. Without this step GetNextStation
      // would give the same station again and the loop would not end.
      ASSERT_EQ(s.SetSID(next.c_str()), 0);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(LastFunction(), "CStation::GetNextStation");
    EXPECT_EQ(LastExplanation(), "m_pzynGetNextStation()");
    // Just the start of the list is compared, because the installation's own station LOCAL1 sorts
    // after these two.
    EXPECT_EQ(ids.find("ALPHA;BETA;"), 0u) << ids;
  });
}

TEST_F(Station, AnIdWithAControlCharacterIsRefused) {
  in_gui([] {
    const int before = ErrorList().GetCount();
    CStation s("AB\tC");
    // A constructor has no return value, so the refusal shows as a blank id and one entry in the
    // error list.
    EXPECT_EQ(s.GetSID(), " ");
    EXPECT_EQ(ErrorsSince(before), 1);
    EXPECT_EQ(LastFunction(), "CStation::CStation");
    EXPECT_EQ(LastExplanation(), "m_CheckString");
    EXPECT_EQ(s.SetSID(std::string(17, 'A').c_str()), kGuiValueRefused);
  });
}

// A partner reached directly over TCP/IP with one entry of port 3305.
CStation DirectTcp(const char* sid) {
  // Protocol and port come from the defaults of CTableNK and CTableTC, "T" and 3305. Setter
  // results are dropped because the check cases also pass unsuitable ids such as an empty one;
  // judging them is left to CheckStation.
  CStation s(sid);
  CTableOP op;
  (void)op.SetODETTEID("ODIRECT");
  s.SetOP(op);
  (void)s.SetNeighbourSID(sid);
  CTableTC tc;
  tc.SetN(1);
  s.GetTCMap()[1] = tc;
  return s;
}

// A partner reached directly over X.25 with one entry of link link.
CStation DirectX25(const char* sid, const char* link, const char* xaddress, const char* isdnno) {
  CStation s = DirectTcp(sid);
  // The TCP/IP entry has to go, so that the X.25 entry is the one line entry of the station.
  s.GetTCMap().clear();
  CTableNK nk;
  (void)nk.SetPROTOCOL("X");
  s.SetNK(nk);
  CTableXP xp;
  xp.SetN(1);
  (void)xp.SetLINK(link);
  (void)xp.SetXADDRESS(xaddress);
  (void)xp.SetISDNNO(isdnno);
  s.GetXPMap()[1] = xp;
  return s;
}

// A case holds a function and not a finished station, so the station is built inside the adapter
// child, after the station list.
struct CheckCase {
  const char* name;
  std::function<CStation()> make;
  int expected;
};

// RecordsTest is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class Check : public RecordsTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(Check, RulesInTheirOrder) {
  const CheckCase& c = GetParam();
  // NEIGHB must be stored before the adapter child builds its list, or the case routed through a
  // known station would end in 119.
  in_db([] { add_station("NEIGHB", "ONEIGHB"); });
  in_gui([&c] {
    BuildStationList();
    CStation s = c.make();
    EXPECT_EQ(s.CheckStation(), c.expected);
  });
}

// The cases start from a station that passes and break one thing each, so the code names the rule
// that was hit. PARTNER is not stored, yet it passes as its own neighbour, while NOWHERE gives
// 119. For X.25 the start of the link name decides what is needed: CAPI2A1 with a blank number
// gives 121, NETX2501 with an empty address 122, and MODEM1 gives 123 even with both filled.
INSTANTIATE_TEST_SUITE_P(
    Stations, Check,
    ::testing::Values(
        CheckCase{"direct TCP passes", [] { return DirectTcp("PARTNER"); }, 0},
        CheckCase{"direct TCP without an entry", [] {
                    CStation s = DirectTcp("PARTNER");
                    s.GetTCMap().clear();
                    return s;
                  }, 118},
        CheckCase{"direct TCP with port 0", [] {
                    CStation s = DirectTcp("PARTNER");
                    // Entry 1 exists from DirectTcp. An entry with port 0 gets the same 118 as
                    // having no entry.
                    s.GetTCMap()[1].SetPORT(0);
                    return s;
                  }, 118},
        CheckCase{"routed through a known station", [] {
                    CStation s = DirectTcp("PARTNER");
                    (void)s.SetNeighbourSID("NEIGHB");
                    s.GetTCMap().clear();  // no line-kind check
                    return s;
                  }, 0},
        CheckCase{"routed through an unknown station", [] {
                    CStation s = DirectTcp("PARTNER");
                    (void)s.SetNeighbourSID("NOWHERE");
                    return s;
                  }, 119},
        CheckCase{"no neighbour", [] {
                    CStation s = DirectTcp("PARTNER");
                    (void)s.SetNeighbourSID(" ");
                    return s;
                  }, 112},
        CheckCase{"lower-case id", [] { return DirectTcp("Partner"); }, 111},
        CheckCase{"empty id", [] { return DirectTcp(""); }, 111},
        CheckCase{"digit first and a hyphen", [] { return DirectTcp("1PART-NER"); }, 0},
        CheckCase{"hyphen first", [] { return DirectTcp("-PARTNER"); }, 111},
        CheckCase{"no odette id", [] {
                    CStation s = DirectTcp("PARTNER");
                    CTableOP op;
                    (void)op.SetODETTEID(" ");
                    s.SetOP(op);
                    return s;
                  }, 113},
        CheckCase{"virtual station passes", [] { return Virtual("VIRT", " "); }, 0},
        CheckCase{"no protocol", [] {
                    CStation s = DirectTcp("PARTNER");
                    CTableNK nk;
                    (void)nk.SetPROTOCOL(" ");
                    s.SetNK(nk);
                    return s;
                  }, 114},
        CheckCase{"LU 6.2 without its names", [] {
                    CStation s = DirectTcp("PARTNER");
                    CTableNK nk;
                    (void)nk.SetPROTOCOL("L");
                    // The LU record keeps its default blank names, which is what 115 reports.
                    s.SetNK(nk);
                    return s;
                  }, 115},
        CheckCase{"unknown protocol", [] {
                    CStation s = DirectTcp("PARTNER");
                    CTableNK nk;
                    (void)nk.SetPROTOCOL("Q");
                    s.SetNK(nk);
                    return s;
                  }, 120},
        CheckCase{"X.25 without an entry", [] {
                    CStation s = DirectX25("PARTNER", "XOTI1", "", "");
                    s.GetXPMap().clear();
                    return s;
                  }, 116},
        CheckCase{"XOTX without an address", [] { return DirectX25("PARTNER", "XOTX1", "", ""); }, 0},
        CheckCase{"NETX25 without an address", [] { return DirectX25("PARTNER", "NETX2501", "", ""); }, 122},
        CheckCase{"NETX25 of the local station", [] { return DirectX25("LOCAL1", "NETX2501", "", ""); }, 0},
        CheckCase{"EICON with an address", [] { return DirectX25("PARTNER", "EICON1", "4711", ""); }, 0},
        CheckCase{"CAPI2 without a number", [] { return DirectX25("PARTNER", "CAPI2A1", "", " "); }, 121},
        CheckCase{"link of no known kind", [] { return DirectX25("PARTNER", "MODEM1", "4711", "1"); }, 123},
        CheckCase{"no link", [] { return DirectX25("PARTNER", " ", "4711", "1"); }, 123}),
    zyn::test::NamedCase{});

TEST_F(Station, AWrittenStationReadsBackWithItsEntriesAndExtensionParameters) {
  in_gui([] {
    BuildStationList();
    CStation s = FullPartner("FULL");
    ASSERT_EQ(s.UpdateStationDB(), 0);
    CStation back("FULL");
    ASSERT_EQ(back.GetStationEntriesDB(), 0);
    EXPECT_EQ(back.BackupText(), s.BackupText());
    // This is the highest entry number, not the count: entries 1 and 3 give 3 with a map of two.
    EXPECT_EQ(back.GetMaxXPNumber(), 3);
    ASSERT_EQ(back.GetXPMap().size(), 2u);
    EXPECT_EQ(back.GetXPMap().at(3).GetLINK(), "CAPI2A1");
    EXPECT_EQ(back.GetTCMap().at(2).GetPORT(), static_cast<int16_t>(40000));
    ASSERT_EQ(back.GetLXRows().size(), 2u);
    EXPECT_EQ(back.GetLXRows()[1].GetNAME(), "EXT2");
    EXPECT_EQ(back.GetLXRows()[1].GetVAL(), "second");
    EXPECT_EQ(back.GetLXRows()[1].GetLEN(), 6);
    EXPECT_EQ(back.GetStationName(), "O'Brien");

    // Written again with one entry and one parameter fewer: exactly those go.
    back.GetXPMap().erase(1);
    back.GetLXRows().pop_back();
    ASSERT_EQ(back.UpdateStationDB(), 0);
    EXPECT_EQ(Stored("FULL"), back.BackupText());
  });
  in_db([] {
    EXPECT_EQ(count_col("XP", "SID", "SID = 'FULL'"), 1);
    EXPECT_EQ(count_col("LX", "SID", "SID = 'FULL'"), 1);
    // The two rows are the primary kind X and the alternative T.
    EXPECT_EQ(count_col("NK", "SID", "SID = 'FULL'"), 2);
  });
}

TEST_F(Station, AFailedRewriteLeavesTheStationAsItWas) {
  in_gui([] {
    BuildStationList();
    CStation s = FullPartner("FAIL");
    ASSERT_EQ(s.UpdateStationDB(), 0);
    const std::string before = Stored("FAIL");

    // The copy differs from the stored station in its name, its parameters and its X.25 entries,
    // so the write-back has to restore several tables.
    CStation changed = s;
    CTableST st = changed.GetST();
    ASSERT_EQ(st.SetSTATNAME("Changed"), 0);
    changed.SetST(st);
    changed.GetLXRows().pop_back();
    CTableXP bad;
    bad.SetN(2500);  // refused by the call interface after the first entries are written
    ASSERT_EQ(bad.SetLINK("XOTI1"), 0);
    changed.GetXPMap()[2500] = bad;
    EXPECT_EQ(changed.UpdateStationDB(), -5);
    EXPECT_EQ(LastFunction(), "CStation::UpdateStationDB");
    // The explanation names the step that failed, here the X.25 entries.
    EXPECT_EQ(LastExplanation(), "UpdateXPStationDB()");
    EXPECT_EQ(Stored("FAIL"), before);
  });
  in_db([] {
    // The doubled apostrophe is SQL's way of writing one inside a quoted text.
    EXPECT_EQ(count_col("ST", "STATNAME", "SID = 'FAIL' AND STATNAME = 'O''Brien'"), 1);
    EXPECT_EQ(count_col("LX", "SID", "SID = 'FAIL'"), 2);
    EXPECT_EQ(count_col("XP", "SID", "SID = 'FAIL'"), 2);
  });
}

TEST_F(Station, AFailedFirstWriteLeavesNoStation) {
  in_gui([] {
    BuildStationList();
    CStation s = FullPartner("NEWFAIL");
    CTableTC bad;
    bad.SetN(2000);
    // There is no earlier state to return to, so the rows written before the TCP/IP step have to
    // disappear again. FullPartner fills all the tables counted below.
    s.GetTCMap()[2000] = bad;
    EXPECT_EQ(s.UpdateStationDB(), -5);
    EXPECT_EQ(LastExplanation(), "UpdateTCStationDB()");
  });
  in_db([] {
    for (const char* table : {"ST", "OP", "NK", "XP", "TC", "LX", "LU"})
      EXPECT_EQ(count_col(table, "SID", "SID = 'NEWFAIL'"), 0) << table;
  });
}

TEST_F(Station, ACheckFailureChangesNothing) {
  in_gui([] {
    BuildStationList();
    CStation s = DirectTcp("CHECKED");
    // Without an entry the station fails with 118. The check comes before the writes, so no row
    // may appear.
    s.GetTCMap().clear();
    EXPECT_EQ(s.UpdateStationDB(), 118);
    EXPECT_EQ(LastExplanation(), "CheckStation()");
  });
  in_db([] { EXPECT_EQ(count_col("ST", "SID", "SID = 'CHECKED'"), 0); });
}

TEST_F(Station, AVirtualStationGetsItsStationOdetteAndOwnRouteRowsOnly) {
  in_db([] { add_station("HUB", "OHUB"); });
  in_gui([] {
    BuildStationList();
    CStation own = Virtual("VOWN", "HUB");
    CTableNK nk;
    // The line kind and the TCP/IP entry are given on purpose to a station that must not have
    // them; the counts of 0 for VOWN show that they were left out.
    own.SetNK(nk);
    own.GetTCMap()[1] = CTableTC();
    ASSERT_EQ(own.UpdateStationDB(), 0);
    CStation none = Virtual("VNONE", "X");  // one character: no route of its own
    ASSERT_EQ(none.UpdateStationDB(), 0);
  });
  in_db([] {
    EXPECT_EQ(count_col("RT", "SIDNEIGHB", "SIDDEST = 'VOWN' AND SIDNEIGHB = 'HUB'"), 1);
    EXPECT_EQ(count_col("NK", "SID", "SID = 'VOWN'"), 0);
    EXPECT_EQ(count_col("TC", "SID", "SID = 'VOWN'"), 0);
    EXPECT_EQ(count_col("OP", "SID", "SID = 'VNONE'"), 1);
    EXPECT_EQ(count_col("ST", "SID", "SID = 'VNONE'"), 1);
    // VNONE still gets its ST and OP rows; the route row alone is missing.
    EXPECT_EQ(count_col("RT", "SIDNEIGHB", "SIDDEST = 'VNONE'"), 0);
  });
}

TEST_F(Station, TheLocalStationKeepsOnlyTheReceiversItsFlagsAskFor) {
  in_db([] {
    // Starts at 2, so that the 0 read back below can only come from the update.
    zyn::test::add_parm("TCPIPRCV", 4, 4, "2");
    zyn::test::add_parm("SNARCV", 4, 4, "0");
    zyn::test::add_parm("MAXX25RCV", 4, 4, "0");
  });
  in_gui([] {
    BuildStationList();
    CStation local = DirectTcp("LOCAL1");
    EXPECT_EQ(local.IsLocalStation(), 1);
    EXPECT_EQ(local.GetLocalSID(), "LOCAL1");
    EXPECT_EQ(DirectTcp("OTHER").IsLocalStation(), 0);
    // Receive flag 0: its TC entries go from the object and the database.
    ASSERT_EQ(local.UpdateStationDB(), 0);
    EXPECT_TRUE(local.GetTCMap().empty());
    CStation read("LOCAL1");
    ASSERT_EQ(read.GetStationEntriesDB(), 0);
    EXPECT_TRUE(read.GetTCMap().empty());
    CParms unchanged("TCPIPRCV");
    ASSERT_EQ(unchanged.GetParmFromDB(), 0);
    EXPECT_EQ(unchanged.GetValue(), "0");  // the count of 0 was written

    CStation receiving = DirectTcp("LOCAL1");
    // This is a copy, so the changed flags take effect only through SetNK.
    CTableNK nk = receiving.GetNK();
    nk.m_TCReceive = 1;
    nk.m_TCReceiveCount = 3;
    receiving.SetNK(nk);
    // The parameter is put back to 2, which tells the expected 3 apart both from the earlier 0 and
    // from a value left alone.
    CParms two("TCPIPRCV");
    ASSERT_EQ(two.SetValue("2"), 0);
    ASSERT_EQ(two.WriteParmIntoDB(), 0);
    ASSERT_EQ(receiving.UpdateStationDB(), 0);
    EXPECT_EQ(receiving.GetTCMap().size(), 1u);
    CParms three("TCPIPRCV");
    ASSERT_EQ(three.GetParmFromDB(), 0);
    EXPECT_EQ(three.GetValue(), "3");
  });
  in_db([] { EXPECT_EQ(count_col("TC", "SID", "SID = 'LOCAL1'"), 1); });
}

TEST_F(Station, DeleteAndSuspendedCommands) {
  in_db([] {
    add_station("GONE", "OGONE");
    zyn::cmdtest::add_kt(500, "SE", "sn");
  });
  in_gui([] {
    BuildStationList();
    CStation gone("GONE");
    EXPECT_EQ(gone.DeleteStationDB(), 0);
    EXPECT_EQ(gone.FreeSuspendedCommands(), 0);
    const int before = ErrorList().GetCount();
    // The id is still set in the object, but its rows are gone, so the read fails with 13.
    EXPECT_EQ(gone.GetStationEntriesDB(), 13);
    EXPECT_EQ(ErrorsSince(before), 2);  // the record's entry, then the station's
    EXPECT_EQ(LastExplanation(), "m_pzynGetSTStationEntries()");
  });
  in_db([] {
    EXPECT_EQ(count_col("ST", "SID", "SID = 'GONE'"), 0);
    // The command was seeded with status sn; after FreeSuspendedCommands it has qn, although the
    // station was deleted before.
    EXPECT_EQ(zyn::cmdtest::count_rows("KT", "STATUS = 'qn'"), 1);
  });
}

}  // namespace
}  // namespace zyn::gui::test

// The station sub-table records: defaults and limits of their columns, and
// their reads and writes through the version adapter on a real
// installation.
#include "gui/shared/tables.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cmd/cal_fixture.h"
#include "tests/gui/shared/records_fixture.h"
#include "tests/support/case_name.h"

namespace zyn::gui::test {
namespace {

using zyn::caltest::add_station;
using zyn::caltest::count_col;

// Tests the sub-table records one by one, below the level of CStation. Defaults, setters and
// copies are checked in a plain child without opening a database. For reads, in_db inserts rows
// with add_nk, add_xp and add_tc, and the records fetch them in an in_gui child; for writes the
// direction is reversed and in_db counts the rows. In the adapter children BuildStationList comes
// before the first read or write. Error tests compare the growth of the error list with the
// returned code, since some results are reported there and others are not.
class Tables : public RecordsTest {};

// Inserting by SQL leaves the record's own write method out of the read tests. Delay 4 and 2
// sessions are expected again by the priority test. The texts are pasted in unescaped, so they
// must not contain an apostrophe.
void add_nk(const char* sid, const char* protocol, int priority) {
  const std::string text = std::string("INSERT INTO NK (SID, FTP, PROTOCOL, PRIORITY, FLAGSUSPND, AUTODIAL, DELAY, "
                                       "PSESSIONS) VALUES('") +
                           sid + "', 'O', '" + protocol + "', " + std::to_string(priority) + ", 0, 'N', 4, 2)";
  ASSERT_EQ(rpdsql(text.c_str(), nullptr), 0);
}

// The entry number is part of the address, so entry 7 has 47117 and a read shows which row it
// took. Packet size 256 differs from the default of 128.
void add_xp(const char* sid, int n) {
  const std::string text =
      std::string("INSERT INTO XP (SID, ALIAS, RECV_ALIAS, N, XADDRESS, SUBADDRESS, TIMEOUT, ISDNNO, LINK, "
                  "FACILITIES, DBIT, CUG, REQREVERSE, ACCREVERSE, FASTSELECT, USERDATA, VC, SESSIONS, L3PACKETSZ, "
                  "ISDN_FAC, ISDN_USRDT, ISDN_PROT, ISDN_TEI, RCV_N, RCVTIMEOUT) VALUES('") +
      sid + "', 'alias', ' ', " + std::to_string(n) + ", '4711" + std::to_string(n) +
      "', ' ', ' ', ' ', 'XOTI1', ' ', 1, 'NO', 0, 0, 0, ' ', 'S', 2, 256, ' ', ' ', 'EDSS1', 0, 1, 30)";
  ASSERT_EQ(rpdsql(text.c_str(), nullptr), 0);
}

// As with the X.25 rows, the number is in the value: entry 7 has the address host7.
void add_tc(const char* sid, int n) {
  const std::string text = std::string("INSERT INTO TC (SID, PROTOCOL, N, INADDR, PORT, MAX_IN, MAX_OUT, SECURITY, "
                                       "RCV_N) VALUES('") +
                           sid + "', 'T', " + std::to_string(n) + ", 'host" + std::to_string(n) +
                           "', 4000, 2, 3, 'N', 1)";
  ASSERT_EQ(rpdsql(text.c_str(), nullptr), 0);
}

TEST_F(Tables, NewRecordsHoldTheirDefaults) {
  zyn::test::in_child([] {
    const CTableTC tc;
    EXPECT_EQ(tc.GetPROTOCOL(), "T");
    EXPECT_EQ(tc.GetN(), 0);
    EXPECT_EQ(tc.GetINADDR(), "");
    EXPECT_EQ(tc.GetPORT(), 3305);
    EXPECT_EQ(tc.GetMAX_IN(), 1);
    EXPECT_EQ(tc.GetMAX_OUT(), 1);
    EXPECT_EQ(tc.GetSECURITY(), "");
    EXPECT_EQ(tc.GetRCV_N(), 1);
    const CTableXP xp;
    EXPECT_EQ(xp.GetSESSIONS(), 1);
    EXPECT_EQ(xp.GetL3PACKETSZ(), 128);
    EXPECT_EQ(xp.GetRCV_N(), 1);
    // The joined text is empty only if all five columns are.
    EXPECT_EQ(xp.GetLINK() + xp.GetALIAS() + xp.GetUSERDATA() + xp.GetISDN_PROT() + xp.GetCUG(), "");
    const CTableNK nk;
    // Three one-letter defaults in one comparison: O, T and Y.
    EXPECT_EQ(nk.GetFTP() + nk.GetPROTOCOL() + nk.GetAUTODIAL(), "OTY");
    EXPECT_EQ(nk.GetPRIORITY(), 10);
    EXPECT_EQ(nk.GetPSESSIONS(), 1);
    EXPECT_STREQ(nk.m_AltPROTOCOL, " ");
    EXPECT_EQ(nk.m_AltPRIORITY, 20);
    const CTableOP op;
    EXPECT_EQ(op.GetOCREVAL(), 99);
    EXPECT_EQ(op.GetOEXBUF(), 2048);
    EXPECT_EQ(op.GetEERP_IN() + "/" + op.GetEERP_OUT(), "NORMAL/IMMEDIATE");
    const CTableRT rt;
    EXPECT_EQ(rt.GetSIDNEIGHB(), " ");
    EXPECT_EQ(rt.GetPRIORITY(), 1);
    const CTableLU lu;
    // The LU and LX names default to one blank each, unlike the empty texts of TC and XP.
    EXPECT_EQ(lu.GetLUNAME() + lu.GetTPNAME() + lu.GetMODE(), "   ");
    const CTableLX lx;
    EXPECT_EQ(lx.GetNAME() + lx.GetVAL(), "  ");
  });
}

TEST_F(Tables, SettersKeepTheOldValueOnRefusalAndCopiesTakeEveryColumn) {
  zyn::test::in_child([] {
    CTableST st;
    ASSERT_EQ(st.SetSTATNAME("Old name"), 0);
    EXPECT_EQ(st.SetSTATNAME(std::string(30, 'n').c_str()), 0);
    // Another letter is used for the text that is one too long, so that even a shortened copy of
    // it would show in the next check.
    EXPECT_EQ(st.SetSTATNAME(std::string(31, 'm').c_str()), kGuiValueRefused);
    EXPECT_EQ(st.GetSTATNAME(), std::string(30, 'n'));
    EXPECT_EQ(st.SetNETID(nullptr), kGuiValueRefused);
    EXPECT_EQ(st.SetPHONE("0\t1"), kGuiValueRefused);
    CTableOP op;
    EXPECT_EQ(op.SetROUTING("AB"), kGuiValueRefused);
    EXPECT_EQ(op.SetUSEPKI("YN"), kGuiValueRefused);
    EXPECT_EQ(op.SetUSEPKI("Y"), 0);
    EXPECT_EQ(op.SetRECVBLOCKS(-7), 0);  // no range check in the records
    EXPECT_EQ(op.GetRECVBLOCKS(), -7);

    CTableNK nk;
    // The public members are set beside a column, because a copy has to carry both.
    nk.m_TCReceiveCount = 3;
    std::strcpy(nk.m_AltPROTOCOL, "X");
    ASSERT_EQ(nk.SetPROTOCOL("L"), 0);
    const CTableNK copy(nk);
    EXPECT_EQ(copy.GetPROTOCOL(), "L");
    EXPECT_EQ(copy.m_TCReceiveCount, 3);
    EXPECT_STREQ(copy.m_AltPROTOCOL, "X");
    CTableOP assigned;
    // Assignment is tested apart from the copy constructor, as the two may be implemented
    // separately.
    assigned = op;
    EXPECT_EQ(assigned.GetUSEPKI(), "Y");
    EXPECT_EQ(assigned.GetRECVBLOCKS(), -7);
  });
}

TEST_F(Tables, StationRowWrittenReadsBack) {
  in_gui([] {
    BuildStationList();
    CTableST st;
    ASSERT_EQ(st.SetNETID("NETA"), 0);
    // The limit of 30 counts bytes if the text is held as given: these 14 characters take 16 bytes
    // in UTF-8.
    ASSERT_EQ(st.SetSTATNAME("M\xC3\xBCller & S\xC3\xB6hne"), 0);
    ASSERT_EQ(st.SetPHONE("+49 30 1234"), 0);
    ASSERT_EQ(st.SetSIDTYP("P"), 0);
    ASSERT_EQ(st.UpdateSTStationDB("NEWST"), 0);
    CTableST back;
    // NEWST was not stored when the list was built, yet it is found right after the write without
    // building the list again.
    ASSERT_EQ(back.GetSTStationEntriesDB("NEWST"), 0);
    EXPECT_EQ(back.GetNETID(), "NETA");
    EXPECT_EQ(back.GetSTATNAME(), "M\xC3\xBCller & S\xC3\xB6hne");
    EXPECT_EQ(back.GetPHONE(), "+49 30 1234");
    EXPECT_EQ(back.GetSIDTYP(), "P");
  });
}

TEST_F(Tables, PrimaryLineKindIsTheOneOfTheSmallerPriority) {
  in_db([] {
    // The two stations get the same rows in opposite order. If insertion order decided, NKXT would
    // come back with X as its primary kind.
    add_station("NKXT", "ONKXT");
    add_nk("NKXT", "X", 20);
    add_nk("NKXT", "T", 10);
    add_station("NKTX", "ONKTX");
    add_nk("NKTX", "T", 10);
    add_nk("NKTX", "X", 20);
  });
  in_gui([] {
    BuildStationList();
    for (const char* sid : {"NKXT", "NKTX"}) {
      CTableNK nk;
      ASSERT_EQ(nk.GetNKStationEntriesDB(sid), 0) << sid;
      EXPECT_EQ(nk.GetPROTOCOL(), "T") << sid;
      EXPECT_EQ(nk.GetPRIORITY(), 10) << sid;
      EXPECT_STREQ(nk.m_AltPROTOCOL, "X") << sid;
      EXPECT_EQ(nk.m_AltPRIORITY, 20) << sid;
      EXPECT_EQ(nk.GetDELAY(), 4) << sid;
      EXPECT_EQ(nk.GetPSESSIONS(), 2) << sid;
    }
  });
}

// Describes one alternative protocol and the rows it must leave; the primary kind is the default T
// in all cases.
struct AltCase {
  const char* name;
  const char* alternative;
  const char* rows;  // the station's NK protocols after the write
};

class NKWrite : public RecordsTest, public ::testing::WithParamInterface<AltCase> {};

// Only an alternative "T" or "X" makes the second row.
TEST_P(NKWrite, AlternativeProtocolWritesASecondRowOnlyForTOrX) {
  const AltCase c = GetParam();
  in_db([] { add_station("NKW", "ONKW"); });
  in_gui([&c] {
    BuildStationList();
    CTableNK nk;
    std::strcpy(nk.m_AltPROTOCOL, c.alternative);
    nk.m_AltPRIORITY = 30;
    ASSERT_EQ(nk.UpdateNKStationDB("NKW"), 0);
  });
  in_db([&c] {
    std::string rows;
    // The letters are collected in the order L, T, X, so the expected text has to follow it: TX,
    // never XT.
    for (const char* p : {"L", "T", "X"})
      if (count_col("NK", "PROTOCOL", std::string("SID = 'NKW' AND PROTOCOL = '") + p + "'") == 1) rows += p;
    EXPECT_EQ(rows, c.rows);
    // Priority 30 belongs to the alternative row. For "T" the second character is the terminator
    // and no such row may exist; for "TX" it is X and there must be one.
    EXPECT_EQ(count_col("NK", "PROTOCOL", "SID = 'NKW' AND PRIORITY = 30"), c.rows[1] != '\0' ? 1 : 0);
  });
}

INSTANTIATE_TEST_SUITE_P(Alternatives, NKWrite,
                         ::testing::Values(AltCase{"blank", " ", "T"}, AltCase{"X", "X", "TX"},
                                           AltCase{"L", "L", "T"}),
                         zyn::test::NamedCase{});

TEST_F(Tables, NumberedEntriesAreReadFromTheRecordsNumberOn) {
  in_db([] {
    add_station("NUM", "ONUM");
    // Inserted out of order, so that the lowest matching number has to be found and not the first
    // row.
    for (const int n : {7, 1, 2}) {
      add_xp("NUM", n);
      add_tc("NUM", n);
    }
  });
  in_gui([] {
    BuildStationList();
    CTableXP xp;
    // There is no entry 5, so the read moves on to the next higher number, 7, and stores it in the
    // record. A caller can walk through the entries by setting N one higher each time.
    xp.SetN(5);
    ASSERT_EQ(xp.GetXPStationEntriesDB("NUM"), 0);
    EXPECT_EQ(xp.GetN(), 7);
    EXPECT_EQ(xp.GetXADDRESS(), "47117");
    EXPECT_EQ(xp.GetL3PACKETSZ(), 256);
    EXPECT_EQ(xp.GetDBIT(), 1);
    xp.SetN(0);
    ASSERT_EQ(xp.GetXPStationEntriesDB("NUM"), 0);
    EXPECT_EQ(xp.GetN(), 1);
    CTableTC tc;
    tc.SetN(5);
    ASSERT_EQ(tc.GetTCStationEntriesDB("NUM"), 0);
    EXPECT_EQ(tc.GetN(), 7);
    EXPECT_EQ(tc.GetINADDR(), "host7");
    EXPECT_EQ(tc.GetMAX_OUT(), 3);
    // Past the last entry: 150, the record as it was, no entry.
    const int before = ErrorList().GetCount();
    tc.SetN(8);
    EXPECT_EQ(tc.GetTCStationEntriesDB("NUM"), kGuiNoEntry);
    EXPECT_EQ(tc.GetN(), 8);
    EXPECT_EQ(tc.GetINADDR(), "host7");
    // Running past the end is the normal finish of such a walk and leaves no trace in the error
    // list.
    EXPECT_EQ(ErrorsSince(before), 0);
    CTableLU lu;
    EXPECT_EQ(lu.GetLUStationEntriesDB("NUM"), kGuiNoEntry);
  });
}

TEST_F(Tables, AStationTheListDoesNotHoldGivesTheCallInterfacesCode) {
  in_gui([] {
    BuildStationList();
    CTableOP op;
    const int before = ErrorList().GetCount();
    EXPECT_EQ(op.GetOPStationEntriesDB("NOSUCH"), 13);
    // One entry here, against two when CStation reads a missing station and adds its own.
    EXPECT_EQ(ErrorsSince(before), 1);
    EXPECT_EQ(LastFunction(), "CTableOP::GetOPStationEntriesDB");
    EXPECT_EQ(LastExplanation(), "m_pzynGetStationEntries");
  });
}

TEST_F(Tables, AStationIdOf17CharactersIsRefusedWithoutACall) {
  in_gui([] {
    BuildStationList();
    CTableST st;
    ASSERT_EQ(st.SetNETID("NET"), 0);
    const int before = ErrorList().GetCount();
    // Refused by the record itself, hence no error entry; the next line shows that 16 characters
    // are still accepted.
    EXPECT_EQ(st.UpdateSTStationDB(std::string(17, 'S').c_str()), kGuiValueRefused);
    EXPECT_EQ(st.UpdateSTStationDB(std::string(16, 'S').c_str()), 0);
    EXPECT_EQ(ErrorsSince(before), 0);
  });
  in_db([] {
    EXPECT_EQ(count_col("ST", "SID", "SID = '" + std::string(17, 'S') + "'"), 0);
    EXPECT_EQ(count_col("ST", "SID", "SID = '" + std::string(16, 'S') + "'"), 1);
  });
}

// The write function is a plain pointer, so the lambdas below can't capture anything and build
// their record themselves.
struct PassCase {
  const char* name;
  int expected;
  // Writes the row; its result.
  int (*write)();
};

class PassThrough : public RecordsTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassThrough, TheCallInterfacesRefusalsComeBackUnchanged) {
  const PassCase c = GetParam();
  in_db([] {
    add_station("OTHER", "OUSED");
    add_station("PASS", "OPASS");
  });
  in_gui([&c] {
    BuildStationList();
    const int before = ErrorList().GetCount();
    EXPECT_EQ(c.write(), c.expected);
    EXPECT_EQ(ErrorsSince(before), 1);
    EXPECT_EQ(LastExplanation(), "m_pzynUpdateStation");
    EXPECT_EQ(ErrorList().GetLastCode(), c.expected);
  });
  in_db([] {
    EXPECT_EQ(count_col("XP", "SID", "SID = 'PASS'"), 0);
    EXPECT_EQ(count_col("TC", "SID", "SID = 'PASS'"), 0);
    // PASS keeps the ODETTE id it was seeded with, which shows that the refused id did not replace
    // it.
    EXPECT_EQ(count_col("OP", "ODETTEID", "SID = 'PASS' AND ODETTEID = 'OPASS'"), 1);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PassThrough,
    ::testing::Values(PassCase{"odette id of another station", 36,
                               [] {
                                 // In upper case this is OUSED, the id that OTHER already has, so
                                 // the result is 36.
                                 CTableOP op;
                                 (void)op.SetODETTEID("ouSED");  // upper-cased by the call interface
                                 return op.UpdateOPStationDB("PASS");
                               }},
                      PassCase{"XP entry 0 without address and number", 15,
                               [] {
                                 CTableXP xp;
                                 (void)xp.SetXADDRESS(" ");
                                 (void)xp.SetISDNNO(" ");
                                 return xp.UpdateXPStationDB("PASS");
                               }},
                      PassCase{"XP entry 2000", -5,
                               [] {
                                 CTableXP xp;
                                 // With an address present, the number is the reason for the
                                 // refusal, and the code differs from the 15 above.
                                 xp.SetN(2000);
                                 (void)xp.SetXADDRESS("4711");
                                 return xp.UpdateXPStationDB("PASS");
                               }},
                      PassCase{"TC entry 2000", -5,
                               [] {
                                 CTableTC tc;
                                 tc.SetN(2000);
                                 return tc.UpdateTCStationDB("PASS");
                               }}),
    zyn::test::NamedCase{});

}  // namespace
}  // namespace zyn::gui::test

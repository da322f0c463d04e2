// Stations of the record tests, built in memory as the station dialog
// fills them.
#ifndef ZYN_TESTS_GUI_SHARED_STATION_BUILDER_H
#define ZYN_TESTS_GUI_SHARED_STATION_BUILDER_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/shared/station.h"

namespace zyn::gui::test {

// A partner reached directly over X.25 (entries 1 and 3) with TCP/IP as its
// alternative line kind (entry 2, port 40000), an LU 6.2 row, two extension
// parameters, a quote in its name and in its user field.
inline CStation FullPartner(const char* sid) {
  // Sub-tables are filled as local records and handed over whole; numbered entries go into maps
  // under their own number. The checks are EXPECT, since ASSERT can't be used in a function that
  // returns a value.
  CStation s(sid);
  CTableST st;
  EXPECT_EQ(st.SetNETID("NETP"), 0);
  EXPECT_EQ(st.SetSTATNAME("O'Brien"), 0);
  EXPECT_EQ(st.SetPHONE("+353 1 555"), 0);
  EXPECT_EQ(st.SetSIDTYP("P"), 0);
  s.SetST(st);
  CTableOP op;
  // The id is derived from the station, for example O0013FULL for FULL, so two partners don't
  // share one; the call interface refuses an ODETTE id that another station has.
  EXPECT_EQ(op.SetODETTEID((std::string("O0013") + sid).c_str()), 0);
  EXPECT_EQ(op.SetPSWFROM("PWFROM"), 0);
  EXPECT_EQ(op.SetPSWTO("PWTO"), 0);
  op.SetSENDBLOCKS(5);
  op.SetRECVBLOCKS(6);
  op.SetOCREVAL(99);
  op.SetOEXBUF(4096);
  EXPECT_EQ(op.SetCODEIN("A"), 0);
  EXPECT_EQ(op.SetCODEOUT("E"), 0);
  EXPECT_EQ(op.SetUSERFIELD("it's"), 0);
  EXPECT_EQ(op.SetVDSNCHAR("X"), 0);
  op.SetFLAGCOMP(1);
  op.SetFLAGCRYP(2);
  EXPECT_EQ(op.SetROUTING("N"), 0);
  EXPECT_EQ(op.SetSECURITY("SEC"), 0);
  EXPECT_EQ(op.SetUSEPKI("Y"), 0);
  EXPECT_EQ(op.SetOFTPLEV("2"), 0);
  EXPECT_EQ(op.SetUSERSEP("N"), 0);
  EXPECT_EQ(op.SetCRYPFLAGS("CF"), 0);
  s.SetOP(op);
  CTableRT rt;
  // A station that is its own neighbour is reached directly.
  EXPECT_EQ(rt.SetSIDNEIGHB(sid), 0);
  rt.SetPRIORITY(3);
  s.SetRT(rt);
  CTableNK nk;
  EXPECT_EQ(nk.SetPROTOCOL("X"), 0);
  nk.SetPRIORITY(10);
  nk.SetPSESSIONS(2);
  nk.SetDELAY(5);
  EXPECT_EQ(nk.SetAUTODIAL("N"), 0);
  // The alternative line kind is a plain character array without a setter here. Its priority 20 is
  // larger than the 10 above, so X.25 stays the primary kind when the rows are read back.
  std::strcpy(nk.m_AltPROTOCOL, "T");
  nk.m_AltPRIORITY = 20;
  s.SetNK(nk);
  CTableLU lu;
  EXPECT_EQ(lu.SetLUNAME("LUA"), 0);
  EXPECT_EQ(lu.SetNETID("NETLU"), 0);
  EXPECT_EQ(lu.SetTPNAME("TPX"), 0);
  EXPECT_EQ(lu.SetUSERID("LUUSER"), 0);
  EXPECT_EQ(lu.SetPASSWORD("LUPW"), 0);
  EXPECT_EQ(lu.SetPROFILE("PROF"), 0);
  EXPECT_EQ(lu.SetMODE("MODE1"), 0);
  lu.SetSECURITY(1);
  lu.SetFLGSYNC(1);
  lu.SetFLGCONV(0);
  s.SetLU(lu);
  // The gap at 2 makes the highest entry number, 3, differ from the number of entries, 2.
  for (const int n : {1, 3}) {
    CTableXP xp;
    xp.SetN(n);
    EXPECT_EQ(xp.SetLINK(n == 1 ? "XOTI1" : "CAPI2A1"), 0);
    EXPECT_EQ(xp.SetXADDRESS(("4711" + std::to_string(n)).c_str()), 0);
    EXPECT_EQ(xp.SetISDNNO("0301234"), 0);
    EXPECT_EQ(xp.SetALIAS("alias"), 0);
    EXPECT_EQ(xp.SetRECV_ALIAS("ralias"), 0);
    EXPECT_EQ(xp.SetSUBADDRESS("12"), 0);
    EXPECT_EQ(xp.SetTIMEOUT("30"), 0);
    EXPECT_EQ(xp.SetFACILITIES("FAC"), 0);
    EXPECT_EQ(xp.SetCUG("NO"), 0);
    EXPECT_EQ(xp.SetUSERDATA("UD"), 0);
    EXPECT_EQ(xp.SetVC("S"), 0);
    EXPECT_EQ(xp.SetISDN_FAC("IF"), 0);
    EXPECT_EQ(xp.SetISDN_USRDT("IU"), 0);
    EXPECT_EQ(xp.SetISDN_PROT("EDSS1"), 0);
    xp.SetDBIT(1);
    xp.SetREQREVERSE(1);
    xp.SetFASTSELECT(1);
    xp.SetSESSIONS(4);
    xp.SetL3PACKETSZ(256);
    xp.SetISDN_TEI(2);
    xp.SetRCV_N(n);
    xp.SetRCVTIMEOUT(60);
    // The map key and the record's N have to agree; both are n.
    s.GetXPMap()[n] = xp;
  }
  CTableTC tc;
  tc.SetN(2);
  EXPECT_EQ(tc.SetINADDR("partner.example"), 0);
  // 40000 is above the int16_t maximum of 32767 and is kept as -25536, the same 16 bits. A
  // comparison with GetPORT needs the same cast.
  tc.SetPORT(static_cast<int16_t>(40000));
  tc.SetMAX_IN(2);
  tc.SetMAX_OUT(3);
  EXPECT_EQ(tc.SetSECURITY("NONE"), 0);
  tc.SetRCV_N(2);
  s.GetTCMap()[2] = tc;
  for (const char* name : {"EXT1", "EXT2"}) {
    CTableLX lx;
    EXPECT_EQ(lx.SetNAME(name), 0);
    EXPECT_EQ(lx.SetVAL(name[3] == '1' ? "first" : "second"), 0);
    // The lengths belong to the values above, 5 for "first" and 6 for "second"; change them
    // together.
    lx.SetLEN(name[3] == '1' ? 5 : 6);
    s.GetLXRows().push_back(lx);
  }
  return s;
}

// A virtual station with its ODETTE id, reached through neighbour (" ": none).
inline CStation Virtual(const char* sid, const char* neighbour) {
  CStation s(sid);
  CTableST st;
  EXPECT_EQ(st.SetNETID("NETV"), 0);
  EXPECT_EQ(st.SetSTATNAME("Virtual"), 0);
  EXPECT_EQ(st.SetSIDTYP("V"), 0);
  s.SetST(st);
  CTableOP op;
  // The station VIRT, for example, gets the ODETTE id OVIRT.
  EXPECT_EQ(op.SetODETTEID((std::string("O") + sid).c_str()), 0);
  s.SetOP(op);
  EXPECT_EQ(s.SetNeighbourSID(neighbour), 0);
  return s;
}

}  // namespace zyn::gui::test

#endif

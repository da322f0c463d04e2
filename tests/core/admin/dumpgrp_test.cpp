// Tests of the load handlers of the three table groups: defaults, cuts,
// flag words, key rules and the lines that stop a load, one case per rule.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/admin/dumpdrv.h"
#include "core/admin/rpdlx.h"
#include "core/base/cmdvalue.h"
#include "tests/core/admin/dump_fixture.h"
#include "tests/support/case_name.h"

namespace {

// One row of the suite: the dump text to load, the return code and output expected from the load,
// and an optional look at the tables afterwards. A new rule needs only a new row.
struct HandlerCase {
  const char *name;
  // Written to the input file as it stands, so each dump line needs its own newline inside the
  // literals. Adjacent literals join without one, which lets a long dump line span several source
  // lines.
  std::string lines;
  // In these rows 0 means that the load ran to its end, even if it reported missing or replaced
  // values, and 99 means that a line stopped it.
  int rc;
  // When a line with passwords fails, the expected echo shows *** for each of them, even where the
  // column name is glued to the quote before it.
  std::vector<std::string> messages;  // each among the output
  // A null function skips the database check; rows that only concern the return code and the
  // messages use it.
  std::function<void()> check;        // run in the loaded database
};

class DumpGrp : public zyn::dumptest::DumpTest, public ::testing::WithParamInterface<HandlerCase> {};

// Prepares the database, writes the row's text to a dump file, loads it and compares return code,
// messages and finally the stored data.
TEST_P(DumpGrp, LoadsAsItsRuleSays) {
  const HandlerCase &c = GetParam();
  init(env_);
  const std::string file = tmp_.file("in.dmp");
  zyn::admtest::write_file(file, c.lines);
  std::vector<std::string> out;
  // EXPECT rather than ASSERT, so that the messages and the database are still examined after a
  // wrong return code. The whole output is printed to show why the load went another way.
  EXPECT_EQ(c.rc, load(env_, file, &out)) << ::testing::PrintToString(out);
  for (const std::string &m : c.messages) EXPECT_TRUE(zyn::dumptest::has(out, m)) << m << "\n" << ::testing::PrintToString(out);
  // Runs after failed loads as well: the LX row with a bad parameter depends on it to show that
  // nothing was stored.
  if (c.check) check(env_, c.check);
}

// A complete KT line for a held command, with ZYNID 555 as the process number in the dump. The row
// below loads it twice in one file, so a repeated key must not stop the load.
const std::string kKT =
    "KT CN=\"9\" CMDTYPE=\"SK\" PRIORITY=\"40\" DTCREATED=\"2024/01/02 03:04:05\" DTDONE=\"\" DTSCHEDULE=\"\" "
    "FLAGSERIAL=\"0\" STATUS=\"hn\" HELDBY=\"O\" XIDHELD=\"op\" DTHOLD=\"\" FREEDBY=\" \" XIDFREED=\"\" DTFREE=\"\" "
    "DELETEDBY=\" \" XIDDELETED=\"\" ERRORCODE=\"3\" ZYNID=\"555\" DTLASTUSED=\"\"\n";

INSTANTIATE_TEST_SUITE_P(
    Rules, DumpGrp,
    ::testing::Values(
        HandlerCase{"KtOfAHeldCommandGetsNoProcess", kKT + kKT, 0, {"I: Loading table KT."},
                    [] {
                      KTelem kt{};
                      ASSERT_EQ(0, getKTelemByCn(9, &kt));
                      // The dump says 555, but the loaded command must not stay tied to a process
                      // of the system it was dumped from, so the number is replaced by -1. The
                      // hold state and the error code are kept.
                      EXPECT_EQ(kt.ZYNID, -1);
                      EXPECT_STREQ(kt.STATUS, "hn");
                      EXPECT_STREQ(kt.HELDBY, "O");
                      EXPECT_EQ(kt.ERRORCODE, 3);
                    }},
        HandlerCase{"BtUidLowerCaseWithoutPasswordAndUsid",
                    "BT UID=\"MrX\" NAMEUSR=\"X\" PRIVUSR=\"U\" PROFSESS=\"\" LANGUAGE=\"E\" USID=\"PARTNER\"\n"
                    "BT UID=\"MRX\" NAMEUSR=\"Y\" PRIVUSR=\"U\" PROFSESS=\"\" LANGUAGE=\"E\" PASSWORD=\"pw\" USID=\"P\"\n",
                    0,
                    {"store_BT: GET_VAL(PASSWORD) failed (rc = 4)"},
                    [] {
                      // MrX and MRX are both stored as mrx, so the second line hits the same key
                      // and its values replace those of the first. The first line lacks PASSWORD,
                      // which is reported with code 4 but does not stop the load.
                      BTelem bt{};
                      ASSERT_EQ(0, getBTelemByUid("mrx", &bt));
                      EXPECT_STREQ(bt.NAMEUSR, "Y");
                      EXPECT_STREQ(bt.PASSWORD, "pw");
                      // The dump column is called USID while the field is USERSID.
                      EXPECT_STREQ(bt.USERSID, "P");
                    }},
        HandlerCase{"EtWithoutFlagcompStoresZero",
                    "ET UID=\"u\" CID=\"c\" SIDDEST=\"S\" CNSE=\"1\" CNIE=\"0\" CNSK=\"0\" CNIZ=\"0\" VDSN=\"V\" CODE=\"A\" "
                    "FLAGTSTAMP=\"1\" SIDNEIGHB=\"S\" STATUSET=\"qn\" DELETEDBY=\"\" XIDDELETED=\"\"\n",
                    0,
                    {"store_ET: GET_VAL(CODETABLE) failed (rc = 4)"},
                    [] {
                      // Both CODETABLE and FLAGCOMP are absent from the line. The load reports the
                      // missing CODETABLE and goes on, and FLAGCOMP is stored as 0.
                      ETelem et{};
                      ASSERT_EQ(0, getETelemByCnse(1, &et));
                      EXPECT_EQ(et.FLAGCOMP, 0);
                      // Present in this line and stored as given. FLAGTSTAMP has no default: the
                      // next row leaves it out and the load ends with 99.
                      EXPECT_EQ(et.FLAGTSTAMP, 1);
                    }},
        HandlerCase{"EtWithoutFlagtstampStops",
                    "ET UID=\"u\" CID=\"c\" SIDDEST=\"S\" CNSE=\"1\" CNIE=\"0\" CNSK=\"0\" CNIZ=\"0\" VDSN=\"V\" CODE=\"A\" "
                    "CODETABLE=\"\" SIDNEIGHB=\"S\" STATUSET=\"qn\" DELETEDBY=\"\" XIDDELETED=\"\"\n",
                    99,
                    {"store_ET: GET_VAL(FLAGTSTAMP) failed (rc = 4)"},
                    nullptr},
        HandlerCase{"AvAndDbChangeNothing",
                    "AV SID=\"S\" DTLASTCONN=\"\" DTLASTERR=\"\" CNTERRCONN=\"0\" CNTIN=\"0\" CNTOUT=\"0\" CNTCONN=\"0\" "
                    "ZYNID=\"1\"\nDB DBVERSION=\"other\" DBDATE=\"2024/01/02 03:04:05\"\n",
                    0,
                    {"I: 2 rows were not loaded by rule (connection statistics, version row, running processes, "
                     "operator commands)."},
                    [] {
                      // The AV line is complete, yet no row may appear: connection statistics are
                      // skipped by rule. It is one of the two rows counted in the message.
                      EXPECT_EQ(zyn::admtest::count_rows("AV", "ZYNID"), 0);
                      DBelem db{};
                      ASSERT_EQ(0, getDBelemList(&db));
                      // The version row still holds the version text of the running program, not
                      // "other" from the dump. The DB line is nevertheless parsed, as the
                      // following row shows: without DBDATE it stops the load.
                      EXPECT_STREQ(db.DBVERSION, rpx_version_text());
                    }},
        HandlerCase{"DbNeedsBothColumns", "DB DBVERSION=\"other\"\n", 99,
                    {"store_DB: GET_VAL(DBDATE) failed (rc = 4)"}, nullptr},
        HandlerCase{"LuWordsFlagsAndCuts",
                    "LU SID=\"S1\" TPNAME=\"" + std::string(70, 't') +
                        "\" FLGSYNC=\"TRUE\" FLGCONV=\"FALSE\"\n"
                        "LU SID=\"S2\" TPNAME=\"tp\" FLGSYNC=\"TRUE\" SYNCLEVEL=\"NONE\" TYPE=\"MAPPED\"\n",
                    0,
                    {},
                    [] {
                      LUelem lu{};
                      ASSERT_EQ(0, getLUelemBySid("S1", &lu));
                      // The dump holds 70 characters and the first 64 are kept; the cut is silent
                      // and does not fail the load.
                      EXPECT_EQ(std::string(lu.TPNAME), std::string(64, 't'));
                      // The words TRUE and FALSE are stored as 1 and 0.
                      EXPECT_EQ(lu.FLGSYNC, 1);
                      EXPECT_EQ(lu.FLGCONV, 0);
                      // A missing USERID is stored as one blank, not as an empty string.
                      EXPECT_STREQ(lu.USERID, " ");
                      LUelem lu2{};
                      ASSERT_EQ(0, getLUelemBySid("S2", &lu2));
                      // S2 gives both FLGSYNC="TRUE" and SYNCLEVEL="NONE". The level wins, so the
                      // flag ends as 0.
                      EXPECT_EQ(lu2.FLGSYNC, 0);
                      // TYPE="MAPPED" sets this flag to 1 without any FLGCONV in the line. A word
                      // other than MAPPED or BASIC stops the load, as the next row shows.
                      EXPECT_EQ(lu2.FLGCONV, 1);
                    }},
        HandlerCase{"LuWithAnUnknownTypeStops", "LU SID=\"S1\" TPNAME=\"tp\" TYPE=\"OTHER\"\n", 99,
                    {"store_LU (SID = S1): \"TYPE=OTHER\" invalid; use 'MAPPED' or 'BASIC'"}, nullptr},
        HandlerCase{"NkDefaultsAndInvalidPriority", "NK SID=\"S1\" PRIORITY=\"0\"\n", 0,
                    {"NK priority (0) invalid; using default (10)"},
                    [] {
                      NKelem nk{};
                      ASSERT_EQ(0, getNKelemListBySid("S1", &nk));
                      // The line names only SID and PRIORITY, so these values are the defaults for
                      // the columns left out.
                      EXPECT_STREQ(nk.FTP, "O");
                      EXPECT_STREQ(nk.PROTOCOL, "L");
                      // A priority of 0 is out of range; it is reported and replaced by 10 instead
                      // of stopping the load.
                      EXPECT_EQ(nk.PRIORITY, 10);
                      EXPECT_EQ(nk.PSESSIONS, -1);
                      // The getter returns a chain of rows for the SID, and a null link shows that
                      // exactly one was stored.
                      EXPECT_EQ(nk.next, nullptr);
                    }},
        HandlerCase{"PtInTestModeChangesNothing",
                    "PT NAME=\"LID\" MODE=\"t\" TYPE=\"1\" LEN=\"17\" VAL=\"OTHER\"\n"
                    "PT NAME=\"NEWPARM\" TYPE=\"1\" LEN=\"5\" VAL=\"x\"\n",
                    0,
                    {},
                    [] {
                      PTelem pt{};
                      ASSERT_EQ(0, getPTelemByName("LID", &pt));
                      // MODE="t" makes the line a trial: the load accepts it, but the value
                      // already in the database stays and OTHER is not stored.
                      EXPECT_STREQ(pt.VAL, "LOCAL01");
                      ASSERT_EQ(0, getPTelemByName("NEWPARM", &pt));
                      // The second line has no MODE and does take effect, which shows that the
                      // trial applies to its own line and not to the rest of the file.
                      EXPECT_STREQ(pt.VAL, "x");
                    }},
        HandlerCase{"OpDefaultsAndMissingFlags",
                    "OP SID=\"S1\" ODETTEID=\"O1\" PSWFROM=\"a\" PSWTO=\"b\" SENDBLOCKS=\"1\" RECVBLOCKS=\"2\" "
                    "OCREVAL=\"3\" OEXBUF=\"4\" CODEIN=\"A\" CODEOUT=\"A\" USERFIELD=\"\" RETRY=\"\" EERP_IN=\"\" "
                    "EERP_OUT=\"\" VDSNCHAR=\"\"\n",
                    0,
                    {"store_OP: GET_VAL(FLAGCOMP) failed (rc = 4)", "store_OP: GET_VAL(FLAGCRYP) failed (rc = 4)"},
                    [] {
                      OPelem op{};
                      ASSERT_EQ(0, getOPelemBySid("S1", &op));
                      // USEULS is missing from the line and gets its default. The two missing
                      // flags are reported but tolerated, unlike SENDBLOCKS, whose absence stops
                      // the load in the next row.
                      EXPECT_STREQ(op.USEULS, "OPTIONAL");
                      EXPECT_EQ(op.OEXBUF, 4);
                    }},
        HandlerCase{"OpWithoutSendblocksStops",
                    "OP SID=\"S1\" ODETTEID=\"O1\" PSWFROM=\"a\" PSWTO=\"b\"\n", 99,
                    {"store_OP: GET_VAL(SENDBLOCKS) failed (rc = 4)",
                     "E: The dump line failed with return code 4: OP SID=\"S1\" ODETTEID=\"O1\" PSWFROM=*** PSWTO=***"},
                    nullptr},
        HandlerCase{"OpWithAPasswordGluedToAQuoteStopsWithoutShowingIt",
                    "OP SID=\"S1\" ODETTEID=\"O1\"PSWFROM=\"gluedpw\" PSWTO=\"b\"\n", 99,
                    {"E: The dump line failed with return code 4: OP SID=\"S1\" ODETTEID=\"O1\"PSWFROM=*** PSWTO=***"},
                    nullptr},
        HandlerCase{"OpWithAPasswordLongerThanItsColumnStops",
                    "OP SID=\"S1\" ODETTEID=\"O1\" PSWFROM=\"123456789\" PSWTO=\"b\"\n", 99,
                    {"store_OP: PSWFROM is longer than 8 characters (9)", "E: A value is not valid for its column."},
                    nullptr},
        HandlerCase{"LxSetsEveryParameter", "LX SID=\"S1\" ONE=\"1\" TWO=\"2\"\n", 0, {},
                    [] {
                      // Apart from SID, each key of an LX line is stored as a parameter of that
                      // station, so the result is read back by parameter name through rpdlx. The
                      // buffer starts empty and can only pass once it has been filled.
                      char v[30] = "";
                      char sid[] = "S1";
                      EXPECT_EQ(0, rpdlx(RPDLX_GET, sid, "TWO", RPDLX_TEXT, sizeof v, v));
                      EXPECT_STREQ(v, "2");
                    }},
        HandlerCase{"LxWithABadParameterLeavesNothingOfTheLoad",
                    "LX SID=\"S1\" ONE=\"1\" TWO=\"2\"\nLX SID=\"S1\" THREE=\"3\" BAD=\"\" FOUR=\"4\"\n", 99,
                    {"store_LX: \"BAD=\" invalid"},
                    [] {
                      // The first line is valid and the second fails at BAD, after THREE. All four
                      // names must be unknown afterwards, so the failure undoes the earlier line
                      // as well as the part of its own line already handled.
                      char v[30] = "";
                      char sid[] = "S1";
                      for (const char *name : {"ONE", "TWO", "THREE", "FOUR"})
                        EXPECT_NE(0, rpdlx(RPDLX_GET, sid, name, RPDLX_TEXT, sizeof v, v)) << name;
                    }},
        HandlerCase{"LcReplacesTheCounter", "LC CN=\"500\"\n", 0, {},
                    [] {
                      int32_t cn = 0;
                      ASSERT_EQ(0, rpddcn(&cn));
                      // The dump holds the last number used, so the next one drawn after loading
                      // 500 is 501.
                      EXPECT_EQ(cn, 501);
                    }},
        HandlerCase{"JsWithoutSidsenderAndRiNotLoaded",
                    "JS CN=\"3\" VDSN=\"V\" UIDSENDER=\"u\" SIDRCV=\"R\" CNTSENDATT=\"0\" BATCHJOB=\"j\" COMMENTJS=\"\" "
                    "UIDCREATOR=\"u\" DTLASTUSED=\"\"\n"
                    "RI ZYNID=\"9\" MNAME=\"h\" PTYPE=\"M\" PID=\"1\" DTLASTUSED=\"2024/01/02 03:04:05\" FLGFLUSH=\"0\" "
                    "STOPMODE=\"4\"\n",
                    0,
                    {},
                    [] {
                      JSelem js{};
                      ASSERT_EQ(0, getJSelemByCn(3, &js));
                      // SIDSENDER is not in the line and is stored as an asterisk.
                      EXPECT_STREQ(js.SIDSENDER, "*");
                      RIelem ri{};
                      // The RI line describes a process that was running when the dump was made.
                      // It is accepted, but the lookup must find no row.
                      EXPECT_NE(0, getRIelemByZynid(9, &ri));
                    }},
        HandlerCase{"RtPriorityOutOfRangeAndTrTwice",
                    "RT SIDDEST=\"D\" SIDNEIGHB=\"N\" PRIORITY=\"150\"\nRT SIDDEST=\"D2\" SIDNEIGHB=\"N\"\n"
                    "TR DIRECTION=\"I\" SIDORG=\"A\" SIDDEST=\"B\" SIDNEIGHB=\"C\" VDSN=\"V\"\n"
                    "TR DIRECTION=\"I\" SIDORG=\"A\" SIDDEST=\"B\" SIDNEIGHB=\"C\" VDSN=\"V\"\n",
                    0,
                    {"RT priority (150) invalid; using default (10)"},
                    [] {
                      RTelem rt{};
                      ASSERT_EQ(0, getRTelemBySid("D", &rt));
                      // 150 is out of range and is replaced by 10 with a message.
                      EXPECT_EQ(rt.PRIORITY, 10);
                      ASSERT_EQ(0, getRTelemBySid("D2", &rt));
                      // D2 gives no priority at all and gets the same 10.
                      EXPECT_EQ(rt.PRIORITY, 10);
                      // The two TR lines are identical; the duplicate neither adds a second row
                      // nor stops the load.
                      EXPECT_EQ(zyn::admtest::count_rows("TR", "VDSN", true), 1);
                    }},
        HandlerCase{"SkKeepsA64BitCounter",
                    "SK CN=\"4\" CNSE=\"3\" DTBEGSEND=\"\" DTENDSEND=\"\" SIDNEIGHB=\"N\" FLAGZREC=\"0\" SIDDEST=\"D\" "
                    "VDSN=\"V\" DTAVAIL=\"2024/01/02 03:04:05\" FLAGCOMPR=\"0\" FLAGENCR=\"0\" CODE=\"A\" "
                    "CNTRECORD=\"1\" CNTBYTE=\"9000000000\" CNTSENDATT=\"0\" CNTRETRY=\"0\" CNQE=\"0\"\n",
                    0,
                    {},
                    [] {
                      SKelem sk{};
                      ASSERT_EQ(0, getSKelemByCn(4, &sk));
                      // The value needs more than 32 bits: cut to 32 it would come back as
                      // 410065408.
                      EXPECT_EQ(sk.CNTBYTE, 9000000000LL);
                      // DSNTEMP is not in the line and is stored as an empty string.
                      EXPECT_STREQ(sk.DSNTEMP, "");
                    }},
        HandlerCase{"SsKeepsTheWholeByteCount",
                    "SS CN=\"2\" CNSK=\"1\" UID=\"u\" DIRECTION=\"S\" LABEL=\"\" VDSN=\"V\" DSN=\"d\" SIDDEST=\"\" "
                    "SIDORIG=\"\" DTCREAT=\"\" DTEND=\"\" BYTES=\"7000000000\" ZYNSIZE=\"1\" SENDATT=\"1\" FORMAT=\"\" "
                    "STATUS=\"en\" DELREASON=\"\" ACTION=\"SNT\" ERRORCODE=\"0\"\n",
                    0,
                    {},
                    [] {
                      SSelem ss{};
                      ASSERT_EQ(0, getSSelemByCn(2, &ss));
                      // Cut to 32 unsigned bits this count would read 2705032704, so the check
                      // fails if any step on the way narrows it.
                      EXPECT_EQ(ss.BYTES, 7000000000LL);
                    }},
        HandlerCase{"SsWithoutStatusStops",
                    "SS CN=\"1\" CNSK=\"1\" UID=\"u\" DIRECTION=\"S\" LABEL=\"\" VDSN=\"V\" DSN=\"d\" SIDDEST=\"\" "
                    "SIDORIG=\"\" DTCREAT=\"\" DTEND=\"\" BYTES=\"1\" ZYNSIZE=\"1\" SENDATT=\"1\" FORMAT=\"\"\n",
                    99,
                    {"store_SS: GET_VAL(Status) failed (rc = 4)"},
                    nullptr},
        HandlerCase{"StWithALowerCaseSidStops", "ST SID=\"lower\" NETID=\"n\"\n", 99,
                    {"store_ST: SID='lower' is to long or contains invalid charcter(s)",
                     "E: The dump line failed with return code 15700000: ST SID=\"lower\" NETID=\"n\""},
                    nullptr},
        HandlerCase{"StWithALongNetidStops", "ST SID=\"S1\" NETID=\"" + std::string(26, 'n') + "\"\n", 99,
                    {"store_ST: NETID='" + std::string(26, 'n') +
                     "' is to long or contains invalid chararcter(s)"},
                    nullptr},
        HandlerCase{"StDefaultsAndCuts", "ST SID=\"S1\" NETID=\"n\" SIDTYP=\"\"\nST SID=\"S2\" NETID=\"n\" SIDTYP=\"LX\"\n",
                    0, {},
                    [] {
                      STelem st{};
                      ASSERT_EQ(0, getSTelemBySid("S1", &st));
                      // SIDTYP is present but empty, and an empty type is treated like a missing
                      // one: it becomes R.
                      EXPECT_STREQ(st.SIDTYP, "R");
                      // STATNAME is missing and is filled with one blank.
                      EXPECT_STREQ(st.STATNAME, " ");
                      ASSERT_EQ(0, getSTelemBySid("S2", &st));
                      // LX is longer than the one-character column and is cut to L. SID and NETID
                      // are stricter: the rows above show that a lower case SID or a NETID of 26
                      // characters stops the load.
                      EXPECT_STREQ(st.SIDTYP, "L");
                    }},
        HandlerCase{"TtCutsItsTextAndFillsABlank",
                    "TT KEY=\"a\" TEXT=\"" + std::string(1100, 'x') + "\"\nTT KEY=\"b\"\n", 0, {},
                    [] {
                      TTelem tt{};
                      ASSERT_EQ(0, getTTelemByKey("a", &tt));
                      // Of the 1100 characters the first 1024 are stored; the overlong text is
                      // cut, not refused.
                      EXPECT_EQ(std::string(tt.TEXT), std::string(1024, 'x'));
                      ASSERT_EQ(0, getTTelemByKey("b", &tt));
                      // The second line has no TEXT, which is stored as one blank.
                      EXPECT_STREQ(tt.TEXT, " ");
                    }},
        HandlerCase{"SvWithAnInvalidDateStops",
                    "SV KEYID=\"1\" SID=\"S1\" KEYNAME=\"k\" DTBEGIN=\"soon\" DTEND=\"\" FLAGPUBLIC=\"1\"\n", 99,
                    {"store_SV: DTBEGIN='soon' is invalid",
                     "E: The dump line failed with return code 24602000: SV KEYID=\"1\" SID=\"S1\" KEYNAME=\"k\" "
                     "DTBEGIN=\"soon\" DTEND=\"\" FLAGPUBLIC=\"1\""},
                    nullptr},
        HandlerCase{"TcDefaultsAndAnUnsignedPort",
                    "TC SID=\"S1\" N=\"1\" INADDR=\"h\" PORT=\"65535\" MAX_IN=\"1\" MAX_OUT=\"1\"\n", 0, {},
                    [] {
                      // The start values all differ from the expected ones, so a column that was
                      // not fetched cannot pass. sec holds eight characters and the terminating
                      // null.
                      char sec[9] = "", proto[2] = "";
                      int16_t port = 0;
                      int32_t rcv = 0;
                      ASSERT_EQ(0, zyn::sql::exec("DECLARE TCT CURSOR FOR SELECT SECURITY, PROTOCOL, PORT, RCV_N FROM TC",
                                                zyn::sql::in(), zyn::sql::out(sec, proto, port, rcv)));
                      (void)zyn::sql::exec("CLOSE TCT");
                      // SECURITY is missing from the line and reads back as eight blanks, the full
                      // width of the column.
                      EXPECT_STREQ(sec, "        ");
                      EXPECT_STREQ(proto, "R");
                      // 65535 is stored in a signed 16-bit column, where the same bits read as -1.
                      // The dump writer turns it back into 65535 with u16.
                      EXPECT_EQ(port, -1);
                      // RCV_N is not in the line and becomes 1.
                      EXPECT_EQ(rcv, 1);
                    }},
        HandlerCase{"XpDefaults",
                    "XP SID=\"S1\" ALIAS=\"\" RECV_ALIAS=\"\" N=\"1\" XADDRESS=\"\" SUBADDRESS=\"\" TIMEOUT=\"\" "
                    "ISDNNO=\"\" LINK=\"\" FACILITIES=\"\" DBIT=\"0\" CUG=\"\" REQREVERSE=\"0\" ACCREVERSE=\"0\" "
                    "FASTSELECT=\"0\" USERDATA=\"\" VC=\"\" SESSIONS=\"2\"\n",
                    0, {},
                    [] {
                      // Again no start value equals its expected result; tei and to begin at -1
                      // because 0 is what the load should store.
                      int32_t l3 = 0, tei = -1, rcv = 0, to = -1;
                      char prot[8] = "";
                      ASSERT_EQ(0, zyn::sql::exec("DECLARE XPT CURSOR FOR SELECT L3PACKETSZ, ISDN_TEI, RCV_N, "
                                                "RCVTIMEOUT, ISDN_PROT FROM XP",
                                                zyn::sql::in(), zyn::sql::out(l3, tei, rcv, to, prot)));
                      (void)zyn::sql::exec("CLOSE XPT");
                      // None of the five selected columns occurs in the dump line, so 128 and the
                      // values below are what the handler fills in.
                      EXPECT_EQ(l3, 128);
                      EXPECT_EQ(tei, 0);
                      EXPECT_EQ(rcv, 1);
                      EXPECT_EQ(to, 0);
                      EXPECT_STREQ(prot, "EDSS1");
                    }},
        HandlerCase{"QeRefusesADtavailThatIsNoDate",
                    "QE CN=\"1\" SIDNEIGHB=\"N\" CNQS=\"0\" SIDORIG=\"O\" SIDDEST=\"D\" VDSN=\"V\" DTAVAIL=\"later\"\n",
                    99, {"store_QE: DTAVAIL='later' is invalid", "E: A value is not valid for its column."}, nullptr},
        HandlerCase{"FsCutsItsSidAndItsMessage",
                    "FS SID=\"" + std::string(20, 'S') + "\" ERR=\"1\" ERRNO=\"2\" ERRTYPE=\"3\" ERRMSG=\"" +
                        std::string(1100, 'm') + "\" DTCREATED=\"2024/01/02 03:04:05\"\n",
                    0, {},
                    [] {
                      FSelem fs{};
                      // The 20 characters of the SID are cut to 16 before the row is stored, so it
                      // is found only under the shortened key.
                      ASSERT_EQ(0, getFSelemBySid(std::string(16, 'S').c_str(), &fs));
                      // ERRMSG is cut from 1100 to 1024 characters, and the columns around it are
                      // still stored as given.
                      EXPECT_EQ(std::string(fs.ERRMSG), std::string(1024, 'm'));
                      EXPECT_EQ(fs.ERRTYPE, 3);
                    }},
        HandlerCase{"FkNeedsItsNumbers", "FK CN=\"4\" ERR=\"1\" ERRTYPE=\"3\" ERRMSG=\"m\" DTCREATED=\"\"\n", 99,
                    {"store FK: GET_VAL(ERRNUM) failed (rc = 4)"}, nullptr},
        HandlerCase{"VdWithoutItsOptionalColumns",
                    "VD CN=\"6\" DSNLOCAL=\"/f\" RECFM=\"U\" MAXRECL=\"0\" APPROXSIZE=\"1\" FILETYPE=\"T\" DISP=\"K\" "
                    "FLAGCOMPR=\"0\" FLAGENCR=\"0\" CODE=\"A\" STATUSDSN=\"o\"\n",
                    0, {},
                    [] {
                      VDelem vd{};
                      ASSERT_EQ(0, getVDelemByCn(6, &vd));
                      // COMPTABLE and VFTYP may be left out and are stored as empty strings, not
                      // as the single blank used for STATNAME or TEXT.
                      EXPECT_STREQ(vd.COMPTABLE, "");
                      EXPECT_STREQ(vd.VFTYP, "");
                    }}),
    zyn::test::NamedCase());

}  // namespace

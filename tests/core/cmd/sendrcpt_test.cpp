// SEND /CREATE recipients: destination by station id or ODETTE id, virtual
// file name, code and code table, flags, the partner's security, and the
// user-level security and transmit restrictions of stations reached through
// a neighbour; the neighbour and the strict mode belong to each recipient.
#include "core/cmd/sendcmd.h"

#include <string>
#include <vector>

#include "send_fixture.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::sendtest;

class SendRcpt : public SendTest {};

// One set of recipient groups and the virtual file name expected for it, or the refusal.
struct Group {
  const char *name;
  const char *groups;   // the recipient groups of the command
  const char *vdsn;     // VDSN of the (first listed) ET row; nullptr: refused
  const char *reply;    // the refusal
};

class SendGroup : public SendTest, public ::testing::WithParamInterface<Group> {};

TEST_P(SendGroup, RecipientKeywords) {
  const Group c = GetParam();
  as_user("U", [c](const std::string &file) {
    Reply r;
    const int rc = run("SEND DSN='" + file + "' " + c.groups, r);
    if (c.vdsn == nullptr) {
      EXPECT_EQ(rc, 99);
      EXPECT_EQ(r.text(), c.reply);
      // A refused command must leave neither the send entry nor its KT row, also when an earlier
      // group of the same command was correct.
      EXPECT_EQ(count_rows("SE"), 0);
      EXPECT_EQ(count_rows("KT"), 0);
      return;
    }
    ASSERT_EQ(rc, 0) << r.text();
    const std::vector<ETelem> et = et_rows(zyncmd_last_cn);
    // The accepted cases of the table have one group each, so exactly one ET row is expected.
    ASSERT_EQ(et.size(), 1u);
    EXPECT_STREQ(et[0].VDSN, c.vdsn);
  });
}

// The virtual file name is stored in upper case and may have up to 26 characters. Within quotes,
// blanks and parentheses belong to the name and do not end the group. An empty DSNNEW is refused
// and not treated as absent. OIDDEST may stand alone, but a SID beside it must fit: OPART2 with
// PART1 is refused. When both are missing, the reply names OIDDEST.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendGroup,
    ::testing::Values(
        Group{"SidAlone", "(SID=PART1)", "OUT.DAT", nullptr},
        Group{"DsnnewUpperCased", "(SID=PART1 DSNNEW=abc)", "ABC", nullptr},
        Group{"DsnnewQuotedWithSpecials", "(SID=PART1 DSNNEW='a b&(c)-d./e')", "A B&(C)-D./E", nullptr},
        Group{"DsnnewOf26", "(SID=PART1 DSNNEW=A2345678901234567890123456)", "A2345678901234567890123456", nullptr},
        Group{"DsnnewOf27IsRefused", "(SID=PART1 DSNNEW=A23456789012345678901234567)", nullptr,
              "Command SEND: invalid DSNNEW A23456789012345678901234567."
              "\nDSNNEW takes a virtual file name of 1 to 26 characters: letters, digits, blanks and & ( ) - . /."},
        Group{"DsnnewUnderscoreIsRefused", "(SID=PART1 DSNNEW=A_B)", nullptr, 
              "Command SEND: invalid DSNNEW A_B.\nDSNNEW takes a virtual file name of 1 to 26 characters: letters, digits, blanks and & ( ) - . /."},
        Group{"DsnnewEmptyIsRefused", "(SID=PART1 DSNNEW='')", nullptr, 
              "Command SEND: invalid DSNNEW .\nDSNNEW takes a virtual file name of 1 to 26 characters: letters, digits, blanks and & ( ) - . /."},
        Group{"OiddestAlone", "(OIDDEST=OPART2)", "OUT.DAT", nullptr},
        Group{"OiddestWithSidIsRefused", "(OIDDEST=OPART2 SID=PART1)", nullptr, "Invalid station id PART1."},
        Group{"OiddestUnknown", "(OIDDEST=ONOSUCH)", nullptr, "Invalid station id ONOSUCH."},
        Group{"SidUnknown", "(SID=NOSUCH)", nullptr,
              "Invalid station id NOSUCH.\nNo station NOSUCH is defined: a partner is defined in the station "
              "definition file and loaded with MODST."},
        Group{"NeitherSidNorOiddest", "(DSNNEW=X)", nullptr, "Command SEND: parameter OIDDEST is missing."},
        Group{"TstampYes", "(SID=PART1 TSTAMP=YES)", "OUT.DAT", nullptr},
        Group{"TstampInvalid", "(SID=PART1 TSTAMP=MAYBE)", nullptr, "Command SEND: invalid TSTAMP MAYBE.\nTSTAMP takes Y or N."},
        Group{"CompressionInvalid",
              "(SID=PART1 COMPRESSION=PERHAPS)", nullptr, "Command SEND: invalid COMPRESSION PERHAPS.\nCOMPRESSION takes Y or N."},
        Group{"EncryptionInvalid",
              "(SID=PART1 ENCRYPTION=SOMETIMES)", nullptr, "Command SEND: invalid ENCRYPTION SOMETIMES."},
        Group{"CodeoutOneLetter", "(SID=PART1 CODEOUT=X)", nullptr, "Command SEND: invalid CODEOUT X."},
        Group{"CodeoutFiveLetters", "(SID=PART1 CODEOUT=AAAAA)", nullptr, "Command SEND: invalid CODEOUT AAAAA."},
        Group{"SecondGroupUnknown", "(SID=PART1) (SID=NOSUCH)", nullptr,
              "Invalid station id NOSUCH.\nNo station NOSUCH is defined: a partner is defined in the station "
              "definition file and loaded with MODST."}),
    zyn::test::NamedCase());

TEST_F(SendRcpt, TwoGroupsKeepTheirOwnCodesTablesAndFlags) {
  const std::string file = file_;
  const std::string t1 = make_file("one.tab", "table 1"), t2 = make_file("two.tab", "table 2");
  const std::string missing = tmp_.file("none.tab");
  as_user("U", [file, t1, t2, missing] {
    Reply r;
    // Each group uses another mix of keywords, so a value carried over from one group to the next
    // would show in the rows. A code table sets the code to "T", whether CODEOUT is given, as for
    // PART1, or not, as for PART2.
    ASSERT_EQ(run("SEND DSN='" + file + "' (SID=PART1 CODEOUT=A CODETABLE='" + t1 + "' COMPRESSION=Y) (SID=PART2 CODETABLE='" +
                      t2 + "' ENCRYPTION=J) (SID=USTAT CODEOUT=E TSTAMP=Y)",
                  r),
              0)
        << r.text();
    const std::vector<ETelem> et = et_rows(zyncmd_last_cn);
    ASSERT_EQ(et.size(), 3u);
    // The rows are told apart by their destination, so the checks do not depend on the order in
    // which et_rows returns them.
    for (const ETelem &e : et) {
      const std::string sid = e.SIDDEST;
      // The flag is 0 in all three rows, also for USTAT, whose group has TSTAMP=Y.
      EXPECT_EQ(e.FLAGTSTAMP, 0);
      if (sid == "PART1") {
        EXPECT_STREQ(e.CODE, "T");
        EXPECT_EQ(std::string(e.CODETABLE), t1);
        EXPECT_EQ(e.FLAGCOMP, 1);
        EXPECT_EQ(e.FLAGCRYP, 0);
      } else if (sid == "PART2") {
        EXPECT_STREQ(e.CODE, "T");
        EXPECT_EQ(std::string(e.CODETABLE), t2);
        EXPECT_EQ(e.FLAGCOMP, 0);
        // ENCRYPTION=J is accepted as a yes.
        EXPECT_EQ(e.FLAGCRYP, 1);
      } else {
        EXPECT_EQ(sid, "USTAT");
        EXPECT_STREQ(e.CODE, "E");
        // The last group names no table and must not inherit the one of the group before it.
        EXPECT_STREQ(e.CODETABLE, "");
      }
    }
    // A code table that does not exist is refused when the entry is created.
    EXPECT_EQ(run("SEND DSN='" + file + "' (SID=PART1 CODETABLE='" + missing + "')", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: invalid CODETABLE " + missing + ".");
  });
}

TEST_F(SendRcpt, PartnerSecurity) {
  as_user("U", [](const std::string &file) {
    add_station("FORCE", "P", "OFORCE", "FORCED");
    add_station("NOCRYP", "P", "ONOCRYP", "NO");
    add_station("NOOP", "P", nullptr);
    Reply r;
    ASSERT_EQ(run("SEND DSN='" + file + "' (SID=FORCE ENCRYPTION=NO)", r), 0) << r.text();
    std::vector<ETelem> et = et_rows(zyncmd_last_cn);
    ASSERT_EQ(et.size(), 1u);
    // The partner's setting FORCED overrides the ENCRYPTION=NO of the command.
    EXPECT_EQ(et[0].FLAGCRYP, 1);

    // The setting NO refuses an explicit request for encryption. The same send without the keyword
    // is accepted below.
    EXPECT_EQ(run("SEND DSN='" + file + "' (SID=NOCRYP ENCRYPTION=YES)", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: the partner does not accept encrypted files.");
    ASSERT_EQ(run("SEND DSN='" + file + "' (SID=NOCRYP)", r), 0) << r.text();
    // A station without partner parameters cannot be checked.
    EXPECT_EQ(run("SEND DSN='" + file + "' (SID=NOOP)", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: invalid ENCRYPTION NOOP.");
  });
}

// Stations reached through the neighbour HUB: FAR (strict user-level
// security at HUB) and NEAR (through OPEN, which has no restriction).
class SendUls : public SendTest {
 protected:
  // The stations and routes are added once the base fixture is set up. The tests open the database
  // anew through in_db and find these rows there.
  void SetUp() override {
    SendTest::SetUp();
    in_child([] {
      open_db();
      add_station("HUB", "P", "OHUB", "", "STRICT");
      add_station("OPEN", "P", "OOPEN");
      add_station("FAR", "R", "OFAR");
      add_station("NEAR", "R", "ONEAR");
      // LOST gets no route below, which makes it the destination whose neighbour cannot be
      // determined.
      add_station("LOST", "R", "OLOST");
      add_route("FAR", "HUB");
      add_route("NEAR", "OPEN");
      // The user's station counts as sender only with USEUSERSID=YES; without it the sender is
      // LOCAL1. The restrictions in the tests depend on this difference.
      set_user_sid("U", "USTAT");
      ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
    });
  }
};

TEST_F(SendUls, StrictNeighbourNeedsTheUserStationAndAPermittingRestriction) {
  const std::string file = file_;
  in_db([file] {
    Reply r;
    EXPECT_EQ(run("SEND DSN='" + file + "' (SID=FAR)", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: the partner asks for user level security: USEUSERSID=YES is required.");
    EXPECT_EQ(run("SEND DSN='" + file + "' USEUSERSID=YES (SID=FAR)", r), 99);  // strict, no TR row
    EXPECT_EQ(r.text(), "Command SEND: Transmit Restriction does not permit the send to FAR.");
    // The restriction rows add up during the test. The first has the right station but a pattern
    // that does not match, the second matches any name but is for LOCAL1. Both stay in place when
    // the third permits the send, so one fitting row is enough.
    add_restriction("USTAT", "FAR", "HUB", "OTHER*");
    EXPECT_EQ(run("SEND DSN='" + file + "' USEUSERSID=YES (SID=FAR)", r), 99);  // the pattern does not match
    add_restriction("LOCAL1", "FAR", "HUB", "*");
    EXPECT_EQ(run("SEND DSN='" + file + "' USEUSERSID=YES (SID=FAR)", r), 99);  // not for the user's station
    // The question mark stands for one character, so the pattern matches OUT.DAT.
    add_restriction("USTAT", "FAR", "HUB", "OUT.D?T");
    ASSERT_EQ(run("SEND DSN='" + file + "' USEUSERSID=YES (SID=FAR)", r), 0) << r.text();
    SEelem se{};
    ASSERT_EQ(getSEelemByCn(zyncmd_last_cn, &se), 0);
    EXPECT_STREQ(se.SIDSENDER, "USTAT");
  });
}

TEST_F(SendUls, RestrictionsOfAnOpenNeighbour) {
  const std::string file = file_;
  in_db([file] {
    Reply r;
    // No TR rows and no strict mode: allowed.
    ASSERT_EQ(run("SEND DSN='" + file + "' (SID=NEAR)", r), 0) << r.text();
    // With TR rows of the neighbour, one of them must permit.
    add_restriction("LOCAL1", "NEAR", "OPEN", "PAY*");
    // The virtual name OUT.DAT does not match PAY*, and since the neighbour now has a row for this
    // destination, the send that passed before is refused.
    EXPECT_EQ(run("SEND DSN='" + file + "' (SID=NEAR)", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: Transmit Restriction does not permit the send to NEAR.");
    // The same local file passes under the name PAYROLL, so the pattern is compared with the
    // virtual file name and not with the local one.
    ASSERT_EQ(run("SEND DSN='" + file + "' (SID=NEAR DSNNEW=PAYROLL)", r), 0) << r.text();
    // A destination without a route.
    EXPECT_EQ(run("SEND DSN='" + file + "' (SID=LOST)", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: invalid User Level Security LOST.");
  });
}

TEST_F(SendUls, NeighbourAndStrictModeAreDeterminedForEachRecipient) {
  const std::string file = file_;
  in_db([file] {
    // HUB has a row for FAR alone. If its strict mode were kept for the next group, NEAR, which
    // has no restriction rows here, would be refused.
    add_restriction("USTAT", "FAR", "HUB", "*");
    Reply r;
    // FAR passes strictly; PART1 and NEAR after it carry no leftover strict
    // mode or restriction of HUB.
    ASSERT_EQ(run("SEND DSN='" + file + "' USEUSERSID=YES (SID=FAR) (SID=PART1) (SID=NEAR)", r), 0) << r.text();
    EXPECT_EQ(et_rows(zyncmd_last_cn).size(), 3u);
    // The opposite order: the open neighbour of NEAR comes first, and FAR must still pass by its
    // own restriction.
    ASSERT_EQ(run("SEND DSN='" + file + "' USEUSERSID=YES (SID=NEAR) (SID=FAR)", r), 0) << r.text();
    // A refusal in a later group leaves nothing of the earlier ones.
    const int32_t last = zyncmd_last_cn;
    // The group of PART1 is correct, but FAR needs USEUSERSID=YES, so the whole command fails. SE
    // keeps the two entries made above, and no recipient row may exist under the next number.
    EXPECT_EQ(run("SEND DSN='" + file + "' (SID=PART1) (SID=FAR)", r), 99);
    EXPECT_EQ(count_rows("SE"), 2);
    EXPECT_EQ(et_rows(last + 1).size(), 0u);
  });
}

}  // namespace

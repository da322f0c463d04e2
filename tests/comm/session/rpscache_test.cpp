// The row cache of the sender's current command over real rows: fields by
// command type, the file description through the send entry, the
// originator, missing rows read again, set against update, refused fields,
// and the one read per row and command.
#include "comm/session/rpscache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/comm/session/session_rows.h"
#include "tests/support/child.h"

namespace {

using namespace zyn::stest;
using zyn::test::in_child;

// Drives rpscch, which serves the fields of one current command from rows it has read. The tests
// insert rows, make a command current with take, and then get, set or update fields by number.
// Where caching matters they change or read the table directly beside it, so that a value held in
// the cache can be told from a stored one. Moving to another command, or taking the same one
// again, goes through RPSCCH_NEW, which makes the next request read the rows afresh.
class RowCache : public zyn::test::FullInstallation {};

// Gives the text or, on failure, the return code as text such as "rc 20", so one comparison covers
// both. The "?" would show a call that returned 0 without filling the buffer. Use it for text
// fields only, since the buffer is read as a string.
std::string get_text(int field) {
  char buf[300] = "?";
  const int rc = rpscch(RPSCCH_GET, field, buf, 0);
  return rc == 0 ? std::string(buf) : "rc " + std::to_string(rc);
}

// The number is set first and RPSCCH_NEW follows, so rows of the command before are not served for
// this one. A failed ASSERT leaves only this function, not the calling test.
void take(int32_t cn) {
  rpsSetEcnSend(cn);
  ASSERT_EQ(rpscch(RPSCCH_NEW, 0, nullptr, 0), 0);
}

// XX_ fields by the command's type.
struct TypeRow {
  const char *name;
  const char *type;
  int rc;
  // Compared only when rc is 0.
  const char *siddest;
};
class ByCommandType : public RowCache, public ::testing::WithParamInterface<TypeRow> {};
TEST_P(ByCommandType, SiddestComesFromTheRowOfTheType) {
  const TypeRow row = GetParam();
  in_child([row] {
    open_db();
    add_qs(30, "PARTNER");
    add_se(31, "otto", "");
    add_sk(32, 31, "PARTNER", "");
    add_kt(33, "LM", "qn");
    // All the rows exist in every case; only the number taken differs, so the result depends on
    // the command's type. The response expects QDEST, which add_qs stores itself, and not the
    // PARTNER passed to it.
    const int32_t cn = std::strcmp(row.type, "QS") == 0 ? 30 : std::strcmp(row.type, "SK") == 0 ? 32 : 33;
    take(cn);
    char buf[32] = "";
    EXPECT_EQ(rpscch(RPSCCH_GET, RPS_XX_SIDDEST, buf, 0), row.rc);
    if (row.rc == 0) {
      EXPECT_STREQ(buf, row.siddest);
    }
  });
}
INSTANTIATE_TEST_SUITE_P(Table, ByCommandType,
                         ::testing::Values(TypeRow{"EndToEndResponse", "QS", 0, "QDEST"},
                                           TypeRow{"SendJob", "SK", 0, "PARTNER"},
                                           TypeRow{"LogMessage", "LM", RPSCCH_REFUSED, ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// Follows SK to SE and on to VD. SE 7 carries 5 as its last argument, so VD 5 is used although VD
// 7 exists; SE 17 carries 0, so its own number 17 leads to VD 17.
TEST_F(RowCache, FileDescriptionOfAPassedOnFileIsTheReceivedOne) {
  in_child([] {
    open_db();
    add_se(7, "otto", "", 5);
    add_sk(9, 7, "PARTNER", "");
    add_vd(5, "/in/received.dat", "E");
    add_vd(7, "/out/own.dat", "A");
    add_se(17, "otto", "", 0);
    add_sk(19, 17, "PARTNER", "");
    add_vd(17, "/out/second.dat", "B");
    take(9);
    EXPECT_EQ(get_text(RPS_VD_DSNLOCAL), "/in/received.dat");
    EXPECT_EQ(get_text(RPS_VD_CODE), "E");
    take(19);
    EXPECT_EQ(get_text(RPS_VD_DSNLOCAL), "/out/second.dat");
    // Number fields are copied in binary form, so the variable must have the field's own width.
    int32_t maxrecl = 0, cnse = 0;
    EXPECT_EQ(rpscch(RPSCCH_GET, RPS_VD_MAXRECL, &maxrecl, 0), 0);
    EXPECT_EQ(maxrecl, 80);
    EXPECT_EQ(rpscch(RPSCCH_GET, RPS_SK_CNSE, &cnse, 0), 0);
    EXPECT_EQ(cnse, 17);
  });
}

struct OriginRow {
  const char *name;
  const char *uid;
  const char *cid;
  int32_t cnie;
  const char *originator;
};
class Originator : public RowCache, public ::testing::WithParamInterface<OriginRow> {};
// The first match wins: a file passed on gives ZYN even with user otto, then the user comes before
// the operator, and with neither the result is "unknown".
TEST_P(Originator, NamesWhoOrderedTheTransfer) {
  const OriginRow row = GetParam();
  in_child([row] {
    open_db();
    add_se(40, row.uid, row.cid, row.cnie);
    add_sk(41, 40, "PARTNER", "");
    add_qs(42, "PARTNER");
    take(41);
    EXPECT_EQ(get_text(RPS_XX_ORIGINATOR), row.originator);
    take(42);
    // A response has no SE row to ask, so it gives ZYN whatever the case says.
    EXPECT_EQ(get_text(RPS_XX_ORIGINATOR), "ZYN");
  });
}
INSTANTIATE_TEST_SUITE_P(Table, Originator,
                         ::testing::Values(OriginRow{"User", "otto", "OPER", 0, "user: otto"},
                                           OriginRow{"Operator", "", "OPER", 0, "oper: OPER"},
                                           OriginRow{"Nobody", "", "", 0, "unknown"},
                                           OriginRow{"PassedOn", "otto", "", 5, "ZYN"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RowCache, MissingRowIsReadAgainOnTheNextRequest) {
  in_child([] {
    open_db();
    // Only the KT row exists at first, so the command is known while its QS row is missing.
    add_kt(50, "QS", "fn");
    take(50);
    EXPECT_EQ(get_text(RPS_QS_SIDORIG), "rc 20");
    QSelem qs{};
    qs.CN = 50;
    put(qs.SIDORIG, "LATE1");
    put(qs.SIDNEIGHB, "PARTNER");
    put(qs.DTAVAIL, "2026/03/01 08:00:00");
    ASSERT_EQ(insQSelem(&qs), 0);
    // There is no take in between: a failed read must not be remembered as the answer.
    EXPECT_EQ(get_text(RPS_QS_SIDORIG), "LATE1");
  });
}

TEST_F(RowCache, RowsAreReadOncePerCommand) {
  in_child([] {
    open_db();
    add_se(60, "otto", "");
    add_sk(61, 60, "PARTNER", "/tmp/a");
    take(61);
    EXPECT_EQ(get_text(RPS_SK_DSNTEMP), "/tmp/a");
    // Writes past the cache, so the table and the cached row now differ.
    ASSERT_EQ(zyn::sql::exec("UPDATE SK SET DSNTEMP = ? WHERE CN = ?", zyn::sql::in("/tmp/b", 61)), 0);
    EXPECT_EQ(get_text(RPS_SK_DSNTEMP), "/tmp/a") << "served from the cache";
    take(61);
    EXPECT_EQ(get_text(RPS_SK_DSNTEMP), "/tmp/b") << "a new command reads again";
  });
}

TEST_F(RowCache, SetStaysInTheCacheAndUpdateWritesTheTable) {
  in_child([] {
    open_db();
    add_se(70, "otto", "");
    add_sk(71, 70, "PARTNER", "");
    take(71);
    int32_t records = 12;
    // The last argument is the size of the value in bytes: 4 here, 8 for the byte count and 3 for
    // a two-letter status with its null.
    ASSERT_EQ(rpscch(RPSCCH_SET, RPS_SK_CNTRECORD, &records, 4), 0);
    int32_t got = 0;
    ASSERT_EQ(rpscch(RPSCCH_GET, RPS_SK_CNTRECORD, &got, 0), 0);
    EXPECT_EQ(got, 12);
    SKelem sk{};
    ASSERT_EQ(getSKelemByCn(71, &sk), 0);
    // 7 is the count add_sk stored, so the 12 has not reached the table.
    EXPECT_EQ(sk.CNTRECORD, 7) << "the table is unchanged";
    // Larger than 4294967295, so a byte count cut to 32 bits anywhere on the way would show.
    int64_t bytes = 5000000000LL;
    ASSERT_EQ(rpscch(RPSCCH_UPDATE, RPS_SK_CNTBYTE, &bytes, 8), 0);
    char status[3] = "hn";
    ASSERT_EQ(rpscch(RPSCCH_UPDATE, RPS_KT_STATUS, status, 3), 0);
    int16_t err = 13;
    ASSERT_EQ(rpscch(RPSCCH_UPDATE, RPS_KT_ERRORCODE, &err, 2), 0);
    // Read from the table and not through rpscch, which could answer from its cache.
    ASSERT_EQ(getSKelemByCn(71, &sk), 0);
    EXPECT_EQ(sk.CNTBYTE, 5000000000LL);
    const KTelem kt = kt_row(71);
    EXPECT_STREQ(kt.STATUS, "hn");
    EXPECT_EQ(kt.ERRORCODE, 13);
  });
}

struct RefusedRow {
  const char *name;
  int op;
  int field;
};
class RefusedField : public RowCache, public ::testing::WithParamInterface<RefusedRow> {};
// What is allowed depends on operation and field together: reading ERRORCODE is refused here,
// while the test above updates it.
TEST_P(RefusedField, IsTracedAndGivesTwelve) {
  const RefusedRow row = GetParam();
  in_child([row] {
    open_db();
    add_se(80, "otto", "");
    add_sk(81, 80, "PARTNER", "");
    take(81);
    char buf[300] = "x";
    EXPECT_EQ(rpscch(row.op, row.field, buf, 0), RPSCCH_REFUSED);
  });
  // The trace line names the command, the operation and the field, in that order.
  EXPECT_TRUE(traced("rpsch invalid : 81 " + std::to_string(row.op) + " " + std::to_string(row.field)));
}
INSTANTIATE_TEST_SUITE_P(Table, RefusedField,
                         ::testing::Values(RefusedRow{"GetErrorcode", RPSCCH_GET, RPS_KT_ERRORCODE},
                                           RefusedRow{"SetCode", RPSCCH_SET, RPS_SK_CODE},
                                           RefusedRow{"UpdateVdsn", RPSCCH_UPDATE, RPS_SK_VDSN},
                                           RefusedRow{"UnknownField", RPSCCH_GET, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RowCache, WithoutCurrentCommandOnlyNewAndEndSucceed) {
  in_child([] {
    open_db();
    // 0 stands for no current command. Starting and ending still work then, but a field request
    // does not.
    rpsSetEcnSend(0);
    EXPECT_EQ(rpscch(RPSCCH_NEW, 0, nullptr, 0), 0);
    EXPECT_EQ(rpscch(RPSCCH_END, 0, nullptr, 0), 0);
    char buf[8];
    EXPECT_EQ(rpscch(RPSCCH_GET, RPS_KT_CMDTYPE, buf, 0), RPSCCH_NO_COMMAND);
    // With a number set, the code below can only come from the unknown operation, though it is the
    // same one as for a missing command.
    rpsSetEcnSend(5);
    EXPECT_EQ(rpscch('q', RPS_KT_CMDTYPE, buf, 0), RPSCCH_NO_COMMAND) << "unknown operation";
  });
  EXPECT_TRUE(traced("rpscch : Ecn_send = 0 !"));
}

TEST_F(RowCache, RecipientFieldsComeFromTheEntryOfTheSendJob) {
  in_child([] {
    open_db();
    add_se(90, "otto", "");
    add_sk(91, 90, "PARTNER", "");
    // The entry is added with both numbers, 90 of the SE row and 91 of the send job, and is found
    // with only 91 taken.
    add_et(90, 91, "/codes/ebcdic.tab");
    take(91);
    EXPECT_EQ(get_text(RPS_ET_CODE), "E");
    EXPECT_EQ(get_text(RPS_ET_CODETABLE), "/codes/ebcdic.tab");
  });
}

}  // namespace

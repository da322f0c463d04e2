// Call interface: receive entries (creation with its checks and defaults,
// replacement and deletion, the active list, the privilege check).
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cmd/cal_fixture.h"
#include "core/cmd/zyncal.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::caltest;

// Checks creating, replacing, deleting and reading receive entries. zynResidentReceiveEntry takes
// an action number, where 1 replaces, 2 deletes and 3 creates, while zynCreateRECmd creates and
// also returns the new number. An entry is a row in RE plus a command row in KT under the same
// number, and the KT status tells whether it is active (pn) or deleted (dn). The tests therefore
// look at both tables after a call. Each body calls zyncalInit and sets a user type before it uses
// the interface.
class CalRecv : public CalTest {};

// Starts from a zeroed record, so the fields a test does not set are empty. snprintf cuts a name
// that is too long and still closes it with a NUL.
ZynCalResidentEntry entry(const char *vdsn, const char *sid) {
  ZynCalResidentEntry e{};
  std::snprintf(e.vdsn, sizeof e.vdsn, "%s", vdsn);
  std::snprintf(e.sid_sender, sizeof e.sid_sender, "%s", sid);
  return e;
}

// Returns a question mark when there is no command row, which no status expected here equals, so a
// missing row fails the comparison.
std::string status_of(int32_t cn) {
  KTelem kt{};
  return getKTelemByCn(cn, &kt) == 0 ? kt.STATUS : "?";
}

TEST_F(CalRecv, CreatesAnActiveEntryWithItsDefaults) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    add_station("PARTNER");
    // A monitor row to receive the flush bit that announces the new entry.
    add_monitor_row(7);
    ZynCalResidentEntry e = entry("payroll.dat", "partner");
    // X is not taken as a replace value and is stored as N, while R is kept, as the next test
    // shows.
    std::strcpy(e.s_replace, "X");
    std::strcpy(e.comment, "monthly");
    int32_t cn = 0;
    ASSERT_EQ(zynCreateRECmd(&cn, &e), 0);
    // The counter starts at 100, so the first number drawn is higher.
    EXPECT_GT(cn, 100);
    EXPECT_STREQ(e.vdsn, "PAYROLL.DAT");  // the caller's record is upper-cased
    EXPECT_STREQ(e.sid_sender, "PARTNER");
    REelem re{};
    ASSERT_EQ(getREelemByCn(cn, &re), 0);
    EXPECT_STREQ(re.VDSN, "PAYROLL.DAT");
    EXPECT_STREQ(re.REPLACE, "N");
    EXPECT_STREQ(re.DISP, "K");
    EXPECT_STREQ(re.UIDLOCAL, "*");
    // With no account given, the entry is booked to the current user; a given one is kept, as in
    // the field checks below.
    EXPECT_STREQ(re.ACCTRECVR, current_user().c_str());
    EXPECT_STREQ(re.UIDCREATOR, current_user().c_str());
    EXPECT_STREQ(re.COMMENTRE, "monthly");
    EXPECT_EQ(status_of(cn), "pn");
    EXPECT_EQ(flush_bits(7) & RI_FLUSH_RE, RI_FLUSH_RE);

    int32_t next = 0;
    ASSERT_EQ(zynGetNextRE(0, &next), 0);
    EXPECT_EQ(next, cn);
    // Passing the only entry's number asks for the one after it, and there is none.
    EXPECT_EQ(zynGetNextRE(cn, &next), ZYNCAL_END_FETCH);
    ZynCalResidentEntry got{};
    ASSERT_EQ(zynGetRE(cn, &got), 0);
    EXPECT_STREQ(got.vdsn, "PAYROLL.DAT");
    EXPECT_STREQ(got.comment, "monthly");
    EXPECT_EQ(zynGetRE(cn + 1, &got), ZYNCAL_RE_NOT_FOUND);

    // The same file name and sender as the active entry, which is enough to make it a duplicate.
    ZynCalResidentEntry again = entry("PAYROLL.DAT", "PARTNER");
    EXPECT_EQ(zynResidentReceiveEntry(3, &again), ZYNCAL_DUPLICATE_RE);
  });
}

TEST_F(CalRecv, ReplacingAndDeletingKeepTheRowsAndEndTheEntry) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("O");
    add_station("PARTNER");
    ZynCalResidentEntry e = entry("FILE1", "PARTNER");
    int32_t first = 0;
    ASSERT_EQ(zynCreateRECmd(&first, &e), 0);
    std::strcpy(e.s_replace, "R");
    // Replacing does not alter the old row. It ends the first entry with dn and stores a new one
    // under a higher number.
    ASSERT_EQ(zynResidentReceiveEntry(1, &e), 0);
    EXPECT_EQ(status_of(first), "dn");
    int32_t second = 0;
    ASSERT_EQ(zynGetNextRE(0, &second), 0);
    EXPECT_GT(second, first);
    EXPECT_EQ(status_of(second), "pn");
    REelem re{};
    ASSERT_EQ(getREelemByCn(second, &re), 0);
    EXPECT_STREQ(re.REPLACE, "R");
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(first, &kt), 0);
    // Deletion is recorded in the command row, with the user's name in XIDDELETED.
    EXPECT_STREQ(kt.DELETEDBY, "U");
    EXPECT_STREQ(kt.XIDDELETED, current_user().c_str());

    ZynCalResidentEntry got{};
    EXPECT_EQ(zynGetRE(first, &got), ZYNCAL_RE_NOT_FOUND);  // deleted
    // With the station gone, creating and replacing are refused, but an entry can still be
    // deleted, so entries of a removed station can be cleared.
    ASSERT_EQ(rpdsql("DELETE FROM ST WHERE SID = 'PARTNER'", nullptr), 0);
    ZynCalResidentEntry gone = entry("FILE1", "PARTNER");
    EXPECT_EQ(zynResidentReceiveEntry(3, &gone), ZYNCAL_INVALID_SID);
    EXPECT_EQ(zynResidentReceiveEntry(2, &gone), 0);  // deleting needs no station
    EXPECT_EQ(status_of(second), "dn");
    EXPECT_EQ(zynResidentReceiveEntry(2, &gone), ZYNCAL_RE_NOT_FOUND);
    // No active entry is left either, yet the answer is about the station.
    EXPECT_EQ(zynResidentReceiveEntry(1, &gone), ZYNCAL_INVALID_SID);
    int32_t next = 0;
    EXPECT_EQ(zynGetNextRE(0, &next), ZYNCAL_END_FETCH);
    EXPECT_EQ(count_col("RE", "VDSN"), 2);  // both rows stay
  });
}

TEST_F(CalRecv, FieldsAreChecked) {
  const std::string job = tmp_.file("job.sh");
  write_file(job, "exit 0\n");
  in_child([&] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    add_station("PARTNER");
    ZynCalResidentEntry e = entry("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "PARTNER");  // 26 characters
    std::memset(e.vdsn, 'A', sizeof e.vdsn);                                    // no NUL in the field
    EXPECT_EQ(zynResidentReceiveEntry(3, &e), ZYNCAL_PARAMETER_CHECK);
    e = entry("F", "PARTNER");
    std::strcpy(e.dsn_batchjob, "/no/such/job.sh");
    EXPECT_EQ(zynResidentReceiveEntry(3, &e), ZYNCAL_INVALID_JOB);
    // Each fault is mended before the next one is set, so that every call gets as far as the check
    // it is meant for.
    std::strcpy(e.dsn_batchjob, job.c_str());
    std::strcpy(e.codetable, "/no/such/table");
    EXPECT_EQ(zynResidentReceiveEntry(3, &e), ZYNCAL_INVALID_JOB);
    // Only the first character changes, giving a blank followed by the rest of the path. A leading
    // blank makes the field count as empty, so no file is looked for and an empty name is stored.
    e.codetable[0] = ' ';
    std::memset(e.comment, 'c', sizeof e.comment);
    EXPECT_EQ(zynResidentReceiveEntry(3, &e), ZYNCAL_PARAMETER_CHECK);
    // Restores the NUL that the memset removed. This comment too starts with a blank and is
    // therefore stored as empty.
    std::strcpy(e.comment, " blank first");
    std::strcpy(e.accnt_rcv, "acct");
    ASSERT_EQ(zynResidentReceiveEntry(3, &e), 0);
    int32_t cn = 0;
    ASSERT_EQ(zynGetNextRE(0, &cn), 0);
    REelem re{};
    ASSERT_EQ(getREelemByCn(cn, &re), 0);
    EXPECT_STREQ(re.BATCHJOB, job.c_str());
    EXPECT_STREQ(re.CODETABLE, "");
    EXPECT_STREQ(re.COMMENTRE, "");
    EXPECT_STREQ(re.ACCTRECVR, "acct");
    EXPECT_EQ(count_col("RE", "VDSN"), 1);  // refused attempts wrote nothing
    EXPECT_EQ(zynResidentReceiveEntry(3, nullptr), ZYNCAL_PARAMETER_CHECK);
  });
}

// The batch job and the code table name files: a directory is refused as a
// missing file is (17), and nothing is stored.
struct FileCase {
  const char *name;
  const char *batchjob;   // "dir", "file" or ""
  const char *codetable;  // the same
  int rc;
};

class CalRecvFile : public CalRecv, public ::testing::WithParamInterface<FileCase> {};

TEST_P(CalRecvFile, TheBatchJobAndTheCodeTableMustBeFiles) {
  const FileCase &c = GetParam();
  const std::string file = tmp_.file("job.sh"), dir = tmp_.path();
  write_file(file, "exit 0\n");
  // Turns the kind into a path; anything but dir and file gives an empty string, so that the field
  // names no file.
  auto path = [&](const std::string &kind) { return kind == "dir" ? dir : kind == "file" ? file : std::string(); };
  const std::string job = path(c.batchjob), table = path(c.codetable);
  in_child([&] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    add_station("PARTNER");
    ZynCalResidentEntry e = entry("F", "PARTNER");
    std::snprintf(e.dsn_batchjob, sizeof e.dsn_batchjob, "%s", job.c_str());
    std::snprintf(e.codetable, sizeof e.codetable, "%s", table.c_str());
    // The second case passes a valid batch job, so its refusal can only come from the code table.
    // Both fields share one code.
    EXPECT_EQ(zynResidentReceiveEntry(3, &e), c.rc);
    EXPECT_EQ(count_col("RE", "VDSN"), c.rc == 0 ? 1 : 0);
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, CalRecvFile,
                         ::testing::Values(FileCase{"BatchJobIsADirectory", "dir", "", ZYNCAL_INVALID_JOB},
                                           FileCase{"CodeTableIsADirectory", "file", "dir", ZYNCAL_INVALID_JOB},
                                           FileCase{"BothAreFiles", "file", "file", 0}),
                         zyn::test::NamedCase());

TEST_F(CalRecv, AUserWithoutPrivilegeGetsTheCodeBeforeAnyOtherCheck) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    add_station("PARTNER");
    ZynCalResidentEntry e = entry("FILE1", "PARTNER");
    // Created as A, so that the delete and replace calls made as U have a real entry to act on.
    ASSERT_EQ(zynResidentReceiveEntry(3, &e), 0);
    set_user("U");
    // The station does not exist either, so the privilege code shows which check comes first.
    ZynCalResidentEntry bad = entry("FILE2", "NOSUCH");
    int32_t cn = -1;
    EXPECT_EQ(zynCreateRECmd(&cn, &bad), ZYNCAL_NOT_PRIVILEGED);
    EXPECT_STREQ(bad.vdsn, "FILE2");
    EXPECT_EQ(zynResidentReceiveEntry(2, &e), ZYNCAL_NOT_PRIVILEGED);
    EXPECT_EQ(zynResidentReceiveEntry(1, &e), ZYNCAL_NOT_PRIVILEGED);
    EXPECT_EQ(count_col("RE", "VDSN"), 1);
    // The entry made as A is still the only active one, so the refused delete and replace left it
    // alone.
    EXPECT_EQ(count_rows("KT", "STATUS = 'pn'"), 1);
    int32_t next = 0;
    EXPECT_EQ(zynGetNextRE(0, &next), 0);  // reading is open to everybody
  });
}

TEST_F(CalRecv, WithoutCounterNothingIsStoredAndTheBracketIsClosed) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    add_station("PARTNER");
    // Removing the counter row makes drawing a command number fail after the entry has passed its
    // checks.
    ASSERT_EQ(rpdsql("DELETE FROM LC", nullptr), 0);
    ZynCalResidentEntry e = entry("FILE1", "PARTNER");
    int32_t cn = -1;
    EXPECT_EQ(zynCreateRECmd(&cn, &e), ZYNCAL_INTERNAL_ERROR);
    // The -1 set before the call is replaced by 0, so a caller never sees a stale number.
    EXPECT_EQ(cn, 0);
    // zynCreateRECmd closes its own bracket on failure, unlike cal_next_cn, which leaves the
    // bracket to its caller.
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
    EXPECT_EQ(count_col("RE", "VDSN"), 0);
    EXPECT_EQ(count_rows("KT"), 0);
  });
}

}  // namespace

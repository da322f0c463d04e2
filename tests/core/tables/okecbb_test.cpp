// Operator-command, end-notice and user-message tables: whole rows round
// trip, the reads that clear the record and those that keep it, lists, and
// the edge cases of each module.
#include "core/base/dbcodes.h"
#include "core/db/catalog.h"
#include "core/db/exec.h"
#include "core/tables/okecbb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tab_fixture.h"

namespace {

using zyn::tabtest::in_child;


// Calls and record checks happen inside a child process; the parent then counts the trace lines it
// left.
class OkEcBb : public zyn::tabtest::TabTest {};

OKelem ok(int32_t cn, const char *text) {
  OKelem r{};
  r.CN = cn;
  std::strcpy(r.CID, "ZYNCNS");
  r.CPID = 321;
  // Text longer than the field is cut here without notice, so a test of the full length must pass
  // one that fits, as the 254 characters below do.
  std::snprintf(r.TEXTOK, sizeof r.TEXTOK, "%s", text);
  return r;
}

TEST_F(OkEcBb, OperatorCommands) {
  in_child([] {
    ASSERT_EQ(createOKtable(), 0);
    OKelem head{};
    std::strcpy(head.CID, "junk");
    EXPECT_EQ(getOKelemList(&head), RPDSQL_NO_ROW);
    EXPECT_STREQ(head.CID, "");  // the head is cleared
    EXPECT_EQ(head.next, nullptr);

    const std::string longest(254, 't');
    OKelem a = ok(5, longest.c_str());
    ASSERT_EQ(insOKelem(&a), 0);
    // The trace line for this failure carries the key, which is why the count at the end looks for
    // "exec_insert 5".
    EXPECT_EQ(insOKelem(&a), DBI_E_NO_DUP);
    OKelem b = ok(6, "STOP XMT");
    ASSERT_EQ(insOKelem(&b), 0);

    OKelem got = ok(99, "old");
    ASSERT_EQ(getOKelemByCn(5, &got), 0);
    EXPECT_EQ(got.CN, 5);
    EXPECT_STREQ(got.CID, "ZYNCNS");
    EXPECT_EQ(got.CPID, 321);
    EXPECT_EQ(std::string(got.TEXTOK), longest);
    // The record is filled with old values again, so that the miss can be seen to clear the text
    // and to set CN to the 7 asked for.
    got = ok(99, "old");
    EXPECT_EQ(getOKelemByCn(7, &got), RPDSQL_NO_ROW);
    EXPECT_EQ(got.CN, 7);
    EXPECT_STREQ(got.TEXTOK, "");  // cleared on a miss too

    // The first row goes into the caller's head and the others are chained behind it, so the walk
    // starts at the head itself.
    ASSERT_EQ(getOKelemList(&head), 0);
    std::vector<int32_t> cns;
    for (OKelem *r = &head; r != nullptr; r = r->next) cns.push_back(r->CN);
    EXPECT_EQ(cns, (std::vector<int32_t>{5, 6}));
    for (OKelem *r = head.next; r != nullptr;) {  // no free function: the caller frees
      // The link has to be saved before its record is freed. The loop starts at head.next because
      // the head is a local variable.
      OKelem *n = r->next;
      std::free(r);
      r = n;
    }

    OKelem c = ok(6, "START XMT");
    std::strcpy(c.CID, "ZYNBAT");
    c.CPID = 9;
    // CN picks the row and the other three fields are all rewritten, so the caller must supply
    // each of them.
    EXPECT_EQ(updOKelem(&c), 0);
    ASSERT_EQ(getOKelemByCn(6, &got), 0);
    EXPECT_STREQ(got.TEXTOK, "START XMT");
    EXPECT_STREQ(got.CID, "ZYNBAT");
    EXPECT_EQ(got.CPID, 9);
    EXPECT_EQ(delOKelem(6), 0);
    EXPECT_EQ(delOKelem(6), DBI_W_END_FETCH);
  });
  EXPECT_EQ(trace_count("insOKelem exec_insert 5 returns 256274"), 1);
  EXPECT_EQ(trace_count("delOKelem for 6 exec_delete returns 256180"), 1);
  EXPECT_EQ(trace_count("getOKelemList select returns 24200000"), 1);
}

TEST_F(OkEcBb, EndNotices) {
  in_child([] {
    ASSERT_EQ(createECtable(), 0);
    ECelem keep{};
    keep.CN = 77;
    std::strcpy(keep.STATUSCN, "x");
    EXPECT_EQ(getECelemByCncmd(500, &keep), RPDSQL_NO_ROW);
    EXPECT_EQ(keep.CNCMD, 500);  // the key from the argument
    EXPECT_EQ(keep.CN, 77);      // the other fields as before
    EXPECT_STREQ(keep.STATUSCN, "x");

    // Commands and notices are not one to one: CN 10 and 11 both belong to command 500, CN 12 to
    // 501. This gives the read by command two candidates and the read by CN a single one.
    for (auto [cn, cmd, st] : {std::tuple{10, 500, "e"}, {11, 500, "d"}, {12, 501, "e"}}) {
      ECelem r{};
      r.CN = cn;
      r.CNCMD = cmd;
      std::strcpy(r.STATUSCN, st);
      ASSERT_EQ(insECelem(&r), 0);
    }
    ECelem got{};
    ASSERT_EQ(getECelemByCncmd(500, &got), 0);
    EXPECT_EQ(got.CN, 10);  // several notices: the first row delivered
    EXPECT_STREQ(got.STATUSCN, "e");
    ASSERT_EQ(getECelemByCn(11, &got), 0);
    EXPECT_EQ(got.CNCMD, 500);
    EXPECT_STREQ(got.STATUSCN, "d");
    // The value 1 occurs in none of the rows, so finding it after the miss proves that the field
    // was left alone.
    got.CNCMD = 1;
    EXPECT_EQ(getECelemByCn(13, &got), RPDSQL_NO_ROW);
    EXPECT_EQ(got.CN, 13);
    EXPECT_EQ(got.CNCMD, 1);  // not cleared

    ECelem head{};
    ASSERT_EQ(getECelemList(&head), 0);
    int n = 0;
    for (ECelem *r = &head; r != nullptr; r = r->next) ++n;
    EXPECT_EQ(n, 3);
    // The free function also resets the link in the head, so no pointer to freed records remains
    // there.
    freeEClist(&head);
    EXPECT_EQ(head.next, nullptr);

    ECelem u{};
    // The notice is found by its own number, and the command it refers to may change: 501 becomes
    // 502.
    u.CN = 12;
    u.CNCMD = 502;
    std::strcpy(u.STATUSCN, "d");
    EXPECT_EQ(updECelem(&u), 0);
    ASSERT_EQ(getECelemByCn(12, &got), 0);
    EXPECT_EQ(got.CNCMD, 502);
    EXPECT_EQ(delECelem(12), 0);
    EXPECT_EQ(delECelem(12), DBI_W_END_FETCH);
  });
}

TEST_F(OkEcBb, UserMessages) {
  in_child([] {
    ASSERT_EQ(createBBtable(), 0);
    BBelem r{};
    r.CN = 3;
    r.CNORIGIN = 2;
    std::strcpy(r.UID, "anna.maria.schmidt.x");  // 20 characters
    std::strcpy(r.SID, "STATION012345678");
    // The text has 15 characters, so 999 coming back shows that the length is neither computed nor
    // checked against it.
    r.MSGLENBB = 999;  // stored as the writer gives it
    std::strcpy(r.MSGTEXTBB, "file 42 arrived");
    ASSERT_EQ(insBBelem(&r), 0);
    BBelem got{};
    std::strcpy(got.UID, "before");
    EXPECT_EQ(getBBelemByCn(4, &got), RPDSQL_NO_ROW);
    EXPECT_STREQ(got.UID, "before");  // not cleared
    ASSERT_EQ(getBBelemByCn(3, &got), 0);
    EXPECT_EQ(got.CNORIGIN, 2);
    EXPECT_STREQ(got.UID, "anna.maria.schmidt.x");
    EXPECT_STREQ(got.SID, "STATION012345678");
    EXPECT_EQ(got.MSGLENBB, 999);
    EXPECT_STREQ(got.MSGTEXTBB, "file 42 arrived");

    BBelem absent = r;
    // Everything but the key equals a stored row. The miss that follows shows that the update did
    // not create number 8.
    absent.CN = 8;
    EXPECT_EQ(updBBelem(&absent), 0);  // no row: 0, no line
    EXPECT_EQ(getBBelemByCn(8, &got), RPDSQL_NO_ROW);
    std::strcpy(r.MSGTEXTBB, "changed");
    r.MSGLENBB = 7;
    EXPECT_EQ(updBBelem(&r), 0);
    ASSERT_EQ(getBBelemByCn(3, &got), 0);
    EXPECT_STREQ(got.MSGTEXTBB, "changed");
    EXPECT_EQ(got.MSGLENBB, 7);

    BBelem head{};
    ASSERT_EQ(getBBelemList(&head), 0);
    EXPECT_EQ(head.CN, 3);
    // A single row fills the head alone, so the free call below has an empty chain to deal with
    // and still returns 0.
    EXPECT_EQ(head.next, nullptr);
    EXPECT_EQ(freeBBlist(&head), 0);
    EXPECT_EQ(delBBelem(3), 0);
    EXPECT_EQ(getBBelemList(&head), RPDSQL_NO_ROW);
  });
  // Both the update that hit a row and the one that did not are covered by this count.
  EXPECT_EQ(trace_count("updBBelem"), 0);
}

}  // namespace

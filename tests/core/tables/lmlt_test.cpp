// Log tables LM and LT: the shared rules on LM, the reads that keep the
// caller's fields on a miss, the update in SQL form, the LT insert with its
// date column, the lists' free rules, the trace lines, and the catalogue's LT
// writer as this layer installs it.
#include "core/tables/lmlt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/msgcat.h"
#include "core/db/rpdsql.h"
#include "core/tables/lc.h"
#include "util/kox_dattim.h"
#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_conformance.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using namespace zyn::tabtest;

std::string num(int k) { return std::to_string(k); }

// The LM row of number k with its class and text.
LMelem lm_row(int k, const char *msgclass, const std::string &text) {
  // The zeroed record leaves unset fields empty. Both copies are unchecked, so class and text must
  // fit their arrays with the closing NUL.
  LMelem r{};
  r.CN = k;
  std::strcpy(r.MSGCLASS, msgclass);
  std::strcpy(r.MSGTEXTLM, text.c_str());
  return r;
}

// LM has no free function: the list is freed record by record.
Case lm_case() {
  // The row maker ignores its string argument, so a row depends on k alone: k = 3 gives class E
  // and "text 3". The update changes both class and text, which makes a rewritten row differ from
  // the inserted one in each field besides its key.
  return zyn::tabtest::keyed(
             tabcols::kLM, createLMtable, [](int k, const std::string &) { return lm_row(k, "E", "text " + num(k)); },
             insLMelem, getLMelemByCn, zyn::tabtest::list_of(getLMelemList), delLMelem, "CN")
      .updating([](int k) { LMelem r = lm_row(k, "W", "changed"); return updLMelem(&r); }, 0);  // SQL form
}

// The table calls run in a child process; trace lines are counted in the parent once the child is
// done.
class LmLt : public zyn::tabtest::TabTest {};

TEST_F(LmLt, LmFollowsTheSharedRules) {
  const Case c = lm_case();
  in_child([&] { zyn::tabtest::check_module(c); });
}

TEST_F(LmLt, LmReadsKeepTheCallersFieldsOnAMiss) {
  in_child([] {
    ASSERT_EQ(createLMtable(), 0);
    LMelem r{};
    std::strcpy(r.MSGCLASS, "Q");
    std::strcpy(r.MSGTEXTLM, "old text");
    r.CN = 1;
    // The expected record is the caller's own with just CN changed from 1 to 77: a miss still
    // stores the key asked for but leaves class and text alone.
    LMelem want = r;
    want.CN = 77;
    zyn::rowtest::expect_miss(tabcols::kLM, r, want, [](LMelem *x) { return getLMelemByCn(77, x); });

    // The longest text (244 characters) round-trips; the list does not clear
    // its head either.
    LMelem w{};
    w.CN = 5;
    std::strcpy(w.MSGCLASS, "I");
    const std::string longest(LM_TEXT_MAX, 'x');
    std::strcpy(w.MSGTEXTLM, longest.c_str());
    ASSERT_EQ(insLMelem(&w), 0);
    LMelem got{};
    ASSERT_EQ(getLMelemByCn(5, &got), 0);
    EXPECT_STREQ(got.MSGCLASS, "I");
    EXPECT_EQ(std::string(got.MSGTEXTLM), longest);
    // Deleting the one row empties the table again, so the list read below has nothing to deliver.
    ASSERT_EQ(delLMelem(5), 0);
    LMelem head{};
    std::strcpy(head.MSGTEXTLM, "kept");
    EXPECT_EQ(getLMelemList(&head), RPDSQL_NO_ROW);
    EXPECT_STREQ(head.MSGTEXTLM, "kept");
  });
}

TEST_F(LmLt, LmUpdateRewritesClassAndTextAndAnAbsentCnIsNoError) {
  in_child([] {
    ASSERT_EQ(createLMtable(), 0);
    LMelem r{};
    r.CN = 3;
    std::strcpy(r.MSGCLASS, "E");
    std::strcpy(r.MSGTEXTLM, "before");
    ASSERT_EQ(insLMelem(&r), 0);
    std::strcpy(r.MSGCLASS, "W");
    std::strcpy(r.MSGTEXTLM, "after");
    EXPECT_EQ(updLMelem(&r), 0);
    LMelem got{};
    ASSERT_EQ(getLMelemByCn(3, &got), 0);
    EXPECT_STREQ(got.MSGCLASS, "W");
    EXPECT_STREQ(got.MSGTEXTLM, "after");

    // The record still holds valid text, so CN 4 is the sole difference from the update that
    // worked. The read after it shows that the update did not insert a row for the absent key.
    r.CN = 4;
    EXPECT_EQ(updLMelem(&r), 0) << "an absent CN changes nothing";
    EXPECT_EQ(getLMelemByCn(4, &got), RPDSQL_NO_ROW);

    std::memset(r.MSGTEXTLM, 'y', sizeof r.MSGTEXTLM);  // no NUL
    // Row 3 exists, so a write that slipped through would show in the read below. For the insert
    // it also means a duplicate key, yet the length error is what comes back.
    r.CN = 3;
    EXPECT_EQ(updLMelem(&r), DBI_E_TOO_LONG);
    EXPECT_EQ(insLMelem(&r), DBI_E_TOO_LONG);
    ASSERT_EQ(getLMelemByCn(3, &got), 0);
    EXPECT_STREQ(got.MSGTEXTLM, "after") << "nothing was written";
  });
  // The count spans the whole test, so it covers the update refused for its length as well as the
  // one with an absent CN.
  EXPECT_EQ(trace_count("updLMelem"), 0) << "the SQL-form update writes no trace line";
}

TEST_F(LmLt, LmFailuresAreTracedWithTheModulesLines) {
  in_child([] {
    ASSERT_EQ(createLMtable(), 0);
    // The second create finds both table and index in place. The two counts after the child show
    // that the index is still tried, and traced, after the table statement has failed.
    EXPECT_NE(createLMtable(), 0);
    LMelem r{};
    r.CN = 9;
    ASSERT_EQ(insLMelem(&r), 0);
    EXPECT_EQ(insLMelem(&r), DBI_E_NO_DUP);
    EXPECT_EQ(delLMelem(10), DBI_W_END_FETCH);
    EXPECT_EQ(getLMelemByCn(10, &r), RPDSQL_NO_ROW);
    LMelem head{};
    // Emptying the table makes the list read report no row. This delete succeeds and adds no
    // failure line, so the count for delLMelem stays at 1.
    ASSERT_EQ(delLMelem(9), 0);
    EXPECT_EQ(getLMelemList(&head), RPDSQL_NO_ROW);
  });
  EXPECT_EQ(trace_count("createLMtable create table returns"), 1);
  EXPECT_EQ(trace_count("createLMtable create index returns"), 1);
  // The trace shows codes as plain numbers: 256274 is the duplicate key, 256180 the delete that
  // met no row, and 24200000 the select without a row.
  EXPECT_EQ(trace_count("insLMelem exec_insert returns 256274"), 1);
  EXPECT_EQ(trace_count("delLMelem exec_delete returns 256180"), 1);
  EXPECT_EQ(trace_count("getLMelemByCn select returns 24200000"), 1);
  EXPECT_EQ(trace_count("getLMelemList select returns 24200000"), 1);
}

// Every LT column as stored, through SQL (no function of the core reads LT).
struct LtRow {
  int rc;
  // The numbers start at -1 so that a column stored as 0 can be told from one that was never read.
  // Each text buffer has one place more than the longest value expected, such as 2001 for 2000
  // characters.
  int32_t created = -1, pid = -1, kid = -1;
  char cls[2] = "", name[31] = "", text[2001] = "", node[128] = "", ptyp[2] = "", ktyp[2] = "", ksid[17] = "";
};

LtRow read_lt(int32_t id) {
  LtRow r{};
  // The outputs are bound by position and must follow the SELECT list, not the order of the
  // struct: pid stands between ptyp and ktyp. rc keeps the result of the select; the cursor is
  // closed whatever that was, so that the next call can declare it again.
  r.rc = zyn::sql::exec(
      "DECLARE LTRAW CURSOR FOR SELECT DTCREATED, MSGCLASS, MSGNAME, MSGTEXT, NODENAME, PROCESSTYP, PROCESSID, "
      "KONTEXTTYP, KONTEXTID, KONTEXTSID FROM LT WHERE MSGID = ?",
      zyn::sql::in(id), zyn::sql::out(r.created, r.cls, r.name, r.text, r.node, r.ptyp, r.pid, r.ktyp, r.kid, r.ksid));
  (void)zyn::sql::exec("CLOSE LTRAW");
  return r;
}

TEST_F(LmLt, LtStoresEveryColumnAndItsDateAsATimeValue) {
  in_child([] {
    ASSERT_EQ(createLTtable(), 0);
    EXPECT_NE(createLTtable(), 0);
    LTelem r{};
    r.MSGID = 11;
    std::strcpy(r.DTCREATED, "2024/02/29 13:45:10");
    std::strcpy(r.MSGCLASS, "E");
    std::strcpy(r.MSGNAME, "SOME_MESSAGE");
    const std::string longest(2000, 't');
    std::strcpy(r.MSGTEXT, longest.c_str());
    std::strcpy(r.NODENAME, "node1");
    std::strcpy(r.PROCESSTYP, "M");
    r.PROCESSID = 4321;
    std::strcpy(r.KONTEXTTYP, "J");
    r.KONTEXTID = 77;
    std::strcpy(r.KONTEXTSID, "STATION1");
    ASSERT_EQ(insLTelem(&r), 0);
    const LtRow got = read_lt(11);
    ASSERT_EQ(got.rc, 0);
    // 29 February 2024 is day 19782 since 1970, or 1709164800 seconds; 13:45:10 adds 49510, which
    // gives 1709214310. Another time zone would shift the value.
    EXPECT_EQ(got.created, 1709214310) << "TZ=UTC";
    EXPECT_STREQ(got.cls, "E");
    EXPECT_STREQ(got.name, "SOME_MESSAGE");
    EXPECT_EQ(std::string(got.text), longest);
    EXPECT_STREQ(got.node, "node1");
    EXPECT_STREQ(got.ptyp, "M");
    EXPECT_EQ(got.pid, 4321);
    EXPECT_STREQ(got.ktyp, "J");
    EXPECT_EQ(got.kid, 77);
    EXPECT_STREQ(got.ksid, "STATION1");

    LTelem e{};
    e.MSGID = 12;
    ASSERT_EQ(insLTelem(&e), 0);
    EXPECT_EQ(read_lt(12).created, 0) << "an empty DTCREATED is stored as 0";
    EXPECT_EQ(insLTelem(&e), DBI_E_NO_DUP);

    LTelem bad{};
    bad.MSGID = 13;
    // Month 13, day 40 and hour 99 cannot be converted, and the insert returns the converter's
    // error instead of storing a substitute date.
    std::strcpy(bad.DTCREATED, "2024/13/40 99:00:00");
    EXPECT_EQ(insLTelem(&bad), KOX_ERR_DT_INVALID);
    EXPECT_EQ(read_lt(13).rc, RPDSQL_NO_ROW) << "nothing is written";
    std::memset(bad.MSGNAME, 'n', sizeof bad.MSGNAME);
    // The bad date has to go first, or the insert could fail on it again and the unterminated
    // MSGNAME would not be what is tested.
    bad.DTCREATED[0] = '\0';
    EXPECT_EQ(insLTelem(&bad), DBI_E_TOO_LONG);
    EXPECT_EQ(read_lt(13).rc, RPDSQL_NO_ROW);
  });
  EXPECT_EQ(trace_count("createLTtable create table returns"), 1);
  EXPECT_EQ(trace_count("createLTtable create index returns"), 1);
  EXPECT_EQ(trace_count("insLTelem exec_insert returns 256274"), 1);
}

TEST_F(LmLt, FreeLtListFreesTheChainButNotTheHead) {
  LTelem head{};
  EXPECT_EQ(freeLTlist(&head), 0);
  EXPECT_EQ(freeLTlist(nullptr), 0);
  // The head lives on the stack and must not be freed, while the two records behind it come from
  // calloc, which matches the free done by the list function. MSGID is set to show that the head's
  // own fields survive.
  head.MSGID = 1;
  head.next = static_cast<LTelem *>(std::calloc(1, sizeof(LTelem)));
  head.next->next = static_cast<LTelem *>(std::calloc(1, sizeof(LTelem)));
  EXPECT_EQ(freeLTlist(&head), 0);  // the sanitizer checks that both were freed
  EXPECT_EQ(head.MSGID, 1);
}

// Formats one message and returns the code of lpmsg. The text itself is dropped, since the callers
// look at the LT row written on the way; m starts as null, so the free is harmless if no text was
// allocated.
int fmt(const char *group, const char *name, short nargs, ...) {
  LPMSGTEXT *m = nullptr;
  va_list ap;
  va_start(ap, nargs);
  const int rc = lpmsg(LPMSG_ALLOC, &m, "E", group, name, nargs, &ap);
  va_end(ap);
  std::free(m);
  return rc;
}

// The installed writer: numbers from the command-number counter, rows with
// the catalogue's fields, the longer ones cut to their columns.
TEST_F(LmLt, TheCatalogueWritesLtRowsThroughTheInstalledWriter) {
  // The file name joins language E and group LTT, the same pair that fmt passes on. NOTE has class
  // W and one text variable, so the argument "one" yields "note one".
  write_file(tmp_.file("rmELTT.msg"), "\\MSG(NOTE-,W,T:S)\nnote \\VAR(T)~\n");
  environment("SYSTEM = '" + tmp_.path() + "'\nLANGUAGE = E\nLOGINDB = 1\nZYNNODENAME = '" +
              std::string(135, 'n') + "'\n");
  in_child([] {
    ASSERT_EQ(createLCtable(), 0);
    // The counter needs a row before a message is written, because its number is drawn from there.
    // The test later reads the counter for the row's MSGID instead of assuming a fixed number.
    ASSERT_EQ(rpdsql("INSERT INTO LC (CN) VALUES(40)", nullptr), 0);
    ASSERT_EQ(createLTtable(), 0);
    lmlt_install_lt_writer();
    // The row gets just the M of MONITOR, and its process number is that of the running process,
    // not the 12 given here.
    ASSERT_EQ(rpxkontext_set_process("MONITOR", 12), 0);
    ASSERT_EQ(rpxkontext_set_typ("J"), 0);
    ASSERT_EQ(rpxkontext_set_id(99), 0);
    ASSERT_EQ(rpxkontext_set_sid("ABCDEFGHIJKLMNOPQ"), 0);  // 17 characters
    ASSERT_EQ(fmt("LTT", "NOTE", 1, "one", 0), 0);
    int32_t cn = 0;
    ASSERT_EQ(getLCelem(&cn), 0);
    const LtRow got = read_lt(cn);
    ASSERT_EQ(got.rc, 0) << "the row carries the last number drawn (" << cn << ")";
    EXPECT_GT(got.created, 0);
    EXPECT_STREQ(got.cls, "W");
    EXPECT_STREQ(got.name, "NOTE");
    EXPECT_STREQ(got.text, "note one");
    // The configured node name has 135 characters and the row keeps the first 127. In the same way
    // the station name loses its 17th character, the Q.
    EXPECT_EQ(std::string(got.node), std::string(127, 'n'));
    EXPECT_STREQ(got.ptyp, "M");
    EXPECT_EQ(got.pid, static_cast<int32_t>(::getpid()));
    EXPECT_STREQ(got.ktyp, "J");
    EXPECT_EQ(got.kid, 99);
    EXPECT_STREQ(got.ksid, "ABCDEFGHIJKLMNOP");
  });
}

}  // namespace

// Command field cache: reads once per row, derived fields along the rows of
// a delivery, writes, the Originator, and the KT-row cache rpdch.
#include "core/tables/fieldcache.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "core/cmd/cmd_fixture.h"
#include "tests/support/fields.h"
#include "tests/support/table_rows.h"

namespace {

using namespace zyn::cmdtest;

using zyn::test::put;

// A send entry 200 with its file description, a send job 201, its recipient
// row, an incoming file 202 that came back through that send job, its
// delivery 203, an operator command 204, a forwarding send entry 205 and an
// incoming file 206 with its own file description.
void make_rows() {
  // Each row's command type decides which linked rows the cache can reach from it. 207 gets only
  // its KT row, so it shows what happens for a type with no further table behind it.
  add_kt(200, "SE", "qn");
  add_kt(201, "SK", "pn");
  add_kt(202, "IE", "en");
  add_kt(203, "IZ", "qn");
  add_kt(204, "OK", "qn");
  add_kt(205, "SE", "qn");
  add_kt(206, "IE", "qn");
  add_kt(207, "BB", "qn");
  SEelem se = zyn::test::se_row(200, "otto", "LOCAL1", "D", "", 0);
  put(se.CIDSENDER, "CID1");
  se.CNTSK = 1;
  // ASSERT_EQ leaves the enclosing function with a plain return, so make_rows and add_full_kt have
  // to be void.
  ASSERT_EQ(insSEelem(&se), 0);
  // The record is reused, so 205 keeps the sender otto and CID1 of 200. Only CN and CNIE differ,
  // which means a different answer for 205 comes from its link to incoming file 202.
  se.CN = 205;
  se.CNIE = 202;
  ASSERT_EQ(insSEelem(&se), 0);
  VDelem vd = zyn::test::vd_row(200, "/data/se200.txt", "F", 80, "K", "");
  vd.APPROXSIZE = 3;
  put(vd.FILETYPE, "TEXT");
  put(vd.CODE, "A");
  put(vd.VFTYP, "T");
  ASSERT_EQ(insVDelem(&vd), 0);
  // Only the key, DSNLOCAL and RECFM change for 206. RECFM F against V later tells which of the
  // two file descriptions answered a read.
  vd.CN = 206;
  put(vd.DSNLOCAL, "/data/ie206.in");
  put(vd.RECFM, "V");
  ASSERT_EQ(insVDelem(&vd), 0);
  SKelem sk = zyn::test::sk_row(201, 200, "PARTNER", "PARTNER", "VFILE", "2024/03/01 09:00:00");
  // Larger than 4294967295, so a count squeezed through 32 bits on its way through the cache would
  // come back changed.
  sk.CNTBYTE = 5000000000LL;
  sk.CNTRETRY = 2;
  ASSERT_EQ(insSKelem(&sk), 0);
  // One recipient row names send entry 200, send job 201, incoming file 202 and delivery 203, so
  // the tests can expect its fields from both 201 and 203.
  ETelem et = zyn::test::et_row("anna", "PARTNER", 200, 201, 202, "qn");
  et.CNIZ = 203;
  put(et.VDSN, "VFILE");
  // Differs on purpose from the CODE "A" of file description 200: the field CODE must give E and
  // CODE_VD must give A.
  put(et.CODE, "E");
  et.FLAGTSTAMP = 1;
  et.FLAGCOMP = 1;
  et.FLAGCRYP = 0;
  ASSERT_EQ(insETelem(&et), 0);
  IEelem ie{};
  ie.CN = 202;
  ie.CNSK = 201;
  put(ie.VDSN, "VFILE");
  put(ie.SIDSENDER, "PARTNER");
  put(ie.DTAVAIL, "2024/03/01 09:00:00");
  // Unlike the 5000000000 of send job 201, so a read of CNTBYTE shows whether the incoming file or
  // the send job supplied it.
  ie.CNTBYTE = 1234;
  ie.CNTACKN = 0;
  ASSERT_EQ(insIEelem(&ie), 0);
  ie.CN = 206;
  // With CNSK 0 there is no send job to follow, and 206 has to fall back on the file description
  // stored under its own number.
  ie.CNSK = 0;
  ASSERT_EQ(insIEelem(&ie), 0);
  IZelem iz{};
  iz.CN = 203;
  iz.CNIE = 202;
  put(iz.UID, "anna");
  put(iz.DSNLOCAL, "/home/anna/inbox/file");
  put(iz.DSNTEMP, "/tmp/z203");
  ASSERT_EQ(insIZelem(&iz), 0);
  OKelem ok{};
  ok.CN = 204;
  put(ok.CID, "ZYNCNS");
  ok.CPID = 4711;
  put(ok.TEXTOK, "listcmd");
  ASSERT_EQ(insOKelem(&ok), 0);
}

// A failed read comes back as its code in angle brackets, for example "<4>", so a comparison with
// the expected text fails and shows the code. The length passed is 0, so buf itself must be large
// enough for the longest text a test asks for.
std::string get_text(const char *cn, const char *field, int *rc = nullptr) {
  char buf[300] = "";
  const int r = rpdcch(DBCGET, cn, field, buf, 0);
  if (rc != nullptr) *rc = r;
  return r == 0 ? buf : "<" + std::to_string(r) + ">";
}

// T must have the width of the field: int16_t for flags and PRIORITY, int32_t for MAXRECL, int64_t
// for CNTBYTE. The value starts at zero, so a caller that expects code 4 can compare with 0 to see
// that nothing was stored.
template <class T>
T get_num(const char *cn, const char *field, int expect_rc = 0) {
  T v{};
  // EXPECT_EQ rather than ASSERT_EQ, because the latter cannot be used in a function that returns
  // a value.
  EXPECT_EQ(rpdcch(DBCGET, cn, field, &v, 0), expect_rc) << cn << " " << field;
  return v;
}

// One KT field: where it lies in the row record, its kind, the value the
// test row starts with and the value written over it.  CN is the key (its
// starting value is the row's number) and is never written through the
// cache.
struct KtCase {
  const char *field;
  // Byte offset in KTelem, which lets add_full_kt and row_value reach every field in one loop
  // without naming the member.
  size_t off;
  // The kind fixes the width handed over: Short is two bytes, Int is four, and Text is the string
  // with its terminator.
  enum Kind { Text, Short, Int } kind;
  // Null for numeric fields; old_value and new_value test these text pointers for null to choose
  // between text and number.
  const char *text_old;
  int32_t num_old;
  const char *text_new;
  int32_t num_new;
  // Describes DBCUPDT only: where it is false the call must answer 4 and leave the row alone,
  // while DBCSET is still expected to succeed.
  bool writable;
};

// In each line the new value differs from the old one, so a write that did not arrive is noticed.
// The dates differ from one another as well, so two mixed-up date columns would show. A new KT
// column needs a line here to be covered.
const KtCase kKtCases[] = {
    {"CN", offsetof(KTelem, CN), KtCase::Int, nullptr, 0, nullptr, 999, false},
    {"CMDTYPE", offsetof(KTelem, CMDTYPE), KtCase::Text, "BB", 0, "EC", 0, true},
    {"PRIORITY", offsetof(KTelem, PRIORITY), KtCase::Short, nullptr, 40, nullptr, 60, true},
    {"DTCREATED", offsetof(KTelem, DTCREATED), KtCase::Text, "2024/03/01 10:00:00", 0, "2024/04/02 03:04:05", 0, true},
    {"DTDONE", offsetof(KTelem, DTDONE), KtCase::Text, "2024/03/03 12:00:00", 0, "2024/04/03 03:04:05", 0, true},
    {"DTSCHEDULE", offsetof(KTelem, DTSCHEDULE), KtCase::Text, "2024/03/01 11:00:00", 0, "2024/04/04 03:04:05", 0,
     true},
    {"FLAGSERIAL", offsetof(KTelem, FLAGSERIAL), KtCase::Short, nullptr, 3, nullptr, 7, true},
    {"STATUS", offsetof(KTelem, STATUS), KtCase::Text, "hn", 0, "fn", 0, true},
    {"HELDBY", offsetof(KTelem, HELDBY), KtCase::Text, "U", 0, "O", 0, true},
    {"XIDHELD", offsetof(KTelem, XIDHELD), KtCase::Text, "otto", 0, "anna", 0, true},
    {"DTHOLD", offsetof(KTelem, DTHOLD), KtCase::Text, "2024/03/02 08:00:00", 0, "2024/04/05 03:04:05", 0, true},
    {"FREEDBY", offsetof(KTelem, FREEDBY), KtCase::Text, "O", 0, "U", 0, true},
    {"XIDFREED", offsetof(KTelem, XIDFREED), KtCase::Text, "ZYNCNS", 0, "karl", 0, true},
    {"DTFREE", offsetof(KTelem, DTFREE), KtCase::Text, "2024/03/02 09:00:00", 0, "2024/04/06 03:04:05", 0, true},
    {"DELETEDBY", offsetof(KTelem, DELETEDBY), KtCase::Text, "S", 0, "U", 0, true},
    {"XIDDELETED", offsetof(KTelem, XIDDELETED), KtCase::Text, "root", 0, "berta-the-operator", 0, true},
    {"ERRORCODE", offsetof(KTelem, ERRORCODE), KtCase::Short, nullptr, 12, nullptr, 17, true},
};

// A KT row with every field set to the case's starting value.
void add_full_kt(int32_t cn) {
  KTelem kt{};
  // There is no branch for Int because CN is the only field of that kind, and it is set from the
  // argument after the loop.
  for (const KtCase &c : kKtCases) {
    char *p = reinterpret_cast<char *>(&kt) + c.off;
    if (c.kind == KtCase::Text) {
      // strcpy has no bound, so a starting text in kKtCases must fit its column including the
      // terminator.
      std::strcpy(p, c.text_old);
    } else if (c.kind == KtCase::Short) {
      // Narrowed before copying: the four bytes of num_old would run into the member behind the
      // two-byte field.
      const int16_t v = static_cast<int16_t>(c.num_old);
      std::memcpy(p, &v, sizeof v);
    }
  }
  kt.CN = cn;
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

// The field of a KT record as text (numbers in decimal).
std::string row_value(const KTelem &kt, const KtCase &c) {
  // Reads straight from the record, so comparing it with cache_value shows whether table and cache
  // agree.
  const char *p = reinterpret_cast<const char *>(&kt) + c.off;
  if (c.kind == KtCase::Text) return p;
  if (c.kind == KtCase::Short) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return std::to_string(v);
  }
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return std::to_string(v);
}

// The field as DBCGET hands it out, as text (numbers in decimal).
std::string cache_value(const char *cn, const KtCase &c) {
  if (c.kind == KtCase::Text) return get_text(cn, c.field);
  // Eight bytes are room enough for either numeric kind. The field's own two or four bytes are
  // then copied out from the start of the buffer, where the cache put them.
  int64_t v = 0;
  const int rc = rpdcch(DBCGET, cn, c.field, &v, 0);
  if (rc != 0) return "<" + std::to_string(rc) + ">";
  if (c.kind == KtCase::Short) {
    int16_t x;
    std::memcpy(&x, &v, sizeof x);
    return std::to_string(x);
  }
  int32_t x;
  std::memcpy(&x, &v, sizeof x);
  return std::to_string(x);
}

std::string old_value(const KtCase &c, int32_t cn) {
  // The start value of CN depends on the row, since 210 and 211 are both built from the same
  // table; for 210 the result is "210".
  if (std::strcmp(c.field, "CN") == 0) return std::to_string(cn);
  return c.text_old != nullptr ? c.text_old : std::to_string(c.num_old);
}
std::string new_value(const KtCase &c) { return c.text_new != nullptr ? c.text_new : std::to_string(c.num_new); }

// Hands the case's new value to rpdcch in the size of its field.
int put_new(int operation, const char *cn, const KtCase &c) {
  // The length counts the terminator, so "fn" is passed with 3. The const_cast is needed because
  // rpdcch takes one non-const pointer for reading and writing.
  if (c.kind == KtCase::Text)
    return rpdcch(operation, cn, c.field, const_cast<char *>(c.text_new), static_cast<int>(std::strlen(c.text_new) + 1));
  if (c.kind == KtCase::Short) {
    int16_t v = static_cast<int16_t>(c.num_new);
    return rpdcch(operation, cn, c.field, &v, sizeof v);
  }
  int32_t v = c.num_new;
  return rpdcch(operation, cn, c.field, &v, sizeof v);
}

class FieldCache : public CmdTest {};

TEST_F(FieldCache, EachRowIsReadOnceAndAnUpdateReplacesTheCachedValue) {
  in_db([] {
    make_rows();
    EXPECT_EQ(get_text("200", "STATUS"), "qn");
    // Changes the row behind the cache's back. Row and cache now differ, hn against qn, so the
    // next read shows which of them was used.
    ASSERT_EQ(rpdsql("UPDATE KT SET STATUS = 'hn' WHERE CN = 200", nullptr), 0);
    EXPECT_EQ(get_text("200", "STATUS"), "qn");  // no second read of the row
    EXPECT_EQ(get_num<int16_t>("200", "PRIORITY"), 50);

    // Unlike the SQL above, DBCUPDT must change the row and the cached value together; both are
    // checked below.
    ASSERT_EQ(rpdcch(DBCUPDT, "200", "STATUS", const_cast<char *>("an"), 3), 0);
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(200, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "an");
    EXPECT_EQ(get_text("200", "STATUS"), "an");

    ASSERT_EQ(rpdsql("UPDATE KT SET STATUS = 'pn' WHERE CN = 200", nullptr), 0);
    EXPECT_EQ(get_text("200", "STATUS"), "an");
    // Drops the entry of command 200 only; the key "ALL" further down empties the whole cache.
    ASSERT_EQ(rpdcch(DBCDEL, "200", nullptr, nullptr, 0), 0);
    EXPECT_EQ(get_text("200", "STATUS"), "pn");  // read again after the drop
    ASSERT_EQ(rpdsql("UPDATE KT SET STATUS = 'en' WHERE CN = 200", nullptr), 0);
    ASSERT_EQ(rpdcch(DBCDEL, "ALL", nullptr, nullptr, 0), 0);
    EXPECT_EQ(get_text("200", "STATUS"), "en");
  });
}

TEST_F(FieldCache, EveryKtFieldIsReadAndWritten) {
  in_db([] {
    make_rows();
    // Has to run before the first read of 201. Once the row is cached, a change made by SQL would
    // not be seen.
    ASSERT_EQ(rpdsql("UPDATE KT SET HELDBY = 'U', XIDHELD = 'otto' WHERE CN = 201", nullptr), 0);
    EXPECT_EQ(get_text("201", "CMDTYPE"), "SK");
    EXPECT_EQ(get_text("201", "HELDBY"), "U");
    EXPECT_EQ(get_text("201", "XIDHELD"), "otto");
    EXPECT_EQ(get_text("201", "DTCREATED"), "2024/03/01 10:00:00");
    EXPECT_EQ(get_text("201", "DTDONE"), "");
    EXPECT_EQ(get_num<int32_t>("201", "CN"), 201);
    EXPECT_EQ(get_num<int16_t>("201", "FLAGSERIAL"), 0);

    ASSERT_EQ(rpdcch(DBCUPDT, "201", "XIDFREED", const_cast<char *>("anna"), 5), 0);
    ASSERT_EQ(rpdcch(DBCUPDT, "201", "DTDONE", const_cast<char *>("2024/03/02 11:12:13"), 20), 0);
    const int16_t err = 17;
    ASSERT_EQ(rpdcch(DBCUPDT, "201", "ERRORCODE", const_cast<int16_t *>(&err), 2), 0);
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(201, &kt), 0);
    EXPECT_STREQ(kt.XIDFREED, "anna");
    EXPECT_STREQ(kt.DTDONE, "2024/03/02 11:12:13");
    EXPECT_EQ(kt.ERRORCODE, 17);
    EXPECT_EQ(get_num<int16_t>("201", "ERRORCODE"), 17);
    const int32_t cn = 999;
    EXPECT_EQ(rpdcch(DBCUPDT, "201", "CN", const_cast<int32_t *>(&cn), 4), 4);  // the key stays
    // The name has 25 characters. An overlong text is refused with 4, not cut to fit.
    EXPECT_EQ(rpdcch(DBCUPDT, "201", "XIDFREED", const_cast<char *>("a-name-longer-than-twenty"), 0), 4);

    // Every KT field of a row that has them all set: read, then written
    // through DBCUPDT into the row (and read back after the cache is
    // dropped); DBCSET on a second such row changes only the cache.
    add_full_kt(210);
    // 210 takes the DBCUPDT pass and 211 the DBCSET pass, so 211 still has its starting values in
    // the table when the cache is compared with it.
    add_full_kt(211);
    for (const KtCase &c : kKtCases) EXPECT_EQ(cache_value("210", c), old_value(c, 210)) << c.field;
    for (const KtCase &c : kKtCases) EXPECT_EQ(put_new(DBCUPDT, "210", c), c.writable ? 0 : 4) << c.field;
    ASSERT_EQ(getKTelemByCn(210, &kt), 0);
    for (const KtCase &c : kKtCases) {
      // For CN the update was refused, so both the row and the cache must still say 210; the other
      // fields must show the new value in both places.
      const std::string want = c.writable ? new_value(c) : old_value(c, 210);
      EXPECT_EQ(row_value(kt, c), want) << c.field;
      EXPECT_EQ(cache_value("210", c), want) << c.field;
    }
    // Without this drop the loop below would only read the cached copies again and prove nothing
    // about the stored row.
    ASSERT_EQ(rpdcch(DBCDEL, "210", nullptr, nullptr, 0), 0);
    for (const KtCase &c : kKtCases)
      EXPECT_EQ(cache_value("210", c), c.writable ? new_value(c) : old_value(c, 210)) << c.field;

    // DBCSET accepts CN too. The entry then reports 999 as its CN but is still found under the key
    // "211", as the next loop shows.
    for (const KtCase &c : kKtCases) EXPECT_EQ(put_new(DBCSET, "211", c), 0) << c.field;
    for (const KtCase &c : kKtCases) EXPECT_EQ(cache_value("211", c), new_value(c)) << c.field;
    ASSERT_EQ(getKTelemByCn(211, &kt), 0);
    for (const KtCase &c : kKtCases) EXPECT_EQ(row_value(kt, c), old_value(c, 211)) << c.field;
  });
}

TEST_F(FieldCache, DerivedFieldsFollowDeliveryIncomingFileSendJobSendEntryToTheFileDescription) {
  in_db([] {
    make_rows();
    // IZ 203 -> IE 202 -> SK 201 -> SE 200 -> VD 200.
    EXPECT_EQ(get_text("203", "DSNLOCAL"), "/data/se200.txt");
    // The rows on the way are cached: removing them changes nothing.
    ASSERT_EQ(rpdsql("DELETE FROM VD WHERE CN = 200", nullptr), 0);
    // A fresh walk would now lead to 206, whose file description has RECFM V. The F expected below
    // can therefore only come from the rows cached by the first read.
    ASSERT_EQ(rpdsql("UPDATE SK SET CNSE = 206 WHERE CN = 201", nullptr), 0);
    EXPECT_EQ(get_text("203", "RECFM"), "F");
    EXPECT_EQ(get_num<int32_t>("203", "MAXRECL"), 80);
    EXPECT_EQ(get_text("203", "CODE_VD"), "A");
    // Starts at the incoming file, one step further along the same chain, and must end at the same
    // file description.
    EXPECT_EQ(get_text("202", "FILETYPE"), "TEXT");
    EXPECT_EQ(get_text("202", "VFTYP"), "T");
    // Fields of the delivery's own row, its recipient row and its incoming file.
    EXPECT_EQ(get_text("203", "UID"), "anna");
    EXPECT_EQ(get_text("203", "DSNTEMP"), "/tmp/z203");
    EXPECT_EQ(get_text("203", "VDSN"), "VFILE");
    EXPECT_EQ(get_text("203", "CODE"), "E");
    EXPECT_EQ(get_num<int16_t>("203", "FLAGTSTAMP"), 1);
    EXPECT_EQ(get_text("203", "SIDSENDER"), "PARTNER");
    // 1234 is the count of incoming file 202; the send job further along the chain holds
    // 5000000000, so the nearer row has to win.
    EXPECT_EQ(get_num<int64_t>("203", "CNTBYTE"), 1234);
    // A send job's fields from its send entry and its recipient row.
    EXPECT_EQ(get_text("201", "UIDSENDER"), "otto");
    EXPECT_EQ(get_num<int16_t>("201", "FLAGCOMP"), 1);
    // get_num also checks for return code 0, so this zero is a value that was delivered and not
    // just the untouched start value.
    EXPECT_EQ(get_num<int16_t>("201", "FLAGCRYP"), 0);
    EXPECT_EQ(get_num<int32_t>("201", "CNTRETRY"), 2);
    EXPECT_EQ(get_num<int64_t>("201", "CNTBYTE"), 5000000000LL);
    EXPECT_EQ(get_text("201", "DTAVAIL"), "2024/03/01 09:00:00");
    // An incoming file without a send job has its own file description.
    EXPECT_EQ(get_text("206", "DSNLOCAL"), "/data/ie206.in");
    EXPECT_EQ(get_text("206", "RECFM"), "V");
  });
}

TEST_F(FieldCache, SendEntryFields) {
  in_db([] {
    make_rows();
    EXPECT_EQ(get_text("200", "DTAVAIL"), "2024/03/01 10:00:00");  // its own DTCREATED
    EXPECT_EQ(get_text("205", "DTAVAIL"), "2024/03/01 09:00:00");  // of the incoming file it forwards
    EXPECT_EQ(get_text("200", "DISP"), "K");
    EXPECT_EQ(get_num<int32_t>("200", "APPROXSIZE"), 3);
    // Code 4 is expected, and the zero shows that the caller's variable was not written.
    EXPECT_EQ(get_num<int32_t>("200", "VDSN", 4), 0);  // not served for a send entry
    EXPECT_EQ(get_num<int32_t>("200", "CNSK", 4), 0);
  });
}

TEST_F(FieldCache, UnknownFieldsAndCommandsGiveFour) {
  in_db([] {
    make_rows();
    int rc = 0;
    (void)get_text("200", "NOSUCHFIELD", &rc);
    EXPECT_EQ(rc, 4);
    (void)get_text("200", "TEXTOK", &rc);  // a field of another command type
    EXPECT_EQ(rc, 4);
    (void)get_text("999", "STATUS", &rc);  // no such command
    EXPECT_EQ(rc, 4);
    (void)get_text("999", "UIDSENDER", &rc);
    EXPECT_EQ(rc, 4);
    (void)get_text("abc", "STATUS", &rc);  // not a number
    EXPECT_EQ(rc, 4);
    char buf[8];
    // An unknown operation has its own code, 8. Missing commands, unknown fields and null
    // arguments give 4.
    EXPECT_EQ(rpdcch(99, "200", "STATUS", buf, 0), 8);
    EXPECT_EQ(rpdcch(DBCGET, nullptr, "STATUS", buf, 0), 4);
    EXPECT_EQ(rpdcch(DBCGET, "200", "STATUS", nullptr, 0), 4);
  });
}

TEST_F(FieldCache, DerivedFieldCannotBeWritten) {
  in_db([] {
    make_rows();
    // Takes over descriptor 1, standard output, and so must be set up before the refused write
    // prints its message.
    zyn::test::CaptureFd out(1);
    EXPECT_EQ(rpdcch(DBCUPDT, "201", "DSNLOCAL", const_cast<char *>("/x"), 3), 4);
    EXPECT_EQ(out.text(), "cch_special_put: kt = \"SK\", field = \"DSNLOCAL\"\n");
    EXPECT_EQ(get_text("201", "DSNLOCAL"), "/data/se200.txt");
  });
}

TEST_F(FieldCache, OriginatorByCommandType) {
  in_db([] {
    make_rows();
    EXPECT_EQ(get_text("200", "Originator"), "user: otto");
    EXPECT_EQ(get_text("201", "Originator"), "user: otto");  // of its send entry
    // 205 has the same sender otto as 200, so the link to an incoming file takes precedence over
    // the user name.
    EXPECT_EQ(get_text("205", "Originator"), "ZYN");         // a forwarded file
    EXPECT_EQ(get_text("204", "Originator"), "oper: ZYNCNS(4711)");
    EXPECT_EQ(get_text("202", "Originator"), "ZYN");
    EXPECT_EQ(get_text("207", "Originator"), "ZYN");
    // With no user name left the client CID1 is next in line. The cache must be emptied
    // afterwards, or the old row with otto would answer.
    ASSERT_EQ(rpdsql("UPDATE SE SET UIDSENDER = '' WHERE CN = 200", nullptr), 0);
    ASSERT_EQ(rpdcch(DBCDEL, "ALL", nullptr, nullptr, 0), 0);
    EXPECT_EQ(get_text("200", "Originator"), "oper: CID1");
    // With length 0 the call learns no buffer size from the caller, so the array is sized by the
    // module's constant.
    char cut[DBC_ORIGINATOR_SIZE];
    ASSERT_EQ(rpdcch(DBCGET, "200", "Originator", cut, 0), 0);
  });
}

TEST_F(FieldCache, WritesOfCountersAndTexts) {
  in_db([] {
    make_rows();
    const int64_t bytes = 6000000000LL;
    ASSERT_EQ(rpdcch(DBCUPDT, "201", "CNTBYTE", const_cast<int64_t *>(&bytes), 8), 0);
    // Length 0 on a write still stores the whole text, which therefore must be terminated.
    ASSERT_EQ(rpdcch(DBCUPDT, "201", "DSNTEMP", const_cast<char *>("/tmp/post"), 0), 0);
    const int32_t retry = 5;
    ASSERT_EQ(rpdcch(DBCUPDT, "201", "CNTRETRY", const_cast<int32_t *>(&retry), 4), 0);
    ASSERT_EQ(rpdcch(DBCUPDT, "201", "DTAVAIL", const_cast<char *>("2024/05/06 07:08:09"), 20), 0);
    SKelem sk{};
    ASSERT_EQ(getSKelemByCn(201, &sk), 0);
    EXPECT_EQ(sk.CNTBYTE, bytes);
    EXPECT_STREQ(sk.DSNTEMP, "/tmp/post");
    EXPECT_EQ(sk.CNTRETRY, 5);
    EXPECT_STREQ(sk.DTAVAIL, "2024/05/06 07:08:09");
    const int32_t ackn = 1;
    ASSERT_EQ(rpdcch(DBCUPDT, "200", "CNTACKN", const_cast<int32_t *>(&ackn), 4), 0);
    ASSERT_EQ(rpdcch(DBCUPDT, "202", "CNTIZANDSE", const_cast<int32_t *>(&ackn), 4), 0);
    // CNTBYTE exists in both SK and IE. The command type of the key picks the table: 201 wrote the
    // send job, 202 writes the incoming file.
    ASSERT_EQ(rpdcch(DBCUPDT, "202", "CNTBYTE", const_cast<int64_t *>(&bytes), 8), 0);
    SEelem se{};
    ASSERT_EQ(getSEelemByCn(200, &se), 0);
    EXPECT_EQ(se.CNTACKN, 1);
    IEelem ie{};
    ASSERT_EQ(getIEelemByCn(202, &ie), 0);
    EXPECT_EQ(ie.CNTIZANDSE, 1);
    EXPECT_EQ(ie.CNTBYTE, bytes);
    EXPECT_EQ(get_num<int64_t>("202", "CNTBYTE"), bytes);
    // A failed write leaves the cached value.
    EXPECT_EQ(rpdcch(DBCUPDT, "201", "DTAVAIL", const_cast<char *>("not a date"), 0), 4);
    EXPECT_EQ(get_text("201", "DTAVAIL"), "2024/05/06 07:08:09");
  });
}

TEST_F(FieldCache, SetChangesOnlyTheCache) {
  in_db([] {
    make_rows();
    // Set before anything of 201 was read. The PRIORITY read below then fetches the row, whose
    // STATUS is pn, and must not replace the value set here.
    ASSERT_EQ(rpdcch(DBCSET, "201", "STATUS", const_cast<char *>("an"), 3), 0);
    EXPECT_EQ(get_text("201", "STATUS"), "an");
    EXPECT_EQ(get_num<int16_t>("201", "PRIORITY"), 50);  // the row read keeps the set value
    EXPECT_EQ(get_text("201", "STATUS"), "an");
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(201, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "pn");
    // Four bytes are handed over for a two-byte column. The cache must convert the number, so that
    // the two-byte read below gets 4.
    const int32_t four = 4;
    ASSERT_EQ(rpdcch(DBCSET, "201", "ERRORCODE", const_cast<int32_t *>(&four), 4), 0);
    int16_t err = 0;
    ASSERT_EQ(rpdcch(DBCGET, "201", "ERRORCODE", &err, 0), 0);  // held in its 16 bits
    EXPECT_EQ(err, 4);
    EXPECT_EQ(rpdcch(DBCSET, "201", "STATUS", const_cast<char *>("toolong"), 0), 4);
  });
}

TEST_F(FieldCache, GetWithALengthCopiesAtMostThatMuch) {
  in_db([] {
    make_rows();
    // One byte more than the length passed. Of the five allowed bytes four hold "/dat" and one the
    // terminator, so the sixth must keep its x.
    char small[6];
    std::memset(small, 'x', sizeof small);
    ASSERT_EQ(rpdcch(DBCGET, "203", "DSNLOCAL", small, 5), 0);
    EXPECT_STREQ(small, "/dat");
    EXPECT_EQ(small[5], 'x');
  });
}

TEST_F(FieldCache, RpdchReadsAndWritesKtFieldsByNumber) {
  in_db([] {
    make_rows();
    // Just enough for a two-letter code and its terminator.
    char buf[3] = "";
    EXPECT_EQ(rpdch(DBCGET, 0, RPDCH_STATUS, buf), 8);
    EXPECT_EQ(rpdch(DBCGET, 201, 7, buf), 12);
    // CMDTYPE can be read through rpdch but not written, although rpdcch accepts the same update.
    EXPECT_EQ(rpdch(DBCUPDT, 201, KT_CMDTYPE, buf), 12);
    // A missing row gives -1 here, where rpdcch answers 4.
    EXPECT_EQ(rpdch(DBCGET, 999, RPDCH_STATUS, buf), -1);
    EXPECT_EQ(rpdch(55, 201, RPDCH_STATUS, buf), 8);
    ASSERT_EQ(rpdch(DBCGET, 201, KT_CMDTYPE, buf), 0);
    EXPECT_STREQ(buf, "SK");
    ASSERT_EQ(rpdch(DBCGET, 201, RPDCH_STATUS, buf), 0);
    EXPECT_STREQ(buf, "pn");
    ASSERT_EQ(rpdch(DBCUPDT, 201, RPDCH_STATUS, const_cast<char *>("an")), 0);
    int16_t err = 999;
    ASSERT_EQ(rpdch(DBCUPDT, 201, RPDCH_ERRORCODE, &err), 0);
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(201, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "an");
    EXPECT_EQ(kt.ERRORCODE, 999);
    ASSERT_EQ(rpdsql("UPDATE KT SET STATUS = 'fn' WHERE CN = 201", nullptr), 0);
    ASSERT_EQ(rpdch(DBCGET, 201, RPDCH_STATUS, buf), 0);
    EXPECT_STREQ(buf, "an");  // the cached copy
    ASSERT_EQ(rpdch(DBCDEL, 201, 0, nullptr), 0);  // the entry used last is released
    ASSERT_EQ(rpdch(DBCGET, 201, RPDCH_STATUS, buf), 0);
    EXPECT_STREQ(buf, "fn");
    ASSERT_EQ(rpdsql("UPDATE KT SET STATUS = 'in' WHERE CN = 201", nullptr), 0);
    // The command number 0 is accepted for this operation, while a DBCGET with 0 was refused with
    // 8.
    ASSERT_EQ(rpdch(DBCDELALL, 0, 0, nullptr), 0);
    ASSERT_EQ(rpdch(DBCGET, 201, RPDCH_STATUS, buf), 0);
    EXPECT_STREQ(buf, "in");
  });
}

}  // namespace

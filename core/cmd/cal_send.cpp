// Call interface: send entries.
//
// Creating, holding, releasing and deleting never write rows here: the
// functions build a SEND command text and run it in the caller's process
// through zyncal, so that every rule of the command applies.  Every value of
// a request goes into the text in double quotes with each double quote
// doubled (the command language's own quoting), so that no value, whatever
// it holds, adds keywords, options or recipient groups to the command; a
// value that was written bare in the command's usual form is upper-cased
// first, as the scanner does with bare values, so that ordinary values mean
// what they always meant (file names keep their case).
//
// Reading joins the rows of SE, ET, KT, VD and SK (SS for finished entries)
// into ZynCalSendEntry records.  The send list (one per process) is built
// once and walked by command number; it is replaced as a whole by every
// rebuild.  Its cn_sk and cn_ie chains are index vectors ordered by those
// numbers.
//
// Uses: zyncal, the SEND command's sender-user setting, the SQL entry point,
// the table modules SE, ET, VD, KT, SK, SS, the date conversions, the event
// log.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "core/base/cmdlang.h"
#include "core/base/lpdiag.h"
#include "core/cmd/calutil.h"
#include "core/cmd/sendcmd.h"
#include "core/cmd/zyncal.h"
#include "core/db/rpdsql.h"
#include "core/tables/et.h"
#include "core/tables/fkfs.h"
#include "core/tables/kt.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/ss.h"
#include "core/tables/vd.h"
#include "util/kox_dattim.h"

namespace {

constexpr const char *kWord = "ZYNCAL";
// Callers' reply buffers must hold this many bytes: it is passed as their size for every text
// copied into them, and zyncal gets it as the capacity.
constexpr int32_t kReplySize = 512;
constexpr size_t kUidMax = 20;

using Entry = ZynCalSendEntry;

// The send list and what belongs to it.
struct SendList {
  // Both index vectors and all binary searches rely on this order, which comes from the ORDER BY
  // cn of the SE read. Once the chains are built, nothing may be inserted, removed or re-sorted
  // here, or their indexes point at the wrong entries.
  std::vector<Entry> entries;    // ascending cn_se
  std::vector<size_t> by_sk;     // indexes, ascending cn_sk (stable)
  std::vector<size_t> by_ie;     // indexes, ascending cn_ie (stable)
};

bool g_have_list = false;
SendList g_list;
std::string g_filter;
// Kept apart from g_filter so that "no filter" and "a filter with an empty text" stay different
// states.
bool g_filter_set = false;
int32_t g_created_cn = 0;

// Caches of zynGetNextSendErrCh.
struct ErrRow {
  // The trailing underscore is needed because errno is a macro in the standard library.
  int32_t err = 0, errno_ = 0, type = 0;
  char created[20] = "";
  std::string msg;
};
std::map<int32_t, std::string> g_kt_last;  // cn -> latest change date text
std::map<int32_t, ErrRow> g_fk;
// Keyed by SID, unlike the two maps above; it is looked up with an entry's sid_neighb.
std::map<std::string, ErrRow> g_fs;

using zyn::cal::put;

bool given(const char *v) { return v != nullptr && v[0] != '\0'; }

// A value in double quotes, each double quote doubled.
std::string quoted(const char *v, bool upper_case) {
  // The value must not be null; callers test that first. For example a"b with upper_case set
  // becomes "A""B".
  std::string out = "\"";
  for (const char *p = v; *p != '\0'; ++p) {
    char c = *p;
    // Only the letters a to z change, whatever the locale, so bytes of other characters pass
    // through as they are.
    if (upper_case && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// KEYWORD="value", or a single blank when the value is not given.
std::string piece(const char *keyword, const char *v, bool upper_case) {
  // Null and "" count alike as not given. The blank keeps the keyword out of the command
  // altogether, instead of sending it with an empty value.
  if (!given(v)) return " ";
  return std::string(keyword) + "=" + quoted(v, upper_case);
}

void message(char *s_msg, const char *text) {
  if (s_msg != nullptr)
    cal_copy(s_msg, kReplySize, text);
  else
    LPDIAG(kWord, "c", 1, "zyncal s_msg not set !");
}

// ---- the send list ------------------------------------------------------------

Entry *by_se(int32_t cn) {
  // Binary search by command number. The pointer leads into the list itself, so it is good only
  // until the next rebuild; null means no such entry.
  auto &v = g_list.entries;
  auto it = std::lower_bound(v.begin(), v.end(), cn, [](const Entry &e, int32_t c) { return e.cn_se < c; });
  return it != v.end() && it->cn_se == cn ? &*it : nullptr;
}

// The elements whose key (cn_sk or cn_ie) equals cn.
template <class Key>
std::vector<Entry *> by_chain(const std::vector<size_t> &chain, int32_t cn, Key key) {
  // Several entries can share one number, so the search finds the first of the run and the loop
  // collects the rest. The chain must be sorted by the same key that is passed in. Callers keep 0
  // out, because every entry without such a number carries 0 and would match.
  std::vector<Entry *> out;
  auto it = std::lower_bound(chain.begin(), chain.end(), cn,
                             [&](size_t i, int32_t c) { return key(g_list.entries[i]) < c; });
  for (; it != chain.end() && key(g_list.entries[*it]) == cn; ++it) out.push_back(&g_list.entries[*it]);
  return out;
}

void date(int32_t v, char (&out)[20]) { (void)long2dattim(v, out); }  // a stored value always converts

// Reads five tables in a fixed order. SE decides which entries exist, ET supplies their cn_sk and
// cn_ie, and only then can the chains be built through which KT, VD and SK rows find their
// entries. Only a failed or empty SE read changes the return code; a failure in the later reads is
// logged, and the list is used with the fields it has.
int rebuild_list() {
  (void)zyncalSetListCursor();  // marks where the list reads begin
  // The old list goes before the first read and the flag is set at once. After a failed read,
  // calls with a nonzero number therefore walk whatever was collected, and only a call with 0
  // reads again.
  g_list = SendList{};
  g_have_list = true;
  auto &v = g_list.entries;

  char uid[22] = "", sid[18] = "", label[22] = "";
  int32_t cn = 0;
  auto se_out = [&] { return zyn::sql::out(uid, sid, label, cn); };
  int rc = g_filter_set
               ? zyn::sql::exec({"DECLARE sec CURSOR FOR SELECT uidsender, sidsender, seusrlabel, cn FROM se WHERE "
                               "uidsender == ? ORDER BY cn"},
                              zyn::sql::in(g_filter), se_out())
               : zyn::sql::exec({"DECLARE sec CURSOR FOR SELECT uidsender, sidsender, seusrlabel, cn FROM se ORDER BY cn"},
                              zyn::sql::in(), se_out());
  // The DECLARE call already delivers the first row into the bound variables, so the loop stores
  // first and fetches at its end. The other four reads work the same way.
  while (rc == 0) {
    // Starts zeroed, so fields for which no later table has a row stay 0 or empty.
    Entry e{};
    put(e.s_uid, uid);
    put(e.sid_sender, sid);
    put(e.label, label);
    e.cn_se = cn;
    v.push_back(e);
    // Cleared before each fetch, so that a text the fetch does not write cannot carry over from
    // the previous row.
    uid[0] = sid[0] = label[0] = '\0';
    rc = zyn::sql::exec({"FETCH sec"}, se_out());
  }
  (void)zyn::sql::exec({"CLOSE sec"});  // read-only cursor
  // Running out of rows is the normal end of the loop; any other code is a real failure and goes
  // to the caller through calsnd.
  if (rc != RPDSQL_NO_ROW) {
    (void)zyncalSetNormalCursor();
    return calsnd(rc, "sec");
  }
  if (v.empty()) {
    (void)zyncalSetNormalCursor();
    return ZYNCAL_END_FETCH;
  }

  {
    int32_t cnse = 0, cnsk = 0, cnie = 0, cniz = 0;
    int16_t ts = 0, comp = 0, cryp = 0;
    char nb[18] = "", dest[18] = "", vdsn[28] = "", st[4] = "", code[6] = "";
    auto out = [&] { return zyn::sql::out(cnse, cnsk, cnie, cniz, nb, dest, vdsn, st, code, ts, comp, cryp); };
    rc = zyn::sql::exec({"DECLARE etc CURSOR FOR SELECT cnse, cnsk, cnie, cniz, sidneighb, siddest, vdsn, statuset, "
                       "code, flagtstamp, flagcomp, flagcryp FROM et WHERE CNSE <>  0 ORDER BY cnse"},
                      zyn::sql::in(), out());
    // Merge of two sequences that both ascend by SE number, so each is passed once. With entries 5
    // and 9 and ET rows 5, 7 and 9, row 5 fills the first entry, row 7 moves on to entry 9 and
    // matches nothing, and row 9 fills it. ET is read without the user filter, so unmatched rows
    // are normal. The position stays put after a match, so of several ET rows for one entry the
    // last one counts.
    size_t at = 0;
    while (rc == 0 && at < v.size()) {
      while (at < v.size() && v[at].cn_se < cnse) ++at;
      if (at < v.size() && v[at].cn_se == cnse) {
        Entry &e = v[at];
        e.cn_sk = cnsk;
        e.cn_ie = cnie;
        e.cn_iz = cniz;
        e.flg_tstamp = ts;
        e.flg_comp = comp;
        e.flg_cryp = cryp;
        put(e.sid_neighb, nb);
        put(e.sid_dest, dest);
        put(e.s_vdsn, vdsn);
        put(e.status_et, st);
        put(e.code_et, code);
      }
      rc = zyn::sql::exec({"FETCH etc"}, out());
    }
    (void)zyn::sql::exec({"CLOSE etc"});  // read-only cursor
    // Here 0 is a good end too: the loop also stops when the entries run out before the ET rows
    // do.
    if (rc != 0 && rc != RPDSQL_NO_ROW) LPDIAG(kWord, "c", 1, "send list: ET read returns %d", rc);
  }

  // Must come after the ET read, which sets the keys. With cn_sk values 0, 40, 12, 40 the by_sk
  // chain becomes 0, 2, 1, 3: the two entries with 40 are adjacent and keep their SE order.
  for (size_t i = 0; i < v.size(); ++i) {
    g_list.by_sk.push_back(i);
    g_list.by_ie.push_back(i);
  }
  std::stable_sort(g_list.by_sk.begin(), g_list.by_sk.end(), [&](size_t a, size_t b) { return v[a].cn_sk < v[b].cn_sk; });
  std::stable_sort(g_list.by_ie.begin(), g_list.by_ie.end(), [&](size_t a, size_t b) { return v[a].cn_ie < v[b].cn_ie; });
  auto sk_key = [](const Entry &e) { return e.cn_sk; };
  auto ie_key = [](const Entry &e) { return e.cn_ie; };

  {
    int32_t kcn = 0, created = 0, sched = 0, done = 0;
    int16_t serial = 0;
    char status[4] = "";
    auto out = [&] { return zyn::sql::out(kcn, status, created, sched, done, serial); };
    rc = zyn::sql::exec({"DECLARE ktc CURSOR FOR SELECT cn, status,dtcreated,dtschedule,dtdone,flagserial FROM kt WHERE "
                       "( CMDTYPE = 'SE' ) OR ( CMDTYPE = 'SK' )"},
                      zyn::sql::in(), out());
    while (rc == 0) {
      std::vector<Entry *> hits;
      // The number of a KT row is either an entry's own command or the SK command of one or more
      // entries. The first case sets status_se, the second status_sk on each entry of the chain;
      // the dates and the serial flag go to the same fields in both cases.
      if (Entry *e = by_se(kcn)) {
        put(e->status_se, status);
        hits.push_back(e);
      } else if (kcn != 0) {
        hits = by_chain(g_list.by_sk, kcn, sk_key);
        for (Entry *e : hits) put(e->status_sk, status);
      }
      for (Entry *e : hits) {
        date(created, e->dt_created);
        date(sched, e->dt_schedule);
        date(done, e->dt_done);
        e->flg_serial = serial;
      }
      // A date the next fetch leaves unwritten then counts as 0 and not as the date of the row
      // before.
      created = sched = done = 0;
      rc = zyn::sql::exec({"FETCH ktc"}, out());
    }
    (void)zyn::sql::exec({"CLOSE ktc"});  // read-only cursor
    if (rc != RPDSQL_NO_ROW) LPDIAG(kWord, "c", 1, "send list: KT read returns %d", rc);
  }

  {
    int32_t vcn = 0, maxrecl = 0;
    char recfm[3] = "", vftyp[3] = "", disp[3] = "", dsn[256] = "", code[6] = "", ctr[3] = "", ctab[256] = "";
    auto out = [&] { return zyn::sql::out(vcn, recfm, maxrecl, vftyp, disp, dsn, code, ctr, ctab); };
    rc = zyn::sql::exec({"DECLARE vdn CURSOR FOR SELECT cn, recfm, maxrecl, vftyp, disp, dsnlocal, code, codetrans, "
                       "codetable FROM vd ORDER BY cn"},
                      zyn::sql::in(), out());
    while (rc == 0) {
      std::vector<Entry *> hits;
      // VD rows are found by the entry's own number or else by its cn_ie. Rows arrive in ascending
      // number, so when an entry is reached both ways, the row with the higher number is applied
      // last and stays.
      if (Entry *e = by_se(vcn))
        hits.push_back(e);
      else if (vcn != 0)
        hits = by_chain(g_list.by_ie, vcn, ie_key);
      for (Entry *e : hits) {
        put(e->recfm, recfm);
        e->maxrecl = maxrecl;
        put(e->vftyp, vftyp);
        put(e->disp, disp);
        put(e->dsn_local, dsn);
        put(e->code, code);
        put(e->codetrans, ctr);
        put(e->codetable, ctab);
      }
      vftyp[0] = ctr[0] = ctab[0] = '\0';
      rc = zyn::sql::exec({"FETCH vdn"}, out());
    }
    (void)zyn::sql::exec({"CLOSE vdn"});  // read-only cursor
    if (rc != RPDSQL_NO_ROW) LPDIAG(kWord, "c", 1, "send list: VD read returns %d", rc);
  }

  {
    int32_t scn = 0, beg = 0, end = 0, avail = 0, att = 0, rec = 0;
    char bytes[17] = "";
    auto out = [&] { return zyn::sql::out(scn, beg, end, avail, att, bytes, rec); };
    rc = zyn::sql::exec({"DECLARE skc CURSOR FOR SELECT CN, DTBEGSEND, DTENDSEND, DTAVAIL, CNTSENDATT, CNTBYTE, "
                       "CNTRECORD FROM SK ORDER BY cn"},
                      zyn::sql::in(), out());
    while (rc == 0) {
      // SK rows reach entries only through cn_sk. Number 0 is left out, since it would match every
      // entry that has no SK command yet.
      if (scn != 0) {
        for (Entry *e : by_chain(g_list.by_sk, scn, sk_key)) {
          date(beg, e->dt_begsend);
          date(end, e->dt_endsend);
          (void)gmtlong2dattim(avail, e->dt_avail);  // the file's stamp is kept in UTC
          e->cnt_sendatt = att;
          // The byte count is fetched as text and converted to 64 bits, so counts beyond the
          // 32-bit range keep their value.
          e->cnt_byte = std::strtoll(bytes, nullptr, 10);
          e->cnt_record = rec;
        }
      }
      beg = end = avail = 0;
      rc = zyn::sql::exec({"FETCH skc"}, out());
    }
    (void)zyn::sql::exec({"CLOSE skc"});  // read-only cursor
    if (rc != RPDSQL_NO_ROW) LPDIAG(kWord, "c", 1, "send list: SK read returns %d", rc);
  }
  (void)zyncalSetNormalCursor();
  return 0;
}

// Rebuilds the send list; 99 without memory (the next call with 0 tries
// again).
int rebuild() {
  try {
    return rebuild_list();
  } catch (const std::bad_alloc &) {
    // The exception can come out of any of the reads, so all five cursors are closed and the
    // results ignored, including those for cursors that were never opened.
    for (const char *c : {"CLOSE sec", "CLOSE etc", "CLOSE ktc", "CLOSE vdn", "CLOSE skc"}) (void)zyn::sql::exec({c});
    (void)zyncalSetNormalCursor();
    LPDIAG(kWord, "c", 1, "send list: no memory");
    return ZYNCAL_INTERNAL_ERROR;
  }
}

// The first entry after cn, rebuilding first when cn is 0 or no list exists.
int next_entry(int32_t cn, const Entry **out) {
  *out = nullptr;
  // A nonzero number uses the list as it stands, so a walk started with 0 sees one snapshot to its
  // end, unless another call rebuilds the list in between.
  if (cn == 0 || !g_have_list) {
    const int rc = rebuild();
    if (rc != 0) return rc;
  }
  if (!g_have_list) return ZYNCAL_INTERNAL_ERROR;
  const auto &v = g_list.entries;
  // The number itself need not be in the list. With entries 5, 9 and 12, both 5 and 7 lead to 9,
  // and 12 gives ZYNCAL_END_FETCH.
  auto it = std::upper_bound(v.begin(), v.end(), cn, [](int32_t c, const Entry &e) { return c < e.cn_se; });
  if (it == v.end()) return ZYNCAL_END_FETCH;
  *out = &*it;
  return 0;
}

// The first entry after cn (next_entry) handed to take: 0, or the code of
// next_entry with take not called.
template <class Take>
int with_next_entry(int32_t cn, Take take) {
  // The entry lies inside the list and the next rebuild destroys it, so take has to copy what it
  // needs.
  const Entry *e = nullptr;
  const int rc = next_entry(cn, &e);
  if (rc == 0) take(*e);
  return rc;
}

// The cached form of an error row (FK or FS).
template <class Row>
ErrRow err_row(const Row &k) {
  ErrRow r;
  r.err = k.ERR;
  r.errno_ = k.ERRNO;
  r.type = k.ERRTYPE;
  put(r.created, k.DTCREATED);
  r.msg = k.ERRMSG;
  return r;
}

// Clears all three maps first, so a table that cannot be read leaves its map empty and not filled
// with older rows.
void load_caches_now() {
  g_kt_last.clear();
  g_fk.clear();
  g_fs.clear();
  (void)zyncalSetListCursor();  // marks where the list reads begin
  KTelem head{};
  FKelem fk{};
  FSelem fs{};
  // The rows behind the heads are freed on every way out.
  struct Free {
    KTelem *kt;
    FKelem *fk;
    FSelem *fs;
    ~Free() {
      (void)freeKTlist(kt);
      freeFKlist(fk);
      freeFSlist(fs);
    }
  } guard{&head, &fk, &fs};
  if (getKTelemList(&head) == 0) {
    // The head is a row itself, not just an anchor, so the walk begins with it. The same holds for
    // the FK and FS lists.
    for (const KTelem *k = &head; k != nullptr; k = k->next) {
      char last[20] = "";
      cal_kt_last_change(k, last);
      g_kt_last[k->CN] = last;
    }
  }
  if (getFKelemList(&fk) == 0)
    for (const FKelem *k = &fk; k != nullptr; k = k->next) g_fk[k->CN] = err_row(*k);
  if (getFSelemList(&fs) == 0)
    for (const FSelem *k = &fs; k != nullptr; k = k->next) g_fs[k->SID] = err_row(*k);
  (void)zyncalSetNormalCursor();
}

// A cache that cannot be had stays empty.
void load_caches() {
  try {
    load_caches_now();
  } catch (const std::bad_alloc &) {
    // The failure may have struck halfway through a map, so all are emptied; missing dates and
    // errors are preferred to partial ones.
    g_kt_last.clear();
    g_fk.clear();
    g_fs.clear();
    (void)zyncalSetNormalCursor();
  }
}

void fill_error(const ErrRow &r, CalErrorInfo *info) {
  cal_error_info(info, r.err, r.errno_, r.type, r.created, r.msg.c_str());
}

// Checks the request, turns its values into keyword pieces, measures them, and only then runs a
// single command. The result is zyncal's code or that of the failed check; cn_out is written only
// on success.
int create_text(ZynCalSendEntryParms *p, int32_t *cn_out) {
  if (p == nullptr) return ZYNCAL_PARAMETER_CHECK;
  char *s_msg = p->s_msg;
  // Only a null name is refused here; an empty one goes into the command as DSN="".
  if (p->dsn == nullptr) {
    message(s_msg, "zynCreateSendEntry: invalid dsn.");
    return ZYNCAL_INTERNAL_ERROR;
  }
  std::string dest;
  // The recipient is named by sid or by oid_dest. If only the latter is given, the SID piece
  // becomes a blank and the OIDDEST piece in the group names the recipient.
  if (given(p->sid))
    dest = "SID=" + quoted(p->sid, true);
  else if (given(p->oid_dest))
    dest = " ";
  else {
    message(s_msg, "zynCreateSendEntry: invalid sid.");
    return ZYNCAL_INTERNAL_ERROR;
  }
  if (given(p->uidsender) && std::strlen(p->uidsender) > kUidMax) {
    message(s_msg, "zynCreateSendEntry: invalid uidsender.");
    return ZYNCAL_PARAMETER_CHECK;
  }
  char maxrecl[32] = " ";
  // Both -1 and 0 mean that no length was given; the entry points without this parameter pass -1.
  // The value is a number, so it needs no quoting.
  if (p->lMaxRecl != -1 && p->lMaxRecl != 0) std::snprintf(maxrecl, sizeof maxrecl, "MAXRECL=%ld", static_cast<long>(p->lMaxRecl));
  // Differs from piece(): only null leaves the keyword out, while an empty text is sent as
  // SIDORIG="".
  const std::string sidorig = p->sid_originator != nullptr ? "SIDORIG=" + quoted(p->sid_originator, true) : "";

  // Pieces that stand before the parentheses; those in group stand inside them and belong to the
  // recipient. A piece in the wrong vector would change its place in the command's grammar.
  const std::vector<std::string> head = {
      piece("DISP", p->disp, true),          piece("FORMAT", p->format, true), piece("CODEIN", p->codein, true),
      piece("INITTIME", p->inittime, false), piece("SERIAL", p->serial, true), piece("LABEL", p->label, true),
      piece("VFTYP", p->szVFTyp, true),      maxrecl,                          piece("EFCHECK", p->efcheck, false),
      sidorig,                               piece("OIDORIG", p->oid_orig, false)};
  const std::vector<std::string> group = {
      dest,
      piece("OIDDEST", p->oid_dest, false),
      piece("DSNNEW", p->dsnnew, false),
      piece("CODEOUT", p->codeout, true),
      piece("CODETABLE", p->s_codetable, false),
      piece("TSTAMP", p->tstamp, true),
      piece("COMPRESSION", p->comp, true),
      piece("ENCRYPTION", p->cryp, true)};

  const std::string dsn = quoted(p->dsn, false);
  // Whole pieces are measured, with keyword, quotes and doubled quotes: LABEL="AB" counts 10. The
  // file name is measured with its quotes but without DSN=.
  size_t longest = dsn.size();
  for (const auto &v : {head, group})
    for (const std::string &s : v) longest = std::max(longest, s.size());
  if (longest > CI_MAX_TOKEN) {
    message(s_msg, "zynCreateSendEntry: a value is too long.");
    return ZYNCAL_PARAMETER_CHECK;
  }

  if (s_msg == nullptr) {  // the command needs the caller's reply buffer
    LPDIAG(kWord, "c", 1, "zyncal s_msg not set !");
    return ZYNCAL_PARAMETER_CHECK;
  }

  // Done only after all checks, so a refused request leaves the sender setting untouched. Without
  // a uidsender the present setting applies.
  if (given(p->uidsender)) (void)rpusnd_set_sender_user(p->uidsender);  // always 0

  // For dsn a.txt, label inv and sid p1 the text reads, apart from extra blanks left by absent
  // pieces, SEND /CREATE DSN="a.txt" LABEL="INV" (SID="P1"). Every piece needs a blank before it,
  // or it would run into its neighbour.
  std::string text = "SEND /CREATE DSN=" + dsn;
  for (const std::string &s : head) text += " " + s;
  text += " (";
  for (size_t i = 0; i < group.size(); ++i) text += (i == 0 ? "" : " ") + group[i];
  text += ")";
  int32_t len = static_cast<int32_t>(text.size());
  // Passed by address along with the buffer, so it is a fresh local for each call.
  int32_t cap = kReplySize;
  int32_t cn = 0;
  char cls = 0;
  const int rc = zyncal(text.c_str(), &len, &cls, s_msg, &cap, &cn);
  if (rc == 0) {
    g_created_cn = cn;
    if (cn_out != nullptr) *cn_out = cn;
  }
  return rc;
}

// The estimate of the text's length for the report of a failed allocation.
size_t estimate(const ZynCalSendEntryParms *p) {
  // Allows 100 for the fixed words and 16 per value for keyword and quotes: dsn a.txt and sid P1
  // give 100 + 21 + 18 = 139. The uidsender is not counted because it never enters the text.
  size_t n = 100;
  for (const char *v : {p->dsn, p->disp, p->format, p->codein, p->inittime, p->serial, p->label, p->szVFTyp, p->tstamp,
                        p->comp, p->cryp, p->sid, p->dsnnew, p->codeout, p->s_codetable, p->sid_originator, p->efcheck,
                        p->oid_orig, p->oid_dest})
    if (v != nullptr) n += std::strlen(v) + 16;
  return n;
}

int create(ZynCalSendEntryParms *p, int32_t *cn_out) {
  // The entry points have C linkage, so an exception must not leave them. A null p never reaches
  // the handler, since create_text refuses it before allocating anything.
  try {
    return create_text(p, cn_out);
  } catch (const std::bad_alloc &) {
    // A stack buffer, because memory has just run out.
    char t[80];
    std::snprintf(t, sizeof t, "zynCreateSendEntry: invalid MALLOC with length %d.", static_cast<int>(estimate(p)));
    if (p != nullptr) message(p->s_msg, t);
    return ZYNCAL_INTERNAL_ERROR;
  }
}

ZynCalSendEntryParms request(char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial,
                             char *label, char *vftyp, int32_t maxrecl, char *tstamp, char *sid, char *orig,
                             char *dsnnew, char *codeout, char *s_msg) {
  // Starts zeroed, so values these entry points have no parameter for, such as uidsender, comp,
  // cryp or the OIDs, count as not given. The struct only holds the caller's pointers and must not
  // outlive the call.
  ZynCalSendEntryParms p{};
  p.dsn = dsn;
  p.disp = disp;
  p.format = format;
  p.codein = codein;
  p.inittime = inittime;
  p.serial = serial;
  p.label = label;
  p.szVFTyp = vftyp;
  p.lMaxRecl = maxrecl;
  p.tstamp = tstamp;
  p.sid = sid;
  p.sid_originator = orig;
  p.dsnnew = dsnnew;
  p.codeout = codeout;
  p.s_msg = s_msg;
  return p;
}

// Returns the new command number in place of a return code. Every failure becomes the same
// ZYNCAL_ERROR_CREATESEND, so the cause can be told only from the text in s_msg.
int create_cmd(ZynCalSendEntryParms p) {
  int32_t cn = 0;
  return create(&p, &cn) == 0 ? cn : ZYNCAL_ERROR_CREATESEND;
}

}  // namespace

extern "C" {

// Hands back the return code only, 0 for success; a caller that needs the new command number uses
// the Cmd form below.
int zynCreateSendEntryS(ZynCalSendEntryParms *parms) { return create(parms, nullptr); }

// A null parms also ends in ZYNCAL_ERROR_CREATESEND here, because the specific code is dropped.
int zynCreateSendEntryCmdS(ZynCalSendEntryParms *parms) {
  int32_t cn = 0;
  return create(parms, &cn) == 0 ? cn : ZYNCAL_ERROR_CREATESEND;
}


int zynCreateSendEntry(char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial, char *label,
                       char *tstamp, char *sid, char *dsnnew, char *codeout, char *s_msg) {
  // This short form has neither file type nor record length: null and -1 leave VFTYP and MAXRECL
  // out of the command.
  ZynCalSendEntryParms p = request(dsn, disp, format, codein, inittime, serial, label, nullptr, -1, tstamp, sid,
                                   nullptr, dsnnew, codeout, s_msg);
  return create(&p, nullptr);
}

int zynCreateSendEntry2(char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial, char *label,
                        char *szVFTyp, int32_t lMaxRecl, char *tstamp, char *sid, char *dsnnew, char *codeout,
                        char *s_msg) {
  ZynCalSendEntryParms p = request(dsn, disp, format, codein, inittime, serial, label, szVFTyp, lMaxRecl, tstamp, sid,
                                   nullptr, dsnnew, codeout, s_msg);
  return create(&p, nullptr);
}

int zynCreateSendEntryWithOrig(char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial,
                               char *label, char *szVFTyp, int32_t lMaxRecl, char *tstamp, char *sid,
                               char *sid_originator, char *dsnnew, char *codeout, char *s_msg) {
  ZynCalSendEntryParms p = request(dsn, disp, format, codein, inittime, serial, label, szVFTyp, lMaxRecl, tstamp, sid,
                                   sid_originator, dsnnew, codeout, s_msg);
  return create(&p, nullptr);
}

int zynCreateSendEntryCmd(char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial,
                          char *label, char *tstamp, char *sid, char *dsnnew, char *codeout, char *s_msg) {
  ZynCalSendEntryParms p = request(dsn, disp, format, codein, inittime, serial, label, nullptr, -1, tstamp, sid,
                                   nullptr, dsnnew, codeout, s_msg);
  int32_t cn = 0;
  const int rc = create(&p, &cn);
  if (rc == 0) return cn;
  // Passing null for %s is undefined, so absent values are logged as empty.
  auto s = [](const char *v) { return v != nullptr ? v : ""; };
  LPDIAG(kWord, "c", 1, "zynCreateSendEntry fails with %d>%s<>%s<>%s<>%s<>%s<>%s<>%s<>%s<>%s<>%s<>%s< ", rc, s(dsn),
         s(disp), s(format), s(codein), s(inittime), s(serial), s(label), s(tstamp), s(sid), s(dsnnew), s(codeout));
  return ZYNCAL_ERROR_CREATESEND;
}

int zynCreateSendEntryCmd2(char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial,
                           char *label, char *szVFTyp, int32_t lMaxRecl, char *tstamp, char *sid, char *dsnnew,
                           char *codeout, char *s_msg) {
  return create_cmd(request(dsn, disp, format, codein, inittime, serial, label, szVFTyp, lMaxRecl, tstamp, sid,
                            nullptr, dsnnew, codeout, s_msg));
}

int zynCreateSendEntryCmdWithOrig(char *dsn, char *disp, char *format, char *codein, char *inittime, char *serial,
                                  char *label, char *szVFTyp, int32_t lMaxRecl, char *tstamp, char *sid,
                                  char *sid_originator, char *dsnnew, char *codeout, char *s_msg) {
  return create_cmd(request(dsn, disp, format, codein, inittime, serial, label, szVFTyp, lMaxRecl, tstamp, sid,
                            sid_originator, dsnnew, codeout, s_msg));
}

// Changes an existing entry by command: action 2 with cn 4711 runs SEND /RELEASE CMDID=4711. Other
// actions than 1 to 3 are refused with a text in reply, which must hold 512 bytes.
int zynSetSendEntry(int32_t cn, int action, int unused, char *reply) {
  (void)unused;
  g_created_cn = 0;
  if (reply == nullptr) return ZYNCAL_INTERNAL_ERROR;
  const char *verb = action == 1 ? "HOLD" : action == 2 ? "RELEASE" : action == 3 ? "DELETE" : nullptr;
  if (verb == nullptr) {
    cal_copy(reply, kReplySize, "zynSetSendEntry: invalid SetCmd");
    return ZYNCAL_INTERNAL_ERROR;
  }
  char text[513];
  std::snprintf(text, sizeof text, "SEND /%s CMDID=%d", verb, cn);
  return cal_run_logged(text, reply, kReplySize);
}

// Sets the sender user for the following list reads; null removes the filter. A list already built
// is not touched, so the change shows only when a walk starts again with 0.
int SetUIDSEList(const char *uid) {
  if (uid == nullptr) {
    g_filter.clear();
    g_filter_set = false;
    return 0;
  }
  // A user that is too long is refused and the former filter stays in force.
  if (std::strlen(uid) > kUidMax) return ZYNCAL_PARAMETER_CHECK;
  g_filter = uid;
  g_filter_set = true;
  return 0;
}

// To walk the list, start with 0 and then pass the cn_se of the entry just received until
// ZYNCAL_END_FETCH comes back. The caller's entry is written only when the result is 0.
int zynGetNextSend(int32_t cn, ZynCalSendEntry *entry) {
  if (entry == nullptr) return ZYNCAL_PARAMETER_CHECK;
  return with_next_entry(cn, [entry](const Entry &e) { *entry = e; });
}

int zynGetNextSendCmd(int32_t cn, int32_t *next) {
  if (next == nullptr) return ZYNCAL_PARAMETER_CHECK;
  return with_next_entry(cn, [next](const Entry &e) { *next = e.cn_se; });
}

// Reads one command straight from the tables; neither the send list nor the user filter plays a
// part. The record is put together in a local and copied out at the end, so a failing call leaves
// the caller's entry as it was.
int zynGetSendEntry(int32_t cn, ZynCalSendEntry *entry) {
  if (entry == nullptr) return ZYNCAL_PARAMETER_CHECK;
  Entry e{};
  SEelem se{};
  int rc = getSEelemByCn(cn, &se);
  if (rc != 0) {
    // Both -1 and RPDSQL_NO_ROW lead on to the finished entries in SS; any other SE error ends the
    // call with ZYNCAL_END_FETCH.
    if (rc != -1 && rc != RPDSQL_NO_ROW) return ZYNCAL_END_FETCH;
    SSelem ss{};
    rc = getSSelemByCn(cn, &ss);
    if (rc == RPDSQL_NO_ROW) return ZYNCAL_END_FETCH;
    if (rc != 0) return rc;
    cal_send_entry_from_ss(&ss, &e);
    *entry = e;
    return 0;
  }
  put(e.s_uid, se.UIDSENDER);
  put(e.sid_sender, se.SIDSENDER);
  put(e.label, se.SEUSRLABEL);
  e.cn_se = cn;

  ETelem et{};
  // Without an ET row cn_ie and cn_sk stay 0, and the lookups below that depend on them are
  // skipped.
  if (getETelemByCnse(cn, &et) == 0) {
    e.cn_ie = et.CNIE;
    put(e.sid_neighb, et.SIDNEIGHB);
    put(e.sid_dest, et.SIDDEST);
    put(e.s_vdsn, et.VDSN);
    e.cn_sk = et.CNSK;
    put(e.status_et, et.STATUSET);
    put(e.code_et, et.CODE);
    e.flg_tstamp = et.FLAGTSTAMP;
    e.flg_comp = et.FLAGCOMP;
    e.flg_cryp = et.FLAGCRYP;
  }
  freeETlist(&et);

  VDelem vd{};
  // The file data of the cn_ie command is preferred. The -1 stands for "not found", so that the
  // entry's own number is tried next.
  rc = e.cn_ie > 0 ? getVDelemByCn(e.cn_ie, &vd) : -1;
  if (rc != 0) rc = getVDelemByCn(cn, &vd);
  if (rc == 0) {
    put(e.recfm, vd.RECFM);
    e.maxrecl = vd.MAXRECL;
    put(e.vftyp, vd.VFTYP);
    put(e.disp, vd.DISP);
    put(e.dsn_local, vd.DSNLOCAL);
    put(e.code, vd.CODE);
    put(e.codetrans, vd.CODETRANS);
    put(e.codetable, vd.CODETABLE);
  }

  KTelem kt{};
  if (getKTelemByCn(cn, &kt) == 0) {
    put(e.status_se, kt.STATUS);
    put(e.dt_schedule, kt.DTSCHEDULE);
    put(e.dt_created, kt.DTCREATED);
  }
  // Marks an entry without a readable SK status; entries from the list have an empty text there
  // instead.
  std::strcpy(e.status_sk, "-");
  if (e.cn_sk > 0) {
    KTelem k2{};
    if (getKTelemByCn(e.cn_sk, &k2) == 0) {
      put(e.status_sk, k2.STATUS);
      // The dates of the SK command deliberately overwrite those taken from the SE command above,
      // so this block has to come second.
      put(e.dt_created, k2.DTCREATED);
      put(e.dt_schedule, k2.DTSCHEDULE);
      put(e.dt_done, k2.DTDONE);
      e.flg_serial = k2.FLAGSERIAL;
    }
    SKelem sk{};
    if (getSKelemByCn(e.cn_sk, &sk) == 0) {
      put(e.dt_begsend, sk.DTBEGSEND);
      put(e.dt_endsend, sk.DTENDSEND);
      put(e.dt_avail, sk.DTAVAIL);
      e.cnt_sendatt = sk.CNTSENDATT;
      e.cnt_byte = sk.CNTBYTE;
      e.cnt_record = sk.CNTRECORD;
    }
  }
  *entry = e;
  return 0;
}

// Like zynGetNextSend, with the error and the last changes added. A walk that wants these has to
// start here with 0, because only this function loads the three caches. All outputs are zeroed
// first, so they are blank when no entry is returned.
int zynGetNextSendErrCh(int32_t cn, ZynCalSendEntry *entry, CalErrorInfo *error, LastChangeInfo *change) {
  if (entry == nullptr || error == nullptr || change == nullptr) return ZYNCAL_PARAMETER_CHECK;
  std::memset(entry, 0, sizeof *entry);
  std::memset(error, 0, sizeof *error);
  std::memset(change, 0, sizeof *change);
  if (cn == 0 || !g_have_list) {
    const int rc = rebuild();
    load_caches();
    if (rc != 0) return rc;
  }
  const Entry *e = nullptr;
  // The list was just rebuilt for 0, and passing 0 on would rebuild it again. With -1 next_entry
  // skips that and still finds the first entry.
  int rc = next_entry(cn == 0 ? -1 : cn, &e);
  if (rc == 0) {
    *entry = *e;
    if (auto it = g_kt_last.find(e->cn_se); it != g_kt_last.end()) put(change->dt_seLastChange, it->second.c_str());
    if (e->cn_sk != 0)
      if (auto it = g_kt_last.find(e->cn_sk); it != g_kt_last.end()) put(change->dt_skLastChange, it->second.c_str());
    // Errors are reported only while the entry has no completion date.
    if (e->dt_done[0] == '\0') {
      if (auto it = g_fk.find(e->cn_se); it != g_fk.end()) fill_error(it->second, error);
      // The neighbour's error replaces the command's own only if it is more recent. The dates are
      // compared as text, which requires a format that sorts by time. Without an FK row dt_created
      // is still empty, so any dated FS row wins.
      if (e->sid_neighb[0] != '\0')
        if (auto it = g_fs.find(e->sid_neighb); it != g_fs.end() && std::strcmp(it->second.created, error->dt_created) > 0)
          fill_error(it->second, error);
    }
  }
  if (cal_timing != 0) LPDIAG(kWord, "c", 1, "%d %s", kox_time(nullptr), "zynGetNextSendErrCh ends");
  return rc;
}

// Fills three status characters: the KT status of the own command, the ET status, and the KT
// status of the further command. No terminator is written, so states is not a C string. After a
// failure the characters set so far remain; the ET one is set first.
int calsnd_job_states(int32_t cnie, int32_t cnse, int32_t further, char *states) {
  if (states == nullptr) return ZYNCAL_PARAMETER_CHECK;
  // The IE number takes precedence; cnse is used only when cnie is 0, and the ET lookup makes the
  // same choice.
  const int32_t own = cnie != 0 ? cnie : cnse;
  ETelem et{};
  int rc = cnie != 0 ? getETelemByCnie(cnie, &et) : getETelemByCnse(cnse, &et);
  freeETlist(&et);
  if (rc != 0) return rc;
  states[1] = et.STATUSET[0];
  KTelem kt{};
  rc = getKTStatusByCn(own, &kt);
  if (rc != 0) return rc;
  states[0] = kt.STATUS[0];
  KTelem k2{};
  rc = getKTStatusByCn(further, &k2);
  if (rc != 0) return rc;
  states[2] = k2.STATUS[0];
  return 0;
}

}  // extern "C"

// Sets only the fields SS has a value for and leaves the others alone, so the caller must pass a
// zeroed entry, as zynGetSendEntry does.
void cal_send_entry_from_ss(const SSelem *ss, ZynCalSendEntry *e) {
  e->cn_se = ss->CN;
  e->cn_sk = ss->CNSK;
  put(e->label, ss->LABEL);
  put(e->s_vdsn, ss->VDSN);
  put(e->dsn_local, ss->DSN);
  put(e->sid_dest, ss->SIDDEST);
  put(e->sid_sender, ss->SIDORIG);
  put(e->dt_created, ss->DTCREAT);
  put(e->dt_endsend, ss->DTEND);
  e->cnt_byte = ss->BYTES;
  e->cnt_size = ss->ZYNSIZE;
  e->cnt_sendatt = ss->SENDATT;
  put(e->recfm, ss->FORMAT);
  put(e->status_se, ss->STATUS);
  // Keeps the low 16 bits, which is all the field can hold: 65541 becomes 5.
  e->i_error = static_cast<int16_t>(ss->ERRORCODE & 0xFFFF);
}

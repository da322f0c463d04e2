// Call interface: the files this station received, as ZynCalSendEntry
// records of type 2 joined from ET, IE, IZ, KT, VD, QS and FK (SS for a file
// whose IE row is gone).
//
// Each process holds two lists, replaced whole by their builders: the
// recipient-ordered list (one element per ET row with CNIE above 0, built by
// zynGetAllReceiveEntries with ordered cursors and merging walks, linked
// also in delivery and in send order) and the incoming-file list (one
// element per IE row, built with cursors by zynGetAllReceiveEntries2 or from
// the table layer's list reads by zynGetAllReceiveEntries3, which share one
// field mapping).  zynGetNextRcvEntryWithVirtQsErr keeps the QS, FK and KT
// rows of its last rebuild; its KT rows serve the table-layer builder while
// the keep flag is set.  Elements live in deques (stable addresses) and are
// linked through the RcvEntryNode pointers.
//
// Invariants:
//  1. A merge walk fills only the first element, in the order walked, that
//     carries the row's number; a row whose number is not above its
//     predecessor's restarts the walks at the first element.
//  2. Every cursor is closed before a builder returns, and the normal cursor
//     mode is set again, also when memory runs out (32).
//  3. Releasing and deleting run the RECV command, so that its owner check
//     applies.
#include "core/cmd/cal_rcvlist.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/cmd/calutil.h"
#include "core/cmd/zyncal.h"
#include "core/db/rpdsql.h"
#include "core/tables/et.h"
#include "core/tables/fkfs.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/ss.h"
#include "core/tables/vd.h"
#include "util/kox_dattim.h"

namespace {

constexpr const char *kWord = "ZYNCAL";
constexpr int32_t kReplySize = 512;

using Entry = ZynCalSendEntry;
using Node = RcvEntryNode;

using zyn::cal::put;

void date(int32_t v, char (&out)[20]) { (void)long2dattim(v, out); }  // a stored value always converts
void utc_date(int32_t v, char (&out)[20]) { (void)gmtlong2dattim(v, out); }

// A list of elements linked in list order (and, for the recipient-ordered
// list, in delivery and send order).
struct NodeList {
  std::deque<Node> nodes;
  RcvEntryList head{};

  void clear() {
    nodes.clear();
    head = RcvEntryList{};
  }
  Node &append(const Node &n) {
    Node &e = nodes.emplace_back(n);
    e.next = e.prev = e.next_iz = e.prev_iz = e.next_se = e.prev_se = nullptr;
    e.prev = head.last;
    if (head.last != nullptr) head.last->next = &e;
    head.last = &e;
    if (head.first == nullptr) head.first = &e;
    return e;
  }
};

// Frees the records a table layer's list read chained behind its head.
template <class Row>
void free_chain(Row *head) {
  Row *r = head->next;
  while (r != nullptr) {
    Row *next = r->next;
    std::free(r);
    r = next;
  }
  head->next = nullptr;
}

// The rows of one list read, copied out of the chain (which is freed).
template <class Row, class Read, class Release>
int read_rows(std::vector<Row> *out, Read read, Release release) {
  out->clear();
  Row head{};
  const int rc = read(&head);
  if (rc != 0) return rc;
  struct Guard {
    Row *h;
    Release rel;
    ~Guard() { rel(h); }
  } guard{&head, release};
  for (const Row *r = &head; r != nullptr; r = r->next) out->push_back(*r);
  return 0;
}

// ---- the recipient-ordered list --------------------------------------------------

bool g_have_rcpt = false;
NodeList g_rcpt;

// Links the elements in delivery order (key cn_iz) or send order (cn_se):
// each after the last element, from the tail, whose key is not greater;
// equal keys keep list order.
void link_order(bool delivery) {
  std::vector<Node *> v;
  for (Node *n = g_rcpt.head.first; n != nullptr; n = n->next) v.push_back(n);
  auto key = [delivery](const Node *n) { return delivery ? n->entry.cn_iz : n->entry.cn_se; };
  std::stable_sort(v.begin(), v.end(), [&](const Node *a, const Node *b) { return key(a) < key(b); });
  Node *prev = nullptr;
  for (Node *n : v) {
    (delivery ? n->prev_iz : n->prev_se) = prev;
    if (prev != nullptr) (delivery ? prev->next_iz : prev->next_se) = n;
    prev = n;
  }
  if (delivery) {
    g_rcpt.head.first_iz = v.empty() ? nullptr : v.front();
    g_rcpt.head.last_iz = prev;
    if (prev != nullptr) prev->next_iz = nullptr;
  } else {
    g_rcpt.head.first_se = v.empty() ? nullptr : v.front();
    g_rcpt.head.last_se = prev;
    if (prev != nullptr) prev->next_se = nullptr;
  }
}

// Walks of the merges: advance past elements whose key is below cn and say
// whether the element reached carries cn.
struct Walk {
  Node *at;
  Node *Node::*next;
  int32_t Entry::*key;
  Node *hit(int32_t cn) {
    while (at != nullptr && at->entry.*key < cn) at = at->*next;
    return at != nullptr && at->entry.*key == cn ? at : nullptr;
  }
  bool done() const { return at == nullptr; }
};

Walk list_walk() { return {g_rcpt.head.first, &Node::next, &Entry::cn_ie}; }
Walk delivery_walk() { return {g_rcpt.head.first_iz, &Node::next_iz, &Entry::cn_iz}; }
Walk send_walk() { return {g_rcpt.head.first_se, &Node::next_se, &Entry::cn_se}; }

void merge_deliveries() {
  int32_t cn = 0, cnre = 0;
  char dsn[256] = "", job[22] = "";
  auto out = [&] { return zyn::sql::out(cn, dsn, job, cnre); };
  int rc = zyn::sql::exec({"DECLARE izc CURSOR FOR SELECT cn, dsnlocal, batchjobid, cnre FROM iz WHERE dsnlocal LIKE ? "
                           "ORDER BY cn"},
                          zyn::sql::in("*"), out());
  Walk w = delivery_walk();
  while (rc == 0 && !w.done()) {
    if (Node *n = w.hit(cn)) {
      n->sources |= 2;
      put(n->entry.dsn_local, dsn);
      put(n->entry.s_jobid, job);
      n->entry.cn_re = cnre;
    }
    dsn[0] = job[0] = '\0';
    rc = zyn::sql::exec({"FETCH izc"}, out());
  }
  (void)zyn::sql::exec({"CLOSE izc"});  // read-only cursor
}

void merge_commands() {
  int32_t cn = 0, done = 0, created = 0;
  char status[4] = "";
  auto out = [&] { return zyn::sql::out(cn, status, done, created); };
  int rc = zyn::sql::exec({"DECLARE ktc CURSOR FOR SELECT cn,status,dtdone, dtcreated FROM kt"}, zyn::sql::in(), out());
  Walk l = list_walk();
  Walk d = delivery_walk();
  while (rc == 0 && !(l.done() && d.done())) {
    const int32_t seen = cn;
    if (Node *n = l.hit(cn)) {
      date(created, n->entry.dt_created);
      put(n->entry.status_ie, status);
    } else if (Node *m = d.hit(cn)) {
      date(done, m->entry.dt_done);
      put(m->entry.status_iz, status);
    }
    done = created = 0;
    status[0] = '\0';
    rc = zyn::sql::exec({"FETCH ktc"}, out());
    if (rc == 0 && cn <= seen) {  // not ascending: both walks start again
      l = list_walk();
      d = delivery_walk();
    }
  }
  (void)zyn::sql::exec({"CLOSE ktc"});  // read-only cursor
}

void merge_incoming() {
  int32_t cn = 0, cnsk = 0, avail = 0, received = 0, att = 0, records = 0;
  char sid[18] = "", bytes[17] = "";
  auto out = [&] { return zyn::sql::out(cn, sid, cnsk, avail, received, att, records, bytes); };
  int rc = zyn::sql::exec({"DECLARE iec CURSOR FOR SELECT cn, sidsender, cnsk, dtavail, dtreceived, cntsendatt, "
                           "cntrecord, cntbyte FROM ie WHERE sidsender LIKE ? AND uidsender LIKE ?",
                           " ORDER BY cn"},
                          zyn::sql::in("*", "*"), out());
  Walk w = list_walk();
  while (rc == 0 && !w.done()) {
    if (Node *n = w.hit(cn)) {
      n->sources |= 4;
      utc_date(avail, n->entry.dt_avail);
      date(received, n->entry.dt_begsend);
      put(n->entry.sid_sender, sid);
      n->entry.cnt_sendatt = att;
      n->entry.cnt_record = records;
      n->entry.cnt_byte = std::strtoll(bytes, nullptr, 10);
      n->forwarded = cnsk > 0 ? 1 : 0;
    }
    avail = received = 0;
    sid[0] = bytes[0] = '\0';
    rc = zyn::sql::exec({"FETCH iec"}, out());
  }
  (void)zyn::sql::exec({"CLOSE iec"});  // read-only cursor
}

void merge_descriptions() {
  int32_t cn = 0, maxrecl = 0;
  char recfm[3] = "";
  auto out = [&] { return zyn::sql::out(cn, recfm, maxrecl); };
  int rc = zyn::sql::exec({"DECLARE vdc CURSOR FOR SELECT cn, recfm, maxrecl FROM vd ORDER BY cn"}, zyn::sql::in(),
                          out());
  Walk l = list_walk();
  Walk s = send_walk();
  while (rc == 0 && !(l.done() && s.done())) {
    Node *n = l.hit(cn);
    if (n == nullptr) n = s.hit(cn);
    if (n != nullptr) {
      put(n->entry.recfm, recfm);
      n->entry.maxrecl = maxrecl;
    }
    recfm[0] = '\0';
    rc = zyn::sql::exec({"FETCH vdc"}, out());
  }
  (void)zyn::sql::exec({"CLOSE vdc"});  // read-only cursor
}

int build_recipient_list() {
  g_rcpt.clear();
  g_have_rcpt = true;
  int result = 0;
  Node n{};
  char vdsn[28] = "", uid[22] = "", status[4] = "";
  auto out = [&] {
    return zyn::sql::out(vdsn, uid, n.entry.cn_ie, n.entry.cn_iz, n.entry.cn_se, n.entry.cn_sk, status);
  };
  int rc = zyn::sql::exec({"DECLARE etc CURSOR FOR SELECT vdsn,uid,cnie,cniz,cnse,cnsk,statuset FROM et WHERE uid LIKE "
                           "? AND cnie > 0 ORDER BY cnie"},
                          zyn::sql::in("*"), out());
  if (rc != 0) {
    result = ZYNCAL_END_FETCH;
    LPDIAG(kWord, "r", 1, "zynGetAllReceiveEntries (): table ET empty, return calue ZYNCAL_END_FETCH = %d.", result);
  }
  while (rc == 0) {
    put(n.entry.s_vdsn, vdsn);
    put(n.entry.s_uid, uid);
    put(n.entry.status_et, status);
    n.entry.i_type = 2;
    put(n.entry.status_ie, "-");
    put(n.entry.status_iz, "-");
    n.sources = 1;
    g_rcpt.append(n);
    n = Node{};
    vdsn[0] = uid[0] = status[0] = '\0';
    rc = zyn::sql::exec({"FETCH etc"}, out());
  }
  (void)zyn::sql::exec({"CLOSE etc"});  // read-only cursor
  link_order(true);
  link_order(false);
  merge_deliveries();
  merge_commands();
  merge_incoming();
  merge_descriptions();
  return result;
}

// ---- the incoming-file list -------------------------------------------------------

bool g_have_files = false;
NodeList g_files;
std::unordered_map<int32_t, Node *> g_by_ie;  // the first element of each cn_ie
std::unordered_map<int32_t, Node *> g_by_iz;  // the first element of each cn_iz, once the recipients are merged
// The rows zynGetNextRcvEntryWithVirtQsErr keeps from its last rebuild.
std::vector<QSelem> g_qs;
std::vector<FKelem> g_fk;
std::vector<KTelem> g_kt;
int16_t g_keep_kt = 0;  // 1 while g_kt belongs to zynGetNextRcvEntryWithVirtQsErr
// Their look-ups: the first response of each incoming file, the first error
// and command row of each number.
std::unordered_map<int32_t, const QSelem *> g_qs_of_ie;
std::unordered_map<int32_t, const FKelem *> g_fk_of;
std::unordered_map<int32_t, const KTelem *> g_kt_of;

void clear_files() {
  g_files.clear();
  g_by_ie.clear();
  g_by_iz.clear();
  g_have_files = true;
}

Node *by_ie(int32_t cn) {
  auto it = g_by_ie.find(cn);
  return it != g_by_ie.end() ? it->second : nullptr;
}

// Indexes the elements by cn_iz (the first in list order of each number);
// the recipient rows set the numbers, so it runs after their merge.
void index_deliveries() {
  g_by_iz.clear();
  for (Node *n = g_files.head.first; n != nullptr; n = n->next) g_by_iz.emplace(n->entry.cn_iz, n);
}

Node *by_iz(int32_t cn) {
  auto it = g_by_iz.find(cn);
  return it != g_by_iz.end() ? it->second : nullptr;
}

// The field mapping of both builders of the incoming-file list, from the
// table layer's row records (the cursor builder fills them from its
// columns).
void add_file(const IEelem &ie) {
  Node n{};
  Entry &e = n.entry;
  e.i_type = 2;
  e.cn_ie = ie.CN;
  put(e.sid_neighb, ie.SIDNEIGHB);
  put(e.s_vdsn, ie.VDSN);
  put(e.dt_avail, ie.DTAVAIL);
  put(e.dt_begsend, ie.DTRECEIVED);
  put(e.sid_sender, ie.SIDSENDER);
  e.cnt_record = ie.CNTRECORD;
  e.cnt_byte = ie.CNTBYTE;
  e.cn_sk = ie.CNSK;
  e.cnt_sendatt = ie.CNTSENDATT;
  put(e.status_ie, "-");
  put(e.status_iz, "-");
  Node &added = g_files.append(n);
  g_by_ie.emplace(ie.CN, &added);
}

void merge_file_vd(const VDelem &vd) {
  Node *n = by_ie(vd.CN);
  if (n == nullptr) return;
  Entry &e = n->entry;
  char full[256] = "";
  // A name that is neither absolute nor temporary stays as stored.
  put(e.dsn_local, R2ATmpFname(vd.DSNLOCAL, full) == 0 ? full : vd.DSNLOCAL);
  put(e.recfm, vd.RECFM);
  e.maxrecl = vd.MAXRECL;
  e.cnt_size = vd.APPROXSIZE;
  put(e.disp, vd.DISP);
  put(e.code, vd.CODE);
  put(e.codetrans, vd.CODETRANS);
  put(e.codetable, vd.CODETABLE);
  e.flg_comp = vd.FLAGCOMPR;
  e.flg_cryp = vd.FLAGENCR;
  put(e.vftyp, vd.VFTYP);
}

void merge_file_et(const ETelem &et) {
  Node *n = by_ie(et.CNIE);
  if (n == nullptr) return;
  Entry &e = n->entry;
  e.cn_se = et.CNSE;
  e.cn_sk = et.CNSK;
  put(e.sid_dest, et.SIDDEST);
  e.cn_iz = et.CNIZ;
  put(e.status_et, et.STATUSET);
  put(e.code_et, et.CODE);
  e.flg_tstamp = et.FLAGTSTAMP;
  e.flg_comp = et.FLAGCOMP;
  e.flg_cryp = et.FLAGCRYP;
  put(e.s_uid, et.UID);
}

void merge_file_iz(const IZelem &iz) {
  Node *n = by_ie(iz.CNIE);
  if (n == nullptr) return;
  if (iz.DSNLOCAL[0] != '\0') put(n->entry.dsn_local, iz.DSNLOCAL);
  n->entry.cn_re = iz.CNRE;
  put(n->entry.s_jobid, iz.BATCHJOBID);
}

void merge_file_kt(const KTelem &kt) {
  if (Node *n = by_ie(kt.CN)) {
    put(n->entry.dt_created, kt.DTCREATED);
    put(n->entry.dt_done, kt.DTDONE);
    put(n->entry.dt_schedule, kt.DTSCHEDULE);
    n->entry.flg_serial = kt.FLAGSERIAL;
    put(n->entry.status_ie, kt.STATUS);
  }
  if (Node *n = by_iz(kt.CN)) put(n->entry.status_iz, kt.STATUS);
}

void cursor_files() {
  IEelem ie{};
  int32_t avail = 0, received = 0;
  char neighb[18] = "", vdsn[28] = "", sender[18] = "", bytes[17] = "";
  auto ie_out = [&] {
    return zyn::sql::out(ie.CN, neighb, vdsn, avail, received, sender, ie.CNTRECORD, bytes, ie.CNSK, ie.CNTSENDATT);
  };
  int rc = zyn::sql::exec({" DECLARE iec CURSOR FOR SELECT CN, SIDNEIGHB, VDSN, DTAVAIL, DTRECEIVED,         "
                           "SIDSENDER, CNTRECORD, CNTBYTE,         CNSK, CNTSENDATT FROM ie ORDER BY cn"},
                          zyn::sql::in(), ie_out());
  while (rc == 0) {
    put(ie.SIDNEIGHB, neighb);
    put(ie.VDSN, vdsn);
    put(ie.SIDSENDER, sender);
    utc_date(avail, ie.DTAVAIL);
    date(received, ie.DTRECEIVED);
    ie.CNTBYTE = std::strtoll(bytes, nullptr, 10);
    add_file(ie);
    ie = IEelem{};
    avail = received = 0;
    neighb[0] = vdsn[0] = sender[0] = bytes[0] = '\0';
    rc = zyn::sql::exec({"FETCH iec"}, ie_out());
  }
  (void)zyn::sql::exec({"CLOSE iec"});  // read-only cursor
}

void cursor_merges() {
  {
    VDelem vd{};
    char dsn[256] = "", recfm[3] = "", disp[3] = "", code[6] = "", ctr[3] = "", ctab[256] = "", vft[3] = "";
    auto out = [&] {
      return zyn::sql::out(vd.CN, dsn, recfm, vd.MAXRECL, vd.APPROXSIZE, disp, code, ctr, ctab, vd.FLAGCOMPR,
                           vd.FLAGENCR, vft);
    };
    int rc = zyn::sql::exec({" DECLARE vdc CURSOR FOR SELECT CN, DSNLOCAL, RECFM, MAXRECL, APPROXSIZE,         "
                             "DISP, CODE, CODETRANS, CODETABLE,         FLAGCOMPR, FLAGENCR, VFTYP FROM vd"},
                            zyn::sql::in(), out());
    while (rc == 0) {
      put(vd.DSNLOCAL, dsn);
      put(vd.RECFM, recfm);
      put(vd.DISP, disp);
      put(vd.CODE, code);
      put(vd.CODETRANS, ctr);
      put(vd.CODETABLE, ctab);
      put(vd.VFTYP, vft);
      merge_file_vd(vd);
      vd = VDelem{};
      dsn[0] = recfm[0] = disp[0] = code[0] = ctr[0] = ctab[0] = vft[0] = '\0';
      rc = zyn::sql::exec({"FETCH vdc"}, out());
    }
    (void)zyn::sql::exec({"CLOSE vdc"});  // read-only cursor
  }
  {
    ETelem et{};
    char dest[18] = "", status[4] = "", code[6] = "", uid[22] = "";
    auto out = [&] {
      return zyn::sql::out(et.CNIE, et.CNSE, et.CNSK, dest, et.CNIZ, status, code, et.FLAGTSTAMP, et.FLAGCOMP,
                           et.FLAGCRYP, uid);
    };
    int rc = zyn::sql::exec({" DECLARE etc CURSOR FOR SELECT CNIE, CNSE, CNSK, SIDDEST,         CNIZ, STATUSET, CODE, "
                             "FLAGTSTAMP,         FLAGCOMP, FLAGCRYP, UID FROM et"},
                            zyn::sql::in(), out());
    while (rc == 0) {
      put(et.SIDDEST, dest);
      put(et.STATUSET, status);
      put(et.CODE, code);
      put(et.UID, uid);
      merge_file_et(et);
      et = ETelem{};
      dest[0] = status[0] = code[0] = uid[0] = '\0';
      rc = zyn::sql::exec({"FETCH etc"}, out());
    }
    (void)zyn::sql::exec({"CLOSE etc"});  // read-only cursor
  }
  {
    IZelem iz{};
    char dsn[256] = "", job[22] = "";
    auto out = [&] { return zyn::sql::out(iz.CNIE, dsn, iz.CNRE, job); };
    int rc = zyn::sql::exec({" DECLARE izc CURSOR FOR SELECT CNIE, DSNLOCAL,         CNRE, BATCHJOBID FROM iz"},
                            zyn::sql::in(), out());
    while (rc == 0) {
      put(iz.DSNLOCAL, dsn);
      put(iz.BATCHJOBID, job);
      merge_file_iz(iz);
      iz = IZelem{};
      dsn[0] = job[0] = '\0';
      rc = zyn::sql::exec({"FETCH izc"}, out());
    }
    (void)zyn::sql::exec({"CLOSE izc"});  // read-only cursor
  }
  index_deliveries();
  {
    KTelem kt{};
    int32_t created = 0, done = 0, sched = 0;
    char status[4] = "";
    auto out = [&] { return zyn::sql::out(kt.CN, created, done, sched, kt.FLAGSERIAL, status); };
    int rc = zyn::sql::exec({" DECLARE ktc CURSOR FOR SELECT CN, DTCREATED, DTDONE,         DTSCHEDULE, FLAGSERIAL, "
                             "STATUS FROM kt"},
                            zyn::sql::in(), out());
    while (rc == 0) {
      date(created, kt.DTCREATED);
      date(done, kt.DTDONE);
      date(sched, kt.DTSCHEDULE);
      put(kt.STATUS, status);
      merge_file_kt(kt);
      kt = KTelem{};
      created = done = sched = 0;
      status[0] = '\0';
      rc = zyn::sql::exec({"FETCH ktc"}, out());
    }
    (void)zyn::sql::exec({"CLOSE ktc"});  // read-only cursor
  }
}

int build_files_with_cursors() {
  clear_files();
  cursor_files();
  cursor_merges();
  return 0;
}

int build_files_from_lists() {
  clear_files();
  {
    std::vector<IEelem> rows;
    if (read_rows(&rows, getIEelemList, free_chain<IEelem>) == 0)
      for (const IEelem &r : rows) add_file(r);
  }
  {
    std::vector<VDelem> rows;
    if (read_rows(&rows, getVDelemList, free_chain<VDelem>) == 0)
      for (const VDelem &r : rows) merge_file_vd(r);
  }
  {
    std::vector<ETelem> rows;
    if (read_rows(&rows, getETelemList, [](ETelem *h) { (void)freeETlist(h); }) == 0)
      for (const ETelem &r : rows) merge_file_et(r);
  }
  {
    std::vector<IZelem> rows;
    if (read_rows(&rows, getIZelemList, free_chain<IZelem>) == 0)
      for (const IZelem &r : rows) merge_file_iz(r);
  }
  index_deliveries();
  if (g_keep_kt == 0) {
    g_kt_of.clear();  // a list still held from the other function goes first
    g_kt.clear();
    std::vector<KTelem> rows;
    if (read_rows(&rows, getKTelemList, [](KTelem *h) { (void)freeKTlist(h); }) == 0)
      for (const KTelem &r : rows) merge_file_kt(r);
  } else {
    for (const KTelem &r : g_kt) merge_file_kt(r);
  }
  return 0;
}

// Runs one builder: the list cursor mode around it, 32 (traced with what)
// when memory runs out; the elements built so far stay in the list.
template <class Build>
int guarded_build(Build build, const char *what) {
  (void)zyncalSetListCursor();  // marks where the list reads begin
  int rc = 0;
  try {
    rc = build();
  } catch (const std::bad_alloc &) {
    for (const char *c : {"CLOSE etc", "CLOSE izc", "CLOSE ktc", "CLOSE iec", "CLOSE vdc"}) (void)zyn::sql::exec({c});
    LPDIAG(kWord, "r", 1, "%s: Malloc of Listentry Failed.", what);
    rc = ZYNCAL_ERROR_MALLOC_INFOELEMENT;
  }
  (void)zyncalSetNormalCursor();
  return rc;
}

// The paging rule: rebuild when cn is 0 or there is no list, 99 when there
// is none afterwards, -1 when no element follows; take gets the element.
template <class Rebuild, class Take>
int page(int32_t cn, const bool &have, NodeList &list, Rebuild rebuild, Take take) {
  if (cn == 0 || !have) {
    const int rc = rebuild();
    if (rc != 0) return rc;
  }
  if (!have) return ZYNCAL_INTERNAL_ERROR;
  for (const Node *n = list.head.first; n != nullptr; n = n->next) {
    if (n->entry.cn_ie > cn) {
      take(*n);
      return 0;
    }
  }
  return ZYNCAL_END_FETCH;
}

void trace_step(const char *step) {
  if (cal_timing != 0) LPDIAG(kWord, "r", 1, "%d %s", kox_time(nullptr), step);
}

// The extra rows of zynGetNextRcvEntryWithVirtQsErr; a read that fails
// leaves its rows absent.
void read_extra_rows() {
  (void)zyncalSetListCursor();  // marks where the list reads begin
  if (read_rows(&g_qs, getQSelemList, [](QSelem *h) { (void)freeQSlist(h); }) != 0) g_qs.clear();
  trace_step("getFK begin");
  if (read_rows(&g_fk, getFKelemList, freeFKlist) != 0) g_fk.clear();
  trace_step("getFK end");
  trace_step("getKT begin");
  if (read_rows(&g_kt, getKTelemList, [](KTelem *h) { (void)freeKTlist(h); }) != 0) g_kt.clear();
  trace_step("getKT end");
  (void)zyncalSetNormalCursor();
  for (const QSelem &q : g_qs) g_qs_of_ie.emplace(q.CNIE, &q);
  for (const FKelem &f : g_fk) g_fk_of.emplace(f.CN, &f);
  for (const KTelem &k : g_kt) g_kt_of.emplace(k.CN, &k);
}

void clear_extra_rows() {
  g_qs_of_ie.clear();
  g_fk_of.clear();
  g_kt_of.clear();
  g_qs.clear();
  g_fk.clear();
  g_kt.clear();
}

template <class Row>
const Row *find(const std::unordered_map<int32_t, const Row *> &m, int32_t cn) {
  auto it = m.find(cn);
  return it != m.end() ? it->second : nullptr;
}

const KTelem *kept_kt(int32_t cn) { return find(g_kt_of, cn); }

int next_with_response(int32_t cn, Entry *entry, ZynCalQsInfo *qs, CalErrorInfo *err, ZynCalLastChange *last) {
  if (cn == 0 || !g_have_files) {
    LPDIAG(kWord, "r", 1, "zynGetNextRcvEntryWithVirtQsErr");
    clear_extra_rows();
    try {
      read_extra_rows();
    } catch (const std::bad_alloc &) {
      clear_extra_rows();
      (void)zyncalSetNormalCursor();
    }
    g_keep_kt = 1;
    trace_step("zynGetAllReceiveEntries3 begin");
    const int rc = zynGetAllReceiveEntries3();
    trace_step("zynGetAllReceiveEntries3 end");
    if (rc != 0) return rc;
  }
  if (!g_have_files) return ZYNCAL_INTERNAL_ERROR;
  const Node *n = g_files.head.first;
  if (cn != 0) {
    const Node *at = by_ie(cn);
    n = at != nullptr ? at->next : nullptr;
  }
  LPDIAG(kWord, "r", 1, "zynGetNextRcvEntryWithVirtQsErr end");
  if (n == nullptr) return ZYNCAL_END_FETCH;

  if (const QSelem *q = find(g_qs_of_ie, n->entry.cn_ie)) {
    qs->i_qsid = q->CN;
    if (const KTelem *k = kept_kt(q->CN)) {
      put(qs->s_status, k->STATUS);
      cal_kt_last_change(k, last->dt_qsLastChange);
    }
  }
  *entry = n->entry;
  if (n->entry.cn_ie != 0)
    if (const KTelem *k = kept_kt(n->entry.cn_ie)) cal_kt_last_change(k, last->dt_ieLastChange);
  if (n->entry.cn_iz != 0)
    if (const KTelem *k = kept_kt(n->entry.cn_iz)) cal_kt_last_change(k, last->dt_izLastChange);
  if (n->entry.dt_done[0] == '\0') {
    if (const FKelem *f = find(g_fk_of, n->entry.cn_ie))
      cal_error_info(err, f->ERR, f->ERRNO, f->ERRTYPE, f->DTCREATED, f->ERRMSG);
  }
  return 0;
}

}  // namespace

namespace zyn::cal {

const RcvEntryList &recipient_list() { return g_rcpt.head; }
const RcvEntryList &incoming_file_list() { return g_files.head; }

}  // namespace zyn::cal

extern "C" {

int zynGetAllReceiveEntries(void) {
  return guarded_build(build_recipient_list, "zynGetAllReceiveEntries");
}

int zynGetAllReceiveEntries2(void) {
  return guarded_build(build_files_with_cursors, "zynGetAllReceiveEntries2()");
}

int zynGetAllReceiveEntries3(void) {
  return guarded_build(build_files_from_lists, "zynGetAllReceiveEntries3()");
}

int zynGetNextIE(int32_t cn, ZynCalSendEntry *entry) {
  if (entry == nullptr) return ZYNCAL_PARAMETER_CHECK;
  return page(cn, g_have_rcpt, g_rcpt, zynGetAllReceiveEntries, [entry](const Node &n) { *entry = n.entry; });
}

int zynGetNextRcvCmd(int32_t cn, int32_t *next) {
  if (next == nullptr) return ZYNCAL_PARAMETER_CHECK;
  return page(cn, g_have_rcpt, g_rcpt, zynGetAllReceiveEntries, [next](const Node &n) { *next = n.entry.cn_ie; });
}

int zynGetNextRcvEntry(int32_t cn, ZynCalSendEntry *entry) {
  if (entry == nullptr) return ZYNCAL_PARAMETER_CHECK;
  return page(cn, g_have_files, g_files, zynGetAllReceiveEntries2, [entry](const Node &n) { *entry = n.entry; });
}

int zynGetNextRcvEntryWithVirtual(int32_t cn, ZynCalSendEntry *entry) {
  if (entry == nullptr) return ZYNCAL_PARAMETER_CHECK;
  auto rebuild = [] {
    g_keep_kt = 0;
    return zynGetAllReceiveEntries3();
  };
  return page(cn, g_have_files, g_files, rebuild, [entry](const Node &n) { *entry = n.entry; });
}

int zynGetNextRcvEntryWithVirtQsErr(int32_t cn, ZynCalSendEntry *entry, ZynCalQsInfo *qs, CalErrorInfo *err,
                                    ZynCalLastChange *last) {
  if (entry == nullptr || qs == nullptr || err == nullptr || last == nullptr) return ZYNCAL_PARAMETER_CHECK;
  std::memset(entry, 0, sizeof *entry);
  std::memset(qs, 0, sizeof *qs);
  std::memset(err, 0, sizeof *err);
  std::memset(last, 0, sizeof *last);
  try {
    const int rc = next_with_response(cn, entry, qs, err, last);
    trace_step("zynGetNextRcvEntryWithVirtQsErr end");
    return rc;
  } catch (const std::bad_alloc &) {
    LPDIAG(kWord, "r", 1, "zynGetNextRcvEntryWithVirtQsErr: no memory");
    return ZYNCAL_ERROR_MALLOC_INFOELEMENT;
  }
}

int zynGetRcvEntry(int32_t cn, ZynCalSendEntry *entry) {
  if (entry == nullptr) return ZYNCAL_PARAMETER_CHECK;
  Entry e{};
  e.i_type = 2;
  e.cn_ie = cn;
  IEelem ie{};
  int rc = getIEelemByCn(cn, &ie);
  if (rc == RPDSQL_NO_ROW || rc == -1) {
    SSelem ss{};
    rc = getSSelemByCn(cn, &ss);
    if (rc == 0) {
      cal_send_entry_from_ss(&ss, &e);
      *entry = e;
      return 0;
    }
    *entry = e;
    return rc == RPDSQL_NO_ROW ? ZYNCAL_END_FETCH : rc;
  }
  if (rc != 0) {
    *entry = e;
    return ZYNCAL_END_FETCH;
  }
  put(e.sid_neighb, ie.SIDNEIGHB);
  put(e.s_vdsn, ie.VDSN);
  put(e.dt_avail, ie.DTAVAIL);
  put(e.sid_sender, ie.SIDSENDER);
  e.cnt_record = ie.CNTRECORD;
  e.cnt_byte = ie.CNTBYTE;

  // Each further step runs only while the one before succeeded.
  auto steps = [&]() -> int {
    ETelem et{};
    int r = getETelemByCnie(cn, &et);
    (void)freeETlist(&et);  // one row is read; nothing chained
    if (r != 0) return r;
    put(e.sid_dest, et.SIDDEST);
    e.cn_iz = et.CNIZ;
    e.cn_se = et.CNSE;
    put(e.status_et, et.STATUSET);
    put(e.code_et, et.CODE);
    e.flg_tstamp = et.FLAGTSTAMP;
    e.flg_comp = et.FLAGCOMP;
    e.flg_cryp = et.FLAGCRYP;
    put(e.s_uid, et.UID);
    KTelem kt{};
    r = getKTelemByCn(cn, &kt);
    if (r != 0) return r;
    put(e.dt_created, kt.DTCREATED);
    put(e.dt_done, kt.DTDONE);
    put(e.status_ie, kt.STATUS);
    if (e.cn_iz != 0) {
      KTelem kz{};
      r = getKTelemByCn(e.cn_iz, &kz);
      if (r != 0) return r;
      put(e.status_iz, kz.STATUS);
    }
    VDelem vd{};
    r = getVDelemByCn(cn, &vd);
    if (r == RPDSQL_NO_ROW && e.cn_se != 0) r = getVDelemByCn(e.cn_se, &vd);
    if (r != 0) return r;
    put(e.dsn_local, vd.DSNLOCAL);
    put(e.recfm, vd.RECFM);
    e.maxrecl = vd.MAXRECL;
    put(e.disp, vd.DISP);
    put(e.code, vd.CODE);
    put(e.codetrans, vd.CODETRANS);
    put(e.codetable, vd.CODETABLE);
    if (e.cn_iz != 0) {
      IZelem iz{};
      r = getIZelemByCn(e.cn_iz, &iz);
      if (r != 0) return r;
      put(e.dsn_local, iz.DSNLOCAL);
    }
    return 0;
  };
  rc = steps();
  *entry = e;
  return rc;
}

int zynSetRcvEntry(int32_t cn, int mode, char *reply) {
  const char *verb = mode == 2 ? "RELEASE" : mode == 3 ? "DELETE" : nullptr;
  if (verb == nullptr || reply == nullptr) return ZYNCAL_INTERNAL_ERROR;
  char text[513];
  std::snprintf(text, sizeof text, "RECV /%s CMDID=%ld", verb, static_cast<long>(cn));
  return cal_run_logged(text, reply, kReplySize);
}

}  // extern "C"

// Call interface: the in-memory station list.
//
// One list per process of every station of table ST with its rows of ST,
// NK, RT, OP, LU, XP, TC and LX attached as row lists of the INFO_* records.
// Elements stand in ascending order of the station id compared without
// regard to case; every look-up by id takes the first element that matches
// without regard to case.  Rows read from the tables go to the element of
// exactly their own id.  The station maintenance keeps the list current
// through calstlst_put and calstlst_delete.
//
// Invariants:
//  1. Elements and row records are allocated with calloc and owned by the
//     list; row lists handed to callers are fresh copies, released only by
//     zynFreeStationEntries.
//  2. The trace of the list shows every field except the OFTP and LU 6.2
//     passwords, which appear as "***".
//  3. Rows and elements hand out to the caller's records only the number of
//     bytes their fields hold; every text is NUL-terminated.
//
// Uses: the SQL entry point, the table modules ST and OP, the parameter read
// of the call interface, the privilege check.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/cmd/calstlst.h"
#include "core/cmd/cal_list.h"
#include "core/cmd/calutil.h"
#include "core/cmd/zyncal.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/station.h"

namespace {

// Mirrors the station tables in one sorted, linked list that the whole process shares through
// g_head. calstlst_build drops the old list, reads the ids, links one element per id, lets the
// attach steps hang rows on those elements and finally derives each station type.
// zynInitStationList reads the local station id before it builds, because the types depend on it.
// Readers get either deep copies through calstlst_get or the live list through
// zynGetStationListHead, whose pointers die with the next build. calstlst_put and calstlst_delete
// alter single elements in place.
constexpr const char *kWord = "ZYNCAL";
constexpr const char *kMasked = "***";
constexpr size_t kSidMax = 16;

using Elem = ZynCalStationListElem;

// Null means that no list exists; a list without stations is a non-null head whose first is null.
// Callers get different return codes for the two cases.
ZynCalStationListHead *g_head = nullptr;
// Counts only the zynInitStationList calls that built the list themselves; a call that finds a
// list returns without counting, and rebuilds leave the number alone.
int32_t g_use = 0;
// Empty until zynInitStationList has read LID; station_type skips its test for the local station
// while it is empty.
char g_lid[kSidMax + 1] = "";

using zyn::cal::put;

int cmp_id(const char *a, const char *b) { return strcasecmp(a, b); }

// ---- row lists ------------------------------------------------------------

template <class R>
void free_rows(R *r) {
  while (r != nullptr) {
    R *n = r->next;
    std::free(r);
    r = n;
  }
}

template <class R>
R *copy_row(const R &src) {
  auto *r = static_cast<R *>(std::calloc(1, sizeof(R)));
  if (r == nullptr) return nullptr;
  // The byte copy also takes over the source's next pointer, so next must be cleared afterwards;
  // otherwise the copy would lead into, and later free, the rows of the source list. Row records
  // must therefore hold no owned pointers.
  std::memcpy(r, &src, sizeof(R));
  r->next = nullptr;
  return r;
}

// Appends a copy of row at the end of *list; false without memory.
template <class R>
bool append_row(R **list, const R &row) {
  R *r = copy_row(row);
  if (r == nullptr) return false;
  // Walking the links instead of the rows makes the empty list an ordinary case: p then still
  // points at the caller's head. Rows keep the order in which they are appended, which is how the
  // cursor order reaches the list.
  R **p = list;
  while (*p != nullptr) p = &(*p)->next;
  *p = r;
  return true;
}

// A copy of the whole list; false without memory (nothing then kept).
template <class R>
bool copy_rows(const R *src, R **out) {
  *out = nullptr;
  for (; src != nullptr; src = src->next) {
    if (!append_row(out, *src)) {
      free_rows(*out);
      *out = nullptr;
      return false;
    }
  }
  return true;
}

// Releases the rows but not the entry, which is embedded in an element or belongs to the caller.
// The heads are set to null, so a second call on the same entry finds nothing to free. A new kind
// of row list has to be added here as well as in calstlst_get.
void free_entry_rows(ZynCalStationEntry *e) {
  free_rows(e->info_st);
  free_rows(e->info_nk);
  free_rows(e->info_rt);
  free_rows(e->info_op);
  free_rows(e->info_lu);
  free_rows(e->info_xp);
  free_rows(e->info_tc);
  free_rows(e->info_lx);
  e->info_st = nullptr;
  e->info_nk = nullptr;
  e->info_rt = nullptr;
  e->info_op = nullptr;
  e->info_lu = nullptr;
  e->info_xp = nullptr;
  e->info_tc = nullptr;
  e->info_lx = nullptr;
}

void free_list() {
  if (g_head == nullptr) return;
  for (Elem *e = g_head->first; e != nullptr;) {
    // The successor is saved first because e cannot be read once it is freed.
    Elem *n = e->next;
    free_entry_rows(&e->entry);
    std::free(e);
    e = n;
  }
  std::free(g_head);
  g_head = nullptr;
}

// ---- elements -------------------------------------------------------------

Elem *find(const char *sid) {
  // calstlst_get relies on this test, as it does not look at g_head itself.
  if (g_head == nullptr) return nullptr;
  for (Elem *e = g_head->first; e != nullptr; e = e->next)
    if (cmp_id(e->entry.sid, sid) == 0) return e;
  return nullptr;
}

// The element of exactly sid, searched from *cursor onwards and then from
// the first element; *cursor becomes the element found.
Elem *find_exact(const char *sid, Elem **cursor) {
  // Rows arrive ordered by station id, so the wanted element is normally the cursor's own or a
  // little further on. When nothing matches, the cursor keeps its place for the next row.
  for (Elem *e = *cursor; e != nullptr; e = e->next)
    if (std::strcmp(e->entry.sid, sid) == 0) return *cursor = e;
  // Needed when the database sorts differently from cmp_id. With the ids "B" and "a" the list runs
  // a, B; if the rows of B come first, the cursor stands on B and "a" is found only by this second
  // pass. It stops at the cursor because the first loop covered the rest.
  for (Elem *e = g_head->first; e != nullptr && e != *cursor; e = e->next)
    if (std::strcmp(e->entry.sid, sid) == 0) return *cursor = e;
  return nullptr;
}

Elem *new_elem(const char *sid) {
  auto *e = static_cast<Elem *>(std::calloc(1, sizeof(Elem)));
  if (e != nullptr) put(e->entry.sid, sid);
  return e;
}

// Its sorted place: before the first element whose id is greater.
void link_sorted(Elem *e) {
  // Passing equal ids too puts a later one behind those already linked. If "abc" is linked before
  // "ABC", find returns the "abc" element for either spelling, and "ABC" is reached only by
  // find_exact or by walking the list.
  Elem *at = g_head->first;
  while (at != nullptr && cmp_id(at->entry.sid, e->entry.sid) <= 0) at = at->next;
  zyn::cal::link_before(g_head, e, at);
}

// The first test that holds decides: 1 for the local station, 3 for a first ST row whose sidtyp
// starts with V, 2 for a first RT row that names another station as neighbour, else 0. A station
// S1 routed through S2 gets 2; routed through S1 or through an empty neighbour it gets 0. The ST
// and RT rows must be attached before the call.
int32_t station_type(const Elem *e) {
  if (g_lid[0] != '\0' && cmp_id(e->entry.sid, g_lid) == 0) return 1;
  if (e->entry.info_st != nullptr && e->entry.info_st->sidtyp[0] == 'V') return 3;
  if (e->entry.info_rt != nullptr && std::strcmp(e->entry.info_rt->sidneighb, e->entry.sid) != 0 &&
      e->entry.info_rt->sidneighb[0] != '\0')
    return 2;
  return 0;
}

// ---- building ---------------------------------------------------------------

// Runs a cursor over one table and hands each row (its SID and the filled
// record) to the element of that id; false without memory.
template <class R, class Declare, class Fetch>
int attach(const char *table, const char *close_text, R &row, char (&sid)[18], Declare declare, Fetch fetch) {
  Elem *cursor = g_head->first;
  // The declare step already delivers the first row into row and sid, so the loop handles a row
  // before it fetches the next one.
  int rc = declare();
  int result = 0;
  while (rc == 0) {
    Elem *e = find_exact(sid, &cursor);
    if (e == nullptr) {
      // A row whose station has no element is traced and passed over; it does not end the build.
      LPDIAG(kWord, "c", 3, "%s sid not found >%s<", table, sid);
    } else {
      // The record type selects the list at compile time. A type without a line here would leave
      // list null, and append_row would then dereference it.
      R **list = nullptr;
      if constexpr (std::is_same_v<R, INFO_NK>) list = &e->entry.info_nk;
      if constexpr (std::is_same_v<R, INFO_RT>) list = &e->entry.info_rt;
      if constexpr (std::is_same_v<R, INFO_LU>) list = &e->entry.info_lu;
      if constexpr (std::is_same_v<R, INFO_XP>) list = &e->entry.info_xp;
      if constexpr (std::is_same_v<R, INFO_TC>) list = &e->entry.info_tc;
      if constexpr (std::is_same_v<R, INFO_LX>) list = &e->entry.info_lx;
      if (!append_row(list, row)) {
        result = ZYNCAL_CLOSE_FAILED;
        break;
      }
    }
    // The caller's lambdas hold references to this same row and sid, and the SQL layer writes the
    // numbers straight into the record. Both are therefore reset in place rather than replaced by
    // new objects.
    row = R{};
    sid[0] = '\0';
    rc = fetch();
  }
  (void)zyn::sql::exec({close_text});  // read-only cursor
  // A read error is only traced and result stays 0, so the list then holds just the rows read
  // before the error. Only lack of memory makes this step fail.
  if (result == 0 && rc != RPDSQL_NO_ROW) LPDIAG(kWord, "c", 1, "calstlst_build: %s rows end with %d", table, rc);
  return result;
}

int attach_nk() {
  INFO_NK r{};
  char sid[18] = "", ftp[3] = "", prot[3] = "", dial[3] = "";
  // Text columns are fetched into local buffers and copied into the record here, after each exec;
  // the number columns are bound to the record directly and need no copy.
  auto take = [&] {
    put(r.ftp, ftp);
    put(r.protocol, prot);
    put(r.autodial, dial);
  };
  // The targets must stand in the order of the SELECT list, since they are matched by position:
  // DELAY goes to cntdelay and PSESSIONS to cntpsessions. The same holds for the other attach
  // functions.
  auto out = [&] { return zyn::sql::out(sid, ftp, prot, r.pr_nk, r.flg_suspnd, dial, r.cntdelay, r.cntpsessions); };
  return attach(
      "NK", "CLOSE calnk", r, sid,
      [&] {
        const int rc = zyn::sql::exec(
            {"DECLARE calnk CURSOR FOR SELECT SID, FTP, PROTOCOL, PRIORITY, FLAGSUSPND, AUTODIAL, DELAY, PSESSIONS "
             "FROM NK ORDER BY SID"},
            zyn::sql::in(), out());
        take();
        return rc;
      },
      [&] {
        const int rc = zyn::sql::exec({"FETCH calnk"}, out());
        take();
        return rc;
      });
}

int attach_rt() {
  INFO_RT r{};
  char sid[18] = "", nb[18] = "";
  auto out = [&] { return zyn::sql::out(sid, nb, r.pr_rt); };
  return attach(
      "RT", "CLOSE calrt", r, sid,
      [&] {
        // Rows hang on the destination station, and the neighbour is only a field of them. The
        // order covers SIDDEST alone, so with several routes the database decides which row comes
        // first, and that is the row station_type looks at.
        const int rc = zyn::sql::exec({"DECLARE calrt CURSOR FOR SELECT SIDDEST, SIDNEIGHB, PRIORITY FROM RT ORDER BY SIDDEST"},
                                    zyn::sql::in(), out());
        put(r.sidneighb, nb);
        return rc;
      },
      [&] {
        const int rc = zyn::sql::exec({"FETCH calrt"}, out());
        put(r.sidneighb, nb);
        return rc;
      });
}

// The PASSWORD column ends up in the row records, which is why trace_list masks it and the
// exported getters ask for the privilege before they hand out rows.
int attach_lu() {
  INFO_LU r{};
  char sid[18] = "", netid[10] = "", lu[10] = "", tp[66] = "", uid[12] = "", pw[12] = "", prof[66] = "",
       mode[10] = "";
  auto take = [&] {
    put(r.netid_lu, netid);
    put(r.luname, lu);
    put(r.tpname, tp);
    put(r.userid, uid);
    put(r.password, pw);
    put(r.profile, prof);
    put(r.mode, mode);
  };
  auto out = [&] {
    return zyn::sql::out(sid, netid, lu, tp, uid, pw, prof, mode, r.i_security, r.flg_sync, r.flg_conv);
  };
  const int rc = attach(
      "LU", "CLOSE callu", r, sid,
      [&] {
        const int rc = zyn::sql::exec({"DECLARE callu CURSOR FOR SELECT SID, NETID, LUNAME, TPNAME, USERID, PASSWORD, "
                                     "PROFILE, MODE, SECURITY, FLGSYNC, FLGCONV FROM LU ORDER BY SID"},
                                    zyn::sql::in(), out());
        take();
        return rc;
      },
      [&] {
        const int rc = zyn::sql::exec({"FETCH callu"}, out());
        take();
        return rc;
      });
  std::memset(pw, 0, sizeof pw);
  return rc;
}

int attach_xp() {
  INFO_XP r{};
  char sid[18] = "", alias[82] = "", ralias[82] = "", xaddr[42] = "", sub[4] = "", tmo[17] = "", isdn[42] = "",
       link[12] = "", fac[220] = "", cug[4] = "", usr[256] = "", vc[3] = "", ifac[220] = "", iusr[256] = "",
       iprot[9] = "";
  auto take = [&] {
    put(r.alias, alias);
    put(r.recv_alias, ralias);
    put(r.xaddr, xaddr);
    put(r.subaddr, sub);
    put(r.timeout, tmo);
    put(r.isdnno, isdn);
    put(r.link, link);
    put(r.fac, fac);
    put(r.cug, cug);
    put(r.usrdata, usr);
    put(r.vc, vc);
    put(r.ISDNFacililies, ifac);
    put(r.ISDNUserData, iusr);
    put(r.ISDNProtocol, iprot);
  };
  auto out = [&] {
    return zyn::sql::out(sid, r.cntn, alias, ralias, xaddr, sub, tmo, isdn, link, fac, r.flgdbit, cug, r.flgreqrev,
                       r.flgaccrev, r.flgfastsel, usr, vc, r.cntsessions, r.cntL3PacketSize, ifac, iusr, iprot,
                       r.cntTei, r.cntRcvNo, r.cntRcvTimeout);
  };
  return attach(
      "XP", "CLOSE calxp", r, sid,
      [&] {
        // Sorting by N within the station gives each XP list ascending cntn. The SELECT list and
        // the targets in out have 25 entries each, so a new column must be added to both at the
        // same position.
        const int rc = zyn::sql::exec(
            {"DECLARE calxp CURSOR FOR SELECT SID, N, ALIAS, RECV_ALIAS, XADDRESS, SUBADDRESS, TIMEOUT, ISDNNO, "
             "LINK, FACILITIES, DBIT, CUG, REQREVERSE, ACCREVERSE, FASTSELECT, USERDATA, VC, SESSIONS, "
             "L3PACKETSZ, ISDN_FAC, ISDN_USRDT, ISDN_PROT, ISDN_TEI, RCV_N, RCVTIMEOUT FROM XP ORDER BY SID, N"},
            zyn::sql::in(), out());
        take();
        return rc;
      },
      [&] {
        const int rc = zyn::sql::exec({"FETCH calxp"}, out());
        take();
        return rc;
      });
}

int attach_tc() {
  INFO_TC r{};
  char sid[18] = "", prot[3] = "", addr[65] = "", sec[11] = "";
  auto take = [&] {
    put(r.protocol, prot);
    put(r.inaddr, addr);
    put(r.security, sec);
  };
  auto out = [&] { return zyn::sql::out(sid, r.cntn, prot, addr, r.i_port, r.i_max_in, r.i_max_out, sec, r.rcv_n); };
  return attach(
      "TC", "CLOSE caltc", r, sid,
      [&] {
        const int rc = zyn::sql::exec({"DECLARE caltc CURSOR FOR SELECT SID, N, PROTOCOL, INADDR, PORT, MAX_IN, MAX_OUT, "
                                     "SECURITY, RCV_N FROM TC ORDER BY SID, N"},
                                    zyn::sql::in(), out());
        take();
        return rc;
      },
      [&] {
        const int rc = zyn::sql::exec({"FETCH caltc"}, out());
        take();
        return rc;
      });
}

int attach_lx() {
  INFO_LX r{};
  char sid[18] = "", name[13] = "", val[33] = "";
  auto take = [&] {
    put(r.lx_name, name);
    put(r.lx_val, val);
  };
  auto out = [&] { return zyn::sql::out(sid, name, r.lx_len, val); };
  return attach(
      "LX", "CLOSE callx", r, sid,
      [&] {
        // LX is sorted by SID only; the order of the names within one station is whatever the
        // database returns.
        const int rc = zyn::sql::exec({"DECLARE callx CURSOR FOR SELECT SID, NAME, LEN, VAL FROM LX ORDER BY SID"},
                                    zyn::sql::in(), out());
        take();
        return rc;
      },
      [&] {
        const int rc = zyn::sql::exec({"FETCH callx"}, out());
        take();
        return rc;
      });
}

void op_row(const OPelem &o, INFO_OP *r) {
  put(r->odetteid, o.ODETTEID);
  put(r->pswfrom, o.PSWFROM);
  put(r->pswto, o.PSWTO);
  r->i_sendblocks = o.SENDBLOCKS;
  r->i_recvblocks = o.RECVBLOCKS;
  r->i_ocreval = o.OCREVAL;
  r->i_oexbuf = o.OEXBUF;
  put(r->codein, o.CODEIN);
  put(r->codeout, o.CODEOUT);
  put(r->userfield, o.USERFIELD);
  put(r->eerp_in, o.EERP_IN);
  put(r->eerp_out, o.EERP_OUT);
  put(r->vdsnchar, o.VDSNCHAR);
  put(r->retry, o.RETRY);
  r->flg_comp = o.FLAGCOMP;
  r->flg_cryp = o.FLAGCRYP;
  put(r->routing, o.ROUTING);
  put(r->security, o.SECURITY);
  put(r->usepki, o.USEPKI);
  put(r->useuls, o.USEULS);
  put(r->oftplev, o.OFTPLEV);
  put(r->usersep, o.USERSEP);
  put(r->direction, o.DIRECTION);
  put(r->compflags, o.COMPFLAGS);
  put(r->crypflags, o.CRYPFLAGS);
}

int attach_st_op() {
  // The first record lives on the stack and getSTelemList chains further ones behind it through
  // next. An OP list has the same shape below.
  STelem st{};
  int rc = getSTelemList(&st);
  int result = 0;
  if (rc == 0) {
    for (STelem *s = &st; s != nullptr && result == 0; s = s->next) {
      // The cursor starts again at the first element for every row, so nothing here depends on the
      // order in which the table module returns its rows.
      Elem *cursor = g_head->first;
      Elem *e = find_exact(s->SID, &cursor);
      if (e == nullptr) continue;
      INFO_ST r{};
      put(r.netid, s->NETID);
      put(r.statname, s->STATNAME);
      put(r.phone, s->PHONE);
      put(r.sidtyp, s->SIDTYP);
      if (!append_row(&e->entry.info_st, r)) result = ZYNCAL_CLOSE_FAILED;
    }
    (void)freeSTlist(&st);  // frees only what was allocated
  }
  if (result != 0) return result;
  OPelem op{};
  rc = getOPelemList(&op);
  if (rc == 0) {
    for (OPelem *o = &op; o != nullptr && result == 0; o = o->next) {
      Elem *cursor = g_head->first;
      Elem *e = find_exact(o->SID, &cursor);
      if (e == nullptr) {
        LPDIAG(kWord, "c", 3, "OP sid not found >%s<", o->SID);
        continue;
      }
      INFO_OP r{};
      op_row(*o, &r);
      if (!append_row(&e->entry.info_op, r)) result = ZYNCAL_CLOSE_FAILED;
      std::memset(&r, 0, sizeof r);
    }
    // Starts at op.next because the first record is the local variable op and must not be passed
    // to free. The successor is read before the memset, which also wipes the next pointer.
    for (OPelem *o = op.next; o != nullptr;) {
      OPelem *n = o->next;
      std::memset(o, 0, sizeof *o);
      std::free(o);
      o = n;
    }
    std::memset(&op, 0, sizeof op);
  }
  return result;
}

// The mask is printed for empty passwords too, so the trace does not show whether one is set. A
// new secret field needs kMasked here in place of its value.
void trace_list() {
  if (g_head == nullptr) {
    LPDIAG(kWord, "c", 5, "dump station no list available.");
    return;
  }
  for (const Elem *e = g_head->first; e != nullptr; e = e->next) {
    const ZynCalStationEntry &s = e->entry;
    LPDIAG(kWord, "c", 5, "------ BEGIN OF SID=%s------.", s.sid);
    LPDIAG(kWord, "c", 5, "stationtype is %d.", e->stationtype);
    for (const INFO_ST *r = s.info_st; r != nullptr; r = r->next)
      LPDIAG(kWord, "c", 5, "INFO_ST netid=%s statname=%s phone=%s. sidtyp=%s.", r->netid, r->statname, r->phone,
             r->sidtyp);
    for (const INFO_NK *r = s.info_nk; r != nullptr; r = r->next)
      LPDIAG(kWord, "c", 5, "INFO_NK ftp=%s protocol=%s autodial=%s pr_nk=%d flg_suspnd=%d cntpsessions=%d cntdelay=%d.",
             r->ftp, r->protocol, r->autodial, r->pr_nk, r->flg_suspnd, r->cntpsessions, r->cntdelay);
    for (const INFO_RT *r = s.info_rt; r != nullptr; r = r->next)
      LPDIAG(kWord, "c", 5, "INFO_RT sidneighb=%s pr_rt=%d.", r->sidneighb, r->pr_rt);
    for (const INFO_OP *r = s.info_op; r != nullptr; r = r->next)
      LPDIAG(kWord, "c", 5,
             "INFO_OP odetteid=%s pswfrom=%s pswto=%s i_sendblocks=%d i_recvblocks=%d i_ocreval=%d i_oexbuf=%d "
             "codein=%s codeout=%s userfield=%s eerp_in=%s eerp_out=%s vdsnchar=%s retry=%s flg_comp=%d "
             "flg_cryp=%d routing=%s security=%s usepki=%s useuls=%s oftplev=%s usersep=%s direction=%s "
             "compflags=%s crypflags=%s.",
             r->odetteid, kMasked, kMasked, r->i_sendblocks, r->i_recvblocks, r->i_ocreval, r->i_oexbuf, r->codein,
             r->codeout, r->userfield, r->eerp_in, r->eerp_out, r->vdsnchar, r->retry, r->flg_comp, r->flg_cryp,
             r->routing, r->security, r->usepki, r->useuls, r->oftplev, r->usersep, r->direction, r->compflags,
             r->crypflags);
    for (const INFO_LU *r = s.info_lu; r != nullptr; r = r->next)
      LPDIAG(kWord, "c", 5,
             "INFO_LU netid_lu=%s luname=%s tpname=%s userid=%s password=%s profile=%s mode=%s i_security=%d "
             "flg_sync=%d flg_conv=%d.",
             r->netid_lu, r->luname, r->tpname, r->userid, kMasked, r->profile, r->mode, r->i_security, r->flg_sync,
             r->flg_conv);
    for (const INFO_XP *r = s.info_xp; r != nullptr; r = r->next)
      LPDIAG(kWord, "c", 5,
             "INFO_XP alias=%s recv_alias=%s cntn=%d xaddr=%s subaddr=%s timeout=%s isdnno=%s link=%s fac=%s "
             "flgdbit=%d cug=%s flgreqrev=%d flgaccrev=%d flgfastsel=%d usrdata=%s vc=%s cntsessions=%d "
             "cntL3PacketSize=%d ISDNFacililies=%s ISDNUserData=%s ISDNProtocol=%s cntTei=%d cntRcvNo=%d "
             "cntRcvTimeout=%d.",
             r->alias, r->recv_alias, r->cntn, r->xaddr, r->subaddr, r->timeout, r->isdnno, r->link, r->fac,
             r->flgdbit, r->cug, r->flgreqrev, r->flgaccrev, r->flgfastsel, r->usrdata, r->vc, r->cntsessions,
             r->cntL3PacketSize, r->ISDNFacililies, r->ISDNUserData, r->ISDNProtocol, r->cntTei, r->cntRcvNo,
             r->cntRcvTimeout);
    for (const INFO_TC *r = s.info_tc; r != nullptr; r = r->next)
      LPDIAG(kWord, "c", 5,
             "INFO_TC protocol=%s cntn=%d inaddr=%s i_port=%d i_max_in=%d i_max_out=%d security=%s rcv_n=%d.",
             r->protocol, r->cntn, r->inaddr, r->i_port, r->i_max_in, r->i_max_out, r->security, r->rcv_n);
    for (const INFO_LX *r = s.info_lx; r != nullptr; r = r->next)
      LPDIAG(kWord, "c", 5, "INFO_LX lx_name=%s lx_len=%d lx_val=%s.", r->lx_name, r->lx_len, r->lx_val);
    LPDIAG(kWord, "c", 5, "------ END OF SID=%s------.", s.sid);
  }
}

// Builds the list afresh.  0; -2 without memory (what was built stays).
int calstlst_build() {
  // Every element and row of the old list is gone from here on, including those reached through a
  // head that zynGetStationListHead gave out earlier.
  free_list();
  g_head = static_cast<ZynCalStationListHead *>(std::calloc(1, sizeof(ZynCalStationListHead)));
  if (g_head == nullptr) return ZYNCAL_CLOSE_FAILED;
  (void)zyncalSetListCursor();  // marks where the list reads begin
  // The ids are collected first, so the cursor on ST is closed again before elements are linked
  // and the attach steps open cursors of their own.
  std::vector<std::string> ids;
  char sid[18] = "";
  int rc = zyn::sql::exec({"DECLARE calst CURSOR FOR SELECT SID FROM ST ORDER BY SID"}, zyn::sql::in(), zyn::sql::out(sid));
  try {
    while (rc == 0) {
      ids.emplace_back(sid);
      rc = zyn::sql::exec({"FETCH calst"}, zyn::sql::out(sid));
    }
  } catch (const std::bad_alloc &) {
    (void)zyn::sql::exec({"CLOSE calst"});
    (void)zyncalSetNormalCursor();
    return ZYNCAL_CLOSE_FAILED;
  }
  (void)zyn::sql::exec({"CLOSE calst"});  // read-only cursor
  int result = 0;
  if (rc != RPDSQL_NO_ROW) {
    LPDIAG(kWord, "c", 1, "calstlst_build: ST ids end with %d", rc);
    result = calsnd(rc, "st");
  }
  for (const std::string &id : ids) {
    if (result != 0) break;
    Elem *e = new_elem(id.c_str());
    if (e == nullptr) {
      result = ZYNCAL_CLOSE_FAILED;
      break;
    }
    // The ids come sorted from the database, but its order may treat case differently from cmp_id,
    // so each one is placed by comparison.
    link_sorted(e);
  }
  // With no stations the attach steps are skipped, since their searches start from the first
  // element. The first step that returns non-zero ends the sequence.
  if (result == 0 && g_head->first != nullptr) {
    for (int (*step)() : {attach_st_op, attach_nk, attach_rt, attach_lu, attach_xp, attach_tc, attach_lx}) {
      result = step();
      if (result != 0) break;
    }
  }
  // Runs after the attach steps because the type is read from the ST and RT rows. After a failed
  // step it still covers the elements that were linked.
  for (Elem *e = g_head->first; e != nullptr; e = e->next) e->stationtype = station_type(e);
  (void)zyncalSetNormalCursor();
  return result;
}

// Replaces *list by a copy of the first row of src; false without memory.
template <class R>
bool replace_first(R **list, const R *src) {
  // The copy is made before the old rows are freed, so a lack of memory leaves the list as it was.
  // All old rows go: a list of three becomes a list of one.
  R *r = copy_row(*src);
  if (r == nullptr) return false;
  free_rows(*list);
  *list = r;
  return true;
}

// Replaces the row for which same(row) holds by a copy of *src, else
// appends the copy; false without memory.
template <class R, class Same>
bool replace_matching(R **list, const R *src, Same same) {
  // p addresses the link that leads to the row, so replacing the first row needs no special case.
  for (R **p = list; *p != nullptr; p = &(*p)->next) {
    if (same(**p)) {
      R *r = copy_row(*src);
      if (r == nullptr) return false;
      // The new row takes over the successor before the old one is freed and so keeps its
      // position: replacing 2 in 1, 2, 3 leaves 1, new 2, 3. Only the first match is replaced.
      r->next = (*p)->next;
      std::free(*p);
      *p = r;
      return true;
    }
  }
  return append_row(list, *src);
}

bool valid_sid_arg(const char *sid) {
  if (sid == nullptr) return false;
  // Looks at no more than 17 bytes, so a text without NUL is not read beyond them. An id of 16
  // bytes passes and a longer one yields 17 and is refused. The empty id passes because
  // zynGetNextStation uses it to start a walk.
  const size_t n = strnlen(sid, kSidMax + 1);
  if (n > kSidMax) return false;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(sid[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" {

int zynInitStationList(void) {
  PTelem p{};
  const int rc = zynGetParm("LID", &p);
  if (rc != 0) {
    LPDIAG(kWord, "c", 1, "SetStationType get local sid failed.");
    return rc;
  }
  // The local id is stored even if a list already exists, but the types in that list stay as they
  // were computed until the next build.
  put(g_lid, p.VAL);
  if (g_head != nullptr) return 0;
  const int brc = calstlst_build();
  if (brc == 0) {
    ++g_use;
    trace_list();
  }
  return brc;
}

int zynFreeStationList(void) {
  zyn::cal::release(&g_use, free_list);
  return 0;
}

// Leaves g_use and g_lid unchanged. Heads and elements obtained before this call must not be used
// after it.
int zynRefreshStationList(void) { return calstlst_build(); }

// Gives out the list itself, not a copy. The caller must not free any of it, and an element
// remains valid only until it is deleted or the list is rebuilt or freed.
int zynGetStationListHead(ZynCalStationListHead **head) {
  if (head == nullptr) return ZYNCAL_PARAMETER_CHECK;
  if (g_head == nullptr) return ZYNCAL_OPEN_FAILED;
  if (cal_privileged("zynGetStationListHead") == 0) return ZYNCAL_NOT_PRIVILEGED;  // rows hold passwords
  *head = g_head;
  return 0;
}

int zynGetStation(const char *sid, ZynCalStationEntry *entry) {
  if (sid == nullptr || entry == nullptr) return ZYNCAL_PARAMETER_CHECK;
  if (cal_privileged("zynGetStation") == 0) return ZYNCAL_NOT_PRIVILEGED;  // rows hold passwords
  // The id is looked up here first so that an unknown station gets its own code; a failure of
  // calstlst_get after that can only be lack of memory.
  if (g_head == nullptr || find(sid) == nullptr) return ZYNCAL_INVALID_SID;
  return calstlst_get(sid, entry) == 0 ? 0 : ZYNCAL_INTERNAL_ERROR;
}

void zynFreeStationEntries(ZynCalStationEntry *entry) {
  if (entry != nullptr) free_entry_rows(entry);
}

int zynGetNextStation(const char *sid, char *next) {
  if (next == nullptr || !valid_sid_arg(sid)) return ZYNCAL_PARAMETER_CHECK;
  // An empty id starts a new walk on a fresh list; later calls use the list as it stands. A failed
  // build is only traced, and the walk goes on over whatever was built.
  if (sid[0] == '\0' || g_head == nullptr) {
    const int rc = calstlst_build();
    if (rc != 0) LPDIAG(kWord, "c", 1, "zynGetNextStation: build returns %d", rc);
  }
  if (g_head == nullptr) return ZYNCAL_END_FETCH;
  for (const Elem *e = g_head->first; e != nullptr; e = e->next) {
    // The given id need not exist. With the stations A, b, C, "" gives A, "A" gives b, "AA" also
    // gives b, and "C" ends the walk. Ids that differ only in case compare equal, so just the
    // first of them is returned.
    if (cmp_id(e->entry.sid, sid) > 0) {
      cal_copy(next, kSidMax + 1, e->entry.sid);
      return 0;
    }
  }
  return ZYNCAL_END_FETCH;
}

// A null list in entry leaves the station's rows of that kind alone. Of ST, NK, RT, OP, LU, XP and
// TC only the first row given is taken; ST, RT, OP and LU replace what was there, while NK is
// matched by protocol and XP and TC by cntn.
int calstlst_put(const ZynCalStationEntry *entry) {
  if (g_head == nullptr || entry == nullptr) return -1;
  Elem *e = find(entry->sid);
  if (e == nullptr) {
    e = new_elem(entry->sid);
    if (e == nullptr) return -1;
    // The new element is linked before its rows are copied, so it stays in the list even if one of
    // the copies fails.
    link_sorted(e);
  }
  ZynCalStationEntry &s = e->entry;
  // Once a step has failed, the && skips the remaining ones; replacements already made are not
  // undone.
  bool ok = true;
  if (entry->info_st != nullptr) ok = ok && replace_first(&s.info_st, entry->info_st);
  if (entry->info_nk != nullptr) {
    const INFO_NK *n = entry->info_nk;
    ok = ok && replace_matching(&s.info_nk, n, [n](const INFO_NK &r) { return std::strcmp(r.protocol, n->protocol) == 0; });
  }
  if (entry->info_rt != nullptr) ok = ok && replace_first(&s.info_rt, entry->info_rt);
  if (entry->info_op != nullptr) ok = ok && replace_first(&s.info_op, entry->info_op);
  if (entry->info_lu != nullptr) ok = ok && replace_first(&s.info_lu, entry->info_lu);
  if (entry->info_xp != nullptr) {
    const INFO_XP *x = entry->info_xp;
    ok = ok && replace_matching(&s.info_xp, x, [x](const INFO_XP &r) { return r.cntn == x->cntn; });
  }
  if (entry->info_tc != nullptr) {
    const INFO_TC *t = entry->info_tc;
    ok = ok && replace_matching(&s.info_tc, t, [t](const INFO_TC &r) { return r.cntn == t->cntn; });
  }
  if (entry->info_lx != nullptr) {  // the rows given are all of the station's
    INFO_LX *rows = nullptr;
    // The complete copy exists before the old rows are freed, so a failure keeps the old LX rows.
    if (ok && copy_rows(entry->info_lx, &rows)) {
      free_rows(s.info_lx);
      s.info_lx = rows;
    } else {
      ok = false;
    }
  }
  return ok ? 0 : -1;
}

int calstlst_delete(const char *sid) {
  if (g_head == nullptr || sid == nullptr) return -1;
  Elem *e = find(sid);
  if (e == nullptr) return -1;
  // Unlinking comes before the free because the neighbours must stop pointing at the element
  // first. Deleting the last station leaves an empty list, not a null g_head.
  zyn::cal::unlink(g_head, e);
  free_entry_rows(&e->entry);
  std::free(e);
  return 0;
}

int calstlst_get(const char *sid, ZynCalStationEntry *entry) {
  if (sid == nullptr || entry == nullptr) return -1;
  const Elem *e = find(sid);
  if (e == nullptr) return -1;
  // The copy is assembled in a zeroed local entry, so after a failure the lists not yet reached
  // are null and free_entry_rows can run on it. The caller's entry is written only on success, and
  // its former pointers are overwritten without being freed.
  ZynCalStationEntry out{};
  put(out.sid, e->entry.sid);
  const ZynCalStationEntry &s = e->entry;
  const bool ok = copy_rows(s.info_st, &out.info_st) && copy_rows(s.info_nk, &out.info_nk) &&
                  copy_rows(s.info_rt, &out.info_rt) && copy_rows(s.info_op, &out.info_op) &&
                  copy_rows(s.info_lu, &out.info_lu) && copy_rows(s.info_xp, &out.info_xp) &&
                  copy_rows(s.info_tc, &out.info_tc) && copy_rows(s.info_lx, &out.info_lx);
  if (!ok) {
    free_entry_rows(&out);
    return -1;
  }
  *entry = out;
  return 0;
}

}  // extern "C"

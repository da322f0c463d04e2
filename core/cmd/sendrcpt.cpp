// SEND /CREATE, second phase: every recipient group of the command becomes a
// checked recipient descriptor (destination station, virtual file name, code,
// code table, compression, encryption), held against the partner's security
// setting and, for stations reached through a neighbour (type R), against the
// neighbour's user-level security and transmit restrictions (table TR,
// direction S).
//
// Invariants:
//   1. The list runs in the reverse order of the groups: each new descriptor
//      goes to the front.
//   2. The neighbour and the strict mode are determined afresh for every
//      recipient; a destination that is not of type R has neither, so no
//      earlier recipient's neighbour or strict mode carries over to it.
//   3. A refusal in any group ends the command with 99 after its reply;
//      nothing has been written.
//
// The neighbour of a type-R destination is read from the route table (RT,
// the first route of the destination) at every SEND: a user process keeps no
// route cache, since nothing would tell it that the routes changed.
//
// Uses: the data-set-name service, the partner parameters, the wildcard
// match, the tables ST, RT and TR.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/base/hexdump.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/tables/rpodat.h"
#include "core/cmd/cmddetail.h"
#include "core/cmd/send_int.h"
#include "core/cmd/zyncmd.h"
#include "core/tables/routing.h"
#include "core/tables/station.h"
#include "core/tables/tabfw.h"

namespace {

using zyn::send::keyword;
using zyn::send::parm_err;
using zyn::send::reply_msg;
using zyn::send::SendEntry;
using zyn::send::SENDRCPT;

constexpr const char *kWord = "RPUSND";

bool is_no_row(int rc) { return rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH; }

bool vdsn_char_ok(unsigned char c) {
  return std::isalnum(c) != 0 || c == ' ' || std::strchr("&()-./", c) != nullptr;
}

int inv_sid(LPMSGTEXT *reply, const char *id) {
  (void)reply_msg(reply, "SEND_INV_SID", 1, id);
  return ZYNCMD_REFUSED;
}

// Step 1 and 2: the destination.
int check_destination(CMDITEMS *items, LPHT *kt, LPMSGTEXT *reply, SENDRCPT &r) {
  const char *sid = keyword(kt, "SID");
  const char *oid = keyword(kt, "OIDDEST");
  if (sid == nullptr && oid == nullptr) {
    (void)reply_msg(reply, "MISSING_PARM", 2, items->cmdname, "OIDDEST");
    return ZYNCMD_REFUSED;
  }
  std::string dest = sid != nullptr ? sid : "";
  if (oid != nullptr) {
    if (!zyn::send::fits(r.OIDDEST, oid)) return inv_sid(reply, oid);
    char mapped[17] = "";
    if (rpodat_text(RPODAT_SID_OF_OID, oid, mapped, sizeof mapped) != 0) return inv_sid(reply, oid);
    if (sid != nullptr && std::strcmp(sid, mapped) != 0) return inv_sid(reply, sid);
    dest = mapped;
  }
  STelem st{};
  if (!zyn::send::fits(r.SID, dest)) {
    (void)inv_sid(reply, dest.c_str());
    (void)zyncmd_parm_rule(reply, items->cmdname, "SID");  // a detail only
    return ZYNCMD_REFUSED;
  }
  if (getSTelemBySid(r.SID, &st) != 0) {
    (void)inv_sid(reply, dest.c_str());
    (void)zyncmd_msg_line(reply, "SEND_NO_STATION", 1, dest.c_str(), 0);
    return ZYNCMD_REFUSED;
  }
  return 0;
}

// A recipient user cannot be named: the receiving station's receive
// entries choose the local user of an incoming file.  A UID other than
// blanks is refused rather than dropped, so that the sender learns that the
// file would not go to that user.
int check_no_uid(CMDITEMS *items, LPHT *kt, LPMSGTEXT *reply) {
  const char *uid = keyword(kt, "UID");
  if (uid == nullptr || std::strspn(uid, " ") == std::strlen(uid)) return 0;
  (void)reply_msg(reply, "SEND_UID_REFUSED", 2, items->cmdname, uid);
  return ZYNCMD_REFUSED;
}

// Step 4: the virtual file name.
int check_vdsn(CMDITEMS *items, LPHT *kt, LPMSGTEXT *reply, const SendEntry &e, SENDRCPT &r) {
  const char *given = keyword(kt, "DSNNEW");
  std::string vdsn;
  if (given != nullptr) {
    vdsn = given;
  } else {
    char *derived = nullptr;
    if (lpdsn(DSN_VDSN, e.dsn.c_str(), &derived) != 0 || derived == nullptr)
      return parm_err(reply, items->cmdname, "DSNNEW", e.dsn.c_str());
    vdsn = derived;
  }
  const char *shown = given != nullptr ? given : vdsn.c_str();
  if (vdsn.size() >= sizeof r.VDSN || vdsn.empty()) return parm_err(reply, items->cmdname, "DSNNEW", shown);
  for (char &c : vdsn) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!std::all_of(vdsn.begin(), vdsn.end(), [](char c) { return vdsn_char_ok(static_cast<unsigned char>(c)); }))
    return parm_err(reply, items->cmdname, "DSNNEW", shown);
  (void)zyn::send::fits(r.VDSN, vdsn);  // checked above
  return 0;
}

// Steps 5 to 9: code, code table and the flags.
int check_flags(CMDITEMS *items, LPHT *kt, LPMSGTEXT *reply, SENDRCPT &r) {
  const char *cmd = items->cmdname;
  std::strcpy(r.CODE, "X");
  if (const char *v = keyword(kt, "CODEOUT"); v != nullptr) {
    if ((v[0] != 'A' && v[0] != 'E') || !zyn::send::fits(r.CODE, v)) return parm_err(reply, cmd, "CODEOUT", v);
  }
  if (const char *v = keyword(kt, "CODETABLE"); v != nullptr) {
    char *full = nullptr;
    if (lpdsn(DSN_FULL, v, &full) != 0 || full == nullptr || !zyn::send::fits(r.CODETABLE, full) ||
        lpdsn(DSN_EXIST, r.CODETABLE) != 0) {
      r.CODETABLE[0] = '\0';
      return parm_err(reply, cmd, "CODETABLE", v);
    }
    std::strcpy(r.CODE, "T");
  }
  if (const char *v = keyword(kt, "TSTAMP"); v != nullptr && zyn::send::yes_no(v) < 0)
    return parm_err(reply, cmd, "TSTAMP", v);
  r.FLAGTSTAMP = 0;  // time stamps are not supported: YES is accepted and stored as 0
  if (const char *v = keyword(kt, "COMPRESSION"); v != nullptr) {
    const int yn = zyn::send::yes_no(v);
    if (yn < 0) return parm_err(reply, cmd, "COMPRESSION", v);
    r.FLAGCOMP = static_cast<int16_t>(yn);
  }
  if (const char *v = keyword(kt, "ENCRYPTION"); v != nullptr) {
    const int yn = zyn::send::yes_no(v);
    if (yn < 0) return parm_err(reply, cmd, "ENCRYPTION", v);
    r.FLAGCRYP = static_cast<int16_t>(yn);
  }
  return 0;
}

// Step 10: the partner's SECURITY.
int check_security(CMDITEMS *items, LPMSGTEXT *reply, SendEntry &e, SENDRCPT &r) {
  char security[16] = "";
  if (rpodat_text(RPODAT_SECURITY, r.SID, security, sizeof security) != 0)
    return parm_err(reply, items->cmdname, "ENCRYPTION", r.SID);
  if (r.FLAGCRYP == 1 && std::strcmp(security, "NO") == 0) {
    (void)reply_msg(reply, "NOCRYP", 1, items->cmdname);
    return ZYNCMD_REFUSED;
  }
  if (r.FLAGCRYP == 0 && std::strcmp(security, "FORCED") == 0) {
    r.FLAGCRYP = 1;
    e.forced_cryp = 1;
  }
  return 0;
}

// The SIDORG a transmit restriction must name for this entry.
std::string restriction_origin(const SendEntry &e) {
  if (e.origflag != 0) return e.origsid;
  if (e.useusersid != 0) return e.usersid;
  return zyncmd_lid();
}

// Step 11: type-R destinations, user-level security and transmit
// restrictions.
int check_station_type(CMDITEMS *items, LPMSGTEXT *reply, const SendEntry &e, const SENDRCPT &r) {
  STelem st{};
  if (getSTelemBySid(r.SID, &st) != 0) return inv_sid(reply, r.SID);
  if (std::toupper(static_cast<unsigned char>(st.SIDTYP[0])) != 'R' || st.SIDTYP[1] != '\0') return 0;

  RTelem rt{};
  if (getRTelemBySid(r.SID, &rt) != 0 || rt.SIDNEIGHB[0] == '\0')
    return parm_err(reply, items->cmdname, "User Level Security", r.SID);
  const std::string neighbour(rt.SIDNEIGHB, strnlen(rt.SIDNEIGHB, sizeof rt.SIDNEIGHB - 1));

  char useuls[16] = "";
  if (rpodat_text(RPODAT_USEULS, neighbour.c_str(), useuls, sizeof useuls) != 0)
    return parm_err(reply, items->cmdname, "ENCRYPTION", r.SID);
  bool strict = false;
  if (std::strcmp(useuls, "STRICT") == 0) {
    if (e.useusersid == 0) {
      (void)reply_msg(reply, "NOULS", 1, items->cmdname);
      return ZYNCMD_REFUSED;
    }
    strict = true;
  }

  TRelem head{};
  const int rc = getTRelemListByDirNeighb("S", neighbour.c_str(), &head);
  if (rc != 0 && !is_no_row(rc)) LPDIAG(kWord, "s", 1, "rpusnd: TR rows of %s cannot be read (%d)", neighbour.c_str(), rc);
  if (rc != 0 && !strict) return 0;  // no restriction for this neighbour
  bool permitted = false;
  if (rc == 0) {
    const std::string orig = restriction_origin(e);
    for (const TRelem *t = &head; t != nullptr && !permitted; t = t->next) {
      permitted = lp_wildcard_match(r.VDSN, t->VDSN) == 1 && std::strcmp(t->SIDDEST, r.SID) == 0 &&
                  orig == t->SIDORG;
    }
    zyn::tabfw::free_list(&head);
  }
  if (!permitted) {
    (void)reply_msg(reply, "NO_PERM_ULS", 3, items->cmdname, "Transmit Restriction", r.SID);
    return ZYNCMD_REFUSED;
  }
  return 0;
}

}  // namespace

namespace zyn::send {

int check_recipients(CMDITEMS *items, LPMSGTEXT *reply, SendEntry &e) {
  if (items->p_groups == nullptr) {
    (void)reply_msg(reply, "MISS_RECEIVER", 0);
    return ZYNCMD_REFUSED;
  }
  std::vector<SENDRCPT> list;  // in the order of the groups until the end
  for (CMDGROUP *g = items->p_groups; g != nullptr; g = g->p_next) {
    SENDRCPT r{};
    std::strcpy(r.UID, " ");  // a recipient user is not supported: UID is always a blank
    int rc = check_no_uid(items, g->p_keytab, reply);
    if (rc == 0) rc = check_destination(items, g->p_keytab, reply, r);
    if (rc == 0) rc = check_vdsn(items, g->p_keytab, reply, e, r);
    if (rc == 0) rc = check_flags(items, g->p_keytab, reply, r);
    if (rc == 0) rc = check_security(items, reply, e, r);
    if (rc == 0) rc = check_station_type(items, reply, e, r);
    if (rc != 0) return rc;
    list.push_back(r);
  }
  std::reverse(list.begin(), list.end());
  e.rcpts = std::move(list);
  for (size_t i = 0; i < e.rcpts.size(); ++i)
    e.rcpts[i].next = i + 1 < e.rcpts.size() ? &e.rcpts[i + 1] : nullptr;
  return 0;
}

}  // namespace zyn::send

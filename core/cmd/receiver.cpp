// The user command RECEIVER.
//
// RECEIVER /D withdraws one recipient from a send request: the first
// recipient row of the request must name the given station and user, and
// the request must still be open to change (the SEND command's access
// check: the user's own request or privilege A, a state that allows it, no
// send job made yet).  The row is marked deleted ("d" and the run-mode
// letter of its status, DELETEDBY "U", XIDDELETED the current user).
//
// A recipient without a user is stored with a single blank as its UID; a
// RECEIVER without UID matches it (the empty and the blank user are the
// same "no user").
// Uses: the user-command entry, the SEND command's access check, the SQL
// entry point and the table ET.
#include "core/cmd/receiver.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cmd/cmdargs.h"
#include "core/cmd/sendcmd.h"
#include "core/cmd/zyncmd.h"
#include "core/db/rpdsql.h"
#include "core/tables/et.h"

namespace {

std::string no_blanks(const char *text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

extern "C" int32_t zyncmd_receiver(CMDITEMS *items, void *reply_buffer) {
  auto *reply = static_cast<LPMSGTEXT *>(reply_buffer);
  if (const int rc = zyn::cmdargs::ensure_started(reply); rc != 0) return rc;
  const char *word = items != nullptr && items->cmdname != nullptr ? items->cmdname : "RECEIVER";
  const char *opt = items != nullptr && items->i_npos >= 1 ? items->pos[0] : nullptr;
  if (opt == nullptr || opt[0] != '/') {
    zyn::cmdargs::reply(reply, "SYNTAX_RECEIVER");
    return ZYNCMD_REFUSED;
  }
  if (opt[1] != 'D') {
    zyn::cmdargs::reply(reply, "CMD_INV_QUAL", word, opt);
    return ZYNCMD_REFUSED;
  }
  const auto cmdid = zyn::cmdargs::keyword(items, "CMDID");
  if (!cmdid) {
    zyn::cmdargs::reply(reply, "MISSING_PARM", word, "CMDID");
    return ZYNCMD_REFUSED;
  }
  const int32_t cn = static_cast<int32_t>(std::atol(cmdid->c_str()));
  if (cn <= 0) {
    zyn::cmdargs::reply(reply, "PARM_ERR", word, "CMDID", cmdid->c_str());
    return ZYNCMD_REFUSED;
  }
  zyncmd_last_cn = cn;
  const auto sid = zyn::cmdargs::keyword(items, "SID");
  if (!sid) {
    zyn::cmdargs::reply(reply, "MISSING_PARM", word, "SID");
    return ZYNCMD_REFUSED;
  }
  const std::string uid = zyn::cmdargs::keyword(items, "UID").value_or("");

  int32_t sk = 0;
  if (const int rc = rpusnd_check_access(reply, word, 'D', cn, &sk); rc != 0) return rc;
  if (sk != 0) {
    zyn::cmdargs::reply(reply, "SK_ALR_CREATED");
    return ZYNCMD_REFUSED;
  }
  ETelem et{};
  if (getETelemByCnse(cn, &et) != 0 || no_blanks(et.UID) != no_blanks(uid.c_str()) || *sid != et.SIDDEST) {
    zyn::cmdargs::reply(reply, "RECEIVER_NOT_FOUND");
    return ZYNCMD_REFUSED;
  }
  char status[3] = "d";
  status[1] = et.STATUSET[0] != '\0' ? et.STATUSET[1] : '\0';
  return zyn::sql::exec("UPDATE et SET statuset=?,deletedby='U',xiddeleted=?WHERE cnse == ? AND uid == ? AND siddest == ?",
                      zyn::sql::in(std::string(status), std::string(zyncmd_user()), cn, std::string(et.UID),
                                 std::string(et.SIDDEST)));
}

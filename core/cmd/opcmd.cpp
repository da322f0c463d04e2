// The user commands OPCMD, LISTPARM and PRINT.
//
// OPCMD hands an operator-command text to the monitor: it draws a command
// number and writes the OK row with its KT row of type OK in one transaction;
// the monitor runs the row as an operator command and deletes both.  Only
// administrators and operators may queue one (privilege letter A or O of the
// user row).  A text longer than the OK row's column is refused, never cut.
// OPCMD wakes the monitor exactly when it queued a command: a refusal or a
// queue that fails leaves nothing stored and no wake-up.
//
// LISTPARM answers with the bare value of one parameter, taken from the
// parameter service's list of that name.  PRINT is defined but refuses every
// form.
//
// Uses: the user-command entry (replies, privilege, start, wake-up), the
// parameter service, the event log, the SQL entry point (command numbers,
// transaction bracket), the tables OK and KT.
#include "core/cmd/opcmd.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "core/base/lpdiag.h"
#include "core/base/rpdprm.h"
#include "core/base/eventlog.h"
#include "core/cmd/zyncmd.h"
#include "core/tables/opqueue.h"

namespace {

constexpr const char *kWord = "ZYNCMD";

// Queues text as an operator command.  0, or 99 (traced) with nothing
// stored.
int queue_opcmd(const char *text) {
  zyn::tables::OpCommand cmd;
  cmd.cid = OPCMD_CID;
  cmd.cpid = static_cast<int32_t>(getpid());
  cmd.text = text;
  int32_t cn = 0;
  const int rc = zyn::tables::queue_opcmd(cmd, &cn, [](zyn::tables::OpStep step, int code) {
    LPDIAG(kWord, "c", 1, "opcmd: step %d of the queuing returns %d", static_cast<int>(step), code);
  });
  if (rc != 0) return ZYNCMD_REFUSED;  // no operator command without its command row
  zyncmd_last_cn = cn;
  (void)zyncmd_wake_monitor();  // no monitor is no failure of the command
  return 0;
}

// LISTPARM's printer keeps the value of the parameter asked for.
std::string g_list_name;
std::string g_list_value;
bool g_list_found = false;

int keep_value(const char *name, const char *value) {
  if (name != nullptr && g_list_name == name) {
    g_list_value = value != nullptr ? value : "";
    g_list_found = true;
  }
  return 0;
}

bool privileged() {
  char priv[2] = "";
  (void)zyncmd_user_priv(priv);  // "U" when the row cannot be read
  return priv[0] == 'A' || priv[0] == 'O';
}

}  // namespace

extern "C" {

int32_t zyncmd_opcmd(CMDITEMS *items, void *reply_buffer) {
  auto *reply = static_cast<LPMSGTEXT *>(reply_buffer);
  void *value = nullptr;
  long size = 0;
  const int lrc = lphtge(items->p_keytab, "CMD", &value, &size);
  if (lrc == 4) {
    (void)zyncmd_msg(reply, ZYNCMD_GROUP, "MISSING_PARM", 2, "opcmd", "CMD", 0);
    zyncmd_skip_wake();
    return ZYNCMD_REFUSED;
  }
  if (lrc != 0 || value == nullptr) {
    zyncmd_skip_wake();
    return ZYNCMD_REFUSED;
  }
  const char *text = static_cast<const char *>(value);

  if (!privileged()) {
    (void)zyncmd_msg(reply, ZYNCMD_GROUP, "INSUFF_PRIV", 3, "OPCMD", zyncmd_user(), text, 0);
    zyncmd_skip_wake();
    return ZYNCMD_REFUSED;
  }
  if (std::strlen(text) > OPCMD_TEXT_MAX) {
    (void)zyncmd_msg(reply, ZYNCMD_GROUP, "PARM_ERR", 3, "OPCMD", "CMD", text, 0);
    zyncmd_skip_wake();
    return ZYNCMD_REFUSED;
  }
  const int rc = queue_opcmd(text);
  if (rc != 0) {
    zyncmd_skip_wake();
    return rc;
  }
  (void)zyncmd_msg(reply, ZYNCMD_GROUP, "CMD_EXECUTED", 1, "OPCMD", 0);
  return 0;
}

int32_t zyncmd_listparm(CMDITEMS *items, void *reply_buffer) {
  auto *reply = static_cast<LPMSGTEXT *>(reply_buffer);
  if (zyncmd_started() == 0) {
    const int rc = zyncmd_start(reply);
    if (rc != 0) return rc;
  }
  if (!privileged()) {
    (void)zyncmd_msg(reply, ZYNCMD_GROUP, "INSUFF_PRIV", 3, "LISTPARM", zyncmd_user(), "DSN", 0);
    return ZYNCMD_REFUSED;
  }
  if (items->i_npos < 1 || items->pos[0] == nullptr) {
    (void)zyncmd_msg(reply, ZYNCMD_GROUP, "MISSING_PARM", 2, "listparm", "PARM", 0);
    return ZYNCMD_REFUSED;
  }
  std::string name = items->pos[0];
  for (char &c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (name.size() > RPDPRM_NAME_MAX) name.resize(RPDPRM_NAME_MAX);  // the service's own cut

  g_list_name = name;
  g_list_value.clear();
  g_list_found = false;
  int rc = rpdprm_list(name.c_str(), keep_value);
  if (rc == 0 && !g_list_found) rc = RPDPRM_NOT_FOUND;
  if (rc != 0) {
    (void)zyncmd_msg(reply, ZYNCMD_GROUP, "PARM_ERR", 3, "LISTPARM", "parameter", name.c_str(), 0);
    (void)rpxlog(ZYNCMD_GROUP, "PARM_ERR", 3, "LISTPARM", "parameter", name.c_str(), 0);
    return rc;
  }
  // The reply is the bare value, without the catalogue.
  const size_t cap = reply->capacity > 0 ? static_cast<size_t>(reply->capacity) : 0;
  const size_t n = g_list_value.size() < cap ? g_list_value.size() : cap;
  std::memcpy(reply->text, g_list_value.data(), n);
  reply->text[n] = '\0';
  reply->length = static_cast<int16_t>(g_list_value.size());
  reply->msgclass[0] = 'I';
  reply->msgclass[1] = '\0';
  return 0;
}

int32_t zyncmd_print(CMDITEMS *items, void *reply_buffer) {
  auto *reply = static_cast<LPMSGTEXT *>(reply_buffer);
  if (zyncmd_started() == 0) {
    const int rc = zyncmd_start(reply);
    if (rc != 0) return rc;
  }
  const char *p = items->i_npos > 0 ? items->pos[0] : nullptr;
  if (p != nullptr && p[0] == '/')
    (void)zyncmd_msg(reply, ZYNCMD_GROUP, "CMD_INV_QUAL", 2, items->cmdname, p, 0);
  else
    (void)zyncmd_msg(reply, ZYNCMD_GROUP, "SYNTAX_PRINT", 0, 0);
  return ZYNCMD_REFUSED;
}

}  // extern "C"

// Console messages: formatting into the program's message records.
#include "console/lpbmsg.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/lpbmask.h"
#include "core/base/lpenv.h"
#include "core/cmd/zyncmd.h"

namespace {

// Fallback records, made at first use and then kept; they serve only while the program has set
// none of its own.
LPMSGTEXT *g_message = nullptr;
LPMSGTEXT *g_list = nullptr;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Takes the first source that starts with a letter: the mask language, the command's language,
// LANGUAGE, then "E". An empty text fails the test on its NUL.
std::string language() {
  if (is_letter(lpb_language()[0])) return lpb_language();
  if (is_letter(zyncmd_language()[0])) return zyncmd_language();
  char value[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "LANGUAGE", value) == 0 && is_letter(value[0])) return value;
  return "E";
}

// Null when memory runs out; the slot then stays empty and the next call tries again.
LPMSGTEXT *own(LPMSGTEXT **slot) {
  if (*slot == nullptr) *slot = lpbmsg_new();
  return *slot;
}

LPMSGTEXT *g_set_message = nullptr;
LPMSGTEXT *g_set_list = nullptr;

}  // namespace

extern "C" LPMSGTEXT *lpbmsg_new(void) {
  // Record and text share one block, and calloc leaves the text empty.
  auto *m = static_cast<LPMSGTEXT *>(std::calloc(1, sizeof(LPMSGTEXT) + LPBMSG_CAPACITY + 1));
  if (m == nullptr) return nullptr;
  m->msgclass[0] = ' ';
  m->capacity = LPBMSG_CAPACITY;
  return m;
}

// The records stay the caller's; null brings back the fallback.
extern "C" void lpbmsg_set_buffers(LPMSGTEXT *message, LPMSGTEXT *list) {
  g_set_message = message;
  g_set_list = list;
}

extern "C" LPMSGTEXT *lpbmsg_buffer(void) { return g_set_message != nullptr ? g_set_message : own(&g_message); }
extern "C" LPMSGTEXT *lpbmsg_list_buffer(void) { return g_set_list != nullptr ? g_set_list : own(&g_list); }

extern "C" int lpbmsg(LPMSGTEXT *record, const char *group, const char *name, short count, ...) {
  if (record == nullptr) return LPMSG_RC_FAIL;
  const std::string lang = language();
  va_list ap;
  va_start(ap, count);
  const int rc = lpmsg(LPMSG_FILL, record, lang.c_str(), group, name, count, &ap);
  va_end(ap);
  // A text that was merely cut is kept; any other failure empties the record so that no earlier
  // message shows.
  if (rc != 0 && rc != LPMSG_RC_CUT) {
    record->text[0] = '\0';
    record->length = 0;
  }
  return rc;
}

// The process's log context KONTEXT and the system-message output.
//
// The context (process letter and number, context letter, partner station,
// job number) heads every catalogue message and fills its LT row; each
// message takes a copy of it.  It is initialised on first use: KONTEXTTYP
// and PROCESSTYP "?", everything else zero.  Setters refuse texts longer
// than their fields and leave the context unchanged then.
//
// lpsmsn reports an error before a process's log channel works: the message
// of group SYS, in LANGUAGE, goes to standard error behind the program title
// (set once by lpsmsn_set_program) and the current date and time.
//
// Uses: the catalogue (lpmsg), the environment service (LANGUAGE), the date
// service, lpstr (lp_fprintf).
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/lpenv.h"
#include "core/base/lpstr.h"
#include "core/base/msgcat.h"
#include "core/base/rpxdt.h"

namespace {

constexpr short kSysCapacity = 400;

KONTEXT g_ctx;
bool g_ctx_ready = false;

void ensure_context() {
  if (g_ctx_ready) return;
  g_ctx_ready = true;
  std::memset(&g_ctx, 0, sizeof g_ctx);
  std::strcpy(g_ctx.KONTEXTTYP, "?");
  std::strcpy(g_ctx.PROCESSTYP, "?");
}

// Copies s into field when it fits; false otherwise.
bool set_field(char* field, size_t size, const char* s) {
  if (s == nullptr || std::strlen(s) >= size) return false;
  std::strcpy(field, s);
  return true;
}

// The system-message state: LANGUAGE, read once, and the program title.
struct SystemMessages {
  bool language_read = false;
  char language[LPENV_VALUE_SIZE] = "";
  bool title_set = false;
  std::string title = "unknown main pgm";
};

SystemMessages g_sys;

const char* language() {
  if (!g_sys.language_read) {
    g_sys.language_read = true;
    if (lpenv(LPENV_GETENV, "LANGUAGE", g_sys.language) != 0) g_sys.language[0] = '\0';
  }
  return g_sys.language;
}

}  // namespace

extern "C" {

int rpxkontext_init(void) {
  ensure_context();
  return 0;
}

int rpxkontext_set_typ(const char* letter) {
  ensure_context();
  if (letter == nullptr || letter[0] == '\0') return 99;
  g_ctx.KONTEXTTYP[0] = letter[0];
  g_ctx.KONTEXTTYP[1] = '\0';
  return 0;
}

int rpxkontext_set_process(const char* letter, int32_t number) {
  ensure_context();
  if (!set_field(g_ctx.PROCESSTYP, sizeof g_ctx.PROCESSTYP, letter)) return 99;
  g_ctx.PROCESSNR = number;
  return 0;
}

int rpxkontext_set_sid(const char* sid) {
  ensure_context();
  return set_field(g_ctx.KONTEXTSID, sizeof g_ctx.KONTEXTSID, sid) ? 0 : 99;
}

int rpxkontext_set_id(int32_t id) {
  ensure_context();
  g_ctx.KONTEXTID = id;
  return 0;
}

int rpxkontext_reset_typ(void) {
  ensure_context();
  std::strcpy(g_ctx.KONTEXTTYP, "?");
  return 0;
}

int rpxkontext_unknown_sid(void) {
  ensure_context();
  std::strcpy(g_ctx.KONTEXTSID, "UNKNOWN");
  return 0;
}

int rpxkontext_get(KONTEXT* out) {
  ensure_context();
  if (out == nullptr) return 99;
  *out = g_ctx;
  return 0;
}

int lpsmsn(const char* name, short nargs, ...) {
  // A static record of capacity 400: header fields, then the text.
  alignas(LPMSGTEXT) static unsigned char storage[sizeof(LPMSGTEXT) + kSysCapacity + 1];
  auto* rec = reinterpret_cast<LPMSGTEXT*>(storage);
  std::memset(storage, 0, sizeof storage);
  rec->capacity = kSysCapacity;

  const char* lang = language();
  va_list ap;
  va_start(ap, nargs);
  const int rc = name != nullptr ? lpmsg(LPMSG_FILL, rec, lang, "SYS", name, nargs, &ap) : LPMSG_RC_FAIL;
  va_end(ap);
  std::string text;
  if (rc == 0 || rc == LPMSG_RC_CUT) {
    text = rec->text;
  } else {
    char buf[LPENV_VALUE_SIZE + 200];
    std::snprintf(buf, sizeof buf, "S: lpsmsn: Cannot retrieve message SYS(%s): %s, rc = %ld", lang,
                  name != nullptr ? name : "(null)", static_cast<long>(rc));
    text = buf;
  }
  char now[RPXDT_DATELEN];
  if (rpxdt(DT_NOW, now) != 0) std::strcpy(now, "now");
  (void)lp_fprintf(stderr, "%s\n\n", g_sys.title.c_str());
  (void)lp_fprintf(stderr, "%s\n\n", now);
  (void)lp_fprintf(stderr, "%s\n", text.c_str());
  return 99;
}

int lpsmsn_set_program(const char* name) {
  if (g_sys.title_set) return 0;
  g_sys.title_set = true;
  LPMSGTEXT* rec = nullptr;
  if (name != nullptr && lpmsg(LPMSG_ALLOC, &rec, language(), "SYS", name, 0, nullptr) == 0) g_sys.title = rec->text;
  std::free(rec);
  return 0;
}

}  // extern "C"

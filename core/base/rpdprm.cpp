// Parameter service: the entry point rpdprm and the names the process answers
// itself.
//
// Every name is cut to 19 characters and upper-cased, then the special names
// are checked before the parameter table:
//   ZYNENV   the environment file's full path.  Its first use (a get or a
//            list) asks the environment service for DSN_ZYNENV and makes it
//            a full path with the data-set-name service; a set or opset is
//            accepted only before that and fixes the name too.
//   ZYNMODE  the run mode letter n (normal), t (test), s (stop), w.
//   TESTMODE the test switch; it moves the mode between n and t.
// The mode letters live here, not in the table.  Other names are rows of the
// parameter table; they are answered once the table layer provides them (the
// per-process cache and the typed values are built on it), so until then a
// get, set or list of one finds nothing (12).
//
// Invariants:
//   1. Once fixed, the ZYNENV path never changes in the life of the process.
//   2. base mode is n or t; mode is n, t, s or w; TESTMODE is 1 exactly when
//      it was last switched on (by itself or by ZYNMODE t).
//
// Uses: the environment service (DSN_ZYNENV), the data-set-name service
// (full path), the monitor wake-up after opset, the trace points.
#include "core/base/rpdprm.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/rpxunq.h"

namespace {

char g_mode = 'n';       // ZYNMODE
char g_base_mode = 'n';  // n or t
int16_t g_testmode = 0;  // TESTMODE
bool g_zynenv_fixed = false;
int g_zynenv_resolving = 0;  // depth of resolutions in progress
std::string g_zynenv;    // full path, at most 254 characters

constexpr size_t kOpsetMax = 59;
constexpr size_t kValueMax = 39;

std::string norm_name(const char* name) {
  std::string n(name, strnlen(name, RPDPRM_NAME_MAX));
  for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return n;
}

int default_printer(const char* name, const char* value) {
  std::printf("ZYN Parameter %s = %s\n", name, value);
  return 0;
}

// Makes name a full path and fixes it as the environment file.
int store_zynenv(const char* name) {
  char* full = nullptr;
  if (name == nullptr || lpdsn(DSN_FULL, name, &full) != 0 || full == nullptr) return RPDPRM_FAIL;
  if (std::strlen(full) > RPDPRM_ZYNENV_MAX) return RPDPRM_FAIL;
  g_zynenv = full;
  g_zynenv_fixed = true;
  return 0;
}

// First use of ZYNENV: the name the environment service determines.
// When this is the process's first use of the environment service, its load
// asks for ZYNENV again from inside; that inner request is answered from the
// name the service determines, and a third level never happens.
int resolve_zynenv() {
  if (g_zynenv_fixed) return 0;
  if (g_zynenv_resolving >= 2) return RPDPRM_FAIL;
  ++g_zynenv_resolving;
  char name[LPENV_VALUE_SIZE] = "";
  int rc = lpenv(LPENV_GETENV, "DSN_ZYNENV", name);
  // The inner request may have fixed the name although the load that it
  // served failed afterwards (a bad file): the name stands all the same.
  if (g_zynenv_fixed)
    rc = 0;
  else if (rc == 0)
    rc = store_zynenv(name);
  --g_zynenv_resolving;
  if (rc != 0) {
    LPDIAG("lpxlib", "p", 1, "rpdprm: environment file name not determined, rc=%d", rc);
    return RPDPRM_FAIL;
  }
  return 0;
}

int set_zynenv(const char* name) {
  if (g_zynenv_fixed || g_zynenv_resolving > 0) return RPDPRM_FIXED;
  return store_zynenv(name);
}

int set_zynmode(char letter) {
  switch (letter) {
    case 'n':
      g_mode = g_base_mode = 'n';
      g_testmode = 0;
      return 0;
    case 't':
      g_mode = g_base_mode = 't';
      g_testmode = 1;
      return 0;
    case 's':
    case 'w':
      g_mode = letter;
      return 0;
    default:
      return RPDPRM_BAD_VALUE;
  }
}

void set_testmode(bool on) {
  g_testmode = on ? 1 : 0;
  g_base_mode = on ? 't' : 'n';
  if (on && g_mode == 'n') g_mode = 't';
  if (!on && g_mode == 't') g_mode = 'n';
}

enum class Special { kNone, kZynenv, kZynmode, kTestmode };

Special special_of(const std::string& name) {
  if (name == "ZYNENV") return Special::kZynenv;
  if (name == "ZYNMODE") return Special::kZynmode;
  if (name == "TESTMODE") return Special::kTestmode;
  return Special::kNone;
}

int list_special(Special s, rpdprm_print_fn fn) {
  switch (s) {
    case Special::kZynenv: {
      if (resolve_zynenv() != 0) return RPDPRM_FAIL;
      (void)fn("ZYNENV", g_zynenv.c_str());
      return 0;
    }
    case Special::kZynmode: {
      char text[2] = {g_mode, '\0'};
      (void)fn("ZYNMODE", text);
      return 0;
    }
    case Special::kTestmode:
      (void)fn("TESTMODE", g_testmode != 0 ? "1" : "0");
      return 0;
    case Special::kNone:
      break;
  }
  return RPDPRM_NOT_FOUND;
}

int get_special(Special s, void* value) {
  switch (s) {
    case Special::kZynenv: {
      if (resolve_zynenv() != 0) return RPDPRM_FAIL;
      std::memcpy(value, g_zynenv.c_str(), g_zynenv.size() + 1);
      return 0;
    }
    case Special::kZynmode: {
      char* out = static_cast<char*>(value);
      out[0] = g_mode;
      out[1] = '\0';
      return 0;
    }
    case Special::kTestmode:
      *static_cast<int16_t*>(value) = g_testmode;
      return 0;
    case Special::kNone:
      break;
  }
  return RPDPRM_NOT_FOUND;
}

// set: value has the parameter's type (text, or int16_t for TESTMODE).
int set_special(Special s, const void* value) {
  switch (s) {
    case Special::kZynenv:
      return set_zynenv(static_cast<const char*>(value));
    case Special::kZynmode:
      return set_zynmode(static_cast<const char*>(value)[0]);
    case Special::kTestmode:
      set_testmode(*static_cast<const int16_t*>(value) != 0);
      return 0;
    case Special::kNone:
      break;
  }
  return RPDPRM_NOT_FOUND;
}

// opset: the value part of NAME=VALUE as text.
int opset_special(Special s, const std::string& text) {
  switch (s) {
    case Special::kZynenv:
      return set_zynenv(text.c_str());
    case Special::kZynmode:
      return set_zynmode(text[0]);
    case Special::kTestmode:
      set_testmode(text != "0");
      return 0;
    case Special::kNone:
      break;
  }
  return RPDPRM_NOT_FOUND;
}

int opset(const char* assignment) {
  if (assignment == nullptr) return RPDPRM_BAD_VALUE;
  std::string text(assignment, strnlen(assignment, kOpsetMax));
  size_t eq = text.find('=');
  if (eq == std::string::npos) return RPDPRM_BAD_VALUE;
  std::string name = norm_name(text.substr(0, eq).c_str());
  std::string value = text.substr(eq + 1, kValueMax);
  if (value.empty()) return RPDPRM_BAD_VALUE;
  Special s = special_of(name);
  if (s != Special::kNone) return opset_special(s, value);
  return RPDPRM_NOT_FOUND;  // parameter table rows: see the design note
}

int list(const char* name, rpdprm_print_fn fn) {
  if (fn == nullptr) fn = default_printer;
  if (name == nullptr) return RPDPRM_NOT_FOUND;
  std::string n = norm_name(name);
  if (n == "ALL") {
    (void)list_special(Special::kZynmode, fn);
    (void)list_special(Special::kTestmode, fn);
    return list_special(Special::kZynenv, fn);
  }
  return list_special(special_of(n), fn);
}

}  // namespace

extern "C" {

int rpdprm(const char* action, const char* name, void* value) {
  if (action == nullptr) return RPDPRM_BAD_ACTION;
  const std::string act(action);
  if (act == "list") return list(name, nullptr);
  if (act == "opset") {
    int rc = opset(static_cast<const char*>(value));
    // The monitor reads parameters afresh when woken; it is woken whatever the
    // result, and a process without a monitor simply gets no answer.
    (void)rpx_wake_monitor(RPX_WAKE_RELEASE);
    return rc;
  }
  if (act != "get" && act != "set") return RPDPRM_BAD_ACTION;
  if (name == nullptr) return RPDPRM_NOT_FOUND;
  if (value == nullptr) return RPDPRM_BAD_VALUE;
  Special s = special_of(norm_name(name));
  if (s == Special::kNone) return RPDPRM_NOT_FOUND;  // parameter table rows
  return act == "get" ? get_special(s, value) : set_special(s, value);
}

int rpdprm_list(const char* name, rpdprm_print_fn fn) { return list(name, fn); }

int rpxlog_prepare_rotation(const char* log_path, int num_logs) {
  (void)log_path;
  (void)num_logs;
  return 0;
}

}  // extern "C"

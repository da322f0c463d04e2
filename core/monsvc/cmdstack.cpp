// The monitor's internal command stack.
//
// Three layers.  lp_strstack is a plain stack of short strings: a slot array
// that doubles when full, and one 120-byte entry buffer per slot, allocated
// on the way up and kept for reuse until the stack has shrunk to a quarter
// of the buffers it holds.  rpxcmd joins a handler name and its parameter
// text into one entry ("name params") and splits it again.  rpmcmd is what
// the monitor calls: its one stack per process, with the priority carried
// as the first three characters of the parameter text ("end_cmd   71234":
// name, blank, "  7", "1234").  The priority travels with the entry and
// never reorders the stack.
//
// Invariants of a stack:
//   1. -1 <= top <= last_alloc < capacity <= LPSTR_MAX_ENTRIES.
//   2. Every slot up to last_alloc holds an entry buffer, every slot above
//      it is null.
//   3. A failed push leaves top and every entry as they were.
//
// Uses: the value conversions (priority texts) and the monitor log
// (reports).
#include "core/monsvc/cmdstack.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/monsvc/monlog.h"

namespace {

constexpr const char *kWord = "rpmcmd";

// Copies at most max characters of src (null: none) into dst and ends it.
void copy_cut(char *dst, const char *src, size_t max) {
  size_t n = src != nullptr ? std::strlen(src) : 0;
  if (n > max) n = max;
  if (n > 0) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

int create_stack(LPSTRSTACK **handle) {
  auto *s = static_cast<LPSTRSTACK *>(std::malloc(sizeof(LPSTRSTACK)));
  if (s == nullptr) return LPSTR_NOMEM;
  s->slots = static_cast<char **>(std::calloc(2, sizeof(char *)));
  if (s->slots == nullptr) {
    std::free(s);
    return LPSTR_NOMEM;
  }
  s->capacity = 2;
  s->top = -1;
  s->last_alloc = -1;
  *handle = s;
  return LPSTR_OK;
}

void release_stack(LPSTRSTACK **handle) {
  LPSTRSTACK *s = *handle;
  for (int i = 0; i <= s->last_alloc; ++i) std::free(s->slots[i]);
  std::free(s->slots);
  std::free(s);
  *handle = nullptr;
}

int push(LPSTRSTACK *s, const char *text) {
  const int top = s->top + 1;
  if (top >= LPSTR_MAX_ENTRIES) return LPSTR_NOMEM;
  if (top >= s->capacity) {
    const int capacity = s->capacity * 2;
    auto *slots = static_cast<char **>(std::realloc(s->slots, sizeof(char *) * static_cast<size_t>(capacity)));
    if (slots == nullptr) return LPSTR_NOMEM;
    for (int i = s->capacity; i < capacity; ++i) slots[i] = nullptr;
    s->slots = slots;
    s->capacity = static_cast<int16_t>(capacity);
  }
  while (s->last_alloc < top) {
    char *buffer = static_cast<char *>(std::malloc(LPSTR_ENTRY_SIZE));
    if (buffer == nullptr) return LPSTR_NOMEM;  // buffers made so far stay for reuse
    buffer[0] = '\0';
    s->slots[s->last_alloc + 1] = buffer;
    ++s->last_alloc;
  }
  copy_cut(s->slots[top], text, LPSTR_ENTRY_MAX);
  s->top = static_cast<int16_t>(top);
  return LPSTR_OK;
}

int pop(LPSTRSTACK *s, char *text) {
  if (s->top < 0) return LPSTR_EMPTY;
  if (text != nullptr) std::memcpy(text, s->slots[s->top], LPSTR_ENTRY_SIZE);
  const int rc = s->top == 0 ? LPSTR_LAST : LPSTR_OK;
  --s->top;
  // Shrink: a stack that has fallen to a quarter of its buffers gives back
  // those above twice its height.
  if (s->top > 0 && s->last_alloc >= 4 * s->top) {
    while (s->last_alloc > 2 * s->top) {
      std::free(s->slots[s->last_alloc]);
      s->slots[s->last_alloc] = nullptr;
      --s->last_alloc;
    }
  }
  return rc;
}

int read(const LPSTRSTACK *s, char *text) {
  if (s->top < 0) return LPSTR_EMPTY;
  if (text != nullptr) std::memcpy(text, s->slots[s->top], LPSTR_ENTRY_SIZE);
  return s->top == 0 ? LPSTR_LAST : LPSTR_OK;
}

// The monitor's own stack.
LPSTRSTACK *g_stack = nullptr;

}  // namespace

extern "C" {

int lp_strstack(int op, char *text, LPSTRSTACK **handle) {
  if (handle == nullptr) return LPSTR_NOT_OP;
  if (*handle == nullptr) {
    const int rc = create_stack(handle);
    if (rc != LPSTR_OK) return rc;
  }
  switch (op) {
    case LPSTR_PUSH: return push(*handle, text);
    case LPSTR_POP: return pop(*handle, text);
    case LPSTR_READ: return read(*handle, text);
    case LPSTR_RELEASE: release_stack(handle); return LPSTR_OK;
    case LPSTR_OP94:
    case LPSTR_OP95: return RPXCMD_FAIL;
    default: return LPSTR_NOT_OP;
  }
}

int rpxcmd(int op, char *name, char *params, LPSTRSTACK **handle) {
  if (op < LPSTR_PUSH || op > LPSTR_RELEASE) return RPXCMD_NOT_OP;
  char entry[LPSTR_ENTRY_SIZE] = "";
  int rc = 0;
  if (op == LPSTR_PUSH) {
    const size_t name_len = name != nullptr ? std::strlen(name) : 0;
    const size_t room = name_len < LPSTR_ENTRY_MAX ? LPSTR_ENTRY_MAX - name_len : 0;
    std::string joined = name != nullptr ? name : "";
    joined += ' ';
    if (params != nullptr) joined.append(params, std::min(std::strlen(params), room));
    rc = lp_strstack(op, joined.data(), handle);
  } else {
    rc = lp_strstack(op, entry, handle);
    if ((op == LPSTR_POP || op == LPSTR_READ) && rc < LPSTR_EMPTY) {
      const char *blank = std::strchr(entry, ' ');
      const size_t name_len = blank != nullptr ? static_cast<size_t>(blank - entry) : std::strlen(entry);
      if (name != nullptr) {
        const size_t n = std::min<size_t>(name_len, RPXCMD_NAME_MAX);
        std::memcpy(name, entry, n);
        name[n] = '\0';
      }
      if (params != nullptr) copy_cut(params, blank != nullptr ? blank + 1 : "", RPXCMD_PARAMS_MAX);
    }
  }
  switch (rc) {
    case 0:
    case 4:
    case 8:
    case 12:
    case 99: return rc;
    case LPSTR_NOT_OP: return RPXCMD_NOT_OP;
    default: return RPXCMD_FAIL;
  }
}

int rpmcmd(int op, char *name, int16_t *priority, char *params) {
  if (op == LPSTR_PUSH) {
    char text[4 + RPMCMD_PARAMS_MAX] = "";
    const int16_t wanted = priority != nullptr ? *priority : 0;
    const int crc = rpxprs(text, &wanted);
    if (crc != 0) {
      (void)rpmlog("CONVERSION_FAILED", 3, "rpmcmd", "rpxprs", crc, 0);  // pushed with 100 instead
      const int16_t fallback = 100;
      (void)rpxprs(text, &fallback);
    }
    copy_cut(text + 3, params, RPMCMD_PARAMS_MAX);
    const int rc = rpxcmd(op, name, text, &g_stack);
    if (rc >= RPXCMD_NOT_OP) {
      (void)rpmlog("FUNCTION_FAILED", 3, "rpmcmd", "rpxcmd", rc, 0);
      LPDIAG(kWord, "m", 1, "rpmcmd: push of '%s' failed with %d", name != nullptr ? name : "", rc);
    }
    return rc;
  }

  char entry_name[RPXCMD_NAME_SIZE] = "";
  char entry_params[RPXCMD_PARAMS_SIZE] = "";
  const int rc = rpxcmd(op, entry_name, entry_params, &g_stack);
  if (rc >= RPXCMD_NOT_OP) {
    (void)rpmlog("FUNCTION_FAILED", 3, "rpmcmd", "rpxcmd", rc, 0);
    LPDIAG(kWord, "m", 1, "rpmcmd: operation %c failed with %d", op, rc);
    return rc;
  }
  if ((op != LPSTR_POP && op != LPSTR_READ) || rc == LPSTR_EMPTY) return rc;

  if (name != nullptr) std::memcpy(name, entry_name, sizeof entry_name);
  if (params != nullptr) copy_cut(params, std::strlen(entry_params) > 3 ? entry_params + 3 : "", RPMCMD_PARAMS_MAX);
  char prio_text[4] = "";
  copy_cut(prio_text, entry_params, 3);
  // The text is right-aligned in its 3 characters; the conversion reads
  // from the first digit.
  const char *digits = prio_text;
  while (*digits == ' ') ++digits;
  int16_t value = 0;
  const int crc = rpxspr(&value, digits);
  if (crc != 0) {
    (void)rpmlog("CONVERSION_FAILED", 3, "rpmcmd", "rpxspr", crc, 0);
    LPDIAG(kWord, "m", 1, "rpmcmd: entry '%s' has no priority in '%s' (%d)", entry_name, entry_params, crc);
    return RPMCMD_BAD_ENTRY;
  }
  if (priority != nullptr) *priority = value;
  return rc;
}

}  // extern "C"

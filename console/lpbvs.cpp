// Value streams.  A slot has no buffer until a non-empty text is first
// stored in it; it then keeps its 81 bytes until the stream is deleted.
#include "console/lpbvs.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/base/lpdiag.h"

using Slot = std::unique_ptr<std::array<char, LPBVS_BUFSIZE>>;

// nfields and nextra equal the sizes of the two vectors; resolve checks an index against the
// counts and then uses the vectors unchecked, so both must change together. A null slot stands for
// the empty text.
struct LPBVS {
  int16_t nfields = 0;
  int16_t nextra = 0;
  int16_t maxlen = LPBVS_MAXLEN;
  std::vector<Slot> fields;
  std::vector<Slot> extra;
};

namespace {

// Returns the code it was given, so that a caller can log, store the status and leave in one
// statement.
int fail(int16_t *status, const char *text, int code) {
  LPDIAG("ZYNEXE", "e", 1, "lpberror: %s %d", text, code);
  if (status != nullptr) *status = static_cast<int16_t>(code);
  return code;
}

// The slot at index, or the error code in *code.
Slot *resolve(LPBVS *vs, int16_t index, int *code) {
  // Positive indexes are 1-based: with 3 fields, index 3 is fields[2] and 4 is too large.
  if (index > 0) {
    if (index > vs->nfields) {
      *code = LPBVS_E_BIG;
      return nullptr;
    }
    return &vs->fields[static_cast<size_t>(index - 1)];
  }
  // With 2 extra values, -2 is extra[1], while -3 and 0 are too small. The negation is done in
  // int, so even the lowest int16_t does not overflow.
  if (index == 0 || -index > vs->nextra) {
    *code = LPBVS_E_SMALL;
    return nullptr;
  }
  return &vs->extra[static_cast<size_t>(-index - 1)];
}

const char *index_text(int code) { return code == LPBVS_E_BIG ? "\"Index too large\"" : "\"Index too small\""; }

}  // namespace

extern "C" int lpbnvs(int16_t *status, LPBVS **vs, int16_t count) {
  if (vs == nullptr) return fail(status, "\"Kein Speicher\"", LPBVS_E_MEMORY);
  // A pointer that already holds a stream is refused, since overwriting it would lose that
  // stream's memory.
  if (*vs != nullptr) return fail(status, "\"Stream not NULL\"", LPBVS_E_USED);
  if (count < 0) return fail(status, "\"Index too small\"", LPBVS_E_SMALL);
  std::unique_ptr<LPBVS> made(new (std::nothrow) LPBVS);
  if (!made) return fail(status, "\"Kein Speicher\"", LPBVS_E_MEMORY);
  try {
    // resize throws when memory runs out; the exception must not cross the C interface, so it
    // becomes an error code. The unique_ptr then frees the half-made stream and *vs stays null.
    made->fields.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc &) {
    return fail(status, "\"Kein Speicher\"", LPBVS_E_MEMORY);
  }
  made->nfields = count;
  if (lpbcvs(status, made.get()) != 0) return LPBVS_E_OTHER;
  *vs = made.release();
  return 0;
}

extern "C" int lpbdvs(int16_t *status, LPBVS **vs) {
  if (vs == nullptr || *vs == nullptr) return fail(status, "\"lpbdvs Stream EQ NULL\"", LPBVS_E_NULL);
  // Ownership moves here and the caller's pointer is emptied before anything is freed; the stream
  // itself goes when owned leaves scope.
  std::unique_ptr<LPBVS> owned(*vs);
  *vs = nullptr;
  // Field values from the last to the first, then the extra values.
  while (!owned->fields.empty()) owned->fields.pop_back();
  owned->extra.clear();
  return 0;
}

extern "C" int lpbevs(int16_t *status, LPBVS *vs, int16_t count) {
  if (vs == nullptr) return fail(status, "\"lpbevs Stream EQ NULL\"", LPBVS_E_NULL);
  // Extra values are made once and never resized. With 5 present, a request for 3 succeeds and one
  // for 8 returns 99 without touching the status word.
  if (vs->nextra > 0) return vs->nextra >= count ? 0 : LPBVS_E_OTHER;
  if (count <= 0) return 0;
  try {
    vs->extra.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc &) {
    return fail(status, "\"Kein Speicher\"", LPBVS_E_MEMORY);
  }
  vs->nextra = count;
  return 0;
}

// Only the first byte of each buffer is reset, which is enough for an empty text and lets the next
// lpbpvs reuse the memory.
extern "C" int lpbcvs(int16_t *status, LPBVS *vs) {
  if (vs == nullptr) return fail(status, "\"lpbcvs Stream EQ NULL\"", LPBVS_E_NULL);
  for (Slot &s : vs->fields)
    if (s) (*s)[0] = '\0';
  for (Slot &s : vs->extra)
    if (s) (*s)[0] = '\0';
  return 0;
}

extern "C" int lpbgvs(int16_t *status, LPBVS *vs, int16_t index, char *result) {
  // Emptied before any check, so that each error return, and a slot without a buffer, leaves the
  // empty text.
  if (result != nullptr) result[0] = '\0';
  if (vs == nullptr) return fail(status, "\"lpbgvs Stream EQ NULL\"", LPBVS_E_NULL);
  int code = 0;
  Slot *slot = resolve(vs, index, &code);
  if (slot == nullptr) return fail(status, index_text(code), code);
  // Copies all 81 bytes whatever the text's length, so result must have room for LPBVS_BUFSIZE.
  if (*slot && result != nullptr) std::memcpy(result, (*slot)->data(), LPBVS_BUFSIZE);
  return 0;
}

extern "C" int lpbpvs(int16_t *status, const char *text, int16_t index, LPBVS *vs) {
  if (vs == nullptr) return fail(status, "\"lpbpvs Stream EQ NULL\"", LPBVS_E_NULL);
  char work[LPBVS_BUFSIZE] = "";
  // Cuts the text at 80 characters before trailing blanks are removed; strncat always adds the
  // NUL. A null text is stored as the empty text.
  if (text != nullptr) std::strncat(work, text, LPBVS_MAXLEN);
  size_t len = std::strlen(work);
  while (len > 0 && (work[len - 1] == ' ' || work[len - 1] == '\t')) work[--len] = '\0';
  if (len > static_cast<size_t>(vs->maxlen)) {
    LPDIAG("ZYNEXE", "e", 1, " lpberr : %d > %d ( '%s' ) ", static_cast<int>(len), vs->maxlen, work);
    return 0;
  }
  int code = 0;
  Slot *slot = resolve(vs, index, &code);
  if (slot == nullptr) return fail(status, index_text(code), code);
  // An empty text for a slot without a buffer allocates nothing and leaves the slot null. A slot
  // that has one receives just the NUL, as len + 1 is then 1.
  if (!*slot && len > 0) {
    slot->reset(new (std::nothrow) std::array<char, LPBVS_BUFSIZE>);
    if (!*slot) return fail(status, "\"Kein Speicher\"", LPBVS_E_MEMORY);
  }
  if (*slot) std::memcpy((*slot)->data(), work, len + 1);
  return 0;
}

extern "C" int lpbgva(int16_t *status, int16_t *count, LPBVS *vs) {
  if (count != nullptr) *count = 0;
  if (vs == nullptr) return fail(status, "\"lpbgva Stream EQ NULL\"", LPBVS_E_NULL);
  if (count != nullptr) *count = vs->nfields;
  return 0;
}

extern "C" int lpbvs_has_buffer(const LPBVS *vs, int16_t index) {
  if (vs == nullptr) return -1;
  int code = 0;
  // The cast only lets the const stream share resolve; nothing is changed through the slot. An
  // invalid index is answered with -1 and is not logged.
  Slot *slot = resolve(const_cast<LPBVS *>(vs), index, &code);
  if (slot == nullptr) return -1;
  return *slot ? 1 : 0;
}

extern "C" int16_t lpbvs_extra_count(const LPBVS *vs) { return vs == nullptr ? 0 : vs->nextra; }

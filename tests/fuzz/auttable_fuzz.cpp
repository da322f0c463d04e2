// Fuzz entry point of the dialog state-table loader: any bytes as the
// table file.  The load ends with 0 or 99, and a loaded table keeps its
// limits: at most 384 rows, every text within its width, upper case, a key
// code that a key name gives, and the start values set.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/zyndia/libaut.h"

namespace {

void fail(const char *what) {
  std::fprintf(stderr, "auttable fuzz: %s\n", what);
  std::abort();
}

void check_text(const char *text, size_t size, size_t max) {
  const size_t len = strnlen(text, size);
  if (len == size || len > max) fail("text past its width");
  for (size_t i = 0; i < len; ++i)
    if (std::islower(static_cast<unsigned char>(text[i])) != 0) fail("lower-case letter stored");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *fp = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (fp == nullptr) return 0;  // an empty input cannot be opened as a stream
  const int rc = aut_load_stream(fp);
  std::fclose(fp);
  if (rc != 0 && rc != 99) fail("result neither 0 nor 99");
  if (rc != 0) return 0;
  if (aut_rows() < 0 || aut_rows() > AUT_MAX_ROWS) fail("row count out of range");
  for (int16_t i = 0; i < aut_rows(); ++i) {
    const AUTROW *r = aut_row(i);
    check_text(r->state, sizeof r->state, AUT_STATE_LEN);
    check_text(r->action, sizeof r->action, AUT_ACTION_LEN);
    check_text(r->parameter, sizeof r->parameter, AUT_PARM_LEN);
    check_text(r->next, sizeof r->next, AUT_STATE_LEN);
    if (r->key <= 0 || (r->key > 255 && r->key < 315) || r->key > AUT_KEY_DRNL) fail("key code no key name gives");
    if (std::strchr(r->action, '(') != nullptr) fail("parenthesis in the action name");
  }
  if (std::strcmp(aut_state(), "INIT") != 0 || aut_fatal != 0 || aut_error != 0 || aut_key != AUT_KEY_F3)
    fail("start values not set");
  return 0;
}

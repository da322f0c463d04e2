// Fuzz entry point of the message-catalogue reader: any bytes as a catalogue
// file.  The read ends (a hang or growing memory is a finding), its result is
// one of the reader's codes, and every stored message is well formed: texts
// hold exactly their length and no NUL, variables point at a declared
// parameter, switches and includes have their parts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/lpht.h"
#include "core/base/msgcat.h"
#include "core/base/msgcat_int.h"

namespace {

void fail(const char *what) {
  std::fprintf(stderr, "msgcat fuzz: %s\n", what);
  std::abort();
}

void check_entries(const MSGENTRY *e, long nparms, int depth) {
  if (depth > 10000) fail("entry tree too deep");
  for (; e != nullptr; e = e->next) {
    switch (e->kind) {
      case MSGE_TEXT:
        if (e->text == nullptr || e->len < 0) fail("text entry without text");
        if (std::memchr(e->text, '\0', static_cast<size_t>(e->len)) != nullptr) fail("NUL inside a text");
        if (e->text[e->len] != '\0') fail("text not terminated at its length");
        break;
      case MSGE_VAR:
        if (e->parm == nullptr || e->parm_index < 0 || e->parm_index >= nparms) fail("variable without parameter");
        break;
      case MSGE_SWITCH:
        check_entries(e->list, nparms, depth + 1);
        check_entries(e->cases, nparms, depth + 1);
        break;
      case MSGE_CASE:
        check_entries(e->list, nparms, depth + 1);
        break;
      case MSGE_INCL:
        if (e->text == nullptr || e->msg == nullptr) fail("include without group or name");
        break;
      default:
        fail("unknown entry kind");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<char> bytes(data, data + size);
  bytes.push_back('\0');  // fmemopen wants a buffer even for an empty input
  FILE *fp = fmemopen(bytes.data(), size > 0 ? size : 1, "r");
  if (fp == nullptr) fail("fmemopen");
  if (size == 0) (void)std::fgetc(fp);  // the empty input: at the end at once
  LPHT *table = nullptr;
  if (lphtct(10, &table) != 0) fail("no table");
  const int rc = msgcat_read_catalogue(fp, table);
  (void)std::fclose(fp);  // a memory stream
  if (rc != 0 && rc != LPMSG_RC_SYNTAX && rc != LPMSG_RC_UNDECLARED && rc != LPMSG_RC_INV_TYPE &&
      rc != LPMSG_RC_FAIL && rc != LPMSG_RC_SEVERE)
    fail("result is no reader code");
  LPHTCURSOR *cursor = nullptr;
  void *msg = nullptr;
  while (lpht_next(table, &cursor, nullptr, &msg, nullptr) == 0) {
    auto *root = static_cast<MSGROOT *>(msg);
    long nparms = 0;
    LPSTELEM *pc = nullptr;
    while (lpst_next(root->p_parm_list, &pc, nullptr, nullptr) == 0) ++nparms;
    check_entries(root->p_me, nparms, 0);
    msgcat_free_message(root);
  }
  (void)lphtdt(table);
  return 0;
}

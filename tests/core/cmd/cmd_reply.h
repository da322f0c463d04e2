// A reply record for the user-command tests and a runner that gives the
// result, the class letter and the text of one command.
#ifndef ZYN_TESTS_CORE_CMD_CMD_REPLY_H
#define ZYN_TESTS_CORE_CMD_CMD_REPLY_H

#include <memory>
#include <string>

#include "core/cmd/zyncmd.h"

namespace zyn::cmdtest {

struct CmdReply {
  explicit CmdReply(int16_t capacity = 400)
      : buf(new char[sizeof(LPMSGTEXT) + static_cast<size_t>(capacity) + 1]()) {
    rec()->capacity = capacity;
  }
  LPMSGTEXT *rec() { return reinterpret_cast<LPMSGTEXT *>(buf.get()); }
  std::string text() { return rec()->text; }
  char cls() { return rec()->msgclass[0]; }
  std::unique_ptr<char[]> buf;
};

struct Ran {
  int rc;
  char cls;
  std::string text;
};

// Runs one command text through zyncmd.
inline Ran run(const std::string &text) {
  CmdReply r;
  const int rc = zyncmd(text.c_str(), r.rec());
  return {rc, r.cls(), r.text()};
}

}  // namespace zyn::cmdtest

#endif

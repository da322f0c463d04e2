// Database-tool messages: where the progress and error messages of the
// database functions go.
//
// A graphical program that runs database work for its window creates the
// online channel (a message pipe of the installation's runtime directory) and
// its event; the first message after process start or after the previous end
// marker looks for that event and, when it is there, connects to the channel.
// From then on every message goes into the channel in pieces of at most 80
// characters until the end marker "END", which closes it; without a listener
// the messages are printed on standard output.
//
// Invariants:
//   1. The online mode is decided once per run of messages (up to an end
//      marker) and forgotten with the end marker.
//   2. No piece is empty and no piece holds a line end.
//
// Uses: the message catalogue (lpmsg), the environment service (LANGUAGE,
// DB), platform/pipe (the channel).
#include "core/base/dbmsg.h"

#include <algorithm>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "platform/pipe/msgpipe.h"

namespace {

std::string g_language;  // set by the tools; empty: not set
std::string g_env_language;
bool g_env_language_read = false;

enum class Mode { kUndecided, kOffline, kOnline };
Mode g_mode = Mode::kUndecided;

zyn::msgpipe::PipeWriter& channel() {
  static zyn::msgpipe::PipeWriter w;
  return w;
}

void end_run() {
  channel().close();
  g_mode = Mode::kUndecided;
}

// Step 2: looks for the listener and connects.  0, or 173 after printing the
// failure.
int decide_mode() {
  char db[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DB", db) != 0 || db[0] == '\0' ||
      !zyn::msgpipe::listener_exists(db, DBMSG_EVENT_NAME)) {
    g_mode = Mode::kOffline;
    return 0;
  }
  int sys = 0;
  if (channel().open(db, DBMSG_PIPE_NAME, &sys) != zyn::msgpipe::kPipeOk) {
    std::printf("CreateFile, rc = %d\n", sys);
    std::fflush(stdout);
    return DBMSG_ERR_OPEN;
  }
  g_mode = Mode::kOnline;
  return 0;
}

// Step 3: the pieces of text, each one write.
int send_pieces(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t limit = std::min(pos + DBMSG_PIECE_MAX, text.size());
    const size_t nl = text.find('\n', pos);
    size_t end = limit;
    size_t next = limit;
    if (nl != std::string_view::npos && nl < limit) {
      end = nl;
      next = nl + 1;
    }
    if (end > pos) {
      int sys = 0;
      if (channel().write(text.substr(pos, end - pos), &sys) != zyn::msgpipe::kPipeOk) {
        std::printf("WriteFile s_msg = %.*s, rc = %d\n", static_cast<int>(text.size() - pos),
                    text.data() + pos, sys);
        std::fflush(stdout);
        return DBMSG_ERR_WRITE;
      }
    }
    pos = next;
  }
  return 0;
}

}  // namespace

extern "C" {

int dbmsg_set_language(const char* language) {
  if (language == nullptr || language[0] == '\0') return -1;
  g_language = language;
  return 0;
}

const char* dbmsg_get_language(void) {
  if (!g_language.empty()) return g_language.c_str();
  if (!g_env_language_read) {
    g_env_language_read = true;
    char v[LPENV_VALUE_SIZE] = "";
    if (lpenv(LPENV_GETENV, "LANGUAGE", v) == 0 && v[0] != '\0') g_env_language = v;
  }
  return g_env_language.empty() ? "E" : g_env_language.c_str();
}

int dbmsg_output(const char* group, const char* name, short nargs, ...) {
  const bool end_marker = group != nullptr && std::strncmp(group, "END", 3) == 0;
  std::string text;
  if (!end_marker) {
    LPMSGTEXT* msg = nullptr;
    int rc = LPMSG_RC_FAIL;
    if (group != nullptr && name != nullptr) {
      va_list ap;
      va_start(ap, nargs);
      rc = lpmsg(LPMSG_ALLOC, &msg, dbmsg_get_language(), group, name, nargs, &ap);
      va_end(ap);
    }
    if (rc != 0 || msg == nullptr) {
      std::free(msg);
      std::fprintf(stderr,
                   "S: error %02ld occured when retrieving message\n     MSGGROUP=%s ;  MSGNAME=%s ;  "
                   "ARGS=%d\n",
                   static_cast<long>(rc), group != nullptr ? group : "(null)",
                   name != nullptr ? name : "(null)", nargs);
      return DBMSG_ERR_FORMAT;
    }
    text = std::string(1, msg->msgclass[0] != '\0' ? msg->msgclass[0] : ' ') + ": " + msg->text;
    std::free(msg);
  }

  if (g_mode == Mode::kUndecided) {
    const int rc = decide_mode();
    if (rc != 0) return rc;
  }

  int rc = 0;
  if (g_mode == Mode::kOnline) {
    rc = send_pieces(end_marker ? std::string_view("END") : std::string_view(text));
  } else if (!end_marker) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
  if (end_marker) end_run();
  return rc;
}

}  // extern "C"

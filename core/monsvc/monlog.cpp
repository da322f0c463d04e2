// The monitor log.
//
// Two halves that run in different processes.  rpmlog runs in the monitor:
// it formats a catalogue message of group MONITOR, hands it to the agent,
// and sends it to the log gateway as lines of at most 241 text characters,
// the first headed by the class letter ("E: ..."), every further one by a
// plus sign ("+: ...").  rpmmsg and log_write_msg run in the log gateway's
// one log-writing thread: every received line is appended to "rlog.log"
// (data set DSN_ZYN_LOG) as "C: <time> <text>", and the file is rotated
// once it has grown beyond RLOGMAXSIZE; selected classes are copied to the
// console log.
//
// Invariants:
//   1. The pieces of one message, joined without their "C: " and "+: "
//      heads, give its (possibly cut) text again, and no piece ends inside
//      a UTF-8 sequence.
//   2. The size counter starts from the file's size at the first write and
//      grows by the bytes this process appended; after a rotation it is 0
//      and the next line opens a new file.
//   3. The line that crosses the limit is written to the old file.
//
// Uses: the environment service (LOGINDB, LANGUAGE, DSN_ZYN_LOG), the
// message catalogue, the agent, the parameter service (CNSMSGS, RLOGMAXSIZE,
// NUMRLOGS), the log-gateway client, the log-file handles, the trace, the
// date service, the utility library's log rotation, the console log.
#include "core/monsvc/monlog.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "core/base/agent.h"
#include "core/base/lgwclient.h"
#include "core/base/logfile.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/monsvc/conslog.h"
#include "util/kox_diag.h"

namespace {

constexpr const char *kWord = "rpmlog";
constexpr const char *kGroup = "MONITOR";

struct Sender {
  bool read = false;
  long logindb = 0;
  char language[LPENV_VALUE_SIZE] = "E";
};

struct LogFile {
  LPLOG *log = nullptr;
  bool first = true;
  long long size = 0;
};

Sender g_send;
LogFile g_file;

// Steps back from a cut position that lies inside a UTF-8 sequence.
size_t utf8_cut(const std::string &text, size_t at) {
  if (at >= text.size()) return text.size();
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// CNSMSGS, "BES" when it cannot be read.
std::string cnsmsgs() {
  char value[64] = "";
  if (rpdprm("get", "CNSMSGS", value) != 0) {
    LPDIAG(kWord, "l", 2, "rpmlog: CNSMSGS not available, using %s", RPMLOG_DEFAULT_CNSMSGS);
    return RPMLOG_DEFAULT_CNSMSGS;
  }
  return value;
}

// The local time of a time value as a date text; "now" for 0 or when it
// cannot be had.  The 32-bit time is read unsigned.
std::string time_text(uint32_t seconds) {
  if (seconds == 0) return "now";
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  char out[RPXDT_DATELEN] = "";
  if (localtime_r(&t, &tm) == nullptr || rpxdt(DT_FROM_TM, out, &tm) != 0) return "now";
  return out;
}

std::string now_text() {
  char out[RPXDT_DATELEN] = "";
  return rpxdt(DT_NOW, out) == 0 ? std::string(out) : std::string("now");
}

int resolve_log(char *path) { return lpenv(LPENV_GETENV, DSN_ZYN_LOG, path); }

int send_message(const char *name, int nargs, va_list *args) {
  if (!g_send.read) {
    g_send.read = true;
    char value[LPENV_VALUE_SIZE] = "";
    g_send.logindb = lpenv(LPENV_GETENV, "LOGINDB", value) == 0 ? std::strtol(value, nullptr, 10) : 0;
    if (!zyn::msg::language(g_send.language, "E")) LPDIAG(kWord, "l", 2, "rpmlog: LANGUAGE not available, using E");
  }

  zyn::msg::Text msg;
  const int mrc = zyn::msg::alloc_log_line(&msg, g_send.language, kGroup, name, nargs, args);
  if (mrc != 0 || msg == nullptr) {
    LPDIAG(kWord, "l", 1, "rpmlog (): unable to generate message '%s' group '%s for language '%s', lpmsg rc %ld.",
           name, kGroup, g_send.language, static_cast<long>(mrc));
    return RPMLOG_FAIL;
  }

  // The agent hears every message; it has its own level filter.
  char agent_host[RPXAGENT_VALUE_SIZE] = "";
  (void)rpxagent_endpoint(agent_host, nullptr);
  if (agent_host[0] != '\0') (void)rpxagent_log_message(msg->text, msg.get());

  if (cnsmsgs().find(msg->msgclass[0]) == std::string::npos) return 0;

  LPDIAG(kWord, "l", std::strcmp(name, "FUNCTION_FAILED") == 0 ? 1 : 15, "rpmlog: %s: %s", msg->msgclass,
         msg->text);

  std::string text = msg->text;
  if (text.empty()) {
    LPDIAG(kWord, "l", 1, "rpmlog: message out of range");
    return RPMLOG_EMPTY;
  }
  if (text.size() > RPMLOG_TEXT_MAX) text = text.substr(0, utf8_cut(text, RPMLOG_TEXT_MAX - 3)) + "...";

  if (g_send.logindb == 2) return 0;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = start + RPMLOG_PIECE;
    if (end < text.size()) {
      const size_t cut = utf8_cut(text, end);
      if (cut > start) end = cut;
    } else {
      end = text.size();
    }
    const std::string line = std::string(first ? msg->msgclass : "+") + ": " + text.substr(start, end - start);
    const int rc = rpwwrq(line.c_str(), 0, 0);
    if (rc != 0) {
      LPDIAG(kWord, "l", 2, "rpmlog: rpwwrq failed with %d for '%s'", rc, line.c_str());
      return rc;
    }
    first = false;
    start = end;
  }
  return 0;
}

}  // namespace

extern "C" {

int rpmlog(const char *name, int nargs, ...) {
  if (name == nullptr) return RPMLOG_FAIL;
  va_list ap;
  va_start(ap, nargs);
  const int rc = send_message(name, nargs, &ap);
  va_end(ap);
  return rc;
}

int rpmmsg(const char *record) {
  if (record == nullptr) return RPMLOG_FAIL;
  const auto *b = reinterpret_cast<const unsigned char *>(record);
  const uint32_t seconds = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  const char cls[2] = {record[RPMMSG_OFF_CLASS], '\0'};
  const char *text = record + RPMMSG_OFF_TEXT;
  int rc = 0;
  try {
    const std::string when = time_text(seconds);
    const std::string line = std::string(cls) + ": " + when + " " + text;
    rc = log_write_msg(line.c_str());

    const std::string selected = cnsmsgs();
    if (cls[0] != '\0' && selected.find(cls[0]) != std::string::npos) {
      const std::string console = selected.find('T') != std::string::npos ? when + " " + text : std::string(text);
      (void)rpmoms(nullptr, cls, console.c_str());  // no console registered is no failure here
    }
  } catch (const std::bad_alloc &) {
    LPDIAG(kWord, "l", 1, "rpmmsg: no memory for a line of %zu characters", std::strlen(text));
    return RPMMSG_NOMEM;
  }
  return rc;
}

int log_write_msg(const char *line) {
  if (line == nullptr) return RPMLOG_FAIL;
  char path[LPENV_VALUE_SIZE] = "";
  if (g_file.first) (void)rpdprm_load();  // the limits below; a failed load keeps what was there
  long long max_size = rpdprm_values.RLOGMAXSIZE;
  if (max_size < 0) max_size = RPMLOG_DEFAULT_MAXSIZE;
  int num_logs = rpdprm_values.NUMRLOGS;
  if (num_logs < 1) num_logs = 0;

  if (g_file.first) {
    g_file.first = false;
    g_file.size = 0;
    if (resolve_log(path) == 0) {
      if (num_logs >= 1) (void)rpxlog_prepare_rotation(path, num_logs);
      struct stat st {};
      if (::stat(path, &st) == 0) g_file.size = st.st_size;
    }
  }

  if (g_file.log == nullptr && rpmlop() != 0) return RPMLOG_FAIL;

  const int written = lplog_printf(g_file.log, "%s\n", line);
  if (written < 0) {
    LPDIAG(kWord, "l", 1, "log_write_msg (): lplog_printf () failed.");
    return RPMLOG_WRITE;
  }
  if (lplgfl(g_file.log) != 0 || std::ferror(lplog_file(g_file.log)) != 0) {
    LPDIAG(kWord, "l", 1, "log_write_msg (): lplgfl () failed.");
    return RPMLOG_WRITE;
  }
  g_file.size += written;

  if (max_size > 0 && g_file.size > max_size) {
    if (resolve_log(path) != 0) {
      LPDIAG(kWord, "l", 1, "log_write_msg (): DSN_ZYN_LOG not resolved, no rotation");
      return 0;
    }
    if (rpmlcl() == 0) (void)kox_LogfileRenLogs(path, num_logs, 0);
    g_file.size = 0;
  }
  return 0;
}

int rpmlop(void) {
  if (g_file.log != nullptr) return 0;
  char path[LPENV_VALUE_SIZE] = "";
  if (resolve_log(path) != 0) {
    LPDIAG(kWord, "l", 1, "rpmlop (): DSN_ZYN_LOG cannot be resolved");
    return RPMLOG_FAIL;
  }
  g_file.log = lplgop(path, LPLOG_APPEND_NOLOCK);
  if (g_file.log == nullptr) return RPMLOG_OPEN;
  if (lplog_printf(g_file.log, "\n%s: %s \n", "I", now_text().c_str()) < 0) return RPMLOG_WRITE;
  if (lplgfl(g_file.log) != 0 || std::ferror(lplog_file(g_file.log)) != 0) return RPMLOG_WRITE;
  return 0;
}

int rpmlcl(void) {
  if (g_file.log == nullptr) return 0;
  const int rc = lplgcl(g_file.log);
  // A failed close may already have released the handle (the stream's own
  // close failed), so it is never used again; the next line opens anew.
  g_file.log = nullptr;
  if (rc != 0) {
    LPDIAG(kWord, "l", 1, "rpmlcl(): couldn't close log file, err 0x%x.", static_cast<unsigned>(rc));
    return RPMLOG_FAIL;
  }
  return 0;
}

}  // extern "C"

// Database journal: turns each statement the SQL front end has run into a
// journal text and sends it to the log gateway as database-log records
// (kind 'D'), which the gateway writes to the database log.
//
// The statement is first split into tokens, which tell which values belong
// to a password column (sqlmask).  The journal text is then the tokens
// again, with every "?" replaced by its descriptor's value and every password
// value shown as '***'.  The text is cut into pieces of 229 characters, each sent as one
// 246-byte record (DBLOGREC, see the header) through rpwwrq.
//
// Invariants:
//   1. No password value reaches the gateway or the trace: the traced
//      statement is the same token list with its password literals masked.
//   2. The text buffer grows with the statement (4096 bytes at first), so a
//      long statement is sent whole in more pieces, never cut or overrun.
//   3. A text that cannot be built is not sent at all; the first failing
//      piece ends the sending.
//
// Uses: the log-gateway client (rpwwrq), the environment service
// (SEND_ALL_DBLOGS), the SQL front end (statement kinds, descriptors, the
// journal hook), util/kox_dattim (time), trace points ("zynlib", topic l).
#include "core/db/journal.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/db/sqlmask.h"
#include "util/kox_dattim.h"

namespace {

constexpr const char *kWord = "zynlib";
constexpr const char *kMasked = "'***'";

struct Journal {
  bool on = true;
  bool first_done = false;
  bool send_all = false;
  uint32_t pid = 0;
  std::vector<unsigned char> record;  // one encoded DBLOGREC
  std::string text;                   // the journal text being built
};

Journal g;

using sqlmask::shown_statement;
using sqlmask::Tok;
using sqlmask::Token;

// ---------------------------------------------------------------- text

const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The current time as "Www Mmm dd hh:mm:ss yyyy" in local time (English
// names whatever the locale).
std::string now_text() {
  const time_t t = static_cast<time_t>(static_cast<uint32_t>(kox_time(nullptr)));
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) return "???";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12],
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
  return buf;
}

void append_fmt(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void append_fmt(std::string &out, const char *fmt, ...) {
  char buf[128];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// Appends the replacement of one "?" by the descriptor hv.  0, or 24201008.
int append_value(std::string &out, const HOSTVAR *hv, bool masked) {
  switch (hv->i_type) {
    case HV_CHAR:
    case HV_FLOAT:
    case HV_INT:
    case HV_SHORT: break;
    default:
      LPDIAG(kWord, "l", 1, "SendDBLogToLogWriter: invalid datatype for replace ?.");
      return LPDBI_E_HOSTVAR_TYPE;
  }
  if (masked) {
    out += ' ';
    out += kMasked;
    return 0;
  }
  switch (hv->i_type) {
    case HV_CHAR: {
      const char *v = hv->p_var != nullptr ? static_cast<const char *>(hv->p_var) : "";
      out += " '";
      bool quote = false;
      for (const char *p = v; *p != '\0'; ++p) {
        out += *p;
        if (*p == '\'') {
          out += '\'';
          quote = true;
        }
      }
      out += '\'';
      if (quote) out += ' ';
      break;
    }
    case HV_FLOAT: append_fmt(out, " %20.10E ", static_cast<double>(*static_cast<const float *>(hv->p_var))); break;
    case HV_INT: append_fmt(out, " %ld ", static_cast<long>(*static_cast<const int32_t *>(hv->p_var))); break;
    default: append_fmt(out, " %ld ", static_cast<long>(*static_cast<const int16_t *>(hv->p_var))); break;
  }
  return 0;
}

// Appends the statement with its parameters replaced.  0, 24201002 or
// 24201008.
int append_replaced(std::string &out, const std::string &s, const std::vector<Token> &toks,
                    const std::vector<bool> &masked, HOSTVAR *const *inputs) {
  size_t next = 0;
  for (size_t i = 0; i < toks.size(); ++i) {
    const Token &t = toks[i];
    if (t.kind == Tok::kParam) {
      const HOSTVAR *hv = inputs != nullptr ? inputs[next] : nullptr;
      if (hv == nullptr || (hv->p_var == nullptr && hv->i_type != HV_CHAR)) {
        const std::string rest = shown_statement(s, toks, masked, i);
        LPDIAG(kWord, "l", 1, "SendDBLogToLogWriter: missing hostvar (cmd=%s).", rest.c_str());
        return LPDBI_E_MISSING_HOSTVAR;
      }
      ++next;
      const int rc = append_value(out, hv, masked[i]);
      if (rc != 0) return rc;
    } else if (t.kind == Tok::kText && masked[i]) {
      out += kMasked;
    } else {
      out.append(s, t.begin, t.end - t.begin);
    }
  }
  return 0;
}

// Builds the journal text of one statement into g.text.  0 with *send
// telling whether it is journalled at all, or an error code.
int build_text(int kind, const std::string &stmt, const std::vector<Token> &toks, const std::vector<bool> &masked,
               bool tokens_ok, const char *dbname, HOSTVAR *const *inputs, long result, bool *send) {
  g.text.clear();
  *send = true;
  switch (kind) {
    case LPDBI_KIND_OPEN_DB:
      g.text = "* OPEN_DB ";
      g.text += dbname != nullptr ? dbname : "???";
      g.text += " at " + now_text();
      append_fmt(g.text, " (rc=%ld)\n", result);
      return 0;
    case LPDBI_KIND_CLOSE_DB:
      g.text = "* CLOSE_DB at " + now_text();
      append_fmt(g.text, " (rc=%ld)\n", result);
      return 0;
    case LPDBI_KIND_CREATE_TABLE:
    case LPDBI_KIND_CREATE_INDEX:
      append_fmt(g.text, "%06ld\n", result);
      g.text += tokens_ok ? shown_statement(stmt, toks, masked) : stmt;
      g.text += '\n';
      return 0;
    case LPDBI_KIND_DELETE:
    case LPDBI_KIND_INSERT:
    case LPDBI_KIND_UPDATE: break;
    default:
      if (!g.send_all) {
        *send = false;
        return 0;
      }
  }
  if (!tokens_ok) return LPDBI_E_SYNTAX;
  append_fmt(g.text, "%06ld\n", result);
  const int rc = append_replaced(g.text, stmt, toks, masked, inputs);
  if (rc != 0) return rc;
  g.text += '\n';
  return 0;
}

void put_be32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// Encodes rec into the 246 wire bytes.
void encode(const DBLOGREC &rec, unsigned char *out) {
  put_be32(out, rec.pid);
  put_be32(out + 4, rec.piece);
  put_be32(out + 8, rec.pieces);
  put_be32(out + 12, rec.length);
  std::memcpy(out + 16, rec.text, DBLOG_TEXT_SIZE);
}

int first_call() {
  try {
    g.record.assign(DBLOG_REC_SIZE, 0);
  } catch (const std::bad_alloc &) {
    LPDIAG(kWord, "l", 1, "SendDBLogToLogWriter: alloc of psDBLog failed.");
    return DBLOG_E_ALLOC;
  }
  try {
    g.text.reserve(DBLOG_TEXT_BUFFER);
  } catch (const std::bad_alloc &) {
    g.record.clear();
    LPDIAG(kWord, "l", 1, "SendDBLogToLogWriter: alloc of pFullMsg failed.");
    return DBLOG_E_ALLOC;
  }
  g.pid = static_cast<uint32_t>(::getpid());
  char v[LPENV_VALUE_SIZE] = "";
  const int rc = lpenv(LPENV_GETENV, "SEND_ALL_DBLOGS", v);
  g.send_all = (rc == 0 && v[0] != '0' && v[0] != 'N' && v[0] != 'n') || rc == 2;
  g.first_done = true;
  return 0;
}

}  // namespace

extern "C" {

int SendDBLogToLogWriter(int kind, const char *text, const char *dbname, HOSTVAR *const *inputs, long result) {
  if (!g.on) return 0;
  const std::string stmt = text != nullptr ? text : "";
  std::vector<Token> toks;
  size_t quote_at = 0;
  const bool tokens_ok = sqlmask::tokenize(stmt, toks, &quote_at);
  std::vector<bool> masked = tokens_ok ? sqlmask::password_values(stmt, toks) : std::vector<bool>();
  {
    const std::string shown =
        tokens_ok ? shown_statement(stmt, toks, masked) : stmt.substr(0, quote_at) + "'***";
    LPDIAG(kWord, "l", 16, "SendDBLogToLogWriter s_cmd=%s.", shown.c_str());
  }
  if (!g.first_done) {
    const int rc = first_call();
    if (rc != 0) return rc;
  }

  bool send = false;
  int rc = 0;
  try {
    rc = build_text(kind, stmt, toks, masked, tokens_ok, dbname, inputs, result, &send);
  } catch (const std::bad_alloc &) {
    rc = DBLOG_E_ALLOC;
  }
  if (rc == 0 && !send) return 0;
  if (rc == 0) LPDIAG(kWord, "l", 16, "SendDBLogToLogWriter got full Message=%s.", g.text.c_str());
  if (rc != 0) {
    LPDIAG(kWord, "l", 1, "SendDBLogToLogWriter error iRet = %d.", rc);
  } else if (!g.text.empty()) {
    const size_t n = g.text.size();
    const size_t pieces = (n + DBLOG_PIECE_CHARS - 1) / DBLOG_PIECE_CHARS;
    LPDIAG(kWord, "l", 16, "SendDBLogToLogWriter for pid=%d, %d messages.", static_cast<int>(g.pid),
           static_cast<int>(pieces));
    for (size_t i = 0; i < pieces; ++i) {
      const size_t off = i * DBLOG_PIECE_CHARS;
      const size_t len = n - off < DBLOG_PIECE_CHARS ? n - off : DBLOG_PIECE_CHARS;
      DBLOGREC rec;
      std::memset(&rec, 0, sizeof rec);
      rec.pid = g.pid;
      rec.piece = static_cast<uint32_t>(i + 1);
      rec.pieces = static_cast<uint32_t>(pieces);
      rec.length = static_cast<uint32_t>(len + 1);
      std::memcpy(rec.text, g.text.data() + off, len);
      encode(rec, g.record.data());
      LPDIAG(kWord, "l", 16, "SendDBLogToLogWriter: send to LGW \"%s\".", rec.text);
      rc = rpwwrq(reinterpret_cast<const char *>(g.record.data()), DBLOG_REC_SIZE, 'D');
      if (rc != 0) break;
    }
  }
  LPDIAG(kWord, "l", 16, "SendDBLogToLogWriter return iRet=%d.", rc);
  return rc;
}

void SendDBLogOn(void) { g.on = true; }

void SendDBLogOff(void) { g.on = false; }

void SendDBLogInstall(void) { lpdbi_set_journal(SendDBLogToLogWriter); }

}  // extern "C"

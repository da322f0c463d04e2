// The session layer entry (rpso) and the dump of its request records.
//
// Every protocol request of the communication program passes here on its
// way to the engine (rpo).  The first call reads the line-log trace level
// (ODTRACELVL, which the per-station trace filter may clear) and in test
// mode TSTODPRCT; until that succeeds no request reaches the engine and
// the sender is told to end (status SEND_ERROR, exit INTERNAL_ERROR).  With
// level 1 the line log gets each code and the engine's result, with level
// 2 also the record before and after the call.
#include "comm/session/rpso.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "comm/line/rplchk.h"
#include "comm/oftp/rpo.h"
#include "comm/session/rpscmd.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"

namespace {

constexpr const char *kWord = "rpso";
// Payload bytes shown per data record; the cnt line still gives the full length, so a cut dump can
// be recognised.
constexpr size_t kDataShown = 60;

// Process-wide settings of the entry. While first is true the next rpso call reads the parameters
// again; level stays 0, meaning no line log, until that has succeeded once.
struct EntryState {
  bool first = true;
  int16_t level = 0;
  int16_t tstodprct = -1;
};
EntryState g_entry;

// One dump line: a tab, the name padded to a column, "= " and the value.
class Dump {
 public:
  explicit Dump(bool leading_break) {
    if (leading_break) text_ = "\n";
  }
  // The line break goes before every line but the first, so the finished text has no trailing
  // newline. A name such as "cnt" is padded to 16 columns, which keeps the values aligned; head
  // has room for names of up to 44 characters.
  void raw(const char *name, const std::string &value) {
    if (!first_) text_ += "\n";
    first_ = false;
    char head[48];
    std::snprintf(head, sizeof head, "\t%-16s= ", name);
    text_ += head;
    text_ += value;
  }
  // max is the size of the record's field: strnlen stops there, so a field filled to its last byte
  // without a NUL is not read past its end.
  void text(const char *name, const char *v, size_t max) { raw(name, "\"" + std::string(v, ::strnlen(v, max)) + "\""); }
  void num(const char *name, long long v) { raw(name, "\"" + std::to_string(v) + "\""); }
  void chr(const char *name, char c) { raw(name, std::string("\"") + c + "\""); }
  void flag(const char *name, int v) { raw(name, v != 0 ? "TRUE" : "FALSE"); }
  void odt(const char *name, const OdtAvail &o) {
    raw(name, "\"" + std::string(o.date, ::strnlen(o.date, sizeof o.date)) + ", " +
                  std::string(o.time, ::strnlen(o.time, sizeof o.time)) + "\"");
  }
  const std::string &str() const { return text_; }

 private:
  std::string text_;
  bool first_ = true;
};

// The start of the payload as printable text, empty for a null pointer or a count of 0 or less.
// Each unprintable byte becomes one dot, so positions still match the data: "AB", CR, LF is shown
// as "AB..".
std::string shown_data(const SessionDataParms &d) {
  std::string s;
  if (d.p_data == nullptr || d.cnt <= 0) return s;
  const size_t n = std::min<size_t>(static_cast<size_t>(d.cnt), kDataShown);
  for (size_t i = 0; i < n; ++i) {
    // isprint is undefined for negative values other than EOF, so bytes above 127 must pass as
    // unsigned char.
    const unsigned char c = static_cast<unsigned char>(d.p_data[i]);
    s += std::isprint(c) != 0 ? static_cast<char>(c) : '.';
  }
  return s;
}

// The code alone decides which struct the untyped record is cast to, so a caller must pass the
// record that belongs to its code. RPSO_ABORT is tested before the null check because it has no
// record to show. A new request code needs its own case here, or its dump is only the default
// line.
std::string dump_of(int32_t code, const void *record) {
  char other[48];
  if (code == RPSO_ABORT) return "\tno parameters.";
  if (record == nullptr) return "\tno record.";
  switch (code) {
    case RPSO_CONNECT:
    case RPSO_LISTEN: {
      const auto &r = *static_cast<const SessionConnectParms *>(record);
      Dump d(true);
      d.text("sid_neighb", r.sid_neighb, sizeof r.sid_neighb);
      d.flag("flg_restart", r.flg_restart);
      d.chr("c_mode", r.c_mode);
      d.text("c_ssiduser", r.c_ssiduser, sizeof r.c_ssiduser);
      d.num("j_abort_reason", r.j_abort_reason);
      return d.str();
    }
    case RPSO_DATA:
    case RPSO_SENDDATA: {
      const auto &r = *static_cast<const SessionDataParms *>(record);
      Dump d(false);
      d.num("cnt", r.cnt);
      d.raw("data", "\"" + shown_data(r) + "\"");
      d.num("j_abort_reason", r.j_abort_reason);
      return d.str();
    }
    case RPSO_STARTFILE: {
      const auto &r = *static_cast<const SessionStartFileParms *>(record);
      Dump d(false);
      d.text("vds", r.vds, sizeof r.vds);
      d.odt("odt_avail", r.odt_avail);
      d.text("sid_destination", r.sid_destination, sizeof r.sid_destination);
      d.text("sid_originator", r.sid_originator, sizeof r.sid_originator);
      d.chr("s_recf", r.s_recf);
      d.text("s_ftype", r.s_ftype, sizeof r.s_ftype);
      d.num("cnt_lrecl", r.cnt_lrecl);
      d.num("cnt_fsize", r.cnt_fsize);
      d.num("cnt_restart", r.cnt_restart);
      d.num("j_cause", r.j_cause);
      d.flag("flg_retry", r.flg_retry);
      d.num("j_abort_reason", r.j_abort_reason);
      return d.str();
    }
    case RPSO_CLOSEFILE: {
      const auto &r = *static_cast<const SessionCloseFileParms *>(record);
      Dump d(false);
      d.num("cnt_recs", r.cnt_recs);
      d.num("cnt_bytes", r.cnt_bytes);
      d.flag("flg_speaker", r.flg_speaker);
      d.num("j_cause", r.j_cause);
      d.num("j_abort_reason", r.j_abort_reason);
      return d.str();
    }
    case RPSO_CD: {
      const auto &r = *static_cast<const SessionCdParms *>(record);
      Dump d(false);
      d.num("j_status", r.j_status);
      d.num("j_abort_reason", r.j_abort_reason);
      return d.str();
    }
    case RPSO_EERP: {
      const auto &r = *static_cast<const SessionEerpParms *>(record);
      Dump d(false);
      d.text("vds", r.vds, sizeof r.vds);
      d.odt("odt_avail", r.odt_avail);
      d.text("sid_destination", r.sid_destination, sizeof r.sid_destination);
      d.text("sid_originator", r.sid_originator, sizeof r.sid_originator);
      d.num("j_abort_reason", r.j_abort_reason);
      return d.str();
    }
    case RPSO_RELEASE: {
      const auto &r = *static_cast<const SessionReleaseParms *>(record);
      Dump d(false);
      d.num("j_reason", r.j_reason);
      return d.str();
    }
    default:
      std::snprintf(other, sizeof other, "\tprintout for %d NYI", static_cast<int>(code));
      return other;
  }
}

// rpscmd is given writable buffers, so the constant texts are copied into local strings that live
// until the call returns.
int push(const char *name, const char *params) {
  std::string n = name, p = params;
  return rpscmd(RPSCMD_PUSH, n.data(), p.data());
}

// Tells the sender to end after the first call's parameters failed.
void push_end() {
  // call follows the push in progress, so the log entry below names the one that failed. The exit
  // push is tried only after the status push has succeeded.
  int rc = push("status", "SEND_ERROR");
  const char *call = "rpscmd(PUSH, \"status\", \"SEND_ERROR\")";
  if (rc == 0) {
    rc = push("exit", "INTERNAL_ERROR");
    call = "rpscmd(PUSH, \"exit\", \"INTERNAL_ERROR\")";
  }
  if (rc == 0) return;
  (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, "rpso", call, static_cast<int32_t>(rc), 0);
  (void)push("status", "SEND_ERROR");  // a second try; the result is 99 either way
  (void)push("exit", "INTERNAL_ERROR");
}

// Common way out for a required parameter: logs its name, queues the end of the run and gives the
// code that rpso returns without calling rpo.
int parameter_missing(const char *name) {
  const std::string text = std::string("rpso, ") + name;
  (void)rpxlog("SENDER", "PARM_UNAVAILABLE", 1, text.c_str(), 0);
  push_end();
  return RPSO_RC_PARMS;
}

// The first call's settings: 0, or RPSO_RC_PARMS (the flag stays set).
int first_call() {
  // The level is gathered in a local and stored only at the end, so a failure leaves g_entry.level
  // at 0 and the next request repeats the whole reading.
  int16_t level = 0;
  if (rpdprm("get", "ODTRACELVL", &level) != 0) return parameter_missing("ODTRACELVL");
  KONTEXT k{};
  // The filter gets the level's address and may change it, so it must run before the level is
  // stored. If the context cannot be read, the configured level stays as it is.
  if (rpxkontext_get(&k) == 0) rplCheckSidTrace(k.KONTEXTSID, &level);
  int16_t test = 0;
  // TESTMODE is optional: failing to read it counts as no test mode. Once it is on, TSTODPRCT
  // becomes required, like ODTRACELVL.
  if (rpdprm("get", "TESTMODE", &test) == 0 && test != 0) {
    int16_t pct = 0;
    if (rpdprm("get", "TSTODPRCT", &pct) != 0) return parameter_missing("TSTODPRCT");
    g_entry.tstodprct = pct;
    if (pct >= 0) std::srand(static_cast<unsigned>(std::time(nullptr)));
  }
  g_entry.level = level;
  // Cleared last, after every required parameter was read.
  g_entry.first = false;
  return 0;
}

void log_record(int32_t code, const void *record) {
  // Returning here also saves building the dump text when it would not be logged.
  if (g_entry.level <= 1) return;
  rplLineLog(dump_of(code, record).c_str());
}

}  // namespace

extern "C" {

// Returns RPSO_RC_PARMS when the settings could not be read, otherwise the result of rpo
// unchanged. The caller keeps ownership of the record and reads the answer from it afterwards.
int rpso(int32_t code, void *record, long handle) {
  LPDIAG(kWord, "s", 3, "rpso (event handle 0x%lx) entered.", static_cast<unsigned long>(handle));
  if (g_entry.first) {
    if (const int rc = first_call(); rc != 0) return rc;
  }
  char line[48];
  if (g_entry.level > 0) {
    std::snprintf(line, sizeof line, "%d", static_cast<int>(code));
    rplLineLog(line);
    log_record(code, record);
  }
  LPDIAG(kWord, "s", 3, "rpso (): production mode, calling rpo (event handle 0x%lx).",
         static_cast<unsigned long>(handle));
  const int rc = rpo(code, record, handle);
  if (g_entry.level > 0) {
    std::snprintf(line, sizeof line, "returned rc = %ld", static_cast<long>(rc));
    rplLineLog(line);
    // The engine writes its answer into the same record, for example j_cause or the accepted
    // cnt_restart of a start-file request, so this second dump shows what changed. It is logged
    // for a failed request too.
    log_record(code, record);
  }
  return rc;
}

// text must have room for RPSO_DUMP_SIZE bytes; a longer dump is cut and still ends with a NUL.
// Works at any trace level and before the first request.
void rpso_dump(char *text, int32_t code, const void *record) {
  if (text == nullptr) return;
  const std::string d = dump_of(code, record);
  std::snprintf(text, RPSO_DUMP_SIZE, "%s", d.c_str());
}

int16_t rpso_trace_level(void) { return g_entry.level; }

}  // extern "C"

namespace zyn::rps {
// Puts the entry back to its initial state, so the next rpso call reads the parameters afresh.
void rpso_reset_for_test() { g_entry = EntryState{}; }
}  // namespace zyn::rps

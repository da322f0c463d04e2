// What the operator-command handlers share: the catalogue messages through
// the monitor log (with an observer for the checks of the handlers), the
// keyword reads of the parsed items, the privilege of the command being run
// and the once-per-process parameter load.  Internal to core/monsvc; one
// thread at a time.
#ifndef ZYN_CORE_MONSVC_OPINT_H
#define ZYN_CORE_MONSVC_OPINT_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/cmdlang.h"
#include "core/monsvc/opdeps.h"

namespace zyn::mo {

// One argument of a logged message as the observer sees it.
struct LogArg {
  bool is_text;
  std::string text;  // the text, or the number in decimal
};

// Receives every message the handlers log (name and arguments), before it
// goes to the monitor log.  Null: none.
using LogObserver = void (*)(const char *name, const std::vector<LogArg> &args);
void set_log_observer(LogObserver fn);
void observe(const char *name, const std::vector<LogArg> &args);

inline LogArg log_arg(const char *text) { return {true, text != nullptr ? text : ""}; }
inline LogArg log_arg(const std::string &text) { return {true, text}; }
inline LogArg log_arg(int32_t n) { return {false, std::to_string(n)}; }
inline const char *log_pass(const char *text) { return text != nullptr ? text : ""; }
inline const char *log_pass(const std::string &text) { return text.c_str(); }
inline int32_t log_pass(int32_t n) { return n; }

// Logs catalogue message name of group MONITOR with its arguments (texts or
// 32-bit numbers); the monitor log's result.
template <class... A>
int log(const char *name, const A &...args) {
  observe(name, {log_arg(args)...});
  // A 0 closes the arguments, as the catalogue's argument reader expects.
  return rpmlog(name, static_cast<int>(sizeof...(A)), log_pass(args)..., int32_t{0});
}

// FUNCTION_FAILED (word, call text, result), then 99.
inline int failed(const char *word, const char *call, int32_t rc) {
  (void)log("FUNCTION_FAILED", word, call, rc);  // the handler's result tells the rest
  return 99;
}

// OK_CMD_DONE (origin, word).
void done(const char *word);

// The origin of the command being run (Mcid_ok).
const char *origin();

// Value of keyword name, or null when not given.
const char *keyword(const CMDITEMS *items, const char *name);
// Positional parameter i, or null.
const char *positional(const CMDITEMS *items, int i);

// REPORT with one line; the line function of the listings.
int report_line(const char *line);

// Loads the parameter record once per process (shared by the handlers that
// read it).
void load_parms_once();
// OKPRIO of the parameter record (after load_parms_once).
int16_t okprio();

// Whether the privilege recorded with the command being run allows the
// operating-system command.
bool command_privileged();
// The origin recorded with the row being run, for rows a handler stores.
const char *row_origin();

// The neighbouring monitor services the handlers call, replaceable as a
// whole (the checks of the handlers record the calls instead).  Defaults:
// rpmxmt, rpmst, rpm_defer_lt, rpmecp, rpmstat_loadcheck.
struct Services {
  int (*xmt)(int code);
  int (*st)(int operation, int cache, const char *key, void *value);
  int (*defer_lt)(int on);
  int (*ecp)(int32_t cn, const char *request, const char *deletedby, const char *xiddeleted);
  int (*loadcheck)();
};
const Services &services();
// Installs s (null fields keep the defaults); null: the defaults again.
void set_services(const Services *s);

// Sends a reload code to the local transmitter when one runs; one that
// does not run reads the tables when it starts, and a reload is no reason
// to start it (least of all from the process that creates the database).
void tell_transmitter(int code);

// Depth of texts being run (0 at top level).
int nesting();

}  // namespace zyn::mo

#endif

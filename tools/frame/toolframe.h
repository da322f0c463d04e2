// The frame every administration tool shares: the tool log context, the
// own-loop option style, the environment file, the database open with the
// parameter cache, the privilege check, the catalogue message print that ends
// the tool when a message is missing, the monitor test, the stop flag of
// SIGINT and SIGTERM, the operator's answers on standard input and the exit
// status.  Process-wide state (one tool per process, one thread).
#ifndef ZYN_TOOLS_FRAME_TOOLFRAME_H
#define ZYN_TOOLS_FRAME_TOOLFRAME_H

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/cmd/zyncmd.h"

namespace zyn::tool {

// Exit codes shared by the tools.
inline constexpr int kDone = 0;
inline constexpr int kUsage = 1;
inline constexpr int kNoDatabase = 57;
inline constexpr int kNotPrivileged = 89;
inline constexpr int kNoMonitor = 90;
inline constexpr int kFailed = 99;

// Sets the tool log context: process letter "T" with number 0, context
// letter "T".  0, or the context service's code.
int set_context();

// One argument of the own-loop style: "-" or "/", the option letter, and
// the rest of the argument as its value.
struct Option {
  char letter = '\0';  // upper-cased
  std::string value;   // as given, or upper-cased with the whole argument
};

// Splits arg: false when it does not begin with "-" or "/" or has no
// letter.  With upper_all the whole argument is upper-cased first (the
// value too), else only the letter.
bool option_of(const char *arg, bool upper_all, Option *out);

// Makes file the environment file of the process (rpdprm "set" "ZYNENV"):
// 0 or the parameter service's code.
int set_envfile(const std::string &file);
// The environment file of the process: 0 with *file, or the service's code.
int envfile(std::string *file);

// Opens the database and loads the parameter cache once.  0, or the code of
// the open (the cache's failure is traced, the first statement shows it).
int open_db();
// Closes the database when open_db opened it.
void close_db();

// The privilege test before any table is read or written: 0 when the
// calling user holds letter ("A", or "O" for A or O); else message name of
// group (UTILS/NO_PRIVILEG for "A"), the database closed, and
// kNotPrivileged.
int check_privilege(const char *letter, const char *group, const char *name);

// True while a monitor holds the MONITOR mark of the process's database.
bool monitor_running();

// The message print of the tools: message name of group in the tools'
// language, "%s: %s\n" (class letter, text) on standard output.  When the
// message cannot be formatted the reason is on standard error and the tool
// ends with kFailed.  The arguments as the message declares them.
template <class... A>
void tool_printMessage(const char *group, const char *name, A... args) {
  if (rpxpriv_msg_stdout(group, name, static_cast<short>(sizeof...(A)), args..., 0) != 0) {
    close_db();
    std::exit(kFailed);
  }
}

// SIGINT and SIGTERM set the stop flag (without restarting an interrupted
// read, so that a wait for input ends).  0, or errno when a handler could
// not be installed.
int install_stop_handler();
bool stop_requested();

// read(2) of fd that ends (0, as the end of input) once a stop was
// requested, also while it waits for input: the flag is looked at at least
// every quarter of a second.  Else read's result (EINTR retried).
long read_unless_stopped(int fd, char *buf, size_t size);

// Reads one line of standard input (the line end cut) into *line: false at
// the end of input, on a read error or once a stop was requested.
bool read_answer(std::string *line, size_t max);

// "press <ENTER>" and one line of standard input; the end of input goes on.
void wait_enter();

// The process's exit status for code: 0 to 254 unchanged; any other code
// is written "exit code N" on standard error and becomes 255.
int exit_status(int code);

// The text of a 32-bit code as decimal digits.
std::string decimal(int64_t code);

}  // namespace zyn::tool

#endif

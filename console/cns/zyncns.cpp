// zyncns: the operator console.  It follows the console log of the monitor
// in the mask CNS and queues the operator commands typed into its command
// field for the monitor (an OK row with its KT row of type OK, then the
// wake-up); their output returns through the console log.
//
//   zyncns [-E<file>] [-R<number>] [-T]
//
// Exit codes: 0 at the end (F3 or Escape, or a console log that cannot be
// read), 89 without privilege A, 99 a bad option or a failed start.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/cns/cnslist.h"
#include "console/lpbhlp.h"
#include "console/lpbkey.h"
#include "console/lpbmask.h"
#include "console/lpbmdi.h"
#include "console/lpbmsg.h"
#include "console/lpbtty.h"
#include "console/lpbvs.h"
#include "core/base/cmdvalue.h"
#include "core/base/logfile.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/rpxunq.h"
#include "core/cmd/zyncmd.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "core/db/sqlutil.h"
#include "core/tables/identity.h"
#include "core/tables/opqueue.h"
#include "core/tables/userutil.h"

namespace {

constexpr char kProgram[] = "ZYNCNS";
constexpr char kWord[] = "zyncns";
constexpr char kGroup[] = "CNS";
constexpr char kMask[] = "CNS";
constexpr char kHelpMask[] = "HELP";
// BlockList drops its oldest block on a push beyond this, so a long log cannot grow the list
// without bound. The history is built without a limit.
constexpr size_t kOutputKept = 10000;  // pieces of the console log kept
// Longer log lines are split into blocks of this many characters, so that one block fills one line
// of the mask.
constexpr size_t kPiece = 80;
constexpr int kExitEnd = 0;
constexpr int kExitNoPrivilege = 89;
constexpr int kExitFailed = 99;

constexpr char kUsage[] =
    "usage: zyncns [-E<file>] [-R<number>] [-T]\n"
    "  The operator console: shows the console log of the monitor and queues\n"
    "  operator commands for it.  Needs privilege A and a terminal of 80 x 25.\n"
    "  -E<file>    environment file (else ZYNENV)\n"
    "  -R<number>  accepted, without effect\n"
    "  -T          test mode: commands are queued with status qt\n"
    "  Options may begin with / as well.  Keys: Enter or F5 queue the command,\n"
    "  F1 help, F3 or Escape end, F7/F8 older/newer output, F9 recall.\n"
    "  Exit codes: 0 end, 89 not privileged, 99 bad option or failed start.\n";

// The console keys the hook hands to the console input.
enum class Key { kNone, kReturn, kHelp, kEnd, kOlder, kNewer, kRecall };

// The signal handler does nothing but set this flag, because few functions may be called from a
// handler. console_key looks at it before it asks the terminal again.
volatile sig_atomic_t g_stop = 0;

void on_stop(int /*sig*/) { g_stop = 1; }

// Keys of the terminal; after SIGINT or SIGTERM the keyboard is gone, which
// reads as Escape and ends the console.
int console_key() { return g_stop != 0 ? -1 : lpbtty_getkey(); }

// The state of the one console. It outlives a single run of console_input: the open log with its
// read position, both lists and the open mask carry over from one run to the next.
struct Console {
  bool test_mode = false;
  // Set from DISABLE at the start. The log is still shown, but queue_command then refuses
  // commands.
  bool disabled = false;
  std::string log_path;
  LPLOG *log = nullptr;
  off_t read_to = 0;  // how far the open log was read
  zyn::cns::BlockList output{kOutputKept};
  zyn::cns::BlockList history;
  LPBVS *vs = nullptr;
  // Also the index of the last value, which is the message line. The output lines are values 5 to
  // n - 1.
  int16_t n = 0;  // values of the mask
  bool first = true;
  // Written by field_logic during lpbmdi and read by its caller afterwards. The caller resets it
  // to kNone before each input, so that a key of an earlier input is not taken again.
  Key key = Key::kNone;
  std::string help_key_text;
};

Console g;

// The text goes in as an argument of "%s", so a percent sign in it is not read as a format.
void trace(int level, const char *text) { LPDIAG(kWord, "l", level, "%s", text); }

// A catalogue message of group CNS as the text of the message buffer: blank
// filled, then the text cut to 80.
std::string message(const char *name, const char *arg = nullptr) {
  LPMSGTEXT *buf = lpbmsg_buffer();
  // Without a message buffer the text is empty, so the buffers must be set before a message is
  // wanted.
  if (buf == nullptr) return "";
  std::memset(buf->text, ' ', LPBMSG_CAPACITY);
  if (arg != nullptr)
    (void)lpbmsg(buf, kGroup, name, 1, arg, 0);
  else
    (void)lpbmsg(buf, kGroup, name, 0);
  // Returns a copy, since the next message overwrites the shared buffer. strnlen keeps within the
  // buffer when the text has no terminating null.
  return std::string(buf->text, strnlen(buf->text, LPBMSG_CAPACITY));
}

// Cuts the text to the longest value a stream takes and ignores the status, so a failed put leaves
// no trace here.
void put_value(LPBVS *vs, int16_t index, const std::string &text) {
  int16_t status = 0;
  (void)lpbpvs(&status, text.substr(0, LPBVS_MAXLEN).c_str(), index, vs);
}

std::string get_value(LPBVS *vs, int16_t index) {
  int16_t status = 0;
  // Starts as an empty string, which is the result if the call stores nothing.
  char v[LPBVS_BUFSIZE] = "";
  (void)lpbgvs(&status, vs, index, v);
  return v;
}

// Line ends are dropped because the message line is one value of the mask, while some texts, such
// as the error line of queue_command, end with a newline.
void set_message(const std::string &text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  put_value(g.vs, g.n, t);
}

// ---- the field-logic hook ---------------------------------------------------

int field_logic(int16_t key, const char *mask, LPBVS *vs, int16_t * /*field*/) {
  // Called with each key that the mask input does not handle itself. It translates the key into
  // g.key; a result of 0 ends the input, and console_input or help then acts on g.key.
  LPDIAG(kWord, "l", 6, " Check key %d ", key);
  if (std::strcmp(mask, kHelpMask) == 0) {
    // Every key ends the help mask's input; the help decides.
    g.key = key == 321 || key == LPBKEY_PGUP   ? Key::kOlder
            : key == 322 || key == LPBKEY_PGDN ? Key::kNewer
            : key == 317 || key == LPBKEY_ESC  ? Key::kEnd
                                               : Key::kNone;
    return 0;
  }
  // The plain numbers are function keys by the table in lpbkey.cpp, which starts with F1 at 315:
  // 317 is F3, 319 is F5, 321 and 322 are F7 and F8, 323 is F9.
  switch (key) {
    case LPBKEY_CR: case 319: g.key = Key::kReturn; return 0;
    case LPBKEY_F1: g.key = Key::kHelp; return 0;
    case 317: case LPBKEY_ESC: g.key = Key::kEnd; return 0;
    case 321: case LPBKEY_PGUP: g.key = Key::kOlder; return 0;
    case 322: case LPBKEY_PGDN: g.key = Key::kNewer; return 0;
    case 323: g.key = Key::kRecall; return 0;
    default: {
      // A key without a meaning here puts a message into the last value of the stream and leaves
      // g.key as it was. The index comes from the stream itself, not from g.n.
      int16_t n = 0;
      int16_t status = 0;
      if (lpbgva(&status, &n, vs) == 0 && n > 0) put_value(vs, n, message("INV_ACTION"));
      return 1;
    }
  }
}

// ---- start-up ---------------------------------------------------------------

bool open_mask(const char *name, LPBVS **vs, int16_t *n) {
  int16_t status = 0;
  int16_t count = 0;
  if (lpbmop(&status, name, &count) != 0) return false;
  if (lpbnvs(&status, vs, count) != 0) {
    (void)lpbmcl(&status, nullptr);
    return false;
  }
  *n = count;
  return true;
}

void close_mask(LPBVS **vs) {
  int16_t status = 0;
  // The qualified open_mask is the library's query for the mask now open, not the function above.
  // Both parts are checked, so this also serves after a start that failed halfway or a mask
  // already closed.
  if (zyn::console::open_mask() != nullptr) (void)lpbmcl(&status, nullptr);
  if (*vs != nullptr) (void)lpbdvs(&status, vs);
}

// Returns 0 once the terminal is open. The terminal comes last, so the error lines printed here
// still reach the plain screen.
int start_console() {
  int16_t disabled = 0;
  char language[LPENV_VALUE_SIZE] = "";
  // With DISABLE set a missing LANGUAGE is tolerated. Otherwise it is required, and an empty value
  // counts as a failure with code 8.
  if (lpenv(LPENV_GETENV, "DISABLE", &disabled) == 0 && disabled != 0) {
    g.disabled = true;
    if (lpenv(LPENV_GETENV, "LANGUAGE", language) == 0) lpb_set_language(language);
  } else if (const int rc = lpenv(LPENV_GETENV, "LANGUAGE", language); rc != 0 || language[0] == '\0') {
    std::printf("<%s> error: Unable to get LANGUAGE (rc = %ld)\n", kProgram, static_cast<long>(rc != 0 ? rc : 8));
    lpb_set_language("E");
    return rc != 0 ? rc : 8;
  } else {
    lpb_set_language(language);
  }
  char path[LPENV_VALUE_SIZE] = "";
  if (const int rc = lpenv(LPENV_GETENV, "DSN_CNS_OUT", path); rc != 0) {
    std::printf("<%s> error: Unable to get DSN_CNS_OUT (rc = %ld)\n", kProgram, static_cast<long>(rc));
    return rc;
  }
  g.log_path = path;
  // Six values are the least that works: date, time, end mark, command, one output line and the
  // message. With n = 6 the page size n - 5 is 1.
  if (!open_mask(kMask, &g.vs, &g.n) || g.n < 6) return kExitFailed;
  lpbsfl_set(field_logic);
  // The flags stay zero, so SA_RESTART is off and a blocked read of the terminal can be
  // interrupted by the signal instead of being resumed.
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  (void)sigaction(SIGINT, &sa, nullptr);
  (void)sigaction(SIGTERM, &sa, nullptr);
  // From here lpbkey reads through console_key. Its -1 equals the curses ERR, which keyboard_key
  // turns into Escape.
  lpbkey_set_source(console_key);
  return lpbtty_open();
}

// ---- the console log --------------------------------------------------------

void close_log() {
  if (g.log != nullptr) (void)lplgcl(g.log);
  g.log = nullptr;
  // Must go back to 0 with the close, or the next log would be compared with the position of the
  // old one.
  g.read_to = 0;
}

// Takes one logical line of the log.  0, or 99 when the output cannot be
// kept.
int take_line(const char *line) {
  // A monitor start empties the output, so the list holds the log of the latest start. The rest of
  // the line after the ten characters of the prefix goes into the message.
  if (std::strncmp(line, "startcns: ", 10) == 0) {
    g.output.clear();
    set_message(message("STARTCNS", line + 10));
    return 0;
  }
  if (std::strncmp(line, "stopcns", 7) == 0) return 0;
  if (std::strncmp(line, "print: ", 7) == 0) line += 7;
  const size_t len = std::strlen(line);
  size_t off = 0;
  // A do loop, so that an empty line still stores one empty block and appears as a blank line. A
  // line of 170 characters gives pieces of 80, 80 and 10; the last is pushed last and so is the
  // newest, which keeps them in reading order on the page.
  do {
    const size_t piece = std::min(kPiece, len - off);
    if (const int rc = g.output.push(line + off, static_cast<long>(piece)); rc != 0) return rc;
    off += piece;
  } while (off < len);
  return 0;
}

// Reads every new line of the console log.  A log that was replaced (its
// inode changed) or cut below what was read is read again from its start;
// a log that does not exist leaves the output as it is.  0, or the code of
// a failure.
int read_log() {
  trace(6, "get_console_output ...");
  struct stat now {};
  // This looks at the file the path names now, while fstat below looks at the file already open.
  // After a replacement the two differ, although the open descriptor still reads the old file.
  const bool exists = ::stat(g.log_path.c_str(), &now) == 0;
  if (g.log != nullptr) {
    struct stat open {};
    if (::fstat(lplog_fileno(g.log), &open) != 0 || !exists) {
      // The open log is kept here, so what is left in it can still be read while the path names no
      // file.
      LPDIAG(kWord, "l", 5, "get_console_output (): stat failed, errno %d", errno);
    } else if (open.st_ino != now.st_ino || open.st_dev != now.st_dev || now.st_size < g.read_to) {
      trace(6, "get_console_output (): rlco.log has changed - reopen it.");
      close_log();
    } else {
      trace(7, "get_console_output (): rlco.log is the same file");
    }
  }
  // Not an else branch: close_log above may just have emptied g.log, and the new file is then
  // opened in the same call.
  if (g.log == nullptr) {
    if (!exists) return 0;
    g.log = lplgop(g.log_path.c_str(), LPLOG_READ);
    // A log that cannot be opened counts as one without new lines. The next run tries again.
    if (g.log == nullptr) return 0;
  }
  std::clearerr(lplog_file(g.log));  // lines written since the last end of the file
  const off_t from = g.read_to;
  while (const char *line = lplgrd(g.log)) {
    if (const int rc = take_line(line); rc != 0) {
      std::printf("<%s> error: Unable to clear output stack\n", kProgram);
      return rc;
    }
  }
  const long pos = std::ftell(lplog_file(g.log));
  // A failed ftell gives -1 and leaves the old position, against which the next call checks the
  // file size.
  if (pos >= 0) g.read_to = pos;
  LPDIAG(kWord, "l", 6, "get_console_output (): read %ld bytes...", static_cast<long>(g.read_to - from));
  return 0;
}

// ---- queuing ----------------------------------------------------------------

bool queue_command(const std::string &text) {
  // Puts one command into the queue and reports failures in the message line. True means the row
  // is stored, and console_input then echoes the command.
  trace(6, "make_OK ...");
  if (g.disabled) {
    set_message(message("ZYN_DISABLED"));
    return false;
  }
  zyn::tables::OpCommand cmd;
  cmd.cid = kProgram;
  cmd.cpid = 0;
  // Points into the caller's string, which lives until the call has returned.
  cmd.text = text.c_str();
  cmd.status = g.test_mode ? "qt" : "qn";
  int32_t cn = 0;
  // The step's number is the index into kCalls, so the texts must stay in the order of OpStep.
  const int rc = zyn::tables::queue_opcmd(cmd, &cn, [](zyn::tables::OpStep step, int code) {
    static const char *const kCalls[] = {"rpddcn(&(cn_ok))",     "rpdprm(\"get\", \"OKPRIO\", &(pr_ok))",
                                         "rpxdt((SINT) 1, dt_now)", "sqlSetAutocommOff()",
                                         "insOKelem(&ok)",        "insKTelem(&kt)",
                                         "sqlSetAutocommOn()"};
    char line[200];
    (void)std::snprintf(line, sizeof line, "<%s> error: function \"%s\" failed (rc =%ld)\n", kProgram,
                        kCalls[static_cast<int>(step)], static_cast<long>(code));
    set_message(line);
  });
  if (rc != 0) return false;
  (void)rpx_wake_monitor(RPX_WAKE_RELEASE);  // a monitor that does not run finds the row at its start
  return true;
}

// ---- help -------------------------------------------------------------------

void help() {
  // The console mask is closed for the time of the help and opened again with a fresh stream, so
  // the caller must fill it anew. If that fails, the next console_input finds no mask and ends the
  // console.
  int16_t status = 0;
  close_mask(&g.vs);
  LPBVS *hvs = nullptr;
  int16_t hn = 0;
  if (open_mask(kHelpMask, &hvs, &hn)) {
    LPMSGTEXT *msg = lpbmsg_buffer();
    // Empties the shared buffer first, so that a text found in it later comes from lpbhlp, such as
    // a missing help file.
    msg->text[0] = '\0';
    if (lpbhlp("I", kMask, 0, hvs) == 0) {
      for (;;) {
        if (msg->text[0] != '\0') {
          // The page of lpbhlp ends at value hn - 1, which leaves the last value free for its
          // message. Emptying the buffer afterwards shows each message once; the next page step
          // clears the stream.
          put_value(hvs, hn, msg->text);
          msg->text[0] = '\0';
        }
        int16_t field = 0;
        g.key = Key::kNone;
        // A key without a meaning leaves kNone, so neither step below runs and the same page is
        // shown again.
        if (lpbmdi(&status, &field, hvs) != 0 || g.key == Key::kEnd) break;
        if (g.key == Key::kOlder && lpbhlp("-1", kMask, 0, hvs) != 0) break;
        if (g.key == Key::kNewer && lpbhlp("+1", kMask, 0, hvs) != 0) break;
      }
    }
    (void)lpbhlp("D", kMask, 0, hvs);
  }
  close_mask(&hvs);
  if (!open_mask(kMask, &g.vs, &g.n)) trace(6, "console_input: the mask CNS cannot be opened again");
}

// ---- the console input --------------------------------------------------------

std::string now_text() {
  char dt[RPXDT_DATELEN] = "";
  // The 19 blanks have the length of date and time together. console_input cuts from position 11,
  // and substr would throw on a shorter text.
  if (rpxdt(DT_NOW, dt) != 0) return std::string(19, ' ');
  return dt;
}

// One run of the console mask, up to a command or the end: 0 to read the
// log and go on, else the end of the run.
int console_input() {
  trace(6, "console_input ...");
  // The mask may be missing after help could not open it again.
  if (g.vs == nullptr || zyn::console::open_mask() == nullptr) return kExitFailed;
  if (g.first) {
    g.first = false;
    // Characters that cannot be printed become blanks, so the version text fits on one line. The
    // banner comes after the first read_log and replaces a message set there.
    std::string banner = rpx_version_text();
    for (char &c : banner)
      if (std::isprint(static_cast<unsigned char>(c)) == 0) c = ' ';
    set_message(banner);
  }
  // Three numbers describe the view: K blocks are kept, P fit on a page, and L counts the blocks
  // from the oldest up to the bottom line. L equal to K is the newest page. K may be fixed here
  // because the list changes only where the run ends.
  const long K = static_cast<long>(g.output.count());
  const long P = g.n - 5;
  long L = K;
  zyn::cns::BlockList::Cursor cursor;
  std::string command;
  for (bool fill = true;;) {
    if (fill) {
      trace(6, " fill_mask");
      // Stops before the last value, so that a message set before the run survives the filling.
      for (int16_t i = 1; i < g.n; ++i) put_value(g.vs, i, "");
      const long shown = std::min(K, P);
      for (long i = 0; i < shown; ++i) {
        std::string_view piece;
        const bool have = g.output.step_older(&cursor, &piece) == zyn::cns::kListOk;
        // The newest block goes to the bottom. With 20 lines shown, i = 0 fills value 24 and i =
        // 19 fills value 5; with 3 blocks the values 7, 6 and 5 are used. The cursor ends on the
        // oldest block shown, where the paging below starts from.
        put_value(g.vs, static_cast<int16_t>(shown + 4 - i), have ? std::string(piece) : "???");
      }
    }
    trace(6, " display");
    const std::string dt = now_text();
    put_value(g.vs, 1, dt.substr(0, 10));
    put_value(g.vs, 2, dt.substr(11, 8));
    // The end mark appears only while the newest block is on the page.
    put_value(g.vs, 3, L == K ? message("END").substr(0, 10) : "");
    // Starts empty for each display, so the first F9 brings the newest command.
    zyn::cns::BlockList::Cursor recall;
    command.clear();
    for (;;) {
      trace(6, " read_cmd 2 ");
      put_value(g.vs, 4, command);
      int16_t field = 0;
      int16_t status = 0;
      g.key = Key::kNone;
      if (lpbmdi(&status, &field, g.vs) != 0) return kExitFailed;
      // The old message has been seen once a key ends the input.
      put_value(g.vs, g.n, "");
      command = get_value(g.vs, 4);
      LPDIAG(kWord, "l", 6, " cmd = >%s<", command.c_str());
      if (g.key != Key::kRecall) break;
      // Stays empty when the history is at its end. That step also empties the cursor, so one more
      // F9 begins again at the newest command.
      command.clear();
      std::string_view older;
      if (g.history.step_older(&recall, &older) == zyn::cns::kListOk) command = older;
    }
    switch (g.key) {
      case Key::kHelp:
        help();
        return 0;
      case Key::kEnd:
        close_mask(&g.vs);
        return kExitFailed;
      case Key::kOlder:
      case Key::kNewer: {
        const bool up = g.key == Key::kOlder;
        // How far the page can move. Going up, L never falls below a full page: with K = 50 and P
        // = 20 it goes 50, 30, 20, scrolling 20, then 10, then 0. Going down it stops at K.
        const long scroll = up ? L - std::max(L - P, std::min(K, P)) : std::min(K - L, P);
        fill = scroll >= 1;
        if (!fill) break;
        // The cursor must end one block newer than the next page's first block, because filling
        // begins with a step to the older one. Up by 20 of 20 needs no step, up by 10 needs 10
        // back, and down by 20 needs 40.
        long steps = up ? P - scroll : scroll + P;
        for (std::string_view piece; steps > 0; --steps) {
          // On the way to the newest page the last step runs past the head and empties the cursor.
          // That is wanted, since filling then starts at the head, so a failure counts only while
          // more steps are due.
          if (g.output.step_newer(&cursor, &piece) != zyn::cns::kListOk && steps > 1) {
            std::printf("<%s> error: page %s failed: last=%ld, scroll=%ld\n", kProgram, up ? "up" : "down", L, scroll);
            break;
          }
        }
        L += up ? -scroll : scroll;
        break;
      }
      case Key::kReturn:
        // An empty line queues nothing and just ends the run, which makes Enter a refresh: the log
        // is read and the newest page shown. A failed command is kept out of both lists.
        if (!command.empty() && queue_command(command)) {
          (void)g.output.push(command.c_str(), static_cast<long>(command.size()));
          (void)g.history.push(command.c_str(), static_cast<long>(command.size()));
          set_message(message("CMD_QUEUED"));
        }
        trace(6, "console_input returns OK");
        return 0;
      default:
        return 0;
    }
  }
}

// ---- the command line ---------------------------------------------------------

// 0 when every argument was taken, else the exit code.
int read_args(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Shows the argument from the offending letter on: "-TX9" is refused with "X9", a word without
    // a leading sign as a whole.
    auto refuse = [&](size_t from) {
      std::fprintf(stderr, "%s\n", message("INV_CMDLINE_PARM", arg.substr(from).c_str()).c_str());
      return kExitFailed;
    };
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) return refuse(0);
    // Letters can be joined in one argument. T lets the scan go on, while E and R take the rest as
    // their value, or the next argument if nothing follows: "-te" with "my.env" sets test mode and
    // the file.
    for (size_t p = 1; p < arg.size(); ++p) {
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[p])));
      if (letter == 'T') {
        g.test_mode = true;
        continue;
      }
      if (letter != 'E' && letter != 'R') return refuse(p);
      std::string value = arg.substr(p + 1);
      if (value.empty() && i + 1 < argc) value = argv[++i];
      if (letter == 'E' && rpdprm("set", "ZYNENV", const_cast<char *>(value.c_str())) != 0) {
        std::fprintf(stderr, "<%s> error: the environment file %s cannot be used\n", kProgram, value.c_str());
        return kExitFailed;
      }
      break;
    }
  }
  return 0;
}

int run(int argc, char **argv) {
  trace(6, "zyncns MAIN_START_ACTIONS");
  LPMSGTEXT *msg = lpbmsg_new();
  LPMSGTEXT *list = lpbmsg_new();
  if (msg == nullptr || list == nullptr) return kExitFailed;
  // Has to come before read_args, which takes its refusal text from this buffer.
  lpbmsg_set_buffers(msg, list);
  // Read before the database opens and before lpenv is asked, so that the file of -E is set by
  // then.
  if (const int rc = read_args(argc, argv); rc != 0) return rc;
  if (zyn_installation_check("zyncns") != 0) return kExitFailed;  // its line names what is wrong
  if (const int rc = sqlOpenDB(); rc != 0) {
    std::printf("<%s> error: Unable to open the database (rc = %ld)\n", kProgram, static_cast<long>(rc));
    return kExitFailed;
  }
  (void)rpdprm_load();
  // Asked before the terminal is opened, so the refusal appears as ordinary output.
  if (rpxpriv("A") != 1) {
    (void)rpxpriv_msg_stdout("UTILS", "NO_PRIVILEG", 0);
    (void)sqlCloseDB();
    return kExitNoPrivilege;
  }
  (void)lpsmsn_set_program(kProgram);
  if (start_console() != 0) {
    close_mask(&g.vs);
    (void)sqlCloseDB();
    return kExitFailed;
  }
  zynid_set(0);
  int rc = 0;
  for (;;) {
    if (const int lrc = read_log(); lrc != 0) {
      // The terminal is given back first, so that the line printed next is not lost in the curses
      // screen.
      lpbtty_close();
      std::printf("<%s> error: Unable to get console output (rc = %ld)\n", kProgram, static_cast<long>(lrc));
      break;
    }
    // A result other than 0 only ends the loop. It is traced, but the exit code stays 0.
    if ((rc = console_input()) != 0) break;
  }
  LPDIAG(kWord, "l", 6, "console_input returns %d", rc);
  trace(6, "zyncns MAIN_STOP_ACTIONS");
  close_mask(&g.vs);
  close_log();
  lpbtty_close();
  (void)sqlCloseDB();
  return kExitEnd;
}

}  // namespace

int main(int argc, char **argv) {
  // The usage text comes before any start-up work, so it needs neither a database nor an
  // environment file.
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  (void)zyn_core_start();  // always 0
  return run(argc, argv);
}

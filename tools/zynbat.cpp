// zynbat: the batch command interpreter.
//
//   zynbat [/C] [/E<file>] [/I<file>] [/L<letter>] [/M] [/Q]
//
// Runs the command-language lines of a file (/I) or of standard input, one
// logical line after another ("*" lines skipped, a "+" at the end joins the
// next line), in one user session between "START /USER" and "END", and
// prints each command (unless /Q) and its reply, every line headed by the
// time.  Without /C the first command that fails ends the loop; END runs in
// every case once START did.  The exit code is the bitwise OR of the results
// of START, of every command run and of END (0: everything succeeded), 99
// for a bad command line, 57 when the database cannot be opened.  A failing
// command is handed to the user error exit with its blanks, parentheses and
// double quotes turned into "_", so that it stays one argument.
//
// SIGINT and SIGTERM only set a flag: the running command finishes, the loop
// ends before the next line (a wait for input ends too), CNTL_C_ENTERED is
// printed and END runs.  /M logs one line of standard input as the message
// UTILS/USER and ends.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/base/dbmsg.h"
#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/base/lpstr.h"
#include "core/base/msgcat.h"
#include "core/base/rpxdt.h"
#include "core/base/eventlog.h"
#include "core/base/userexit2.h"
#include "core/cmd/zyncmd.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "tools/frame/toolframe.h"

namespace {

constexpr char kGroup[] = "BATCH";
constexpr const char *kWord = "zynbat";
constexpr int16_t kReplyCapacity = 200;
constexpr size_t kUserLineMax = 255;

constexpr char kUsage[] =
    "usage: zynbat [/C] [/E<file>] [/I<file>] [/L<letter>] [/M] [/Q]\n"
    "  Runs the command-language lines of a file or of standard input between\n"
    "  START /USER and END and prints each command and its reply.\n"
    "  /C          go on after a command that failed\n"
    "  /E<file>    environment file (else ZYNENV)\n"
    "  /I<file>    read the commands from file (else standard input)\n"
    "  /L<letter>  language of zynbat's own messages\n"
    "  /M          log one line of standard input as a user message and end\n"
    "  /Q          quiet: do not echo the commands\n"
    "  Options may begin with - as well.  The exit code is the OR of the\n"
    "  results of all commands run (0: all succeeded); 57 no database.\n"
    "  Example: zynbat /C /Iimport.txt\n";

// A reply record of kReplyCapacity characters.
struct Reply {
  std::unique_ptr<unsigned char[]> bytes{new unsigned char[sizeof(LPMSGTEXT) + kReplyCapacity + 1]()};
  LPMSGTEXT *rec() { return reinterpret_cast<LPMSGTEXT *>(bytes.get()); }
  Reply() {
    rec()->capacity = kReplyCapacity;
    std::strcpy(rec()->msgclass, " ");
  }
};

struct Options {
  bool go_on = false;
  bool quiet = false;
  bool user_message = false;
  std::string envfile, input, language;
};

std::string g_language;  // of zynbat's own messages

std::string now() {
  char stamp[RPXDT_DATELEN] = "";
  if (const int rc = rpxdt(DT_NOW, stamp); rc != 0) {
    std::fprintf(stderr, "E: %s() failed with rc=%ld\n", "rpxdt", static_cast<long>(rc));
    std::exit(zyn::tool::exit_status(rc));
  }
  return stamp;
}

void print_reply(LPMSGTEXT *r) {
  std::printf("%s %s: %s\n", now().c_str(), r->msgclass, r->text);
  (void)std::fflush(stdout);
}

// Formats message name of group BATCH into r in zynbat's language; a message
// that cannot be had ends the tool as the frame's print does.
void batch_msg(LPMSGTEXT *r, const char *name, short count, ...) {
  va_list ap;
  va_start(ap, count);
  const char *lang = !g_language.empty() ? g_language.c_str() : dbmsg_get_language();
  const int rc = lpmsg(LPMSG_FILL, r, lang, kGroup, name, count, &ap);
  va_end(ap);
  if (rc != 0 && rc != LPMSG_RC_CUT) {
    std::fprintf(stderr, "S: error %02ld occured when retrieving message\n     MSGGROUP=%s ;  MSGNAME=%s ;  ARGS=%d\n",
                 static_cast<long>(rc), kGroup, name, count);
    zyn::tool::close_db();
    std::exit(zyn::tool::kFailed);
  }
}

// The command line.  0, or the code of a bad one with its message in r.
int parse(int argc, char **argv, Options *o, LPMSGTEXT *r) {
  for (int i = 1; i < argc; ++i) {
    zyn::tool::Option opt;
    if (!zyn::tool::option_of(argv[i], false, &opt)) {
      batch_msg(r, "INV_CMDLINE_PARM", 1, argv[i], 0);
      return zyn::tool::kFailed;
    }
    switch (opt.letter) {
      case 'C':
        o->go_on = true;
        break;
      case 'Q':
        o->quiet = true;
        break;
      case 'M':
        o->user_message = true;
        break;
      case 'E':
        o->envfile = opt.value;
        break;
      case 'I':
      case 'L':
        if (opt.value.empty()) {
          batch_msg(r, "MISSING_VALUE", 1, argv[i] + 1, 0);
          return zyn::tool::kFailed;
        }
        (opt.letter == 'I' ? o->input : o->language) = opt.value;
        break;
      default:
        batch_msg(r, "INV_CMDLINE_PARM", 1, argv[i], 0);
        return zyn::tool::kFailed;
    }
  }
  if (!o->language.empty()) g_language = o->language.substr(0, 1);
  if (!o->envfile.empty()) {
    if (const int rc = zyn::tool::set_envfile(o->envfile); rc != 0) {
      std::fprintf(stderr, "E: %s() failed with rc=%ld\n", "rpdprm", static_cast<long>(rc));
      return rc;
    }
  }
  return 0;
}

// The input as a stream whose reads end (as the end of input) once a stop
// was requested, so that a wait for the next line ends too.
ssize_t stop_aware_read(void *cookie, char *buf, size_t size) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
  return static_cast<ssize_t>(zyn::tool::read_unless_stopped(fd, buf, size));
}

int close_fd(void *cookie) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
  return fd == STDIN_FILENO ? 0 : ::close(fd);
}

FILE *open_input(int fd) {
  cookie_io_functions_t io{};
  io.read = stop_aware_read;
  io.close = close_fd;
  return ::fopencookie(reinterpret_cast<void *>(static_cast<intptr_t>(fd)), "r", io);
}

// "_" for every blank, parenthesis and double quote: the line as one word.
std::string exit_word(std::string line) {
  for (char &c : line)
    if (c == ' ' || c == '(' || c == ')' || c == '"') c = '_';
  return line;
}

// /M: one line of standard input as the message UTILS/USER.
int user_message() {
  std::string line;
  (void)zyn::tool::read_answer(&line, kUserLineMax);  // an empty text is logged as well
  // Without a gateway (LOGINDB 2, or none running) the message goes to the
  // trace only.
  const int orc = rpwopq(0, nullptr, 0, 'T');
  if (orc != 0) LPDIAG(kWord, "b", 1, "rpwopq failed rc = %d.", orc);
  if (const int rc = rpxlog("UTILS", "USER", 1, line.c_str(), 0); rc != 0)
    LPDIAG(kWord, "b", 1, "rpxlog of the user message returns %d", rc);
  if (orc == 0) (void)rpwcl_close();  // the message has been sent; nothing follows
  return 0;
}

// Runs the loop of commands from in; the results ORed into *acc.
void run_commands(FILE *in, const Options &o, Reply &work, int32_t *acc) {
  int last = 0;
  while (last == 0) {
    if (zyn::tool::stop_requested()) break;
    char *line = lp_read_logical_line(nullptr, 0, in);
    if (line == nullptr) break;
    if (!o.quiet) {
      std::printf("%s >>> %s\n", now().c_str(), line);
      (void)std::fflush(stdout);
    }
    last = zyncmd(line, work.rec());
    *acc |= last;
    print_reply(work.rec());
    if (last != 0) {
      Reply failed;
      batch_msg(failed.rec(), "CMD_FAILED", 2, line, static_cast<int32_t>(last), 0);
      print_reply(failed.rec());
      const std::string word = exit_word(line);
      const std::string code = zyn::tool::decimal(last);
      (void)zynuee(3, "UNABLE_TO_EXECUTE:", word.c_str(), code.c_str(), "");  // only traced
    }
    std::free(line);
    if (o.go_on) last = 0;
    (void)rpxkontext_set_typ("T");  // a handler may have changed the context
    (void)rpxkontext_init();
  }
}

int run(int argc, char **argv) {
  (void)zyn::tool::set_context();  // "T" fits its fields
  LPDIAG(kWord, "b", 7, "main () entered, checking command line.");
  Reply work;
  Options o;
  const int parse_rc = parse(argc, argv, &o, work.rec());
  int32_t acc = 0;
  if (parse_rc == 0) (void)lpsmsn_set_program("ZYNBAT");
  if (zyn_installation_check("zynbat") != 0) return zyn::tool::kNoDatabase;
  if (zyn::tool::open_db() != 0) {
    std::printf("unable to connect to DBS\n");
    return zyn::tool::kNoDatabase;
  }
  FILE *in = nullptr;
  if (parse_rc == 0 && !o.input.empty()) {
    const int fd = ::open(o.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || (in = open_input(fd)) == nullptr) {
      if (fd >= 0) ::close(fd);
      batch_msg(work.rec(), "DATASET_NOT_EXIST", 1, o.input.c_str(), 0);
      acc = zyn::tool::kFailed;
    }
  }
  if (parse_rc != 0 || acc != 0) {
    if (acc == 0) acc = parse_rc;
    LPDIAG(kWord, "b", 1, "command line invalid, terminate.");
    const std::string code = zyn::tool::decimal(acc);
    (void)zynuee(3, "START_ZYNBAT", "SYNTAX_ERROR", code.c_str(), "");  // only traced
  } else if (o.user_message) {
    acc = user_message();
  } else if (const int hrc = zyn::tool::install_stop_handler(); hrc != 0) {
    std::printf("ZYNBAT: unable to define signal handler\n");
    acc |= zyn::tool::kFailed;
    const std::string code = zyn::tool::decimal(hrc);
    (void)zynuee(3, "START_ZYNBAT", "ERROR_SIGNAL_HANDLER", code.c_str(), "");  // only traced
  } else {
    Reply banner;
    batch_msg(banner.rec(), "COPYRIGHT", 1, rpx_version_text(), 0);
    print_reply(banner.rec());
    const int start = zyncmd("START /USER", work.rec());
    acc |= start;
    if (start != 0) {
      const std::string code = zyn::tool::decimal(start);
      (void)zynuee(3, "START_USER", "START_FAILED", code.c_str(), "");  // only traced
    } else {
      print_reply(work.rec());
      if (in == nullptr) in = open_input(STDIN_FILENO);
      if (in != nullptr) run_commands(in, o, work, &acc);
      if (zyn::tool::stop_requested()) {
        Reply stop;
        batch_msg(stop.rec(), "CNTL_C_ENTERED", 0, 0);
        print_reply(stop.rec());
      }
      acc |= zyncmd("END", work.rec());
    }
  }
  if (in != nullptr) (void)std::fclose(in);
  if (!o.user_message || parse_rc != 0) print_reply(work.rec());
  LPDIAG(kWord, "b", 7, "main (): terminating, return code %d.", acc);
  zyn::tool::close_db();
  return acc;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}

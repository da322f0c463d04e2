// zyndia: the command dialog.
//
//   zyndia [-E<file>] [-I<file>] [-O<file>] [-L<letter>] [-P]
//
// The dialog's flow is its state table (rdbtab.dat of SYSTEM): zyndia opens
// the database, starts the command language for the calling user with
// "START /USER", runs the automaton until the state STOP and ends with
// "END", whose result is the exit code.  The options are read in order, each
// as it comes ('-' or '/', a letter in either case, the value right behind
// it); the first bad one ends the program with 99 before the database is
// opened.  SIGINT and SIGTERM set the fatal flag, so that the dialog ends
// through the table's fatal rows, and CNTL_C_ENTERED is shown before END.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "console/lpbkey.h"
#include "console/lpbmask.h"
#include "console/lpbmdi.h"
#include "console/lpbmsg.h"
#include "console/lpbtty.h"
#include "console/zyndia/autact.h"
#include "console/zyndia/diamsg.h"
#include "console/zyndia/diasig.h"
#include "console/zyndia/libaut.h"
#include "console/zyndia/lpbsfl.h"
#include "console/zyndia/memlists.h"
#include "console/zyndia/mlst.h"
#include "console/zyndia/rpbq.h"
#include "core/base/cmdvalue.h"
#include "core/base/dbmsg.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/cmd/zyncmd.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "core/db/sqlutil.h"
#include "tools/frame/toolframe.h"
#include "util/kox_fileio.h"

namespace {

constexpr int kFailed = 99;

constexpr char kUsage[] =
    "usage: zyndia [-E<file>] [-I<file>] [-O<file>] [-L<letter>] [-P]\n"
    "  The command dialog: masks for send requests, receive entries, users and\n"
    "  job starts, whose flow is the state table rdbtab.dat of SYSTEM.\n"
    "  -E<file>    environment file (else ZYNENV)\n"
    "  -I<file>    replay the keystroke script file\n"
    "  -O<file>    record the keys into file\n"
    "  -L<letter>  language of the messages, masks and help\n"
    "  -P          trace the dialog's steps into rlb.log of the working directory\n"
    "  Options may begin with / as well.  The exit code is the result of the\n"
    "  closing END command; 99 for a bad option.\n"
    "  Example: zyndia -LE -P\n";

// A message record of the console library (capacity 80).
struct FreeMsg {
  void operator()(LPMSGTEXT *m) const { std::free(m); }
};
using Msg = std::unique_ptr<LPMSGTEXT, FreeMsg>;

// A BATCH message with one argument (null: none) into m; a message that
// cannot be had names itself.
void batch_msg(LPMSGTEXT *m, const char *name, const char *arg) {
  const int rc = arg != nullptr ? lpbmsg(m, "BATCH", name, 1, arg, 0) : lpbmsg(m, "BATCH", name, 0, 0);
  if (rc != 0 && rc != LPMSG_RC_CUT) {
    std::strcpy(m->msgclass, "S");
    std::snprintf(m->text, LPBMSG_CAPACITY + 1, "error %02d occured when retrieving message BATCH %s", rc, name);
  }
}

// The script files of -I and -O: the program's until they are handed to
// the keyboard, which closes a replay itself when it has been read to its
// end; whatever is still open is closed at the end.
struct Scripts {
  FILE *replay = nullptr, *record = nullptr;
  bool handed = false;
  void hand_over() {
    lpbkey_set_replay(replay);
    lpbkey_set_record(record);
    handed = true;
  }
  ~Scripts() {
    if (handed) {
      replay = lpbkey_replay();
      record = lpbkey_record();
      lpbkey_set_replay(nullptr);
      lpbkey_set_record(nullptr);
    }
    (void)kox_fclose(replay);  // read only
    (void)kox_fclose(record);  // a recording that cannot be flushed has nothing left to report to
  }
};

// The options.  0, or 99 with the message in m.
int dia_options(int argc, char **argv, Scripts *s, std::string *envfile, bool *has_envfile, std::string *language,
                LPMSGTEXT *m) {
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if ((a[0] != '-' && a[0] != '/') || a[1] == '\0') {
      batch_msg(m, "INV_CMDLINE_PARM", a);
      return kFailed;
    }
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(a[1])));
    const char *value = a + 2;
    const char opt[2] = {letter, '\0'};
    switch (letter) {
      case 'E':
        *envfile = value;
        *has_envfile = true;
        break;
      case 'I':
      case 'O': {
        if (value[0] == '\0') {
          batch_msg(m, "MISSING_VALUE", opt);
          return kFailed;
        }
        FILE *&slot = letter == 'I' ? s->replay : s->record;
        (void)kox_fclose(slot);  // a repeated option takes the last value
        slot = kox_fopen(value, letter == 'I' ? "r" : "w");
        if (slot == nullptr) {
          batch_msg(m, "DATASET_NOT_EXIST", value);
          return kFailed;
        }
        break;
      }
      case 'L':
        if (value[0] == '\0') {
          batch_msg(m, "MISSING_VALUE", opt);
          return kFailed;
        }
        language->assign(value, 1);
        lpb_set_language(language->c_str());
        break;
      case 'P':
        aut_trace = 1;
        break;
      default:
        batch_msg(m, "INV_CMDLINE_PARM", a);
        return kFailed;
    }
  }
  return 0;
}

int run(int argc, char **argv) {
  Msg msg(lpbmsg_new()), list_msg(lpbmsg_new());
  if (!msg || !list_msg) return kFailed;
  // The library writes into the two buffers while they live.
  struct Buffers {
    Buffers(LPMSGTEXT *m, LPMSGTEXT *l) { lpbmsg_set_buffers(m, l); }
    ~Buffers() { lpbmsg_set_buffers(nullptr, nullptr); }
  } buffers(msg.get(), list_msg.get());
  Scripts scripts;
  std::string envfile, language;
  bool has_envfile = false;
  if (dia_options(argc, argv, &scripts, &envfile, &has_envfile, &language, msg.get()) != 0) {
    dia_print_msg(msg.get());
    return kFailed;
  }
  scripts.hand_over();
  if (has_envfile) {
    if (const int rc = rpdprm("set", "ZYNENV", envfile.data()); rc != 0) return rc;
  }
  char mode[] = "n";
  if (const int rc = rpdprm("set", "ZYNMODE", mode); rc != 0) return rc;
  (void)lpsmsn_set_program("ZYNDIA");  // only the title of system messages
  if (!language.empty()) zyncmd_set_language(language.c_str());
  if (const int rc = zyn_installation_check("zyndia"); rc != 0) return rc;
  if (const int rc = sqlOpenDB(); rc != 0) return rc;
  if (dia_catch_sigint() != 0) {
    std::printf("ZYNDIA: unable to define signal handler\n");
    return kFailed;
  }
  lpbsfl_set(lpbsfl);
  if (aut_bind_actions() != 0) return kFailed;
  if (const int rc = zyncmd("START /USER", msg.get()); rc != 0) {
    dia_print_msg(msg.get());
    return rc;
  }
  dia_banner(msg.get(), rpx_version_text());
  (void)ddt1_oldlist();  // the flag is read where the lists are shown
  (void)autrun();        // always 0; what went wrong is printed
  lpbtty_close();
  if (dia_ctrl_c() != 0) {
    batch_msg(msg.get(), "CNTL_C_ENTERED", nullptr);
    dia_print_msg(msg.get());
  }
  const int rc = zyncmd("END", msg.get());
  dia_print_msg(msg.get());
  ddt1_free();
  ddtr_free();
  (void)rpbqfr("SND");  // always 0 for SND
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}

// The dialog's actions and the mask stack (autact).
//
// Each table action is one function bound by name; all of them run through
// one prologue that creates the mask stack (an LPST of MASKCTX copies, the
// most recent on top) and writes the trace line.  A function returns 0 or
// 99; 99 is a failed action, for which the automaton sets the fatal flag
// and the table decides what follows.  The context and the mask on screen
// always belong together: PUSH saves the context and makes the new mask
// current, POP closes the mask on screen and makes the saved caller
// current again with the values it had.  POP names its next state through
// aut_set_step_next, which holds for that step only: the stored row keeps
// its next column.
#include "console/zyndia/autact.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/lpbhlp.h"
#include "console/lpbmask.h"
#include "console/lpbmdi.h"
#include "console/lpbmsg.h"
#include "console/lpbtty.h"
#include "console/zyndia/memlists.h"
#include "console/zyndia/mlst.h"
#include "console/zyndia/rpbcpy.h"
#include "console/zyndia/rpbdef.h"
#include "console/zyndia/rpbexe.h"
#include "console/zyndia/rpbpag.h"
#include "console/zyndia/rpbfil.h"
#include "console/zyndia/rpbupd.h"
#include "console/zyndia/rpbq.h"
#include "core/base/logfile.h"
#include "core/base/lpht.h"

namespace {

constexpr int kFail = 99;
constexpr char kTraceFile[] = "rlb.log";
constexpr size_t kShown = 79;  // longest message the message line shows whole

MASKCTX start_context() {
  MASKCTX c{};
  std::strcpy(c.caller, "STOP");
  c.field = 1;
  c.at_end = 1;
  return c;
}

MASKCTX g_ctx = start_context();
LPST *g_stack = nullptr;
int g_depth = 0;

template <size_t N>
void put(char (&out)[N], const char *text) {
  const size_t len = std::min(std::strlen(text), N - 1);
  std::memcpy(out, text, len);
  out[len] = '\0';
}

void trace(const char *fmt, const char *a, const char *b = "", const char *c = "") {
  if (aut_trace == 0) return;
  LPLOG *log = lplgop(kTraceFile, LPLOG_APPEND);
  if (log == nullptr) return;  // the trace is a help, never a reason to stop
  (void)lplog_printf(log, fmt, a, b, c);
  (void)lplgcl(log);
}

// Before every action: the stack, the trace line.  False: the action is
// not run.
bool prologue(const AUTROW *row) {
  if (g_stack == nullptr && lpstcs(&g_stack) != 0) return false;
  trace("state = %-20s; cmd = %-15s(%s)\n", row->state, row->action, row->parameter);
  return true;
}

// The top of the stack, or null.
const MASKCTX *top() {
  void *data = nullptr;
  if (g_stack == nullptr || lpst_top(g_stack, &data, nullptr) != 0) return nullptr;
  return static_cast<const MASKCTX *>(data);
}

// The message buffer's text as the message line shows it: up to its first
// line feed, and when longer than 79 characters its first 77 and " +".
std::string shown_message(const char *from) {
  std::string text = from != nullptr ? from : "";
  if (const size_t lf = text.find('\n'); lf != std::string::npos) text.erase(lf);
  if (text.size() > kShown) text = text.substr(0, kShown - 2) + " +";
  return text;
}

void clear_message() {
  LPMSGTEXT *m = lpbmsg_buffer();
  if (m == nullptr) return;
  m->text[0] = '\0';
  m->length = 0;
}

using Input = int (*)(int16_t *, int16_t *, LPBVS *);

int mask_input(Input input) {
  int16_t st = 0, n = 0;
  if (lpbgva(&st, &n, g_ctx.stream) != 0) return kFail;
  const LPMSGTEXT *m = lpbmsg_buffer();
  const std::string text = shown_message(m != nullptr ? m->text : "");
  if (lpbpvs(&st, text.c_str(), n, g_ctx.stream) != 0) return kFail;
  trace("msg = %s\n", text.c_str());
  const int rc = input(&st, &g_ctx.field, g_ctx.stream);
  clear_message();
  return rc == 0 ? 0 : kFail;
}

// LPBMDI takes the terminal the first time; LPBMTB relies on that.
int act_lpbmdi(const AUTROW *) {
  if (lpbtty_is_open() == 0 && lpbtty_open() != 0) return kFail;
  return mask_input(lpbmdi);
}
int act_lpbmtb(const AUTROW *) { return mask_input(lpbmtb); }

int act_lpbhlp(const AUTROW *row) {
  const MASKCTX *t = top();
  if (t == nullptr) return kFail;
  return lpbhlp(row->parameter, t->mask, t->field, g_ctx.stream) == 0 ? 0 : kFail;
}

int act_msg(const AUTROW *row) {
  LPMSGTEXT *m = lpbmsg_buffer();
  if (m == nullptr) return kFail;
  const int rc = lpbmsg(m, "UDIF", row->parameter, 0, 0);
  return rc == 0 || rc == LPMSG_RC_CUT ? 0 : kFail;
}

int act_pop(const AUTROW *row) { return autpop_to(row->parameter); }
int act_push(const AUTROW *row) { return autpush(row->parameter); }

int act_lpbcvs(const AUTROW *) {
  int16_t st = 0;
  return lpbcvs(&st, g_ctx.stream) == 0 ? 0 : kFail;
}

int act_rpbqap(const AUTROW *row) { return rpbqap(row->parameter, g_ctx.stream) == 0 ? 0 : kFail; }
int act_rpbqde(const AUTROW *row) { return rpbqde(row->parameter, g_ctx.stream) == 0 ? 0 : kFail; }
int act_rpbqfr(const AUTROW *row) { return rpbqfr(row->parameter) == 0 ? 0 : kFail; }
int act_noop(const AUTROW *) { return 0; }

// The command of the row's word from the mask on screen and the one below.
int act_rpbexe(const AUTROW *row) {
  const MASKCTX *t = top();
  return rpbexe(row->parameter, g_ctx.stream, t != nullptr ? t->stream : nullptr) == 0 ? 0 : kFail;
}

// The page of the list mask on screen; its paging state is the context's.
int act_rpbpag(const AUTROW *row) {
  const MASKCTX *t = top();
  return rpbpag(row->parameter, g_ctx.mask, g_ctx.stream, t != nullptr ? t->mask : "", t != nullptr ? t->stream : nullptr,
                &g_ctx.page, &g_ctx.lines, &g_ctx.at_end) == 0
             ? 0
             : kFail;
}
// The copy, defaults, file-name and refresh actions on the mask on screen
// (and the one below it).
int act_rpbcpy(const AUTROW *) {
  const MASKCTX *t = top();
  return rpbcpy(g_ctx.mask, g_ctx.stream, t != nullptr ? t->mask : "", t != nullptr ? t->stream : nullptr) == 0 ? 0
                                                                                                              : kFail;
}
int act_rpbdef(const AUTROW *) { return rpbdef(g_ctx.mask, g_ctx.stream) == 0 ? 0 : kFail; }
int act_rpbfil(const AUTROW *) { return rpbfil(g_ctx.mask, g_ctx.stream) == 0 ? 0 : kFail; }
int act_rpbupd(const AUTROW *) { return rpbupd(g_ctx.mask, g_ctx.stream, g_ctx.lines) == 0 ? 0 : kFail; }

int act_reset(const AUTROW *row) {
  aut_fatal = 0;
  aut_error = row->parameter[0] == '1' ? 1 : 0;
  return 0;
}

int act_free_r(const AUTROW *row) {
  if (std::strcmp(row->state, "DDT1_DIALOG") == 0) ddt1_free();
  if (std::strcmp(row->state, "DDTR_DIALOG") == 0) ddtr_free();
  return 0;
}

// Binds a function behind the prologue.
template <aut_action_fn Fn>
int with_prologue(const AUTROW *row) {
  return prologue(row) ? Fn(row) : kFail;
}

struct Binding {
  const char *name;
  aut_action_fn fn;
};
constexpr Binding kActions[] = {
    {"LPBMDI", with_prologue<act_lpbmdi>}, {"LPBMTB", with_prologue<act_lpbmtb>},
    {"LPBHLP", with_prologue<act_lpbhlp>}, {"MSG", with_prologue<act_msg>},
    {"POP", with_prologue<act_pop>},       {"PUSH", with_prologue<act_push>},
    {"LPBCVS", with_prologue<act_lpbcvs>}, {"RPBQAP", with_prologue<act_rpbqap>},
    {"RPBQDE", with_prologue<act_rpbqde>}, {"RPBQFR", with_prologue<act_rpbqfr>},
    {"NOOP", with_prologue<act_noop>},     {"RESET", with_prologue<act_reset>},
    {"FREE_R", with_prologue<act_free_r>}, {"RPBEXE", with_prologue<act_rpbexe>},
    {"RPBPAG", with_prologue<act_rpbpag>},
    {"RPBCPY", with_prologue<act_rpbcpy>}, {"RPBDEF", with_prologue<act_rpbdef>},
    {"RPBFIL", with_prologue<act_rpbfil>}, {"RPBUPD", with_prologue<act_rpbupd>},
};

}  // namespace

extern "C" int aut_bind_actions(void) {
  for (const Binding &b : kActions)
    if (aut_bind(b.name, b.fn) != 0) return kFail;
  return 0;
}

extern "C" int autpush(const char *mask) {
  const char *m = mask != nullptr ? mask : "";
  int16_t st = 0;
  if (g_ctx.stream != nullptr && std::strncmp(m, g_ctx.mask, sizeof g_ctx.mask - 1) != 0) {
    if (lpbmcl(&st, nullptr) != 0) return kFail;
    if (g_stack == nullptr && lpstcs(&g_stack) != 0) return kFail;
    if (lpst_push(g_stack, &g_ctx, sizeof g_ctx) != 0) return kFail;
    put(g_ctx.caller, g_ctx.mask);
    g_ctx.field = 1;
    ++g_depth;
  }
  put(g_ctx.mask, m);
  int16_t n = 0;
  if (lpbmop(&st, g_ctx.mask, &n) != 0) return kFail;
  // The saved copy keeps the old stream; the context only drops its
  // reference.  A PUSH of the mask on screen has no copy, so its old
  // stream is deleted.
  if (g_ctx.stream != nullptr && (top() == nullptr || top()->stream != g_ctx.stream))
    (void)lpbdvs(&st, &g_ctx.stream);  // a stream that exists is deleted whole
  g_ctx.stream = nullptr;
  return lpbnvs(&st, &g_ctx.stream, n) == 0 ? 0 : kFail;
}

extern "C" int autpop(void) {
  int16_t st = 0;
  if (lpbmcl(&st, nullptr) != 0) return kFail;
  if (lpbdvs(&st, &g_ctx.stream) != 0) return kFail;
  if (std::strcmp(g_ctx.caller, "STOP") != 0) {
    aut_set_step_next((std::string(g_ctx.caller) + "_OPEN").c_str());
    int16_t n = 0;
    if (lpbmop(&st, g_ctx.caller, &n) != 0) return kFail;
  } else {
    aut_set_step_next("STOP");
  }
  if (const MASKCTX *t = top(); t != nullptr) {
    g_ctx = *t;
    if (lpst_pop(g_stack) != 0) return kFail;
    --g_depth;
  }
  return 0;
}

extern "C" int autpop_to(const char *mask) {
  if (mask == nullptr || mask[0] == '\0') return autpop();
  while (std::strcmp(g_ctx.caller, "STOP") != 0 && std::strncmp(g_ctx.mask, mask, sizeof g_ctx.mask - 1) != 0)
    if (autpop() != 0) return kFail;
  return 0;
}

extern "C" void aut_message_line(const char *text, char *out) {
  const std::string line = shown_message(text);
  std::snprintf(out, LPBVS_BUFSIZE, "%s", line.c_str());
}

extern "C" const MASKCTX *aut_context(void) { return &g_ctx; }
extern "C" int aut_depth(void) { return g_depth; }

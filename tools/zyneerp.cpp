// zyneerp: settles end-to-end responses by hand.
//
//   zyneerp -l [-h] [-q] [-s] [-t<hours>]
//   zyneerp -c|-e|-r|-d -n<cn>
//
// -l writes a /bin/sh script of commented-out zyneerp calls: the send jobs
// that wait for the partner's response (-s), the held responses this station
// still owes (-h) and the pending ones (-q), all three without a selection,
// in that order, older than the given hours.  The administrator removes the
// "#" of the lines to run.  -c ends a pending send job, -e a pending
// response (both through the end request of the command services); -r
// releases and -d deletes a held response through the EERP command, whose
// reply is printed.  Option values follow the letter or stand in the next
// argument.  "-h" without -l, "-help" and "--help" show the usage.
// The caller needs privilege A.
//
// Exit codes: 0 done (also -?), 1 usage error (one mode per call, -n for
// modes -c to -d), 57 no installation, 89 not privileged, 99 the mode
// failed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "core/base/cmdvalue.h"
#include "core/base/eventlog.h"
#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/cmd/zyncal.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "core/monsvc/cmdendreq.h"
#include "core/tables/et.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/sk.h"
#include "core/tables/vd.h"
#include "tools/frame/toolframe.h"
#include "tools/recoveryopts.h"

namespace {

constexpr const char *kWord = "zyneerp";
constexpr char kGroup[] = "EERP";

constexpr char kUsageText[] =
    "\nzyneerp - HANDLE EERP EXTERN\n"
    "  Lists the send jobs waiting for an end-to-end response (EERP) and the\n"
    "  responses this station still has to send, as a /bin/sh script of\n"
    "  commented-out zyneerp calls, and settles one of them.\n"
    "usage: zyneerp -l [-h] [-q] [-s] [-t<hours>]\n"
    "       zyneerp -c|-e|-r|-d -n<cn>\n"
    "  -l         list: -h held responses, -q pending responses, -s send jobs\n"
    "             waiting for a response; without any of them all three\n"
    "  -t<hours>  list only entries older than this many hours (default 0)\n"
    "  -c         end the pending send job <cn>\n"
    "  -e         end the pending response <cn>\n"
    "  -r         release the held response <cn>\n"
    "  -d         delete the held response <cn>\n"
    "  -n<cn>     the command number for -c, -e, -r and -d\n"
    "  -?         this text\n"
    "  Example:\n"
    "\tzyneerp -l -s -t 20\n"
    "  Remarks: one mode per call; values may stand in the next argument;\n"
    "  \"-h\" without -l, \"-help\" and \"--help\" show this text.  Needs privilege A.\n"
    "  Exit codes: 0 done, 1 usage error, 89 not privileged, 99 the mode failed.\n";

enum Mode { kNone = 0, kList = 1, kEndSk = 2, kEndQs = 3, kReleaseQs = 4, kDeleteQs = 5 };

struct Options {
  int mode = kNone;
  bool held = false, pending = false, send_jobs = false;
  long cn = 0;
  long hours = 0;
  bool info = false;
};

// The own-loop parse: false on a usage error.
bool parse(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; ++i) {
    char letter = '\0';
    std::string value;
    if (!zyn::tool::next_option(argc, argv, &i, "tn", kWord, &letter, &value)) return false;
    int mode = kNone;
    switch (letter) {
      case 'l': mode = kList; break;
      case 'c': mode = kEndSk; break;
      case 'e': mode = kEndQs; break;
      case 'r': mode = kReleaseQs; break;
      case 'd': mode = kDeleteQs; break;
      case 'h': o->held = true; break;
      case 'q': o->pending = true; break;
      case 's': o->send_jobs = true; break;
      case '?': o->info = true; break;
      case 't':
        if (!zyn::tool::count_of(value, &o->hours)) return false;
        break;
      case 'n':
        if (!zyn::tool::count_of(value, &o->cn)) return false;
        break;
      default: return false;
    }
    if (mode != kNone) {
      if (o->mode != kNone) return false;  // one mode per call
      o->mode = mode;
    }
  }
  if (o->info) return true;
  if (o->mode == kNone) return false;
  if (o->mode != kList && o->cn == 0) return false;
  return true;
}

// A field in a comment line of the script: a line end or another control
// character would end the comment, so each becomes '?'.
std::string shown(std::string_view v) {
  std::string s(v);
  for (char &c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

// Seconds of a "YYYY/MM/DD HH:MM:SS" text, read as local time or UTC; false
// when the text is empty or no date.
bool time_of(const char *text, bool utc, time_t *out) {
  struct tm tm {};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::sscanf(text, "%d/%d/%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return false;
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  const time_t t = utc ? timegm(&tm) : std::mktime(&tm);
  if (t == static_cast<time_t>(-1)) return false;
  *out = t;
  return true;
}

void list_send_jobs(time_t limit) {
  SKelem head{};
  if (getSKelemList(&head) == 0) {
    for (const SKelem *sk = &head; sk != nullptr; sk = sk->next) {
      if (sk->CN == 0) continue;
      KTelem kt{};
      if (getKTStatusByCn(sk->CN, &kt) != 0 || std::strcmp(kt.STATUS, "pn") != 0) continue;
      time_t ended = 0;
      if (!time_of(sk->DTENDSEND, false, &ended) || ended >= limit || sk->CNSE <= 0) continue;
      ETelem et{};
      if (getETelemByCnsk(sk->CN, &et) != 0) et = ETelem{};  // fields stay empty
      VDelem vd{};
      if (getVDelemByCn(et.CNIE > 0 ? et.CNIE : sk->CNSE, &vd) != 0) vd = VDelem{};
      std::printf("# SK: SIDDEST = %s, DTENDED = %s, VDSN = %s, DSNLOCAL= %s\n", shown(et.SIDDEST).c_str(),
                  shown(sk->DTENDSEND).c_str(), shown(et.VDSN).c_str(), shown(vd.DSNLOCAL).c_str());
      std::printf("# zyneerp -c -n %ld\n\n", static_cast<long>(sk->CN));
    }
  }
  (void)freeSKlist(&head);  // always 0
}

void list_responses(time_t limit, bool held) {
  QSelem head{};
  if (getQSelemList(&head) == 0) {
    for (const QSelem *qs = &head; qs != nullptr; qs = qs->next) {
      if (qs->CN == 0) continue;
      time_t avail = 0;
      if (!time_of(qs->DTAVAIL, true, &avail) || avail >= limit) continue;
      KTelem kt{};
      if (getKTStatusByCn(qs->CN, &kt) != 0) kt = KTelem{};
      const char state = kt.STATUS[0];
      const bool selected = held ? state == 'h' : (state != 'h' && state != 'H' && state != 'e' && state != 'E');
      if (!selected) continue;
      std::printf("# QS: SIDORIG= %s, SIDDEST = %s, DTAVAIL = %s, VDSN = %s RETRY = %ld STATUS = %c\n",
                  shown(qs->SIDORIG).c_str(), shown(qs->SIDDEST).c_str(), shown(qs->DTAVAIL).c_str(),
                  shown(qs->VDSN).c_str(), static_cast<long>(qs->CNTRETRY), state >= 0x20 ? state : ' ');
      if (qs->CNQE != 0)
        std::printf("# !!! Is QS for routing job (QS=%ld, QE=%ld)!!!\n\n", static_cast<long>(qs->CN),
                    static_cast<long>(qs->CNQE));
      else if (held)
        std::printf("# zyneerp -r -n %ld\n\n# zyneerp -d -n %ld\n\n", static_cast<long>(qs->CN),
                    static_cast<long>(qs->CN));
      else
        std::printf("# zyneerp -e -n %ld\n\n", static_cast<long>(qs->CN));
    }
  }
  (void)freeQSlist(&head);  // always 0
}

int list(const Options &o) {
  const time_t now = std::time(nullptr);
  struct tm tm {};
  (void)localtime_r(&now, &tm);
  std::printf("#!/bin/sh\n# Log created at %2d/%2d/%4d %2d:%2d\n\n", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
              tm.tm_hour, tm.tm_min);
  const bool all = !o.held && !o.pending && !o.send_jobs;
  const time_t limit = now - 3600 * static_cast<time_t>(o.hours);
  if (all || o.send_jobs) list_send_jobs(limit);
  if (all || o.held) list_responses(limit, true);
  if (all || o.pending) list_responses(limit, false);
  return zyn::tool::kDone;
}

int end_command(const Options &o) {
  const int32_t cn = static_cast<int32_t>(o.cn);
  const int rc = rpxec(cn, "e", "", "");
  if (rc != 0) {
    std::printf("zyneerp: command %ld could not be ended (rc = %d)\n", o.cn, rc);
    (void)rpxlog(kGroup, "ERROR_QS", 1, cn, 0);
    return zyn::tool::kFailed;
  }
  (void)rpxlog(kGroup, o.mode == kEndSk ? "END_SK" : "END_QS", 1, cn, 0);
  std::printf("zyneerp: command %ld is being ended\n", o.cn);
  return zyn::tool::kDone;
}

int settle_response(const Options &o) {
  const int32_t cn = static_cast<int32_t>(o.cn);
  char reply[1024] = "";
  const int rc = o.mode == kReleaseQs ? zynQsRelease(cn, reply) : zynQsDelete(cn, reply);
  if (rc == 0)
    (void)rpxlog(kGroup, o.mode == kReleaseQs ? "RELEASE_QS" : "DELETE_QS", 1, cn, 0);
  else
    (void)rpxlog(kGroup, "ERROR_QS", 1, cn, 0);
  std::printf("%s\n", reply);
  if (rc != 0) std::printf("zyneerp: the response %ld was not %s (rc = %d)\n", o.cn,
                           o.mode == kReleaseQs ? "released" : "deleted", rc);
  return rc == 0 ? zyn::tool::kDone : zyn::tool::kFailed;
}

int run(int argc, char **argv) {
  (void)zyn::tool::set_context();
  LPDIAG(kWord, "a", 1, "main (%d args) entered.", argc);
  Options o;
  const bool ok = parse(argc, argv, &o);
  if (!ok || o.info) {
    std::fprintf(stderr, "\n%s\n%s", rpx_version_text(), kUsageText);
    return ok ? zyn::tool::kDone : zyn::tool::kUsage;
  }
  if (zyn_installation_check("zyneerp") != 0) return zyn::tool::kNoDatabase;
  if (zyn::tool::open_db() != 0) return zyn::tool::kNoDatabase;
  if (const int rc = zyn::tool::check_privilege("A", "UTILS", "NO_PRIVILEG"); rc != 0) return rc;
  const int orc = rpwopq(0, nullptr, 0, 'T');
  if (orc != 0) LPDIAG(kWord, "a", 1, "rpwopq failed rc = %d.", orc);
  int code = zyn::tool::kDone;
  switch (o.mode) {
    case kList: code = list(o); break;
    case kEndSk:
    case kEndQs: code = end_command(o); break;
    default: code = settle_response(o); break;
  }
  std::fflush(stdout);
  if (orc == 0) (void)rpwcl_close();
  zyn::tool::close_db();
  return code;
}

}  // namespace

int main(int argc, char **argv) {
  // "-h" selects the held responses of a list; without -l it asks for the
  // usage.
  bool help = false, listing = false;
  for (int i = 1; i < argc; ++i) {
    help = help || std::strcmp(argv[i], "-help") == 0 || std::strcmp(argv[i], "--help") == 0;
    listing = listing || std::strcmp(argv[i], "-l") == 0;
  }
  if (!listing && zyn_help_requested(argc, argv) != 0) help = true;
  if (help) {
    std::fputs(kUsageText + 1, stdout);
    return 0;
  }
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}

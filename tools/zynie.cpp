// zynie: makes by hand the rows a receipt or an end-to-end response would
// have made, and lists the open work of the database as a script of its own
// command lines (for a rebuilt database, and for the redo tool's output).
//
//   zynie -f<file> -v<vdsn> -s<sender> -d<dest> [-r<recfm>] [-i<code>]
//         [-o<code>] [-m<maxrecl>] -t<dtavail> [-e<n>]
//   zynie -q -v<vdsn> -t<dtavail> -s<sid> -d<sid> [-n<neighbour>] [-a]
//   zynie -l [-F]
//   zynie -c<days>
//
// -f stores an incoming file (VD, IE, KT, ET; with -e delivered at once:
// IZ and its KT, everything ended) in one transaction.  -q stores an
// end-to-end response (QS and KT) in one transaction; -a then starts the
// communication process for the neighbour (by argument vector, no shell).
// -l writes a /bin/sh script of zynie lines that recreates the incoming
// files not yet delivered and the responses not yet sent (and lists the
// send entries not ended as the incoming files they would be); -F marks
// the send entries whose files do not exist.  -c writes a zynbat script that
// deletes the send entries created on the day <days> days back.  Values
// follow their letter or stand in the next argument.  The caller needs
// privilege A.
//
// Exit codes: 0 done, 1 usage error (also a missing -q value or no route),
// 57 no installation, 89 not privileged, 99 no mode or the mode failed.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/admin/admutil.h"
#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/redolog.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/cmd/stationcmd.h"
#include "core/cmd/zyncal.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/routing.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/vd.h"
#include "tools/frame/toolframe.h"
#include "tools/recoveryopts.h"

namespace {

constexpr const char *kWord = "zynie";

constexpr char kUsageText[] =
    "\nzynie - CREATE INFORMATION ENTRY\n"
    "  Features: list the open entries as a /bin/sh script (-l), create an\n"
    "  information entry for a local file (-f), create an end-to-end\n"
    "  response (-q), list the deletion of old send entries for zynbat (-c).\n"
    "usage: zynie -f<file> -v<vdsn> -s<sid> -d<sid> [-r<f>] [-i<c>] [-o<c>] [-m<n>] -t<time> [-e<n>]\n"
    "       zynie -q -v<vdsn> -t<time> -s<sid> -d<sid> [-n<sid>] [-a]\n"
    "       zynie -l [-F] | -c<days>\n"
    "  -f<file>    create an information entry for this local file\n"
    "  -v<vdsn>    virtual file name\n"
    "  -s<sid>     station of the sender (-q: the response's destination)\n"
    "  -d<sid>     station of the destination (-q: the response's origin)\n"
    "  -r<f>       record format\n"
    "  -i<c>       input code, A (ASCII) or E (EBCDIC)\n"
    "  -o<c>       output code, A or E\n"
    "  -m<n>       maximum record length\n"
    "  -t<time>    availability time \"YYYY/MM/DD HH:MM:SS\"\n"
    "  -e<n>       the entry is delivered already (the file is not read);\n"
    "              -e1 also records it as finished in the redo log\n"
    "  -q          create an end-to-end response\n"
    "  -a          with -q: start the communication process for the neighbour\n"
    "  -n<sid>     with -q: the neighbour (default: from the route table)\n"
    "  -l          list the open entries; -F: check that each file exists\n"
    "  -c<days>    list for zynbat the deletion of the send entries created\n"
    "              on the day <days> days back\n"
    "  -?          this text\n"
    "  Examples:\n"
    "\tzynie -l\n\n"
    "\tzynie -f/home/zyn/temp/d0004711.dat -vA.A12B13.DAT -sA12 -dB13 -rF -m80 -t\"1997/12/31 23:01:57\"\n\n"
    "\tzynie -q -sLOC -dB12 -vTEST.DAT -t\"1997/12/31 23:01:57\" -a \n\n"
    "  Needs privilege A.  Exit codes: 0 done, 1 usage error, 89 not\n"
    "  privileged, 99 no mode or the mode failed.\n";

enum Mode { kNone, kCreate, kResponse, kList, kCancel };

struct Options {
  Mode mode = kNone;
  std::string file, vdsn, sender, dest, recfm = "U", incode = "A", outcode = "A", dtavail, neighbour;
  long maxrecl = 0;
  bool delivered = false;
  long delivered_n = 0;
  bool activate = false, check_files = false, info = false;
  long days = 0;
  bool has_v = false, has_s = false, has_d = false, has_t = false;
};

void usage() { std::fprintf(stderr, "\n%s\n%s", rpx_version_text(), kUsageText); }

// The own-loop parse: false on a usage error.
bool parse(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; ++i) {
    char letter = '\0';
    std::string value;
    if (!zyn::tool::next_option(argc, argv, &i, "cfvsdmnrioet", kWord, &letter, &value)) return false;
    switch (letter) {
      case 'f': o->mode = kCreate; o->file = value; break;
      case 'v': o->vdsn = value; o->has_v = true; break;
      case 's': o->sender = value; o->has_s = true; break;
      case 'd': o->dest = value; o->has_d = true; break;
      case 'r': o->recfm = value; break;
      case 'i': o->incode = value; break;
      case 'o': o->outcode = value; break;
      case 't': o->dtavail = value; o->has_t = true; break;
      case 'n': o->neighbour = value; break;
      case 'm': if (!zyn::tool::count_of(value, &o->maxrecl)) return false; break;
      case 'e':
        if (!zyn::tool::count_of(value, &o->delivered_n)) return false;
        o->delivered = true;
        break;
      case 'c':
        if (!zyn::tool::count_of(value, &o->days)) return false;
        o->mode = kCancel;
        break;
      case 'q': case 'Q': o->mode = kResponse; break;
      case 'a': o->activate = true; break;
      case 'l': o->mode = kList; break;
      case 'F': o->check_files = true; break;
      case '?': o->info = true; break;
      default: return false;
    }
  }
  return !o->info;
}

std::string now_text() {
  char now[RPXDT_DATELEN] = "";
  if (rpxdt(DT_NOW, now) != 0) return "";
  return now;
}

int32_t priority(const char *key) {
  int32_t p = 0;
  if (rpdprm("get", key, &p) != 0) p = 0;
  return p;
}

// The command row cn of type in state status.
int insert_kt(int32_t cn, const char *type, const char *param, const std::string &created, const std::string &done,
              const char *status) {
  KTelem kt{};
  kt.CN = cn;
  zyn::adm::copy_cut(kt.CMDTYPE, type);
  kt.PRIORITY = static_cast<int16_t>(priority(param));
  zyn::adm::copy_cut(kt.DTCREATED, created);
  zyn::adm::copy_cut(kt.DTSCHEDULE, created);
  zyn::adm::copy_cut(kt.DTDONE, done);
  zyn::adm::copy_cut(kt.STATUS, status);
  zyn::adm::copy_cut(kt.HELDBY, " ");
  return insKTelem(&kt);
}

int failed(const char *table, int rc) {
  std::printf("E: INSERT INTO %s failed ! rc=%d\n", table, rc);
  return zyn::tool::kFailed;
}

// -f: the rows of an incoming file, all or none.
int create_entry(const Options &o) {
  for (const auto &[given, letter] : {std::pair{o.has_v, 'v'}, {o.has_s, 's'}, {o.has_d, 'd'}, {o.has_t, 't'}})
    if (!given) {
      std::fprintf(stderr, "Create IE: -%c missing!\n", letter);
      return zyn::tool::kUsage;
    }
  std::string path = o.file;
  if (IsRTmpFname(path.c_str())) {
    char abs[LPENV_VALUE_SIZE] = "";
    if (R2ATmpFname(path.c_str(), abs) == 0) path = abs;
  }
  int64_t size = 0;
  if (!o.delivered) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      std::fprintf(stderr, "cannot read file [%s], errno=%ld !\n", path.c_str(), static_cast<long>(errno));
      return zyn::tool::kFailed;
    }
    size = st.st_size;
    if (size < 1) {
      std::fprintf(stderr, "file [%s] is empty: no entry made\n", path.c_str());
      return zyn::tool::kFailed;
    }
  }
  const std::string now = now_text();
  int32_t cn = 0, cniz = 0;
  int rc = rpddcn(&cn);
  if (rc == 0 && o.delivered) rc = rpddcn(&cniz);
  if (rc != 0 || now.empty()) {
    std::printf("E: no command number or no time (rc=%d)\n", rc);
    return zyn::tool::kFailed;
  }
  std::printf("I: Create new Information Entry IE(%ld)...\n", static_cast<long>(cn));
  const long approx = size / 1000 > 0 ? static_cast<long>(size / 1000) : 1;
  zyn::sql::TxGuard tx;  // rolled back unless every row is stored
  if ((rc = tx.begin()) != 0) return failed("VD", rc);
  std::printf("I: INSERT INTO VD: CN=%ld DSNLOCAL=%s RECFM=%s APPROXSIZE=%ld CODE=%s MAXRECL=%ld\n",
              static_cast<long>(cn), path.c_str(), o.recfm.c_str(), approx, o.incode.c_str(), o.maxrecl);
  VDelem vd{};
  vd.CN = cn;
  zyn::adm::copy_cut(vd.DSNLOCAL, path);
  zyn::adm::copy_cut(vd.RECFM, o.recfm);
  vd.MAXRECL = static_cast<int32_t>(o.maxrecl);
  vd.APPROXSIZE = static_cast<int32_t>(approx);
  zyn::adm::copy_cut(vd.CODE, o.incode);
  zyn::adm::copy_cut(vd.FILETYPE, "        ");
  zyn::adm::copy_cut(vd.DISP, "D");
  zyn::adm::copy_cut(vd.STATUSDSN, "o");
  if ((rc = insVDelem(&vd)) != 0) return failed("VD", rc);
  std::printf("I: INSERT INTO IE: SIDNEIGHB=%s SIDSENDER=%s DTAVAIL=\"%s\" CNTBYTE=%lld\n", o.sender.c_str(),
              o.sender.c_str(), o.dtavail.c_str(), static_cast<long long>(size));
  IEelem ie{};
  ie.CN = cn;
  zyn::adm::copy_cut(ie.SIDNEIGHB, o.sender);
  zyn::adm::copy_cut(ie.SIDSENDER, o.sender);
  zyn::adm::copy_cut(ie.VDSN, o.vdsn);
  zyn::adm::copy_cut(ie.DTAVAIL, o.dtavail);
  zyn::adm::copy_cut(ie.DTRECEIVED, now);
  zyn::adm::copy_cut(ie.INFOTYPE, "D");
  ie.CNTBYTE = size;
  ie.CNTSENDATT = 1;
  if ((rc = insIEelem(&ie)) != 0) return failed("IE", rc);
  if ((rc = insert_kt(cn, "IE", "IEPRIO", now, o.delivered ? now : "", o.delivered ? "en" : "qn")) != 0)
    return failed("KT", rc);
  std::printf("I: INSERT INTO ET: SIDDEST=%s VDSN=%s CODE=%s\n", o.dest.c_str(), o.vdsn.c_str(), o.outcode.c_str());
  ETelem et{};
  zyn::adm::copy_cut(et.UID, " ");
  zyn::adm::copy_cut(et.CID, " ");
  zyn::adm::copy_cut(et.SIDDEST, o.dest);
  et.CNIE = cn;
  et.CNIZ = cniz;
  zyn::adm::copy_cut(et.VDSN, o.vdsn);
  zyn::adm::copy_cut(et.CODE, o.outcode);
  zyn::adm::copy_cut(et.STATUSET, o.delivered ? "en" : "qn");
  if ((rc = insETelem(&et)) != 0) return failed("ET", rc);
  if (o.delivered) {
    std::printf("I: INSERT INTO IZ: CNIZ=%ld\n", static_cast<long>(cniz));
    IZelem iz{};
    iz.CN = cniz;
    iz.CNIE = cn;
    zyn::adm::copy_cut(iz.UID, " ");
    zyn::adm::copy_cut(iz.CID, " ");
    if ((rc = insIZelem(&iz)) != 0) return failed("IZ", rc);
    if ((rc = insert_kt(cniz, "IZ", "IZPRIO", o.dtavail, now, "en")) != 0) return failed("KT", rc);
  }
  if ((rc = tx.commit()) != 0) return failed("VD", rc);
  (void)rpredolog_ie_cmd(cn, path.c_str(), o.vdsn.c_str(), o.sender.c_str(), o.dest.c_str(), o.recfm.c_str(),
                         o.incode.c_str(), o.outcode.c_str(), static_cast<int32_t>(o.maxrecl), o.dtavail.c_str());
  if (o.delivered && o.delivered_n == 1) (void)rpredolog_finished(cn, o.sender.c_str(), "(simulated)");
  return zyn::tool::kDone;
}

// Starts the communication process for neighbour by argument vector: the
// id is one argument whatever it holds.  0 or the start's errno (99 when
// the program or the environment file cannot be named).
int activate(const std::string &neighbour) { return zyncmd_start_sender(neighbour.c_str(), nullptr); }

// -q: the response and its command row, both or neither.
int create_response(const Options &o) {
  for (const auto &[given, letter] : {std::pair{o.has_v, 'v'}, {o.has_t, 't'}, {o.has_s, 's'}, {o.has_d, 'd'}})
    if (!given) {
      std::fprintf(stderr, "Create QS: -%c missing!\n", letter);
      return zyn::tool::kUsage;
    }
  std::string neighbour = o.neighbour;
  if (neighbour.empty()) {
    RTelem rt{};
    if (getRTelemBySid(o.dest.c_str(), &rt) != 0 || rt.SIDNEIGHB[0] == '\0') {
      std::fprintf(stderr, "cannot find SIDNEIGHB for destination [%s]!\n", o.dest.c_str());
      return zyn::tool::kUsage;
    }
    neighbour = rt.SIDNEIGHB;
  }
  const std::string now = now_text();
  int32_t cn = 0;
  if (rpddcn(&cn) != 0 || now.empty()) {
    std::fprintf(stderr, "ERROR: cannot create QS  (rpddcn failed)\n");
    return zyn::tool::kFailed;
  }
  std::printf("I: Create new QS(%ld): VDSN=[%s] SIDDEST=[%s] SIDNEIGHB=[%s] DTAVAIL=[%s]\n", static_cast<long>(cn),
              o.vdsn.c_str(), o.dest.c_str(), neighbour.c_str(), o.dtavail.c_str());
  zyn::sql::TxGuard tx;
  int rc = tx.begin();
  if (rc != 0) return failed("QS", rc);
  IEelem ie{};
  int32_t cnie = 0;
  if (getIEelemByDtVd(o.dtavail.c_str(), o.vdsn.c_str(), o.dest.c_str(), &ie) == 0 && ie.CN > 0)
    cnie = ie.CN;
  else if ((rc = rpddcn(&cnie)) != 0)
    return failed("QS", rc);
  QSelem qs{};
  qs.CN = cn;
  qs.CNIE = cnie;
  zyn::adm::copy_cut(qs.SIDORIG, o.dest);
  zyn::adm::copy_cut(qs.SIDDEST, o.sender);
  zyn::adm::copy_cut(qs.VDSN, o.vdsn);
  zyn::adm::copy_cut(qs.DTAVAIL, o.dtavail);
  zyn::adm::copy_cut(qs.SIDNEIGHB, neighbour);
  if ((rc = insQSelem(&qs)) != 0) return failed("QS", rc);
  if ((rc = insert_kt(cn, "QS", "QSPRIO", now, "", "qn")) != 0) return failed("KT", rc);
  if ((rc = tx.commit()) != 0) return failed("QS", rc);
  (void)rpredolog_ie_q_cmd(cnie, o.vdsn.c_str(), o.sender.c_str(), o.dest.c_str(), o.dtavail.c_str());
  if (o.activate) {
    std::printf("I: Activate Station [%s] ...\n", neighbour.c_str());
    std::fflush(stdout);
    if (const int err = activate(neighbour); err != 0) {
      std::printf("E: the communication process for [%s] could not be started (%d)\n", neighbour.c_str(), err);
      return zyn::tool::kFailed;
    }
  }
  return zyn::tool::kDone;
}

// A line of the script, or a comment saying why there is none.
void print_line(const std::string &prefix, int rc, const char *line) {
  if (rc != 0)
    std::printf("# error: a value holds a control character or the line is too long\n");
  else if (prefix.empty())
    std::printf("%s\n", line);
  else
    std::printf("%s%s\n", prefix.c_str(), line);
}

bool file_exists(const char *path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

// -l, first part: the send entries not ended, each as the incoming file it
// would be at its destination.
void list_send_entries(const Options &o, char *line, size_t size) {
  ZynCalSendEntry e{};
  for (int32_t cn = 0; zynGetNextSend(cn, &e) == 0; cn = e.cn_se) {
    if (e.status_se[0] == 'e' || e.status_se[0] == 'E') continue;
    std::string prefix, time;
    SEelem se{};
    const std::string sender = getSEelemByCn(e.cn_se, &se) == 0 ? se.SIDSENDER : e.sid_sender;
    if (e.cn_ie != 0) {
      IEelem ie{};
      if (getIEelemByCn(e.cn_ie, &ie) == 0)
        time = ie.DTAVAIL;
      else
        prefix = "# error: IE. ";
    } else if (e.cn_sk != 0) {
      SKelem sk{};
      KTelem kt{};
      if (getSKelemByCn(e.cn_sk, &sk) != 0) {
        prefix = "# error: SK. ";
      } else {
        time = sk.DTAVAIL;
        if (getKTStatusByCn(e.cn_sk, &kt) == 0 && kt.STATUS[0] == 'p') prefix = "# already sent (pending): ";
      }
    }
    if (time.empty()) time = now_text();
    const int rc = rpredolog_ie_line(e.dsn_local, e.s_vdsn, sender.c_str(), e.sid_dest, e.recfm, e.code, e.code_et,
                                     e.maxrecl, time.c_str(), line, size);
    print_line(prefix, rc, line);
    if (o.check_files && !file_exists(e.dsn_local))
      std::printf("# error file not found (cn=%ld)\n# SE: delcmd cn=%ld\n# SK: delcmd cn=%ld\n\n",
                  static_cast<long>(e.cn_se), static_cast<long>(e.cn_se), static_cast<long>(e.cn_sk));
  }
}

// -l: the send entries not ended, the incoming files not yet delivered,
// then the responses not yet sent.
int list(const Options &o) {
  char line[4096];
  std::printf("#!/bin/sh\n");
  list_send_entries(o, line, sizeof line);
  std::printf("# all entries which are received only\n");
  ETelem ets{};
  if (getETelemList(&ets) == 0) {
    for (const ETelem *et = &ets; et != nullptr; et = et->next) {
      if (et->CNIE == 0 || et->CNSE != 0 || et->CNIZ != 0) continue;
      KTelem kt{};
      const int krc = getKTStatusByCn(et->CNIE, &kt);
      std::string prefix;
      if (krc == 0 && kt.STATUS[0] != 'q') continue;  // worked on or ended already
      if (krc != 0 && krc != RPDSQL_NO_ROW)
        prefix += "# error KT (cn=" + std::to_string(et->CNIE) + ", rc=" + std::to_string(krc) + ") ";
      IEelem ie{};
      if (const int rc = getIEelemByCn(et->CNIE, &ie); rc != 0)
        prefix += "# error IE (cn=" + std::to_string(et->CNIE) + ", rc=" + std::to_string(rc) + ") ";
      VDelem vd{};
      if (const int rc = getVDelemByCn(et->CNIE, &vd); rc != 0)
        prefix += "# error VD (cn=" + std::to_string(et->CNIE) + ", rc=" + std::to_string(rc) + ") ";
      if (prefix.empty() && (o.check_files || std::strcmp(et->STATUSET, "qn") == 0) &&
          !file_exists(vd.DSNLOCAL))
        prefix += "# error file not found (cn=" + std::to_string(et->CNIE) + ") ";
      const int rc = rpredolog_ie_line(vd.DSNLOCAL, et->VDSN, ie.SIDSENDER, et->SIDDEST, vd.RECFM, vd.CODE,
                                       et->CODE, vd.MAXRECL, ie.DTAVAIL, line, sizeof line);
      print_line(prefix, rc, line);
    }
  }
  (void)freeETlist(&ets);
  std::printf("# the end-to-end responses not yet sent\n");
  QSelem qss{};
  if (getQSelemList(&qss) == 0) {
    for (const QSelem *qs = &qss; qs != nullptr; qs = qs->next) {
      if (qs->CN == 0) continue;
      KTelem kt{};
      if (getKTStatusByCn(qs->CN, &kt) == 0 && (kt.STATUS[0] == 'e' || kt.STATUS[0] == 'E')) continue;
      const char *neighbour = qs->SIDNEIGHB[0] != '\0' ? qs->SIDNEIGHB : qs->SIDORIG;
      const int rc = rpredolog_ie_q_line(qs->VDSN, qs->SIDDEST, qs->SIDORIG, neighbour, qs->DTAVAIL, line,
                                         sizeof line);
      print_line("", rc, line);
    }
  }
  (void)freeQSlist(&qss);
  return zyn::tool::kDone;
}

// -c: the send entries created on the day <days> days back, as zynbat
// commands (zynbat's comments begin with "*").
int cancel_list(const Options &o) {
  time_t now = std::time(nullptr);
  struct tm tm {};
  (void)localtime_r(&now, &tm);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_mday -= static_cast<int>(o.days);
  tm.tm_isdst = -1;
  const time_t from = std::mktime(&tm);
  tm.tm_mday += 1;
  tm.tm_isdst = -1;
  const time_t to = std::mktime(&tm);
  KTelem head{};
  if (getKTelemListByCmdtype("SE", &head) == 0) {
    for (const KTelem *kt = &head; kt != nullptr; kt = kt->next) {
      if (kt->CN == 0) continue;
      struct tm c {};
      if (strptime(kt->DTCREATED, "%Y/%m/%d %H:%M:%S", &c) == nullptr) continue;
      c.tm_isdst = -1;
      const time_t created = std::mktime(&c);
      if (created <= from || created >= to) continue;
      ETelem et{};
      if (getETelemByCnse(kt->CN, &et) != 0) et = ETelem{};
      VDelem vd{};
      if (getVDelemByCn(kt->CN, &vd) != 0) vd = VDelem{};
      std::printf("* SIDDEST = %s, DTCREATED = %s, VDSN = %s, DSNLOCAL= %s\n", et.SIDDEST, kt->DTCREATED, et.VDSN,
                  vd.DSNLOCAL);
      std::printf("SEND /DELETE CMDID=%ld\n\n", static_cast<long>(kt->CN));
    }
  }
  (void)freeKTlist(&head);
  return zyn::tool::kDone;
}

int run(int argc, char **argv) {
  (void)zyn::tool::set_context();
  LPDIAG(kWord, "a", 1, "main (%d args) entered.", argc);
  if (argc < 2) {
    std::fprintf(stderr, "zynie: no arguments.\n");
    usage();
    return zyn::tool::kUsage;
  }
  Options o;
  if (!parse(argc, argv, &o)) {
    usage();
    return o.info ? zyn::tool::kDone : zyn::tool::kUsage;
  }
  if (zyn_installation_check("zynie") != 0) return zyn::tool::kNoDatabase;
  if (zyn::tool::open_db() != 0) return zyn::tool::kNoDatabase;
  if (const int rc = zyn::tool::check_privilege("A", "UTILS", "NO_PRIVILEG"); rc != 0) return rc;
  int code = zyn::tool::kDone;
  switch (o.mode) {
    case kCreate: code = create_entry(o); break;
    case kResponse: code = create_response(o); break;
    case kList: code = list(o); break;
    case kCancel: code = cancel_list(o); break;
    case kNone:
      std::printf("zynie: wrong command!\n");
      usage();
      code = zyn::tool::kFailed;
      break;
  }
  std::fflush(stdout);
  zyn::tool::close_db();
  return code;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kUsageText + 1) != 0) return 0;
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}

// zynredo: the reading side of the redo log.  After a database was
// restored from a dump it lists, from a basis file and the redo log, every
// send and receive entry that is not finished as a /bin/sh script of zynsce,
// zynie and zynredo lines that recreate them.
//
//   zynredo -l|-a [-f<redo log>] [-b<basis file>] [-t<time>]
//   zynredo -p|-e -s<sender> -d<dest> -v<vdsn> -t<time>
//
// -l lists the entries not finished, -a all of them (a finished send entry
// then gets the zynredo -e line that ends it again, a finished incoming
// entry " -e1").  -f and -b take shell patterns (several files each, in name
// order; the basis files are read first); -f defaults to the redo log of
// the installation.  Lines stamped after -t (default: now) are ignored.  The
// lines keep the redo log's quoting; the tool's own lines are "#" comments.
// -p and -e, the script's zynredo lines, set the send entry of sender -s
// that has not been split yet and whose own recipient row names -d and -v
// to pending or ended as if its transfer had happened: the monitor's split
// makes its send jobs, and every row changes in one transaction, all or
// none.  They need privilege A.
//
// Exit codes: 0 done, 1 usage error, 57 no installation, 89 not
// privileged, 99 no such send entry or a failed step.
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <strings.h>

#include "core/admin/dumpdrv.h"
#include "core/base/cmdvalue.h"
#include "core/base/logfile.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/cmd/zyncal.h"
#include "core/base/redolog.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "core/db/txguard.h"
#include "core/tables/et.h"
#include "core/tables/kt.h"
#include "core/tables/se.h"
#include "core/tables/tabfw.h"
#include "core/tables/sk.h"
#include "server/mon/monsend.h"
#include "tools/frame/toolframe.h"
#include "tools/recoveryopts.h"

namespace {

constexpr const char *kWord = "zynredo";

constexpr char kUsageText[] =
    "\nzynredo - LIST THE OPEN ENTRIES OF THE REDO LOG\n"
    "usage: zynredo -l|-a [-f<redo log>] [-b<basis file>] [-t<time>]\n"
    "       zynredo -p|-e -s<sid> -d<sid> -v<vdsn> -t<time>\n"
    "       zynredo -c|-y [-f<file>]\n"
    "  -l          list the send and receive entries that are not finished\n"
    "  -a          list all entries, the finished ones with their ending\n"
    "  -f<file>    the redo log (a shell pattern; default: the installation's)\n"
    "  -b<file>    a basis file read before the redo log (a shell pattern)\n"
    "  -t<time>    ignore lines after this time \"YYYY/MM/DD HH:MM:SS\" (default now);\n"
    "              with -p and -e the availability time of the send job\n"
    "  -c          write the station tables and parameters to -f<file>\n"
    "              (default static.dat in ARCDIR)\n"
    "  -y          write the open entries of the database as a basis file to\n"
    "              -f<file> (default dynamic.dat in ARCDIR)\n"
    "  -p          set a send entry to pending, as if its transfer had begun\n"
    "  -e          set a send entry to ended, as if its transfer had ended\n"
    "  -s, -d, -v  with -p and -e: sender, destination, virtual file name\n"
    "  -?          this text\n"
    "  Values may stand in the next argument.  Examples:\n"
    "    zynredo -l -fRedo.log -bDynamic.log -t\"2005/10/26 06:00:00\"\n"
    "    zynredo -p -sLOC -dRST -vTEST -t\"2005/10/26 11:10:00\"\n"
    "    zynredo -e -sLOC -dRST -vTEST -t\"2005/10/26 11:10:00\"\n"
    "  -c, -y, -p and -e need privilege A.  Exit codes: 0 done, 1 usage error, 89 not\n"
    "  privileged, 99 no such send entry or a failed step.\n";

enum Mode { kNone, kList, kAll, kPending, kEnded, kDynamic, kStatic };

struct Options {
  Mode mode = kNone;
  std::string redo, basis, limit, sender, dest, vdsn;
  bool has_redo = false, has_basis = false, info = false;
};

bool parse(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; ++i) {
    char letter = '\0';
    std::string value;
    if (!zyn::tool::next_option(argc, argv, &i, "fbtsdv", kWord, &letter, &value)) return false;
    switch (letter) {
      case 'l': o->mode = kList; break;
      case 'a': o->mode = kAll; break;
      case 'f': o->redo = value; o->has_redo = true; break;
      case 'b': o->basis = value; o->has_basis = true; break;
      case 't': o->limit = value; break;
      case 'p': o->mode = kPending; break;
      case 'e': o->mode = kEnded; break;
      case 'y': o->mode = kDynamic; break;
      case 'c': o->mode = kStatic; break;
      case 's': o->sender = value; break;
      case 'd': o->dest = value; break;
      case 'v': o->vdsn = value; break;
      case '?': o->info = true; break;
      default: return false;
    }
  }
  if (o->info || o->mode == kNone) return false;
  if (o->mode == kPending || o->mode == kEnded)
    return !o->sender.empty() && !o->dest.empty() && !o->vdsn.empty() && !o->limit.empty();
  return true;
}

// ---- the words of a command line ------------------------------------------

// The words of a command line as the shell splits it: blanks outside
// double quotes end a word; inside them a backslash keeps the next
// character.  Each word is kept as written (its quotes too).
std::vector<std::string> words_of(const std::string &line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, in_word = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) out.push_back(cur);
      cur.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    cur += c;
    if (quoted && c == '\\' && i + 1 < line.size()) {
      cur += line[++i];
    } else if (c == '"') {
      quoted = !quoted;
    }
  }
  if (in_word) out.push_back(cur);
  return out;
}

std::string joined(const std::vector<std::string> &words) {
  std::string out;
  for (const std::string &w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The value of option letter (the word "-<letter>value"), as written; empty
// when the line has none.
std::string value_of(const std::string &line, char letter) {
  for (const std::string &w : words_of(line))
    if (w.size() >= 2 && w[0] == '-' && w[1] == letter) return w.substr(2);
  return "";
}

// line with the value of option letter replaced by value (written as it
// stands); a line without the option is left alone.
std::string with_value(const std::string &line, char letter, const std::string &value) {
  std::vector<std::string> words = words_of(line);
  bool found = false;
  for (std::string &w : words)
    if (!found && w.size() >= 2 && w[0] == '-' && w[1] == letter) {
      w = std::string("-") + letter + value;
      found = true;
    }
  return found ? joined(words) : line;
}

// A time value as the redo log writes it: in double quotes.
std::string quoted_time(const std::string &v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v;
  return "\"" + v + "\"";
}

// ---- the entries ----------------------------------------------------------

enum class Kind { kSend, kIncoming };

struct Entry {
  long number = 0;
  std::string id;
  Kind kind = Kind::kSend;
  std::string first, second;
  bool finished = false;
};

enum class LineKind { kSendCreated, kPending, kIncomingCreated, kResponse, kFinished, kHold, kRelease, kNone };

struct Classified {
  LineKind kind = LineKind::kNone;
  size_t at = std::string::npos;  // where the command text begins
};

Classified classify(const std::string &line) {
  static const std::pair<const char *, LineKind> kTexts[] = {
      {"zynsce", LineKind::kSendCreated},   {"zynredo", LineKind::kPending},   {"zynie   -f", LineKind::kIncomingCreated},
      {"zynie   -q", LineKind::kResponse}, {"finished", LineKind::kFinished}, {"hold", LineKind::kHold},
      {"release", LineKind::kRelease}};
  for (const auto &[text, kind] : kTexts)
    if (const size_t at = line.find(text); at != std::string::npos) return {kind, at};
  return {};
}

class Lister {
 public:
  Lister(bool all, std::string limit) : all_(all), limit_(std::move(limit)) {}

  void read_file(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
      std::printf("# Can't open file '%s'\n", name.c_str());
      return;
    }
    if (limit_.empty()) {
      char now[32];
      const time_t t = std::time(nullptr);
      struct tm tm {};
      (void)localtime_r(&t, &tm);
      std::strftime(now, sizeof now, "%Y/%m/%d %H:%M:%S", &tm);
      limit_ = now;
    }
    std::printf("# Reading entries till %s from '%s'...\n", limit_.c_str(), name.c_str());
    std::string line;
    while (std::getline(in, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      apply(line);
    }
  }

  void print() const {
    std::printf("# List of %s entries:\n", all_ ? "all" : "not finished");
    for (const Entry &e : entries_) {
      if (e.finished) continue;
      if (!e.second.empty()) {
        const std::string first = e.kind == Kind::kSend ? with_value(e.first, 'T', "H") : e.first + " -e0";
        std::printf("%s\n%s\n", first.c_str(), e.second.c_str());
      } else {
        std::printf("%s\n", e.first.c_str());
      }
    }
    std::printf("# done.\n");
  }

 private:
  void apply(const std::string &line) {
    const Classified c = classify(line);
    if (c.kind == LineKind::kNone) return;
    char date[64] = "", time[64] = "", id[64] = "";
    int number = 0;
    if (std::sscanf(line.c_str(), "%63s %63s %d %63s", date, time, &number, id) != 4) return;
    const std::string stamp = std::string(date) + " " + time;
    if (stamp > limit_) return;
    Entry *e = find(number, id);
    if (e == nullptr) {
      if (c.kind != LineKind::kSendCreated && c.kind != LineKind::kIncomingCreated) return;
      entries_.push_back(Entry{number, id, c.kind == LineKind::kSendCreated ? Kind::kSend : Kind::kIncoming, "", "",
                               false});
      e = &entries_.back();
    }
    const std::string command = line.substr(c.at);
    switch (c.kind) {
      case LineKind::kSendCreated:
      case LineKind::kIncomingCreated: e->first = command; break;
      case LineKind::kPending:
      case LineKind::kResponse: e->second = command; break;
      case LineKind::kHold: e->first = with_value(e->first, 'T', "H"); break;
      case LineKind::kRelease: e->first = with_value(e->first, 'T', "\"" + stamp + "\""); break;
      case LineKind::kFinished:
        if (all_ && line.find("deleted") == std::string::npos) {
          if (e->kind == Kind::kSend) {
            e->second = "zynredo -e -s" + value_of(e->first, 'g') + " -d" + value_of(e->first, 's') + " -v" +
                        value_of(e->first, 'v') + " -t" + quoted_time(value_of(e->first, 'T'));
          } else {
            e->first += " -e1";
            e->second.clear();
          }
        } else {
          e->finished = true;
        }
        break;
      case LineKind::kNone: break;
    }
  }

  Entry *find(long number, const std::string &id) {
    for (Entry &e : entries_)
      if (e.number == number && e.id == id) return &e;
    return nullptr;
  }

  bool all_;
  std::string limit_;
  std::vector<Entry> entries_;
};

// Reads every file that pattern matches, in name order.
void read_matches(Lister *lister, const std::string &pattern) {
  glob_t g{};
  const int rc = ::glob(pattern.c_str(), GLOB_MARK, nullptr, &g);
  if (rc != 0) {
    std::printf("# Can't open path '%s'\n", pattern.c_str());
  } else {
    for (size_t i = 0; i < g.gl_pathc; ++i) {
      const std::string name = g.gl_pathv[i];
      if (!name.empty() && name.back() == '/') continue;  // a directory
      lister->read_file(name);
    }
  }
  ::globfree(&g);
}

int list(const Options &o) {
  std::string redo = o.redo;
  if (!o.has_redo) {
    char name[RPREDO_NAME_SIZE] = "";
    if (rpredolog_file_name(name) != 0) {
      std::fprintf(stderr, "zynredo: the installation names no redo log; give it with -f\n");
      return zyn::tool::kFailed;
    }
    redo = name;
  }
  std::printf("#!/bin/sh\n");
  Lister lister(o.mode == kAll, o.limit);
  if (o.has_basis) read_matches(&lister, o.basis);
  read_matches(&lister, redo);
  lister.print();
  return zyn::tool::kDone;
}

// ---- -p and -e ----------------------------------------------------------

int open_checked();

// The send entry of sender that has not been split yet and whose own
// recipient row names dest and vdsn (case-insensitive), the first in list
// order, with its sender and that row into *names (0 when there is none).
struct Names {
  std::string sender, dest, vdsn;
};

int32_t send_entry_of(const Options &o, Names *names) {
  SEelem ses{};
  ETelem ets{};
  int32_t found = 0;
  if (getSEelemList(&ses) == 0 && getETelemList(&ets) == 0) {
    for (const SEelem *se = &ses; se != nullptr && found == 0; se = se->next) {
      if (se->CN == 0 || se->CNTSK != 0 || strcasecmp(se->SIDSENDER, o.sender.c_str()) != 0) continue;
      for (const ETelem *et = &ets; et != nullptr; et = et->next)
        if (et->CNSE == se->CN && strcasecmp(et->SIDDEST, o.dest.c_str()) == 0 &&
            strcasecmp(et->VDSN, o.vdsn.c_str()) == 0) {
          found = se->CN;
          *names = Names{se->SIDSENDER, et->SIDDEST, et->VDSN};
          break;
        }
    }
  }
  (void)zyn::tabfw::free_list(&ses);  // always 0
  (void)freeETlist(&ets);
  return found;
}

void report_step(const char *step, int rc) { std::printf("zynredo: %s failed (rc = %d); nothing changed\n", step, rc); }

// Splits send entry cn and sets it, its recipient rows (-e) and its send
// job to status, all in one transaction.  0 or the failed step's code.
int set_rows(int32_t cn, const Options &o, const char *status) {
  zyn::sql::TxGuard tx;  // rolled back unless every row is written
  int rc = tx.begin();
  if (rc != 0) return report_step("the transaction", rc), rc;
  if ((rc = dispatch_se2sk(std::to_string(cn).c_str())) != 0) return report_step("the split", rc), rc;
  ETelem et{};
  if ((rc = getETelemByCnse(cn, &et)) != 0) return report_step("reading the recipient row", rc), rc;
  if (o.mode == kEnded) {
    ETelem all{};
    all.CNSE = cn;
    std::snprintf(all.STATUSET, sizeof all.STATUSET, "en");
    if ((rc = updETStatusetByCnse(&all)) != 0) return report_step("ending the recipient rows", rc), rc;
  }
  KTelem kt{};
  if ((rc = getKTelemByCn(cn, &kt)) != 0) return report_step("reading the entry's command", rc), rc;
  std::snprintf(kt.STATUS, sizeof kt.STATUS, "%s", status);
  if ((rc = updKTStatus(&kt)) != 0) return report_step("the entry's command", rc), rc;
  if (et.CNSK != 0) {
    KTelem job{};
    if (getKTelemByCn(et.CNSK, &job) == 0) {
      std::snprintf(job.STATUS, sizeof job.STATUS, "%s", status);
      job.PRIORITY = 40;
      if ((rc = updKTelem(&job)) != 0) return report_step("the send job's command", rc), rc;
    }
    SKelem sk{};
    if (getSKelemByCn(et.CNSK, &sk) == 0) {
      std::snprintf(sk.DTAVAIL, sizeof sk.DTAVAIL, "%s", o.limit.c_str());
      if ((rc = updSKelem(&sk)) != 0) return report_step("the send job", rc), rc;
    }
  }
  if ((rc = tx.commit()) != 0) return report_step("the commit", rc), rc;
  return 0;
}

int set_status(const Options &o) {
  if (const int rc = open_checked(); rc != 0) return rc;
  const char *status = o.mode == kPending ? "pn" : "en";
  Names names;
  const int32_t cn = send_entry_of(o, &names);
  int code = zyn::tool::kDone;
  if (cn == 0) {
    std::printf("Can't find Send Entry!\n");
    code = zyn::tool::kFailed;
  } else if (set_rows(cn, o, status) != 0) {
    code = zyn::tool::kFailed;
  } else {
    std::printf("Status for Send Entry %ld set to '%s'.\n", static_cast<long>(cn), status);
    // The entry's own names, as its other lines in the redo log have them.
    if (o.mode == kPending)
      (void)rpredolog_redo_cmd(cn, names.vdsn.c_str(), names.sender.c_str(), names.dest.c_str(), o.limit.c_str());
    else
      (void)rpredolog_finished(cn, names.dest.c_str(), "(simulated)");
  }
  zyn::tool::close_db();
  return code;
}

// ---- -c and -y ---------------------------------------------------------------

// The output file of -c and -y: o.redo, else name in ARCDIR; empty (and the
// reason printed) when ARCDIR is not set.
std::string output_of(const Options &o, const char *name) {
  if (o.has_redo) return o.redo;
  char dir[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "ARCDIR", dir) != 0 || dir[0] == '\0') {
    std::printf("zynredo: ARCDIR is not set; give the file with -f\n");
    return "";
  }
  return std::string(dir) + "/" + name;
}

// Opens the database for -c and -y with the privilege test: 0, or the exit
// code.
int open_checked() {
  if (zyn_installation_check("zynredo") != 0) return zyn::tool::kNoDatabase;
  if (zyn::tool::open_db() != 0) {
    std::printf("Can't open database!\n");
    return zyn::tool::kNoDatabase;
  }
  return zyn::tool::check_privilege("A", "UTILS", "NO_PRIVILEG");
}

std::string now_stamp(const char *format) {
  char buf[32];
  const time_t t = std::time(nullptr);
  struct tm tm {};
  (void)localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// Moves an existing file aside, to name.<time stamp>[.<n>]: 0, or errno.
int move_aside(const std::string &name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return 0;
  const std::string base = name + "." + now_stamp("%Y%m%d%H%M%S");
  std::string to = base;
  for (int n = 1; ::lstat(to.c_str(), &st) == 0; ++n) to = base + "." + std::to_string(n);
  return ::rename(name.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// -c: the station tables and the parameters as dump lines (without the
// passwords) in a new file of mode 0600.
int dump_static(const Options &o) {
  const std::string out = output_of(o, "static.dat");
  if (out.empty()) return zyn::tool::kFailed;
  if (const int rc = open_checked(); rc != 0) return rc;
  int code = zyn::tool::kFailed;
  const int fd = move_aside(out) == 0 ? ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600) : -1;
  LPLOG *log = fd >= 0 ? lplgop(out.c_str(), LPLOG_APPEND) : nullptr;
  if (fd >= 0) ::close(fd);
  if (log == nullptr) {
    std::printf("Can't open file '%s' for writing!\n", out.c_str());
  } else {
    int rc = lplog_printf(log, "* Dump of ZYN static data\n") < 0 ? 99 : 0;
    rc |= lplog_printf(log, "* at %s \n\n", now_stamp("%Y/%m/%d %H:%M:%S").c_str()) < 0 ? 99 : 0;
    rc |= DumpStationInfoTables1(log);
    rc |= DumpStationInfoTables2(log);
    rc |= DumpStationInfoTables3(log);
    rc |= dump_PT_entries(log);
    if (lplgcl(log) != 0) rc |= 99;
    if (rc == 0) {
      std::printf("Static data written to '%s'.\n", out.c_str());
      code = zyn::tool::kDone;
    } else {
      std::printf("zynredo: the static data in '%s' are incomplete (rc = %d)\n", out.c_str(), rc);
    }
  }
  zyn::tool::close_db();
  return code;
}

// The lines of the received files and send entries of the database, in
// redo-log form, into the basis file o.redo (else dynamic.dat in ARCDIR); an
// existing file of that name is moved aside first.
int dump_dynamic(const Options &o) {
  const std::string out = output_of(o, "dynamic.dat");
  if (out.empty()) return zyn::tool::kFailed;
  if (const int rc = open_checked(); rc != 0) return rc;
  if (rpredolog_set_file(out.c_str()) != 0) {
    std::printf("zynredo: '%s' cannot be the output file\n", out.c_str());
    zyn::tool::close_db();
    return zyn::tool::kFailed;
  }
  (void)rpredolog_force_on();  // always 0
  (void)rpredolog_archive();   // always 0
  int found = 0;
  std::printf("Searching for IE entries...\n");
  ZynCalSendEntry e{};
  for (int32_t cn = 0; zynGetNextRcvEntry(cn, &e) == 0; cn = e.cn_ie) {
    ++found;
    (void)rpredolog_ie_cmd(e.cn_ie, e.dsn_local, e.s_vdsn, e.sid_sender, e.sid_dest, e.recfm, e.code, e.code_et,
                           e.maxrecl, e.dt_avail);
    const char state = e.status_ie[0];
    if (state == 'q' || state == 'w')
      (void)rpredolog_ie_q_cmd(e.cn_ie, e.s_vdsn, e.sid_dest, e.sid_sender, e.dt_avail);
    else if (state == 'e')
      (void)rpredolog_finished(e.cn_ie, e.sid_sender, "(dump)");
  }
  std::printf("Searching for SE entries...\n");
  for (int32_t cn = 0; zynGetNextSend(cn, &e) == 0; cn = e.cn_se) {
    ++found;
    const char *schedule = e.dt_avail[0] != '\0' ? e.dt_avail : e.dt_created;
    (void)rpredolog_sce_cmd(e.cn_se, e.dsn_local, e.s_uid, e.s_vdsn, e.sid_sender, e.sid_dest, e.codetable, e.label,
                            e.code, e.code_et, e.disp, e.recfm, schedule, e.flg_serial, e.vftyp, e.maxrecl,
                            e.flg_cryp, e.flg_comp);
    const char state = e.status_se[0];
    if (state == 'p')
      (void)rpredolog_redo_cmd(e.cn_se, e.s_vdsn, e.sid_sender, e.sid_dest, e.dt_avail);
    else if (state == 'e')
      (void)rpredolog_finished(e.cn_se, e.sid_dest, "(dump)");
  }
  if (found > 0)
    std::printf("%d entries found and wrote to '%s'.\n", found, out.c_str());
  else
    std::printf("0 entries found.\n");
  zyn::tool::close_db();
  return zyn::tool::kDone;
}

int run(int argc, char **argv) {
  (void)zyn::tool::set_context();
  LPDIAG(kWord, "a", 1, "main (%d args) entered.", argc);
  Options o;
  if (!parse(argc, argv, &o)) {
    std::fprintf(stderr, "\n%s\n%s", rpx_version_text(), kUsageText);
    return o.info ? zyn::tool::kDone : zyn::tool::kUsage;
  }
  int code = zyn::tool::kDone;
  switch (o.mode) {
    case kList:
    case kAll: code = list(o); break;
    case kDynamic: code = dump_dynamic(o); break;
    case kStatic: code = dump_static(o); break;
    default: code = set_status(o); break;
  }
  std::fflush(stdout);
  return code;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kUsageText + 1) != 0) return 0;
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}

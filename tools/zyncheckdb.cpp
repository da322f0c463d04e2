// zyncheckdb: the consistency check of the job tables.
//
//   zyncheckdb [-o<name>]              check, reports to <name>.ok, .err, .bat
//   zyncheckdb -T<table> -C<cn> -d     delete one row (the script's lines)
//
// The check reads the whole of KT, ET, VD, SE, SK, IE, IZ and QS once and
// answers every cross-reference from hash indexes built on first use, so
// that it stays linear in the number of rows.  Each ET row that is not a
// routed file (all four numbers set) is a receive job (CNIE set) or a send
// job (CNSE set); a job is complete when its command row and its entry,
// file-description and recipient rows exist.  Every VD, SE, SK, IE, IZ and
// QS row must be referenced by an ET row (QS: by a KT row).  The findings
// are written in German: correct entries into <name>.ok, incomplete ones
// into <name>.err, and a /bin/sh script into <name>.bat whose lines are all
// comments; an administrator removes the "#" in front of the delete
// commands that are to run.  The summary goes to standard output.  Without
// -o all reports go to standard output.
//
// Needs privilege A.  Exit codes: 0 done, 1 a bad command line or an output
// file that cannot be opened, 89 not privileged, 99 a table that cannot be
// read or a report that cannot be written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/tabfw.h"
#include "core/tables/vd.h"
#include "tools/jobrows.h"
#include "tools/frame/toolframe.h"

namespace {

constexpr char kOptions[] = "[?o:dT:C:]";

constexpr char kHelp[] =
    "usage: zyncheckdb [-o<name>] | -T<table> -C<cn> -d ...\n"
    "  Checks that every send and receive job has all its rows and that every\n"
    "  row of VD, SE, SK, IE, IZ and QS is referenced; reports in German.\n"
    "  -o<name>    reports into <name>.ok (correct entries), <name>.err\n"
    "              (incomplete ones) and <name>.bat (a shell script whose\n"
    "              commented lines delete the incomplete rows); else all to\n"
    "              standard output.  The summary goes to standard output.\n"
    "  -T<table>   table of a row to delete (VD, IE, IZ, SE, SK, KT, QS, ET)\n"
    "  -C<cn>      its command number\n"
    "  -d          delete the row of the -T and -C before it (no check runs)\n"
    "  Needs privilege A.  Exit codes: 0 done, 1 bad command line or an\n"
    "  output file that cannot be opened, 89 not privileged, 99 a table that\n"
    "  cannot be read or a report that cannot be written.\n"
    "  Example: zyncheckdb -T ET -C 4711 -d\n";

// ---- Hash index ------------------------------------------------------------

// Row numbers by an integer key: 1117 bucket slots, colliding entries in an
// overflow pool behind them that grows by blocks of 10,000 entries.  Key 0
// (a number not set) is never entered.  A lookup gives the first row
// entered with the key.
class HashIndex {
 public:
  static constexpr size_t kBuckets = 1117;
  static constexpr size_t kBlock = 10000;
  static constexpr size_t kNone = static_cast<size_t>(-1);

  HashIndex() : slots_(kBuckets + kBlock), tail_(kBuckets, kNone), used_(kBuckets) {}

  void add(int32_t key, size_t row) {
    if (key == 0) return;
    const size_t b = bucket(key);
    if (!slots_[b].used) {
      slots_[b] = Slot{key, row, kNone, true};
      tail_[b] = b;
      return;
    }
    if (used_ == slots_.size()) slots_.resize(slots_.size() + kBlock);
    const size_t at = used_++;
    slots_[at] = Slot{key, row, kNone, true};
    slots_[tail_[b]].next = at;
    tail_[b] = at;
  }

  size_t find(int32_t key) const {
    if (key == 0) return kNone;
    const size_t b = bucket(key);
    if (!slots_[b].used) return kNone;
    for (size_t at = b; at != kNone; at = slots_[at].next)
      if (slots_[at].key == key) return slots_[at].row;
    return kNone;
  }

 private:
  struct Slot {
    int32_t key = 0;
    size_t row = 0;
    size_t next = kNone;
    bool used = false;
  };
  static size_t bucket(int32_t key) { return static_cast<uint32_t>(key) % kBuckets; }

  std::vector<Slot> slots_;
  std::vector<size_t> tail_;  // last entry of each bucket's chain
  size_t used_;               // slots in use, buckets counted
};

// An index over one list, built on its first lookup.
template <class Row>
class Lookup {
 public:
  using Key = int32_t (*)(const Row &);
  Lookup(const std::vector<Row> &rows, Key key) : rows_(rows), key_(key) {}

  const Row *find(int32_t value) {
    if (!built_) {
      built_ = true;
      for (size_t i = 0; i < rows_.size(); ++i) index_.add(key_(rows_[i]), i);
    }
    const size_t at = index_.find(value);
    return at == HashIndex::kNone ? nullptr : &rows_[at];
  }

 private:
  const std::vector<Row> &rows_;
  Key key_;
  bool built_ = false;
  HashIndex index_;
};

// ---- Tables ----------------------------------------------------------------

struct Tables {
  std::vector<KTelem> kt;
  std::vector<ETelem> et;
  std::vector<VDelem> vd;
  std::vector<SEelem> se;
  std::vector<SKelem> sk;
  std::vector<IEelem> ie;
  std::vector<IZelem> iz;
  std::vector<QSelem> qs;
};

template <class Row>
int32_t cn_of(const Row &r) {
  return r.CN;
}
int32_t cnse_of(const ETelem &r) { return r.CNSE; }
int32_t cnie_of(const ETelem &r) { return r.CNIE; }
int32_t cnsk_of(const ETelem &r) { return r.CNSK; }
int32_t cniz_of(const ETelem &r) { return r.CNIZ; }

// The eleven indexes of the check.
struct Indexes {
  explicit Indexes(const Tables &t)
      : kt(t.kt, cn_of<KTelem>),
        vd(t.vd, cn_of<VDelem>),
        se(t.se, cn_of<SEelem>),
        sk(t.sk, cn_of<SKelem>),
        ie(t.ie, cn_of<IEelem>),
        iz(t.iz, cn_of<IZelem>),
        qs(t.qs, cn_of<QSelem>),
        et_cnse(t.et, cnse_of),
        et_cnie(t.et, cnie_of),
        et_cnsk(t.et, cnsk_of),
        et_cniz(t.et, cniz_of) {}
  Lookup<KTelem> kt;
  Lookup<VDelem> vd;
  Lookup<SEelem> se;
  Lookup<SKelem> sk;
  Lookup<IEelem> ie;
  Lookup<IZelem> iz;
  Lookup<QSelem> qs;
  Lookup<ETelem> et_cnse, et_cnie, et_cnsk, et_cniz;
};

// ---- Records -----------------------------------------------------------------

struct SendJob {
  int32_t cnse = 0;
  int32_t cnsk = 0;  // of the ET row
  const ETelem *et = nullptr;
  const KTelem *kt = nullptr;
  const VDelem *vd = nullptr;
  const SEelem *se = nullptr;
  const KTelem *se_kt = nullptr;
  const SKelem *sk = nullptr;
  const KTelem *sk_kt = nullptr;
  int32_t dtavail = 0;  // the SK's, seconds
};

struct ReceiveJob {
  int32_t cnie = 0;
  int32_t cniz = 0;  // of the ET row
  const ETelem *et = nullptr;
  const IZelem *iz = nullptr;
  const KTelem *iz_kt = nullptr;
  const QSelem *qs = nullptr;  // the end-to-end response of the delivery
  const IEelem *ie = nullptr;
  const KTelem *ie_kt = nullptr;
  const VDelem *vd = nullptr;
  const KTelem *kt = nullptr;
  int32_t dtavail = 0;  // the IE's, seconds
};

SendJob send_job(int32_t cnse, Indexes &ix) {
  SendJob j;
  j.cnse = cnse;
  j.et = ix.et_cnse.find(cnse);
  j.kt = ix.kt.find(cnse);
  j.vd = ix.vd.find(cnse);
  j.se = ix.se.find(cnse);
  if (j.se != nullptr) j.se_kt = ix.kt.find(j.se->CN);
  if (j.et != nullptr) {
    j.cnsk = j.et->CNSK;
    j.sk = ix.sk.find(j.cnsk);
  }
  if (j.sk != nullptr) {
    j.sk_kt = ix.kt.find(j.sk->CN);
    if (tab_date_to_gmtlong(j.sk->DTAVAIL, &j.dtavail) != 0) j.dtavail = 0;
  }
  return j;
}

ReceiveJob receive_job(int32_t cnie, Indexes &ix) {
  ReceiveJob j;
  j.cnie = cnie;
  j.et = ix.et_cnie.find(cnie);
  if (j.et != nullptr) {
    j.cniz = j.et->CNIZ;
    j.iz = ix.iz.find(j.cniz);
  }
  if (j.iz != nullptr) {
    j.iz_kt = ix.kt.find(j.iz->CN);
    j.qs = ix.qs.find(j.iz->CN);
  }
  j.ie = ix.ie.find(cnie);
  if (j.ie != nullptr) {
    j.ie_kt = ix.kt.find(j.ie->CN);
    if (tab_date_to_gmtlong(j.ie->DTAVAIL, &j.dtavail) != 0) j.dtavail = 0;
  }
  j.vd = ix.vd.find(cnie);
  j.kt = ix.kt.find(cnie);
  return j;
}

// ---- Reports ---------------------------------------------------------------

struct Streams {
  FILE *ok = stdout;
  FILE *err = stdout;
  FILE *bat = stdout;
};

struct Count {
  int checked = 0;
  int incomplete = 0;
};

// A value in a comment line of the script: a control character would end
// the comment and start a command line, so it is shown as '?'.
std::string shown(const char *v) {
  std::string s = v != nullptr ? v : "";
  for (char &c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

const char *status(const KTelem *kt) { return kt != nullptr ? kt->STATUS : ""; }

void header(const Streams &s, const char *dashes, const char *title, bool bat_joined = false) {
  for (FILE *f : {s.ok, s.err}) std::fprintf(f, "\n%s\n%s\n%s\n", dashes, title, dashes);
  std::fprintf(s.bat, "\n#%s%s\n# %s\n# %s\n", bat_joined ? "" : " ", dashes, title, dashes);
}

// One row the script may delete: its table and number.
struct Doomed {
  const char *table;
  int32_t cn;
};

void doomed_rows(FILE *bat, const std::vector<Doomed> &rows) {
  std::fputs("# zu loeschende DB-Eintraege: ", bat);
  for (const Doomed &d : rows) std::fprintf(bat, "%s %d ", d.table, d.cn);
  std::fputs("\n\n", bat);
  for (const Doomed &d : rows) std::fprintf(bat, "# zyncheckdb -T %s -C %d -d\n", d.table, d.cn);
}

void report_send(const Streams &s, const std::vector<SendJob> &jobs, Count *c) {
  header(s, "-------------------------------", "Konsistenzpruefung der SendJobs:");
  for (auto j = jobs.rbegin(); j != jobs.rend(); ++j) {
    const std::string siddest = j->et != nullptr ? j->et->SIDDEST : "<UNKNOWN>";
    const std::string vdsn = j->et != nullptr ? j->et->VDSN : "<UNKNOWN>";
    ++c->checked;
    if (j->cnse != 0 && j->kt != nullptr && j->se != nullptr && j->vd != nullptr && j->et != nullptr) {
      if (j->sk != nullptr)
        std::fprintf(s.ok,
                     "\nSendjob %d korrekt\n\t\tSE-Status: %s \n\t\tSK-Status: %s \n\t\tSIDDEST: %s \n"
                     "\t\tVDSN: %s \n",
                     j->cnse, status(j->kt), status(j->sk_kt), siddest.c_str(), vdsn.c_str());
      std::fprintf(s.ok, "\nSendjob %d korrekt\n\t\tStatus: %s \n\t\tSIDDEST: %s \n\t\tVDSN: %s \n", j->cnse,
                   status(j->kt), siddest.c_str(), vdsn.c_str());
      continue;
    }
    ++c->incomplete;
    std::fprintf(s.bat, "\n# Sendjob %d inkonsistent!", j->cnse);
    std::fprintf(s.bat, "\n# %s sollte um %d von %s an %s als %s versendet werden.  \n",
                 shown(j->vd != nullptr ? j->vd->DSNLOCAL : "").c_str(), j->dtavail,
                 shown(j->se != nullptr ? j->se->SIDSENDER : "").c_str(), shown(siddest.c_str()).c_str(),
                 shown(vdsn.c_str()).c_str());
    std::vector<Doomed> rows;
    if (j->se != nullptr) rows.push_back({"SE", j->se->CN});
    if (j->se_kt != nullptr) rows.push_back({"KT", j->se_kt->CN});
    if (j->sk != nullptr) rows.push_back({"SK", j->sk->CN});
    if (j->sk_kt != nullptr) rows.push_back({"KT", j->sk_kt->CN});
    if (j->et != nullptr) rows.push_back({"ET", j->cnse});
    if (j->vd != nullptr) rows.push_back({"VD", j->vd->CN});
    doomed_rows(s.bat, rows);
    std::fprintf(s.err, "\nSendjob %d inkonsistent! \n", j->cnse);
    if (j->se == nullptr) std::fputs("\tSE Eintrag fehlt\n", s.err);
    if (j->kt == nullptr) std::fputs("\tKT Eintrag fehlt\n", s.err);
    if (j->vd == nullptr) std::fputs("\tVD Eintrag fehlt\n", s.err);
    if (j->et == nullptr) std::fputs("\tET Eintrag fehlt\n", s.err);
    if (j->cnsk != 0 && j->sk_kt == nullptr) std::fputs("\tKein Eintrag fuer SK in KT\n", s.err);
    if (j->se != nullptr && j->se_kt == nullptr) std::fputs("\tKein Eintrag fuer SE in KT\n", s.err);
    if (j->cnsk != 0 && j->sk == nullptr) std::fputs("\tSK Eintrag fehlt\n", s.err);
  }
}

void receive_details(FILE *ok, const ReceiveJob &j) {
  std::fprintf(ok, "\t\tVDSN: %s \n\t\tDSN_TEMP: %s \n\t\tSIDNEIGHBOUR: %s \n\t\tSIDSENDER: %s \n", j.ie->VDSN,
               j.iz != nullptr ? j.iz->DSNTEMP : "", j.ie->SIDNEIGHB, j.ie->SIDSENDER);
}

void report_receive(const Streams &s, const std::vector<ReceiveJob> &jobs, Count *c) {
  header(s, "----------------------------------", "Konsistenzpruefung der ReceiveJobs:");
  for (auto j = jobs.rbegin(); j != jobs.rend(); ++j) {
    ++c->checked;
    if (j->cnie != 0 && j->kt != nullptr && j->ie != nullptr && j->vd != nullptr) {
      if (j->iz != nullptr) {
        std::fprintf(s.ok, "\nReceivedjob %d korrekt\n\t\tIE-Status1: %s \n\t\tIZ-Status1: %s \n", j->cnie,
                     status(j->kt), status(j->iz_kt));
        receive_details(s.ok, *j);
        if (j->iz_kt != nullptr && std::strcmp(j->iz_kt->STATUS, "qn") != 0) {
          std::fprintf(s.ok, "\nReceivedjob %d korrekt\n\t\tStatus: %s \n\t\tStatus: %s \n", j->cnie, status(j->kt),
                       status(j->iz_kt));
          receive_details(s.ok, *j);
        }
      }
      std::fprintf(s.ok, "\nReceivedjob %d korrekt\n\t\tStatus: %s \n", j->cnie, status(j->kt));
      receive_details(s.ok, *j);
      continue;
    }
    ++c->incomplete;
    std::fprintf(s.bat, "\n# Receivejob %d inkonsistent!", j->cnie);
    std::fprintf(s.bat, "\n#%s sollte um %d von %s als %s versendet werden.  \n",
                 shown(j->vd != nullptr ? j->vd->DSNLOCAL : "").c_str(), j->dtavail,
                 shown(j->ie != nullptr ? j->ie->SIDSENDER : "").c_str(),
                 shown(j->ie != nullptr ? j->ie->VDSN : "").c_str());
    std::vector<Doomed> rows;
    if (j->ie != nullptr) rows.push_back({"IE", j->ie->CN});
    if (j->ie_kt != nullptr) rows.push_back({"KT", j->ie_kt->CN});
    if (j->iz != nullptr) rows.push_back({"IZ", j->iz->CN});
    if (j->iz_kt != nullptr) rows.push_back({"KT", j->iz_kt->CN});
    if (j->et != nullptr) rows.push_back({"ET", j->cnie});
    if (j->vd != nullptr) rows.push_back({"VD", j->vd->CN});
    doomed_rows(s.bat, rows);
    std::fprintf(s.err, "\nReceivedjob %d inkorrekt !!! \n", j->cnie);
    if (j->kt == nullptr) std::fputs("\tKT Eintrag fehlt\n", s.err);
    if (j->ie == nullptr) std::fputs("\tIE Eintrag fehlt\n", s.err);
    if (j->cniz != 0 && j->iz_kt == nullptr) std::fputs("\tKein Eintrag fuer IZ in KT\n", s.err);
    if (j->ie != nullptr && j->ie_kt == nullptr) std::fputs("\tKein Eintrag fuer IE in KT\n", s.err);
    if (j->cniz != 0 && j->iz == nullptr) std::fputs("\tIZ Eintrag fehlt\n", s.err);
    if (j->vd == nullptr) std::fputs("\tVD Eintrag fehlt\n", s.err);
  }
}

// The check of one table's rows: each must be referenced; column names the
// column that referenced it (VD only, else null); by names the referencing
// table ("ET", or "KT" for QS).
template <class Row, class Ref>
void report_table(const Streams &s, const char *name, const char *by, const std::vector<Row> &rows, Ref referenced,
                  Count *c) {
  const std::string title = std::string("Konsistenzpruefung der ") + name + "-Tabelle:";
  header(s, "---------------------------------", title.c_str(), std::strcmp(name, "SE") == 0);
  for (const Row &r : rows) {
    ++c->checked;
    const char *column = nullptr;
    if (referenced(r, &column)) {
      if (column != nullptr)
        std::fprintf(s.ok, "\n%s-Element CN=%d in %s vorhanden. %s= %d \n", name, r.CN, by, column, r.CN);
      else
        std::fprintf(s.ok, "\n%s-Element CN=%d in %s vorhanden. \n", name, r.CN, by);
      continue;
    }
    ++c->incomplete;
    std::fprintf(s.bat,
                 "\n# Kein referenzierendes %s-Element f\xc3\xbcr %s-Element CN= %d in %s-Tabelle vorhanden.\n",
                 by, name, r.CN, by);
    doomed_rows(s.bat, {{name, r.CN}});
    std::fprintf(s.err, "\n%s-Element CN=%d nicht in %s vorhanden. \n", name, r.CN, by);
  }
}

void summary(const Count (&c)[8], const std::string &ok, const std::string &err, const std::string &bat) {
  std::fputs("\n\nZusammenfassung:\n----------------\n\n", stdout);
  static constexpr const char *kChecked[8] = {
      "Anzahl gepruefter SE-Eintraege aus ET:     %d \n", "Anzahl gepruefter IE-Eintraege aus ET:     %d \n",
      "Anzahl gepruefter VD-Eintraege:            %d \n", "Anzahl gepruefter SE-Eintraege:            %d \n",
      "Anzahl gepruefter SK-Eintraege:            %d \n", "Anzahl gepruefter IE-Eintraege:            %d \n",
      "Anzahl gepruefter IZ-Eintraege:            %d \n", "Anzahl gepruefter QS-Eintraege:            %d \n"};
  for (int i = 0; i < 8; ++i) {
    std::printf(kChecked[i], c[i].checked);
    if (i == 1)
      std::printf("\t  davon unvollstaendig:\t           %d \n\n", c[i].incomplete);
    else if (i == 7)
      std::printf("\t  davon unvollstaendig:            %d \n\n\n", c[i].incomplete);
    else
      std::printf("\t  davon unvollstaendig:            %d \n\n", c[i].incomplete);
  }
  std::printf("Detailiertere Informationen finden Sie in den log-Dateien %s und %s . \n", ok.c_str(), err.c_str());
  std::printf("Die Datei %s enthaelt die Kommandos zum Bereinigen der Datenbank.\n", bat.c_str());
  std::fputs("Sie kann als Skript ausgefuehrt werden. Vor dem Ausfuehren sind die \n", stdout);
  std::fputs("Kommentarzeichen vor den zu loeschenden Eintraegen zu entfernen.\n\n\n", stdout);
}

// Reads the eight tables: 0, or the code of the first read that failed
// (named on standard error), since a table read as empty would make every
// row that refers to it look incomplete.
int read_tables(Tables *t) {
  int rc = 0;
  const auto read = [&rc](auto list, const char *name, auto *rows) {
    if (rc != 0) return;
    *rows = zyn::tool::read_all(list, &rc);
    if (rc != 0) std::fprintf(stderr, "zyncheckdb: %s failed (rc = %d); nothing was checked\n", name, rc);
  };
  read(getKTelemList, "getKTelemList", &t->kt);
  read(getETelemList, "getETelemList", &t->et);
  read(getVDelemList, "getVDelemList", &t->vd);
  read(getSEelemList, "getSEelemList", &t->se);
  read(getSKelemList, "getSKelemList", &t->sk);
  read(getIEelemList, "getIEelemList", &t->ie);
  read(getIZelemList, "getIZelemList", &t->iz);
  read(getQSelemList, "getQSelemList", &t->qs);
  return rc;
}

// The check and its reports; 0, or the code of a table that could not be
// read (nothing is written then).
int check(const Streams &s, const std::string &ok, const std::string &err, const std::string &bat) {
  Tables t;
  if (const int rc = read_tables(&t); rc != 0) return rc;
  Indexes ix(t);

  std::vector<SendJob> sends;
  std::vector<ReceiveJob> receives;
  for (const ETelem &e : t.et) {
    if (e.CNSE != 0 && e.CNSK != 0 && e.CNIE != 0 && e.CNIZ != 0) continue;  // a routed file
    if (e.CNIE != 0)
      receives.push_back(receive_job(e.CNIE, ix));
    else if (e.CNSE != 0)
      sends.push_back(send_job(e.CNSE, ix));
  }

  Count c[8];
  std::fputs("#!/bin/sh", s.bat);
  report_send(s, sends, &c[0]);
  report_receive(s, receives, &c[1]);
  report_table(
      s, "VD", "ET", t.vd,
      [&](const VDelem &r, const char **column) {
        if (ix.et_cnse.find(r.CN) != nullptr)
          *column = "CNSE";
        else if (ix.et_cnie.find(r.CN) != nullptr)
          *column = "CNIE";
        else if (ix.et_cnsk.find(r.CN) != nullptr)
          *column = "CNSK";
        else if (ix.et_cniz.find(r.CN) != nullptr)
          *column = "CNIZ";
        return *column != nullptr;
      },
      &c[2]);
  report_table(s, "SE", "ET", t.se, [&](const SEelem &r, const char **) { return ix.et_cnse.find(r.CN) != nullptr; },
               &c[3]);
  report_table(s, "SK", "ET", t.sk, [&](const SKelem &r, const char **) { return ix.et_cnsk.find(r.CN) != nullptr; },
               &c[4]);
  report_table(s, "IE", "ET", t.ie, [&](const IEelem &r, const char **) { return ix.et_cnie.find(r.CN) != nullptr; },
               &c[5]);
  report_table(s, "IZ", "ET", t.iz, [&](const IZelem &r, const char **) { return ix.et_cniz.find(r.CN) != nullptr; },
               &c[6]);
  report_table(s, "QS", "KT", t.qs, [&](const QSelem &r, const char **) { return ix.kt.find(r.CN) != nullptr; },
               &c[7]);
  for (FILE *f : {s.ok, s.err, s.bat}) (void)std::fflush(f);
  summary(c, ok, err, bat);
  return 0;
}

// ---- Deletion ----------------------------------------------------------------

// Deletes the row of table and cn: 0, or 1 for a table without a delete.
int delete_row(const std::string &table, int32_t cn) {
  struct Del {
    const char *table;
    int (*del)(int32_t);
  };
  static const Del kDel[] = {{"VD", delVDelem}, {"IE", delIEelem}, {"IZ", delIZelem}, {"SE", delSEelem},
                             {"SK", delSKelem}, {"KT", delKTelem}, {"QS", delQSelem}};
  int rc = 0;
  if (table == "ET") {
    const int a = delETelemByCnse(cn);
    const int b = delETelemByCnie(cn);
    rc = a == 0 || b == 0 ? 0 : a;
  } else {
    const Del *d = nullptr;
    for (const Del &x : kDel)
      if (table == x.table) d = &x;
    if (d == nullptr) {
      std::fprintf(stderr, "zyncheckdb: table '%s' has no delete; the tables are VD, IE, IZ, SE, SK, KT, QS, ET\n",
                   table.c_str());
      return 1;
    }
    rc = d->del(cn);
  }
  if (rc == 0)
    std::printf("%s %d deleted\n", table.c_str(), cn);
  else
    std::printf("%s %d not deleted (rc = %d)\n", table.c_str(), cn, rc);
  return 0;
}

void usage() {
  std::fprintf(stderr, "\n%s\n", rpx_version_text());
  std::fputs("\nzyncheckdb - display status of jobs \n", stderr);
  std::fprintf(stderr, "Usage: zyncheckdb %s \n\n", kOptions);
  std::fputs("\t-o<name>  write the reports into <name>.ok, <name>.err and <name>.bat \n", stderr);
  std::fputs("\t-T<table> table of the row to delete \n", stderr);
  std::fputs("\t-C<cn>    command number of the row to delete \n", stderr);
  std::fputs("\t-d        delete the row of -T and -C \n", stderr);
  std::fputs("\tExample: zyncheckdb -T ET -C 4711 -d \n\n", stderr);
}

// One action of the command line, in the order given.
struct Action {
  std::string table;
  int32_t cn = 0;
};

struct Args {
  std::string out;
  bool delete_mode = false;     // -T, -C or -d given: no check
  std::vector<Action> deletes;  // the -d requests with their -T and -C
};

// Parses the option string "o:dT:C:" (a value in the same or the next
// argument): 0, or 1 after the usage text or a bad value.
int parse(int argc, char **argv, Args *a) {
  std::string table, cn_text;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (arg[0] != '-' || arg[1] == '\0') {
      usage();
      return 1;
    }
    for (const char *p = arg + 1; *p != '\0'; ++p) {
      const char letter = *p;
      if (letter == 'd') {
        a->delete_mode = true;
        if (!table.empty() && !cn_text.empty()) {
          char *end = nullptr;
          errno = 0;
          const long long v = std::strtoll(cn_text.c_str(), &end, 10);
          if (errno != 0 || *end != '\0' || v <= 0 || v > INT32_MAX) {
            std::fprintf(stderr, "zyncheckdb: '%s' is no command number\n", cn_text.c_str());
            return 1;
          }
          a->deletes.push_back({table, static_cast<int32_t>(v)});
        }
        continue;
      }
      if (letter != 'o' && letter != 'T' && letter != 'C') {
        usage();
        return 1;
      }
      std::string value;
      if (p[1] != '\0') {
        value = p + 1;
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        usage();
        return 1;
      }
      if (letter == 'o') {
        a->out = value;
      } else if (letter == 'T') {
        a->delete_mode = true;
        table = value.substr(0, 2);
      } else {
        a->delete_mode = true;
        cn_text = value.substr(0, 19);
      }
      break;
    }
  }
  return 0;
}

FILE *open_out(const std::string &name, mode_t mode) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  FILE *f = ::fdopen(fd, "w");
  if (f == nullptr) ::close(fd);
  return f;
}

int run(int argc, char **argv) {
  (void)zyn::tool::set_context();
  LPDIAG("zyncheckdb", "t", 1, "main (%d args) entered.", argc);
  Args args;
  if (parse(argc, argv, &args) != 0) return zyn::tool::kUsage;
  if (zyn_installation_check("zyncheckdb") != 0) return zyn::tool::kNoDatabase;
  if (zyn::tool::open_db() != 0) return zyn::tool::kNoDatabase;
  if (const int rc = zyn::tool::check_privilege("A", "UTILS", "NO_PRIVILEG"); rc != 0) return rc;
  if (args.delete_mode) {
    int rc = 0;
    for (const Action &d : args.deletes)
      if (delete_row(d.table, d.cn) != 0) rc = zyn::tool::kUsage;
    zyn::tool::close_db();
    return rc;
  }
  Streams s;
  std::string ok, err, bat;
  std::vector<FILE *> files;
  if (!args.out.empty()) {
    ok = args.out + ".ok";
    err = args.out + ".err";
    bat = args.out + ".bat";
    for (const std::string *name : {&args.out, &ok, &err, &bat}) {
      FILE *f = open_out(*name, name == &bat ? 0700 : 0666);
      if (f == nullptr) {
        std::printf("can't open outputfile '%s'\n", name->c_str());
        for (FILE *g : files) (void)std::fclose(g);
        zyn::tool::close_db();
        return zyn::tool::kUsage;
      }
      files.push_back(f);
    }
    s.ok = files[1];
    s.err = files[2];
    s.bat = files[3];
  }
  int rc = check(s, ok, err, bat) == 0 ? zyn::tool::kDone : zyn::tool::kFailed;
  for (FILE *f : files)
    if (std::fclose(f) != 0) rc = zyn::tool::kFailed;
  if (!bat.empty() && ::chmod(bat.c_str(), 0700) != 0) rc = zyn::tool::kFailed;
  zyn::tool::close_db();
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kHelp) != 0) return 0;
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}

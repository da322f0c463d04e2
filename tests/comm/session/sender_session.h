// The sender's tests: one file or end-to-end response to send, as the rows
// of a real database hold it, and a scripted partner on the in-memory line
// that answers the engine's commands (SFPA or SFNA, CDT, EFPA or EFNA, RTR)
// and unpacks what arrives in DATA.  Everything runs in a child that opened
// the database (open_db of session_rows.h).
#ifndef ZYN_TESTS_COMM_SESSION_SENDER_SESSION_H
#define ZYN_TESTS_COMM_SESSION_SENDER_SESSION_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "comm/line/rplchk.h"
#include "comm/oftp/rpoauto.h"
#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpodata.h"
#include "comm/oftp/rpoinit.h"
#include "comm/session/rps.h"
#include "comm/session/rpscache.h"
#include "comm/session/rpscmd.h"
#include "comm/session/rpso.h"
#include "core/base/recfile.h"
#include "core/tables/rpodat.h"
#include "core/tables/station.h"
#include "tests/comm/session/session_rows.h"
#include "tests/support/mem_line.h"

namespace zyn::sndtest {

using namespace zyn::stest;
using zyn::test::put;

// The installation of the sender's tests, with a place for the files sent.
class SenderInstallation : public zyn::test::FullInstallation {
 protected:
  std::string file(const char *name) const { return tmp_.path() + "/" + name; }
};

// The file of a send job and how its rows describe it.
struct Job {
  int32_t cn = 100;             // the KT/SK number; the send entry is cn - 1
  std::string path;             // VD DSNLOCAL (or SK DSNTEMP with temp)
  bool temp = false;            // the file is the processed copy
  const char *recfm = "U";      // VD RECFM
  const char *vftyp = "U";      // VD VFTYP
  int32_t maxrecl = 0;          // VD MAXRECL
  const char *code = "A";       // VD CODE
  const char *rcpt_code = "A";  // ET CODE
  std::string codetable = " ";  // ET CODETABLE
  const char *infotype = "D";   // SE INFOTYPE
  const char *uid = "otto";     // SE UIDSENDER ("" with an operator)
  const char *cid = "";         // SE CIDSENDER
  int32_t cntrecord = 0;        // SK counters before the run
  int64_t cntbyte = 0;
  const char *status = "in";    // KT STATUS
  int32_t cnie = 0;             // SE CNIE: a received file passed on (its VD row has this number)
};

// The OFTP rows of the local station LOCAL1 (O0013LOCAL1) and of the partner
// station PARTNER (O0013PARTNER) with its EERP_IN and SENDBLOCKS.
inline void add_partner(const char *eerp_in = "NORMAL", int32_t sendblocks = 1000) {
  OPelem own{};
  put(own.SID, "LOCAL1");
  put(own.ODETTEID, "O0013LOCAL1");
  put(own.OFTPLEV, "2");
  ASSERT_EQ(insOPelem(&own), 0);
  OPelem op{};
  put(op.SID, "PARTNER");
  put(op.ODETTEID, "O0013PARTNER");
  put(op.PSWFROM, "FROMPW");
  put(op.PSWTO, "TOPW");
  put(op.OFTPLEV, "2");
  put(op.EERP_IN, eerp_in);
  op.SENDBLOCKS = sendblocks;
  op.OCREVAL = 8;
  op.OEXBUF = 4096;
  ASSERT_EQ(insOPelem(&op), 0);
  (void)rpodat(RPODAT_FLUSH, "", nullptr, nullptr, nullptr);  // read the new row
}

// The KT, SK, SE, VD and ET rows of job.
inline void add_job(const Job &j) {
  add_kt(j.cn, "SK", j.status);
  SEelem se{};
  se.CN = j.cn - 1;
  put(se.UIDSENDER, j.uid);
  put(se.CIDSENDER, j.cid);
  put(se.SIDSENDER, "LOCAL1");
  put(se.INFOTYPE, j.infotype);
  se.CNIE = j.cnie;
  ASSERT_EQ(insSEelem(&se), 0);
  VDelem vd{};
  vd.CN = j.cnie != 0 ? j.cnie : j.cn - 1;
  put(vd.DSNLOCAL, j.temp ? "/nowhere/own.dat" : j.path);
  put(vd.RECFM, j.recfm);
  vd.MAXRECL = j.maxrecl;
  vd.APPROXSIZE = 1;
  put(vd.FILETYPE, "BIN");
  put(vd.DISP, "K");
  put(vd.CODE, j.code);
  put(vd.STATUSDSN, "o");
  put(vd.VFTYP, j.vftyp);
  ASSERT_EQ(insVDelem(&vd), 0);
  SKelem sk{};
  sk.CN = j.cn;
  sk.CNSE = j.cn - 1;
  put(sk.SIDNEIGHB, "PARTNER");
  put(sk.SIDDEST, "PARTNER");
  put(sk.VDSN, "PAYROLL");
  put(sk.DTAVAIL, "2026/03/01 09:00:00");
  put(sk.DSNTEMP, j.temp ? j.path : "");
  put(sk.CODE, "A");
  sk.CNTRECORD = j.cntrecord;
  sk.CNTBYTE = j.cntbyte;
  ASSERT_EQ(insSKelem(&sk), 0);
  ETelem et{};
  put(et.UID, "rcpt");
  put(et.CID, " ");
  put(et.SIDDEST, "PARTNER");
  et.CNSE = j.cn - 1;
  et.CNSK = j.cn;
  put(et.VDSN, "PAYROLL");
  put(et.CODE, j.rcpt_code);
  put(et.CODETABLE, j.codetable);
  put(et.STATUSET, "qn");
  ASSERT_EQ(insETelem(&et), 0);
}

// An end-to-end response (KT type QS, "in") for the file vdsn of dtavail
// that PARTNER sent to LOCAL1.
inline void add_response(int32_t cn, const char *vdsn, const char *dtavail) {
  add_kt(cn, "QS", "in");
  QSelem qs{};
  qs.CN = cn;
  put(qs.SIDORIG, "PARTNER");
  put(qs.SIDDEST, "LOCAL1");
  put(qs.VDSN, vdsn);
  put(qs.DTAVAIL, dtavail);
  put(qs.SIDNEIGHB, "PARTNER");
  ASSERT_EQ(insQSelem(&qs), 0);
}

inline SKelem sk_row(int32_t cn) {
  SKelem sk{};
  if (getSKelemByCn(cn, &sk) != 0) sk = SKelem{};
  return sk;
}

inline void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// n bytes that do not repeat within 251.
inline std::string pattern(size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i + seed) % 251);
  return s;
}

// A type-V record file (header, then each record with its 4-byte length,
// least significant byte first, then the end marker).
inline std::string v_file(char recfm, int32_t maxrecl, const std::vector<std::string> &records) {
  std::string f = RH_MARKER;
  f += recfm;
  for (int i = 0; i < 4; ++i) f += static_cast<char>((maxrecl >> (8 * i)) & 0xff);
  f += RH_MARKER;
  for (const auto &r : records) {
    const uint32_t n = static_cast<uint32_t>(r.size());
    for (int i = 0; i < 4; ++i) f += static_cast<char>((n >> (8 * i)) & 0xff);
    f += r;
  }
  f += std::string(4, '\xff');
  return f;
}

// How the partner answers.
struct Script {
  int64_t accept = -1;      // SFPA count; -1: the position offered
  std::string sfna;         // "03Y": SFNA with reason and retry letter in place of SFPA
  std::string efna;         // "07": EFNA in place of EFPA
  char efpa_cd = 'N';       // EFPACD: 'Y' asks for the turn
  int abort_at_data = 0;    // sets the abort flag when this DATA buffer is sent (1 = first)
  int fail_after_data = 0;  // the send after this DATA buffer fails
};
inline Script refuse_start(const char *reason_retry) {
  Script s;
  s.sfna = reason_retry;
  return s;
}
inline Script refuse_end(const char *reason) {
  Script s;
  s.efna = reason;
  return s;
}
inline Script accept_at(int64_t position) {
  Script s;
  s.accept = position;
  return s;
}
inline Script ask_turn() {
  Script s;
  s.efpa_cd = 'Y';
  return s;
}
inline Script abort_at(int data_buffer) {
  Script s;
  s.abort_at_data = data_buffer;
  return s;
}

// The partner: answers each command, unpacks DATA into records.
class Partner : public zyn::oftp::RecordSink {
 public:
  Partner(zyn::test::MemLine &line, Script script) : line_(line), script_(std::move(script)) {
    line_.on_send([this](const std::string &b) { answer(b); });
  }
  int DeliverRecord(int, const std::uint8_t *data, std::size_t length) override {
    records.emplace_back(reinterpret_cast<const char *>(data), length);
    return 0;
  }
  // Every record received, joined.
  std::string bytes() const {
    std::string s;
    for (const auto &r : records) s += r;
    return s;
  }
  std::string letters() const {
    std::string s;
    for (const auto &b : line_.sent()) s += b.bytes[0];
    return s;
  }

  // Called with every command sent, before the partner answers it.
  std::function<void(const std::string &)> watch;
  std::vector<std::string> records;
  std::string sfid, efid, eerp;
  int64_t offered = -1;
  int data_buffers = 0;
  int end_marks = 0;          // subrecords that end a record
  bool last_marked = false;   // the last subrecord so far ends a record

 private:
  // The subrecord headers of a DATA buffer (no special logic): bit 7 ends a
  // record, bit 6 a compressed run (one byte follows), bits 0-5 the count.
  void count_marks(const std::string &b) {
    for (size_t at = 1; at < b.size();) {
      const auto h = static_cast<unsigned char>(b[at++]);
      last_marked = (h & 0x80) != 0;
      end_marks += last_marked ? 1 : 0;
      at += (h & 0x40) != 0 ? 1 : (h & 0x3f);
    }
  }

  void answer(const std::string &b) {
    if (watch) watch(b);
    switch (b[0]) {
      case 'H': {
        sfid = b;
        offered = std::stoll(b.substr(119, 9));
        const long lrecl = std::stol(b.substr(107, 5));
        EXPECT_EQ(unpacker_.BeginFile(b[106], lrecl), 0);
        char sfpa[16];
        std::snprintf(sfpa, sizeof sfpa, "2%09lld", static_cast<long long>(script_.accept < 0 ? offered : script_.accept));
        line_.push(script_.sfna.empty() ? std::string(sfpa) : "3" + script_.sfna);
        break;
      }
      case 'D': {
        ++data_buffers;
        count_marks(b);
        std::uint64_t placed = 0;
        EXPECT_EQ(unpacker_.SendDataToReceiver(reinterpret_cast<const std::uint8_t *>(b.data()), b.size(), *this,
                                               &placed),
                  0);
        if (line_.sent().back().answer != 0) line_.push("C  ");
        if (data_buffers == script_.abort_at_data) rplSetAbortFlag(1);
        if (data_buffers == script_.fail_after_data) line_.fail_send(99);
        break;
      }
      case 'T':
        efid = b;
        EXPECT_EQ(unpacker_.Flush(*this), 0);
        line_.push(script_.efna.empty() ? std::string("4") + script_.efpa_cd : "5" + script_.efna);
        break;
      case 'E':
        eerp = b;
        line_.push("P");
        break;
      default:
        break;
    }
  }

  zyn::test::MemLine &line_;
  Script script_;
  zyn::oftp::DataUnpacker unpacker_;
};

// An established session with PARTNER of buffer size and credit, restart
// negotiated or not; the engine speaks.
inline void open_session(bool restart, int32_t buffer_size = 4096, int32_t credit = 4) {
  zyn::test::connect_session("PARTNER", [&](RPO_SESSION *s) {
    s->buffer_size = buffer_size;
    s->credit = credit;
    s->restart = restart ? 'Y' : 'N';
  });
  ASSERT_EQ(rpodBeginSession(), 0);
  rpoautoSetState(RPO_ST_SPEAKER);
  rpsSetSessionEstablished(1);
  rpsSetNegotiatedRestart(restart ? 1 : 0);
}

// The outcome of one run.
struct Outcome {
  int term = -1;
  int16_t keep = -1;
  KTelem kt{};
  SKelem sk{};
};
inline Outcome run_rps(int32_t cn) {
  Outcome o;
  o.term = ::rps(&o.keep, cn);
  o.kt = kt_row(cn);
  o.sk = sk_row(cn);
  return o;
}

// Back to the state of a new sender process.
inline void fresh_sender() {
  zyn::rps::rps_reset_for_test();
  zyn::rps::cmd_reset_for_test();
  zyn::rps::rpso_reset_for_test();
  rplSetAbortFlag(0);
}

// An operator's job (no read check) for the file at path.
inline Job job_for(const std::string &path, const char *recfm, const char *vftyp, int32_t maxrecl = 0) {
  Job j;
  j.path = path;
  j.recfm = recfm;
  j.vftyp = vftyp;
  j.maxrecl = maxrecl;
  j.uid = "";
  j.cid = "OPER";
  return j;
}

// The partner's rows (EERP_IN, SENDBLOCKS), the rows of job, a new sender
// process with a session (restart as given) and a partner answering by
// script, watched by watch; then one run.
struct Sent {
  Outcome o;
  std::vector<std::string> records;
  std::string bytes, letters, sfid, efid;
  int64_t offered = -1;
  int end_marks = 0;
  bool last_marked = false;
};
inline Sent send_job(const Job &j, bool restart, const Script &script, int32_t sendblocks = 1000,
                     const std::function<void(const std::string &)> &watch = {}, const char *eerp_in = "NORMAL") {
  Sent s;
  add_partner(eerp_in, sendblocks);
  add_job(j);
  fresh_sender();
  zyn::test::MemLine line;
  open_session(restart);
  Partner partner(line, script);
  partner.watch = watch;
  s.o = run_rps(j.cn);
  s.records = partner.records;
  s.bytes = partner.bytes();
  s.letters = partner.letters();
  s.sfid = partner.sfid;
  s.efid = partner.efid;
  s.offered = partner.offered;
  s.end_marks = partner.end_marks;
  s.last_marked = partner.last_marked;
  return s;
}

// Takes every entry off the sender's stack in the order it would run, each
// as "name|params".
inline std::vector<std::string> drain() {
  std::vector<std::string> out;
  char name[RPSCMD_NAME_SIZE], params[RPSCMD_PARAMS_SIZE];
  while (rpscmd(RPSCMD_POP, name, params) != RPSCMD_EMPTY) out.push_back(std::string(name) + "|" + params);
  return out;
}

// The current command is cn, its rows not yet read (as at a run's start).
inline void take(int32_t cn) {
  rpsSetEcnSend(cn);
  ASSERT_EQ(rpscch(RPSCCH_NEW, 0, nullptr, 0), 0);
}


}  // namespace zyn::sndtest

#endif

// The sender's file data: O_data_ds.
//
// One dispatcher and two readers.  The record reader serves formats F and
// V: the file is opened as a record file of the job's file type (a file
// without structure of its own is cut into records of the job's format)
// and every record becomes one DATA request.  The text and block reader
// serves T and U: a text file in the system's code is read as CR LF text,
// anything else in blocks of RPS_BLOCK_SIZE bytes.  Each piece is converted
// in place when the recipient wants another code, unless the file is the
// processed copy of the post-processing service, which is converted
// already.
//
// Invariants:
//   1. The SK row's CNTRECORD (F, V) and CNTBYTE are the restart point:
//      they are written every SENDBLOCKS pieces (never with -1), after a
//      failed DATA request, on abort and at the end, and always count only
//      pieces the session layer took.  The close sends the cached counts.
//   2. Every way out after the file was opened closes it.
//   3. A piece that cannot be converted is never sent unconverted: the
//      transfer ends with an error.
#include "comm/session/rpsdata.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/line/rplchk.h"
#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpodata.h"
#include "comm/oftp/rporeq.h"
#include "comm/session/rps.h"
#include "comm/session/rps_int.h"
#include "comm/session/rpscache.h"
#include "comm/session/rpsfile.h"
#include "comm/session/rpsjob.h"
#include "comm/session/rpso.h"
#include "core/base/codetab.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/recfile.h"
#include "core/base/rpdprm.h"
#include "core/tables/rpodat.h"
#include "core/tables/sk.h"
#include "util/kox_fileio.h"

namespace {

using namespace zyn::rps;

constexpr const char *kWordFv = "rpsodd, odd_fv";
constexpr const char *kWordTu = "rpsodd, odd_tu";

// The code conversion of one file: letter 0 none, A EBCDIC to ASCII, E
// ASCII to EBCDIC, T by the code-table file table.
struct Conversion {
  char letter = '0';
  std::string table;
};

// Closes the record file on every way out.
struct RecordFile {
  RECFILE *rf = nullptr;
  ~RecordFile() { close(); }
  int close() {
    const int rc = rf != nullptr ? lpiorc(rf) : 0;
    rf = nullptr;
    return rc;
  }
};

// Closes the stream on every way out.
struct Stream {
  FILE *fp = nullptr;
  ~Stream() { close(); }
  void close() {
    if (fp != nullptr) (void)kox_fclose(fp);  // read only: nothing to lose
    fp = nullptr;
  }
};

// A status pushed by a reader; 0 or the failure path's kInternal.
int status(const char *word, const char *value) { return push_or_fail(word, "status", value); }

int failed_hex(const char *fn, int rc) {
  return rpxlog("SENDER", "FUNCTION_FAILED_HEX", 3, "rpsodd", fn, static_cast<int32_t>(rc), 0);
}

// Writes the code sent into SK CODE.  0 or kInternal.
int store_code(const char *code) {
  char s_code_sk[8];
  std::snprintf(s_code_sk, sizeof s_code_sk, "%s", code);
  if (rpscch(RPSCCH_UPDATE, RPS_SK_CODE, s_code_sk, 0) != 0) return update_failed("SK_CODE", "s_code_sk");
  return 0;
}

// The conversion by the file's code and the recipient's (F, V, U).
int choose_by_recipient(Conversion *c) {
  char s_code_vd[8] = "", s_code_rcpt[8] = "", s_codetable[RPS_DSN_SIZE] = "";
  if (get_text(RPS_VD_CODE, s_code_vd, sizeof s_code_vd) != 0) return get_failed("VD_CODE", "s_code_vd");
  if (get_text(RPS_ET_CODE, s_code_rcpt, sizeof s_code_rcpt) != 0) return get_failed("ET_CODE", "s_code_rcpt");
  if (get_text(RPS_ET_CODETABLE, s_codetable, sizeof s_codetable) != 0)
    return get_failed("ET_CODETABLE", "s_codetable");
  c->table = s_codetable;
  if (s_code_vd[0] == 'X' || s_code_rcpt[0] == 'X') {
    c->letter = '0';
    return store_code("X");
  }
  c->letter = s_code_vd[0] == s_code_rcpt[0] ? '0' : s_code_rcpt[0];
  return store_code(s_code_rcpt);
}

// The conversion of a T file by its own code: its text goes out in ASCII.
int choose_for_text(const char *s_code_vd, Conversion *c) {
  switch (s_code_vd[0]) {
    case 'A':
      c->letter = '0';
      return store_code("A");
    case 'E':
      c->letter = 'A';
      return store_code("A");
    case 'X':
      c->letter = '0';
      return store_code("X");
    default:
      return invalid_value(kWordTu, "s_code_vd", s_code_vd);
  }
}

// SENDBLOCKS of the partner, else the parameter.  0 or kInternal.
int send_blocks(const char *word, int32_t *blocks) {
  if (rpodat(RPODAT_SENDBLOCKS, rpo_session()->partner_sid, blocks, nullptr, nullptr) == 0) return 0;
  if (rpdprm("get", "SENDBLOCKS", blocks) == 0) return 0;
  parm_unavailable(word, "sendblocks");
  return status_and_internal("SEND_ERROR");
}

// Converts one piece in place (nothing for a processed copy).  0 or
// kInternal.
int convert(const char *word, const Conversion &c, char *data, long length) {
  if (rpsSendJob()->tmpfile != 0 || c.letter == '0') return 0;
  if (c.letter == 'A' || c.letter == 'E') {
    char name[3] = {c.letter == 'A' ? 'E' : 'A', c.letter == 'A' ? 'A' : 'E', '\0'};
    if (const int rc = lpcoco(name, data, length); rc != 0) {
      (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, word,
                   c.letter == 'A' ? "lpcoco(EBCDIC_TO_ASCII, o_data.p_data, o_data.cnt)"
                                   : "lpcoco(ASCII_TO_EBCDIC, o_data.p_data, o_data.cnt)",
                   static_cast<int32_t>(rc), 0);
      return status_and_internal("SEND_ERROR");
    }
    return 0;
  }
  const char letter[2] = {c.letter, '\0'};
  if (c.letter != 'T' || c.table.empty() || c.table[0] == '0') return invalid_value(word, "s_cnvt", letter);
  std::string name = "T" + c.table;
  if (const int rc = lpcoco(name.data(), data, length); rc != 0) {
    // A table that cannot be read ends the transfer: nothing goes out in
    // the wrong code.
    LPDIAG("rpsodd", "d", 1, "rpsodd (): error reading codetable \"%s\" (rc=%d)", c.table.c_str(), rc);
    (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, word, "lpcoco(codetable, o_data.p_data, o_data.cnt)",
                 static_cast<int32_t>(rc), 0);
    return status_and_internal("SEND_ERROR");
  }
  return 0;
}

// One piece to the session layer.
int send_piece(const char *data, long length) {
  SessionDataParms o_data{static_cast<int32_t>(length), data, 0};
  return rpso(RPSO_SENDDATA, &o_data, 0);
}

// The record reader's checkpoint: both counters into the SK row and into
// the row cache.  0 or kInternal.
int save_counters(int32_t records, int64_t bytes) {
  SKelem sk{};
  sk.CN = rpsEcnSend();
  sk.CNTRECORD = records;
  sk.CNTBYTE = bytes;
  if (const int rc = updSKCntRecByt(&sk); rc != 0)
    LPDIAG("rpsodd", "m", 1, "rpsodd: counters of %ld not written (%d)", static_cast<long>(sk.CN), rc);
  if (const int rc = rpscch(RPSCCH_SET, RPS_SK_CNTRECORD, &records, 0); rc != 0) {
    LPDIAG("rpsodd", "m", 1, "SET_DBF %s %s", "SK_CNTRECORD", "&(cnt_rec)");
    (void)rpxlog("SENDER", "DBF_SET_ERROR", 3, kWordFv, "SK_CNTRECORD", static_cast<int32_t>(rc), 0);
    return exit_internal();
  }
  if (const int rc = rpscch(RPSCCH_SET, RPS_SK_CNTBYTE, &bytes, 0); rc != 0) {
    LPDIAG("rpsodd", "m", 1, "SET_DBF %s %s", "SK_CNTBYTE", "&(cnt_byte)");
    (void)rpxlog("SENDER", "DBF_SET_ERROR", 3, kWordFv, "SK_CNTBYTE", static_cast<int32_t>(rc), 0);
    return exit_internal();
  }
  return 0;
}

// The text and block reader's checkpoint: CNTBYTE through the cache, which
// writes the column.  0 or kInternal.
int save_bytes(int64_t bytes) {
  if (rpscch(RPSCCH_UPDATE, RPS_SK_CNTBYTE, &bytes, 0) != 0) return update_failed("SK_CNTBYTE", "&(cnt_io)");
  return 0;
}

// The status after a failed DATA request: the forced end of the server's
// own stop (the abort flag, or the transmitter's request seen by the line),
// else a send error.
const char *failed_send_status() { return rplOrderlyStop() != 0 ? "FORCED_END" : "SEND_ERROR"; }

int odd_fv() {
  const RPS_SENDJOB &job = *rpsSendJob();
  LPDIAG("rpsodd", "d", 7, "rpsodd (): vftyp=%s", job.Es_vftyp);
  RecordFile file;
  if (lpioro(job.Es_vftyp[0], -1, &file.rf, job.Edsn_send, "rb") != 0 || file.rf == nullptr)
    return status(kWordFv, "OPEN_FAILED");
  const char vftyp = job.Es_vftyp[0];
  if (vftyp == 'U' || vftyp == 'X' || vftyp == 'D') {
    file.rf->c_recfm = job.Es_recf[0];
    file.rf->l_maxrecl = job.Ei_maxrecl;
  }
  int32_t records = 0;
  int64_t bytes = 0;
  if (rpsNegotiatedRestart() != 0) {
    records = rpsAcceptedRestart();
    if (const int rc = lpiorp(file.rf, static_cast<long>(records) + 1, &bytes); rc != 0) {
      if (rc == LPIO_EOF) return 0;  // nothing after the restart point: the close sends the saved counts
      (void)failed_hex("lpiorp", rc);
      return status(kWordFv, "IO_ERROR");
    }
  }
  Conversion conv;
  if (choose_by_recipient(&conv) != 0) return kInternal;
  int32_t blocks = 0;
  if (send_blocks(kWordFv, &blocks) != 0) return kInternal;
  int32_t block_count = 0;
  int rc = 0;
  for (;;) {
    char *data = nullptr;
    long length = 0;
    rc = lpiorr(file.rf, &data, &length);
    if (rc != 0) break;
    if (convert(kWordFv, conv, data, length) != 0) return kInternal;
    if (send_piece(data, length) != 0) {
      if (save_counters(records, bytes) != 0) return kInternal;
      return status(kWordFv, failed_send_status());
    }
    ++records;
    bytes += length;
    if (blocks != -1 && ++block_count >= blocks) {
      if (save_counters(records, bytes) != 0) return kInternal;
      block_count = 0;
    }
    if (rplAborted() != 0) {
      if (status(kWordFv, "FORCED_END") != 0) return kInternal;
      (void)file.close();  // read only: nothing to lose
      return save_counters(records, bytes);
    }
  }
  if (rc != LPIO_EOF) {
    (void)failed_hex("lpiorr", rc);
    if (status(kWordFv, "IO_ERROR") != 0) return kInternal;
  }
  (void)file.close();  // read only: nothing to lose
  return save_counters(records, bytes);
}

int odd_tu() {
  const RPS_SENDJOB &job = *rpsSendJob();
  char s_code_vd[8] = "";
  if (get_text(RPS_VD_CODE, s_code_vd, sizeof s_code_vd) != 0) return get_failed("VD_CODE", "s_code_vd");
  const bool text_read = job.Es_recf[0] == 'T' && std::strcmp(s_code_vd, "A") == 0;
  Stream file;
  file.fp = kox_fopen(job.Edsn_send, text_read ? "r" : "rb");
  if (file.fp == nullptr) return status(kWordTu, "OPEN_FAILED");
  int64_t bytes = 0;
  if (rpsNegotiatedRestart() != 0) {
    bytes = static_cast<int64_t>(rpsAcceptedRestart()) * 1024;
    const int rc = text_read ? lpiotp(file.fp, bytes + 1) : lpioup(file.fp, bytes + 1);
    if (rc != 0) {
      if (rc == LPIO_EOF) return 0;  // nothing after the restart point: the close sends the saved counts
      (void)failed_hex(text_read ? "lpiotp" : "lpioup", rc);
      return status(kWordTu, "IO_ERROR");
    }
  }
  Conversion conv;
  if ((job.Es_recf[0] == 'T' ? choose_for_text(s_code_vd, &conv) : choose_by_recipient(&conv)) != 0)
    return kInternal;
  int32_t blocks = 0;
  if (send_blocks(kWordTu, &blocks) != 0) return kInternal;
  int32_t block_count = 0;
  // The size tells the last piece of a block read; a text read has none.
  int64_t size = 0;
  if (!text_read) {
    KOX_STAT st{};
    if (const int rc = kox_fstat(fileno(file.fp), &st); rc != 0) {
      (void)failed_hex("kox_fstat", rc);
      return status(kWordTu, "IO_ERROR");
    }
    size = static_cast<int64_t>(st.st_size);
  }
  rpodSetLastPiece(0);
  int64_t total = bytes;  // bytes read so far, the restart offset included
  std::vector<char> block(text_read ? 0 : RPS_BLOCK_SIZE);
  int rc = 0;
  for (;;) {
    char *data = nullptr;
    long length = 0;
    if (text_read) {
      rc = lpiotr(file.fp, &data, &length);
    } else {
      data = block.data();
      rc = lpiour(file.fp, data, &length);
    }
    if (rc != 0) break;
    total += length;
    if (!text_read && total == size) rpodSetLastPiece(1);
    if (convert(kWordTu, conv, data, length) != 0) return kInternal;
    if (send_piece(data, length) != 0) {
      if (save_bytes(bytes) != 0) return kInternal;
      return status(kWordTu, failed_send_status());
    }
    bytes += length;
    if (blocks != -1 && ++block_count >= blocks) {
      if (save_bytes(bytes) != 0) return kInternal;
      block_count = 0;
    }
    if (rplAborted() != 0) {
      SKelem sk{};
      sk.CN = rpsEcnSend();
      sk.CNTBYTE = bytes;
      if (const int w = updSKCntbyte(&sk); w != 0)
        LPDIAG("rpsodd", "m", 1, "rpsodd: CNTBYTE of %ld not written (%d)", static_cast<long>(sk.CN), w);
      if (save_bytes(bytes) != 0) return kInternal;
      if (push_or_fail(kWordTu, "exit", "FORCED_END") != 0) return kInternal;
      return status(kWordTu, "FORCED_END");
    }
  }
  if (rc != LPIO_EOF) {
    (void)failed_hex(text_read ? "lpiotr" : "lpiour", rc);
    if (status(kWordTu, "IO_ERROR") != 0) return kInternal;
  }
  if (save_bytes(bytes) != 0) return kInternal;
  return 0;
}

}  // namespace

extern "C" int rpsodd(void) {
  switch (rpsSendJob()->Es_recf[0]) {
    case 'F':
    case 'V':
      return odd_fv();
    case 'T':
    case 'U':
      return odd_tu();
    default:
      return invalid_value("rpsodd", "Es_recf", rpsSendJob()->Es_recf);
  }
}

// The receiver's data and end of a file (rprdat, rprclo, check_first_block)
// and the local file they write: F and V files as record files with header,
// T files as text (CR LF lines stored as LF lines), U files byte for byte.
//
// The local file opens at the first piece after a start and stays open.  At
// that open it is positioned at the restart point (records or bytes
// received) and cut there, so that a transfer continued from a checkpoint
// leaves no bytes of the earlier attempt behind it.  A T position counts
// every stored LF as the two wire bytes CR LF, as the sender counts it; a
// position between a CR and its LF takes the whole line end on both sides.
// Invariants:
//   1. The counts stored in the IE row never exceed what the file holds:
//      the file is flushed before each checkpoint, and a CR that the text
//      writer holds back for the next piece is not counted.
//   2. The end of a file is synced to the disk before its counts, recipient
//      and description are recorded (one transaction); only then may the
//      responder confirm it.
//   3. A piece that cannot be written removes the local file and fails
//      every later piece of the file (abort reason 8); the IE row keeps its
//      checkpoint, and the next offer starts afresh or from it.
//   4. When the free space of TEMP falls below DISKSPACEREJECT during a
//      file, the local file is removed and its counts become 0; the rest of
//      the file is taken without being written and its end is answered by
//      EFNA 06 (the protocol lets the receiver refuse a file only at its
//      end), so that nothing of it is delivered and the partner may offer it
//      again later.
#include "comm/session/rprdat.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/line/rplchk.h"
#include "comm/session/rpr_int.h"
#include "comm/session/rpssel.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/recfile.h"
#include "core/db/exec.h"
#include "core/db/txguard.h"
#include "core/monsvc/dbclean.h"
#include "core/tables/btav.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/rpodat.h"
#include "core/tables/vd.h"
#include "security/zyncs/zyncs.h"
#include "util/kox_fileio.h"

namespace {

using namespace zyn::rpr;

constexpr const char *kWord = "rprdat";
constexpr const char *kSource = "rprdat.cpp";
constexpr int kRefused = 99;
constexpr size_t kUidMax = 20;

// The processed-file header at the start of the file: 0 with its security
// flag, 1 when the file has none (or it cannot be read).
int processed_header(const char *path, int16_t *encrypted) {
  CsFileHeaderInfo info{};
  uint16_t length = 0;
  const CsError e = readFileHeader(path, &info, &length);
  if (e.errClass != CS_CLASS_RESULT || info.valid != 1) return 1;
  *encrypted = info.security == 1 ? 1 : 0;
  return 0;
}

RprHeaderReader g_header_reader = processed_header;

bool record_format(char recfm) { return recfm == 'F' || recfm == 'V'; }

FILE *stream_of(const RprState &s) { return s.rf != nullptr ? s.rf->fp : s.fp; }

// The bytes the file holds of what was received.
int64_t durable_bytes(const RprState &s) { return s.recfm == 'T' && s.held_cr ? s.bytes - 1 : s.bytes; }

// Cuts the file at the stream's position and leaves the stream ready to
// write there.  0 or an errno.
int cut_here(FILE *fp) {
  const off_t pos = ftello(fp);
  if (pos < 0 || fseeko(fp, pos, SEEK_SET) != 0) return errno != 0 ? errno : EIO;
  if (kox_ftruncate(fileno(fp), static_cast<int64_t>(pos)) != 0) return errno != 0 ? errno : EIO;
  return 0;
}

// Opens the local file at the restart position.  0 or a code.
int open_local(RprState &s, const char *abs) {
  if (record_format(s.recfm)) {
    RECFILE *rf = nullptr;
    int rc = lpioro('V', 0, &rf, abs, "rb+");
    if (rc != 0) {
      LPDIAG(kWord, "r", 1, "rprdat: open %s failed line %d errno %d rc %d", abs, __LINE__, errno, rc);
      return rc;
    }
    int64_t pos = 0;
    rc = lpiorp(rf, static_cast<long>(s.records) + 1, &pos);
    if (rc == 0) rc = cut_here(rf->fp);
    if (rc != 0) {
      LPDIAG(kWord, "r", 1, "rprdat: open %s failed line %d errno %d rc %d", abs, __LINE__, errno, rc);
      (void)lpiorc(rf);  // opened for reading only so far
      return rc;
    }
    rf->c_recfm = s.recfm;
    s.rf = rf;
    return 0;
  }
  FILE *fp = kox_fopen(abs, s.recfm == 'T' ? "r+" : "rb+");
  if (fp == nullptr) {
    const int err = errno != 0 ? errno : EIO;
    LPDIAG(kWord, "r", 1, "rprdat: open %s failed line %d errno %d", abs, __LINE__, err);
    return err;
  }
  // Records of a stream are a kilobyte or less: a buffer of its own lets a
  // write reach the file every 256 KiB instead of every 4 KiB.  One file is
  // open at a time; static storage outlives every close, also the one at
  // the process's exit.
  static char buffer[256 * 1024];
  (void)std::setvbuf(fp, buffer, _IOFBF, sizeof buffer);  // a failure keeps the default buffer
  int rc = 0;
  if (s.recfm == 'T') {
    rc = lpiotp(fp, s.bytes + 1);
    if (rc != 0) LPDIAG(kWord, "r", 1, "rprdat: lpiotp %s %lld failed with %d", abs, static_cast<long long>(s.bytes), rc);
  } else {
    KOX_STAT st{};
    if (kox_fstat(fileno(fp), &st) != 0 || static_cast<int64_t>(st.st_size) < s.bytes) {
      rc = LPIO_EUSEEK;
    } else if (fseeko(fp, static_cast<off_t>(s.bytes), SEEK_SET) != 0) {
      rc = LPIO_EUSEEK;
    }
    if (rc != 0) LPDIAG(kWord, "r", 1, "rprdat: open %s failed line %d errno %d ", abs, __LINE__, errno);
  }
  if (rc == 0) rc = cut_here(fp);
  if (rc != 0) {
    (void)kox_fclose(fp);  // nothing written yet
    return rc;
  }
  s.fp = fp;
  return 0;
}

int write_piece(RprState &s, const char *data, int32_t cnt) {
  if (record_format(s.recfm)) return lpiorw(s.rf, data, cnt);
  if (s.recfm == 'T') {
    const int rc = lpiotw(s.fp, data, cnt);
    if (rc == 0 && cnt > 0) s.held_cr = data[cnt - 1] == '\r';
    return rc;
  }
  return lpiouw(s.fp, data, cnt);
}

// Flushes the open file (and syncs it when sync): 0 or an errno.
int flush_file(RprState &s, bool sync) {
  FILE *fp = stream_of(s);
  if (fp == nullptr) return 0;
  if (std::fflush(fp) != 0) return errno != 0 ? errno : EIO;
  if (sync && kox_fsync(fileno(fp)) != 0) return errno != 0 ? errno : EIO;
  return 0;
}

// The end of the file: a held CR written, synced, closed.  0 or a code.
int finish_file(RprState &s) {
  if (stream_of(s) == nullptr) return 0;
  int rc = 0;
  if (s.recfm == 'T' && s.held_cr) {
    rc = lpiouw(s.fp, "\r", 1);  // the file ends in a CR of its own
    s.held_cr = false;
  }
  // A V file gets its end marker at the close: sync after it.
  if (rc == 0 && record_format(s.recfm)) {
    RECFILE *rf = s.rf;
    s.rf = nullptr;
    std::string name = rf->c_fname;
    rc = lpiorc(rf);
    if (rc == 0) {
      const int fd = kox_open(name.c_str(), O_RDWR, -1);
      if (fd < 0 || kox_fsync(fd) != 0) rc = errno != 0 ? errno : EIO;
      if (fd >= 0) (void)kox_close(fd);  // synced or failed already
    }
  } else {
    if (rc == 0) rc = flush_file(s, true);
    FILE *fp = s.fp;
    s.fp = nullptr;
    if (kox_fclose(fp) != 0 && rc == 0) rc = errno != 0 ? errno : EIO;
  }
  s.open_count = 0;
  s.blocks = 0;
  return rc;
}

// The failure of a piece: the local file removed, the transfer ended.
int32_t write_failed(SessionDataParms *rec, RprState &s) {
  drop_file();
  if (s.last_error != kRefused) LPDIAG(kWord, "r", 1, "rprdat:jumped to res_not_avail Mrc=%d", s.last_error);
  transmit_error(s.last_error);
  rec->j_abort_reason = 8;
  return RPR_RC_WRITE;
}

// Bytes received between two looks at the free space during a file.
constexpr int64_t kSpaceStep = 64 * 1024;

// Whether the free space of TEMP fell below DISKSPACEREJECT: looked at
// before the first piece of the file and after every kSpaceStep bytes.  When
// it did, the local file goes at once (its room is given back), its counts
// become 0 so that a later offer starts afresh, and the rest of the file is
// taken without being written; its end is refused.
bool space_ran_out(RprState &s) {
  if (s.open_count != 0 && s.bytes - s.space_checked < kSpaceStep) return false;
  s.space_checked = s.bytes;
  int64_t room = 0;
  if (!spare_room(&room) || room >= 0) return false;
  LPDIAG(kWord, "r", 1, "rprdat: free space %lld kB below DISKSPACEREJECT after %lld bytes of IE %d, file refused",
         static_cast<long long>(-room), static_cast<long long>(s.bytes), static_cast<int>(s.cn));
  drop_file();
  s.space_short = true;
  s.records = 0;
  s.bytes = 0;
  s.held_cr = false;
  if (int rc = store_counts(0, 0); rc != 0)
    LPDIAG(kWord, "r", 1, "rprdat: updIECntRecByt failed with %d ( %lld )", rc, 0LL);
  return true;
}

int32_t refuse_end(SessionCloseFileParms *rec, int32_t *refusal, int16_t cause) {
  show_cause(cause);
  rec->j_abort_reason = 0;
  rec->j_cause = cause;
  *refusal = cause;
  (void)close_file();  // closed already, or failed: nothing more to keep
  return 0;
}

// The user id of a file name "uid/rest" when USRADDR asks for it, else "".
std::string addressed_user(const std::string &vds) {
  LPDIAG(kWord, "r", 3, "rprclo (): check if there is an addressing mode given");
  if (lpenv_usraddr_vdsn() == 0) {
    LPDIAG(kWord, "r", 3, "rprclo (): none addressing mode");
    return {};
  }
  LPDIAG(kWord, "r", 3, "rprclo (): addressing mode: vdsn prefix, vdsn '%s'", vds.c_str());
  const size_t slash = vds.find('/');
  if (slash == std::string::npos) {
    LPDIAG(kWord, "r", 3, "rprclo (): couldn't find delimiter '%c' in vdsn.", '/');
    return {};
  }
  if (slash == 0 || slash > kUidMax) {
    LPDIAG(kWord, "r", 3, "rprclo (): none useable user ID");
    return {};
  }
  const std::string uid = vds.substr(0, slash);
  LPDIAG(kWord, "r", 3, "rprclo (): use user ID '%s'", uid.c_str());
  return uid;
}

// flg_speaker: this side wants to speak after the file.
int16_t speaker(const RprState &s) {
  char eerp_out[10] = "";
  if (rpodat(RPODAT_EERP_OUT, s.partner.c_str(), eerp_out, nullptr, nullptr) == 0) {
    std::string m = eerp_out;
    while (!m.empty() && m.back() == ' ') m.pop_back();
    if (m == "SYNC" || m == "HOLDSYNC" || m == "SYNCIMMED" || m == "FORCESYNC") return 1;
  }
  if (s.mode == 'B') return rpoCnAvailable() != 0 ? 1 : 0;
  return 0;
}

// The recording of the end: description, counts, sender, recipient.  0 or
// the first failing code.  The tables are taken in the order of the start
// of a file (VD, then IE): two receivers of one installation that took them
// in opposite orders waited for each other for good.
int record_end(const RprState &s, const char *code) {
  zyn::sql::TxGuard tx;
  VDelem vd{};
  vd.CN = s.cn;
  vd.FLAGCOMPR = 0;
  vd.FLAGENCR = 0;
  std::snprintf(vd.CODE, sizeof vd.CODE, "%s", code);
  if (int rc = updVDFlagsCode(&vd); rc != 0) return rc;

  IEelem ie{};
  ie.CN = s.cn;
  ie.CNTRECORD = s.records;
  ie.CNTBYTE = s.bytes;
  if (int rc = updIECntRecByt(&ie); rc != 0) {
    LPDIAG(kWord, "r", 1, "rprclo: updIECntRecByt failed with %d ( %lld )", rc, static_cast<long long>(s.bytes));
    return rc;
  }
  std::snprintf(ie.SIDSENDER, sizeof ie.SIDSENDER, "%s", s.originator.c_str());
  ie.UIDSENDER[0] = '\0';
  if (int rc = updIESidUid(&ie); rc != 0) return rc;

  ETelem et{};
  const std::string uid = addressed_user(s.vds);
  LPDIAG(kWord, "r", 3, uid.empty() ? "rprclo (): create ET entry without user ID" : "rprclo (): create ET entry with user ID");
  std::snprintf(et.UID, sizeof et.UID, "%s", uid.empty() ? " " : uid.c_str());
  BTelem bt{};
  if (getBTelemByUsersid(s.destination.c_str(), &bt) == 0 && bt.UID[0] != '\0')
    std::snprintf(et.UID, sizeof et.UID, "%s", bt.UID);
  std::snprintf(et.CID, sizeof et.CID, " ");
  std::snprintf(et.SIDDEST, sizeof et.SIDDEST, "%s", s.destination.c_str());
  et.CNIE = s.cn;
  std::snprintf(et.VDSN, sizeof et.VDSN, "%s", s.vds.c_str());
  std::snprintf(et.CODE, sizeof et.CODE, "%s", code);
  std::snprintf(et.SIDNEIGHB, sizeof et.SIDNEIGHB, "%s", s.partner.c_str());
  std::snprintf(et.STATUSET, sizeof et.STATUSET, "qn");
  // An end recorded before (the confirmation was lost) keeps its one row.
  if (int rc = insETelem(&et); rc != 0 && rc != DBI_E_NO_DUP) {
    LPDIAG(kWord, "r", 1, "rpr insET 1 failed %d", rc);
    return rc;
  }

  return tx.commit();
}

}  // namespace

namespace zyn::rpr {

int close_file() {
  RprState &s = state();
  int rc = 0;
  if (s.rf != nullptr) {
    rc = lpiorc(s.rf);
    s.rf = nullptr;
  }
  if (s.fp != nullptr) {
    if (kox_fclose(s.fp) != 0 && rc == 0) rc = errno != 0 ? errno : EIO;
    s.fp = nullptr;
  }
  s.open_count = 0;
  s.blocks = 0;
  return rc;
}

void drop_file() {
  (void)close_file();  // the file goes in any case
  char abs[LPENV_VALUE_SIZE] = "";
  if (state().local.empty() || absolute_local(abs) != 0) return;
  if (kox_unlink(abs) != 0 && errno != ENOENT) LPDIAG(kWord, "r", 1, "rprdat: remove %s failed errno %d", abs, errno);
}

int64_t counted_bytes() { return durable_bytes(state()); }

}  // namespace zyn::rpr

extern "C" {

void rprSetHeaderReader(RprHeaderReader reader) { g_header_reader = reader != nullptr ? reader : processed_header; }

int check_first_block(const char *path, const char *data, int32_t cnt) {
  (void)data;  // the header is read from the file, where the piece is now
  (void)cnt;
  LPDIAG(kWord, "r", 3, "check_first_block: start file %s", path);
  char security[10] = "";
  if (rpodat(RPODAT_SECURITY, state().originator.c_str(), security, nullptr, nullptr) != 0) security[0] = '\0';
  LPDIAG(kWord, "r", 3, "check_first_block: SECURITY for sid %s is %s", state().originator.c_str(), security);
  int16_t encrypted = 0;
  if (g_header_reader(path, &encrypted) != 0) encrypted = 0;
  if (encrypted != 1 && std::strncmp(security, "FORCED", 6) == 0) {
    LPDIAG(kWord, "r", 1, "check_first_block: file not crypted and SECURITY is FORCED -> reject");
    return kRefused;
  }
  if (encrypted == 1 && std::strcmp(security, "NO") == 0) {
    LPDIAG(kWord, "r", 1, "check_first_block: file crypted and SECURITY is NO -> reject");
    return kRefused;
  }
  LPDIAG(kWord, "r", 3, "check_first_block: file crypted %d sid security %s", encrypted, security);
  return 0;
}

int32_t rprdat(SessionDataParms *rec) {
  RprState &s = state();
  // The absolute name opens the file and checks its first block; later
  // records of an open file need it only for a failure's trace line (one
  // name per record cost a look-up of TEMP every kilobyte).
  char abs[LPENV_VALUE_SIZE] = "";
  const bool named = !s.complete && (s.open_count == 0 || (s.recfm == 'U' && s.first_block_pending));
  const int rn = named ? absolute_local(abs) : 0;
  if (named)
    LPDIAG(kWord, "r", 5, "rprdat: R2ATmpFname ('%s') returned %ld and file '%s'", s.local.c_str(),
           static_cast<long>(rn), abs);
  if (!s.complete && rn != 0) {
    internal_error_text(kSource, __LINE__, "RC_INTERNAL_ERROR");
    rec->j_abort_reason = 99;
    return RPR_RC_NAME;
  }
  if (s.write_error) {
    LPDIAG(kWord, "r", 1, "rprdat:Mflg_ds_error set, Mrc=%d", s.last_error);
    transmit_error(s.last_error);
    rec->j_abort_reason = 8;
    return RPR_RC_WRITE;
  }
  if (rec->cnt < 0 || (rec->cnt > 0 && rec->p_data == nullptr)) {
    s.last_error = LPIO_ERECL;
    s.write_error = true;
    return write_failed(rec, s);
  }
  if (s.complete) {
    // A file received whole and offered again: its data is here already.
    rec->j_abort_reason = 0;
    return 0;
  }
  if (s.space_short || space_ran_out(s)) {
    rec->j_abort_reason = 0;  // taken and dropped; the end refuses the file
    return 0;
  }
  s.write_error = true;
  s.blocks += 1;
  if (s.open_count == 0) {
    if (int rc = open_local(s, abs); rc != 0) {
      s.last_error = rc;
      return write_failed(rec, s);
    }
  }
  s.open_count += 1;
  if (int rc = write_piece(s, rec->p_data, rec->cnt); rc != 0) {
    if (!named) (void)absolute_local(abs);  // for the trace line only
    LPDIAG(kWord, "r", 1, "rprdat: write %s failed line %d errno %d rc %d", abs, __LINE__, errno, rc);
    s.last_error = rc;
    return write_failed(rec, s);
  }
  if (s.recfm == 'U' && s.first_block_pending) {
    s.first_block_pending = false;
    int rc = flush_file(s, false);
    if (rc == 0 && check_first_block(abs, rec->p_data, rec->cnt) != 0) {
      LPDIAG(kWord, "r", 1, "rprdat: crypt_check %s failed line %d errno %d ", abs, __LINE__, errno);
      rc = kRefused;
      char key[16];
      std::snprintf(key, sizeof key, "%ld", static_cast<long>(s.cn));
      RPMDCM_ITEM item{};
      std::snprintf(item.CMDTYPE, sizeof item.CMDTYPE, "IE");
      if (int rd = rpmdcm(key, &item, static_cast<long>(sizeof item)); rd != 0)
        LPDIAG(kWord, "r", 1, "rprdat: the refused file's command %s stays (%d)", key, rd);
    }
    if (rc != 0) {
      s.last_error = rc;
      return write_failed(rec, s);
    }
  }
  if (s.checkpoint >= 0 && s.blocks >= s.checkpoint) s.blocks = 0;

  s.write_error = false;
  if (record_format(s.recfm)) s.records += 1;
  s.bytes += rec->cnt;
  if (rplAborted() != 0 || (s.blocks == 0 && s.checkpoint != kNever)) {
    if (int rc = flush_file(s, false); rc != 0) {
      s.write_error = true;
      s.last_error = rc;
      return write_failed(rec, s);
    }
    if (int rc = store_counts(s.records, durable_bytes(s)); rc != 0) {
      LPDIAG(kWord, "r", 1, "rprdat: updIECntRecByt failed with %d ( %lld )", rc, static_cast<long long>(s.bytes));
      return internal_error(kSource, __LINE__, rc);
    }
  }
  rec->j_abort_reason = 0;
  return 0;
}

int32_t rprclo(SessionCloseFileParms *rec, int32_t *refusal) {
  RprState &s = state();
  *refusal = 0;
  if (s.space_short) return refuse_end(rec, refusal, RPR_CAUSE_SPACE);
  if (s.write_error) return refuse_end(rec, refusal, RPR_CAUSE_WRITE);
  if (s.complete) {
    // Confirmed again when the partner counts what was recorded.
    if ((record_format(s.recfm) && rec->cnt_recs != s.records) || rec->cnt_bytes != s.bytes)
      return refuse_end(rec, refusal, RPR_CAUSE_BYTES);
    rec->j_abort_reason = 0;
    rec->j_cause = 0;
    rec->flg_speaker = speaker(s);
    return 0;
  }
  if (int rc = finish_file(s); rc != 0) {
    LPDIAG(kWord, "r", 1, "rprclo: close of the local file failed with %d", rc);
    s.write_error = true;
    drop_file();
    return refuse_end(rec, refusal, RPR_CAUSE_WRITE);
  }
  const char *skip = std::getenv("ROZOVORAVORUDA");
  const bool lenient = skip != nullptr && s.partner == skip;
  int16_t cause = 0;
  if (lenient && s.records != 0) {
    LPDIAG(kWord, "r", 3, "found ROZOVORAVORUDA=%s , no check efid cntrecord", skip);
  } else if (rec->cnt_recs != s.records) {
    LPDIAG(kWord, "r", 1, "rpr: invalid rec count %d %d reset to 0 !!", static_cast<int>(rec->cnt_recs),
           static_cast<int>(s.records));
    cause = RPR_CAUSE_RECORDS;
  }
  if (cause == 0) {
    if (lenient && s.bytes != 0) {
      LPDIAG(kWord, "r", 3, "found ROZOVORAVORUDA=%s , no check efid cntbyte", skip);
    } else if (rec->cnt_bytes != s.bytes) {
      LPDIAG(kWord, "r", 1, "rpr: invalid byte count %lld %lld reset to 0 !!!", static_cast<long long>(rec->cnt_bytes),
             static_cast<long long>(s.bytes));
      cause = RPR_CAUSE_BYTES;
    }
  }
  if (cause != 0) {
    // The file is not taken: its next offer starts from 0.
    s.records = 0;
    s.bytes = 0;
    if (int rc = store_counts(0, 0); rc != 0) {
      LPDIAG(kWord, "r", 1, "rprclo: updIECntRecByt failed with %d ( %lld )", rc, 0LL);
      return internal_error(kSource, __LINE__, rc);
    }
    return refuse_end(rec, refusal, cause);
  }
  const char *code = s.recfm == 'T' ? "A" : "X";
  if (int rc = record_end(s, code); rc != 0) {
    // Not recorded, so not confirmed: the partner offers the file again.
    (void)internal_error(kSource, __LINE__, rc);
    return refuse_end(rec, refusal, RPR_CAUSE_OTHER);
  }
  rec->j_abort_reason = 0;
  rec->j_cause = 0;
  rec->flg_speaker = speaker(s);
  return 0;
}

}  // extern "C"

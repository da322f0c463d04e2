// Builders of the OFTP commands.
//
// Each builder blanks the command's bytes, puts its fields by offset through
// one Writer, and returns the caller's buffer, or null when a partner
// parameter cannot be read or a number does not fit its field (a negative
// value or more digits than the field has: DATA counts and restart
// positions are 64-bit, the fields are not).  The identities come from the
// partner parameters (core/tables/rpodat.h): the ODETTEID of a station
// (code 1), the local ODETTE id that overrides it for one partner
// (code 16), the local station LID (code 3).
//
// The SSID of a responder answers the partner's: the smaller level, credit
// and buffer size of both sides, and the partner's compression letter (and
// its special-logic letter when special logic is configured).
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/oftp/rpodata.h"
#include "comm/oftp/rpofmt.h"
#include "comm/oftp/rpofmt_int.h"
#include "comm/oftp/rporeq.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/tables/rpodat.h"

namespace zyn::oftp {

bool Writer::number(int off, int width, int64_t value, const char *field) {
  int64_t limit = 1;
  for (int i = 0; i < width; ++i) limit *= 10;
  if (value < 0 || value >= limit) {
    LPDIAG(kWord, "o", 1, "%s %lld does not fit %d digits", field, static_cast<long long>(value), width);
    return false;
  }
  for (int i = width - 1; i >= 0; --i, value /= 10) out_[off + i] = static_cast<char>('0' + value % 10);
  return true;
}

}  // namespace zyn::oftp

namespace {

using namespace zyn::oftp;

constexpr size_t kOidSize = sizeof(RPODATREC{}.ODETTEID);

// The ODETTEID of station sid (code 1); false when it cannot be had.
bool odette_id(const char *builder, const char *sid, char (&oid)[kOidSize]) {
  const int rc = rpodat(RPODAT_GET, sid, oid, nullptr, nullptr);
  if (rc == 0) return true;
  LPDIAG(kWord, "o", 1, "%s (): rpodat (1, %s) returns %d", builder, sid, rc);
  return false;
}

// The local ODETTE id towards a partner: "LOCAL_ODID_<partner>" (code 16),
// else the ODETTEID of station fallback_sid.
bool own_id(const char *builder, const char *partner, const char *fallback_sid, char (&oid)[kOidSize]) {
  if (rpodat(RPODAT_LOCAL_ODID, partner, oid, nullptr, nullptr) == 0) return true;
  if (fallback_sid != nullptr) return odette_id(builder, fallback_sid, oid);
  LPDIAG(kWord, "o", 1, "%s (): no own ODETTE id for sid '%s'", builder, partner);
  return false;
}

// The number in n digits at p (checked before).
int digits_value(const char *p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

// The fields an SFID and an extended SFID share.
bool sfid_common(Writer &w, const SessionStartFileParms *sf, int restart, const char *builder) {
  char dest[kOidSize], orig[kOidSize];
  if (!odette_id(builder, sf->sid_destination, dest)) return false;
  if (!own_id(builder, sf->sid_destination, sf->sid_originator, orig)) return false;
  w.byte(0, 'H');
  w.text(sfid::kDsn, sfid::kDsnLen, sf->vds);
  w.text(sfid::kDate, kDateLen, sf->odt_avail.date);
  w.text(sfid::kTime, kTimeLen, sf->odt_avail.time);
  w.text(sfid::kDest, sfid::kIdLen, dest);
  w.text(sfid::kOrig, sfid::kIdLen, orig);
  w.byte(sfid::kFmt, sf->s_recf);
  const bool no_lrecl = sf->s_recf == 'T' || sf->s_recf == 'U';
  return w.number(sfid::kLrecl, sfid::kLreclLen, no_lrecl ? 0 : sf->cnt_lrecl, "SFIDLRECL") &&
         w.number(sfid::kFsiz, sfid::kFsizLen, sf->cnt_fsize, "SFIDFSIZ") &&
         w.number(sfid::kRest, sfid::kRestLen, restart ? sf->cnt_restart : 0, "SFIDREST");
}

// Restart is forbidden by the environment-file value OFTPNORESTART.
bool restart_forbidden() {
  char v[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "OFTPNORESTART", v) != 0) return false;
  return v[0] != '\0' && std::strchr("YyJj1", v[0]) != nullptr;
}

// Special logic configured for the partner (extension parameter SPECIALLGC).
bool special_logic(const char *sid) {
  char v[32] = "";
  if (rpodat(RPODAT_EXTPARM, sid, const_cast<char *>("SPECIALLGC"), v, nullptr) != 0) {
    LPDIAG(kWord, "o", 3, "MakeSSID (): could not get parameter '%s' for sid '%s', use default 'no'.", "SPECIALLGC",
           sid);
    return false;
  }
  return v[0] != 'N' && v[0] != 'n';
}

// A command of its letter and blanks.
char *fixed(char *out, int32_t len, char letter) {
  Writer w(out, len);
  w.byte(0, letter);
  return w.done();
}

}  // namespace

extern "C" char *MakeSSRM(char *out) {
  Writer w(out, RPOFMT_SSRM_LEN);
  w.byte(0, 'I');
  w.raw(1, 17, "ODETTE FTP READY ");
  w.byte(18, '\r');
  return w.done();
}

extern "C" char *MakeSSID(char *out, const SessionConnectParms *conn, char mode, const char *received, char cmpr) {
  const char *sid = conn->sid_neighb;
  char oid[kOidSize], lid[48] = "";
  const bool have_lid = rpodat(RPODAT_PARAM, "LID", lid, nullptr, nullptr) == 0;
  if (!own_id("MakeSSID", sid, have_lid ? lid : nullptr, oid)) return nullptr;
  char pswto[sizeof(RPODATREC{}.PSWTO)];
  if (const int rc = rpodat(RPODAT_GET, sid, nullptr, nullptr, pswto); rc != 0) {
    LPDIAG(kWord, "o", 1, "MakeSSID (): rpodat (1, %s) returns %d", sid, rc);
    return nullptr;
  }
  Writer w(out, RPOFMT_SSID_LEN);
  w.byte(0, 'X');
  w.text(ssid::kCode, ssid::kCodeLen, oid);
  w.text(ssid::kPswd, ssid::kPswdLen, pswto);
  std::memset(pswto, 0, sizeof pswto);
  w.byte(ssid::kSr, mode);
  w.byte(ssid::kRest, restart_forbidden() || conn->flg_restart == 0 ? 'N' : 'Y');
  const bool special = special_logic(sid);
  w.byte(ssid::kSpec, received == nullptr ? (special ? 'Y' : 'N') : (special ? received[ssid::kSpec] : 'N'));

  int32_t credit = 0;
  if (rpodat(RPODAT_OCREVAL, sid, &credit, nullptr, nullptr) != 0 || credit <= 0) credit = 8;
  char lev[8] = "";
  const int own_level = rpodat(RPODAT_OFTPLEV, sid, lev, nullptr, nullptr) == 0 && std::atoi(lev) == 1 ? 1 : 2;
  int32_t size = 0;
  if (rpodat(RPODAT_OEXBUF, sid, &size, nullptr, nullptr) != 0 || size <= 0) size = 2048;
  // A responder answers with the smaller of its own and the partner's values.
  zyn::oftp::OftpLimits limits{credit, size, own_level};
  if (received != nullptr) {
    limits = zyn::oftp::NegotiateLimits(limits, {digits_value(received + ssid::kCred, ssid::kCredLen),
                                                 digits_value(received + ssid::kSdeb, ssid::kSdebLen),
                                                 received[ssid::kLev] - '0'});
  }
  const int level = limits.level;
  if (level != 1 && level != 2) {
    LPDIAG(kWord, "o", 1, "wrong OFTP Level = %d!!!", level);
    return nullptr;
  }
  w.byte(ssid::kLev, static_cast<char>('0' + level));
  if (!w.number(ssid::kCred, ssid::kCredLen, limits.credit, "SSIDCRED") ||
      !w.number(ssid::kSdeb, ssid::kSdebLen, limits.buffer_size, "SSIDSDEB"))
    return nullptr;
  w.byte(ssid::kCmpr, received != nullptr ? received[ssid::kCmpr] : cmpr);
  w.raw(ssid::kUser, RPOFMT_USER_LEN, conn->c_ssiduser);
  w.byte(ssid::kCr, '\r');
  return w.done();
}

extern "C" char *MakeSFID(char *out, const SessionStartFileParms *sf, int restart) {
  Writer w(out, RPOFMT_SFID_LEN);
  return sfid_common(w, sf, restart, "MakeSFID") ? w.done() : nullptr;
}

extern "C" char *MakeXSFID(char *out, const SessionStartFileParms *sf, int restart) {
  Writer w(out, RPOFMT_XSFID_LEN);
  if (!sfid_common(w, sf, restart, "MakeXSFID")) return nullptr;
  char user[sfid::kXUserLen + 1] = "";
  const size_t n = ::strnlen(sf->xsfidusr1, sfid::kXUserLen);
  for (size_t i = 0; i < n; ++i) user[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(sf->xsfidusr1[i])));
  w.text(sfid::kXUser, sfid::kXUserLen, user);
  return w.done();
}

extern "C" char *MakeSFPA(char *out, const SessionStartFileParms *sf) {
  Writer w(out, RPOFMT_SFPA_LEN);
  w.byte(0, '2');
  return w.number(1, kCountLen, sf->cnt_restart, "SFPAACNT") ? w.done() : nullptr;
}

extern "C" char *MakeSFNA(char *out, const SessionStartFileParms *sf, const char *sid) {
  Writer w(out, RPOFMT_SFNA_LEN);
  w.byte(0, '3');
  if (!w.number(1, kReasonLen, sf->j_cause, "SFNAREAS")) return nullptr;
  w.byte(3, sf->flg_retry ? 'Y' : 'N');
  record_station_error(sid, RPOFMT_ERR_NEGATIVE_ANSWER + sf->j_cause);
  return w.done();
}

extern "C" char *MakeCDT(char *out) { return fixed(out, RPOFMT_CDT_LEN, 'C'); }

extern "C" char *MakeEFID(char *out, const SessionCloseFileParms *cf) {
  Writer w(out, RPOFMT_EFID_LEN);
  w.byte(0, 'T');
  const bool ok = w.number(1, kCountLen, cf->cnt_recs, "EFIDRCNT") &&
                  w.number(1 + kCountLen, kBytesLen, cf->cnt_bytes, "EFIDUCNT");
  return ok ? w.done() : nullptr;
}

extern "C" char *MakeEFPA(char *out, const SessionCloseFileParms *cf) {
  Writer w(out, RPOFMT_EFPA_LEN);
  w.byte(0, '4');
  w.byte(1, cf->flg_speaker ? 'Y' : 'N');
  return w.done();
}

extern "C" char *MakeEFNA(char *out, const SessionCloseFileParms *cf, int32_t cn) {
  Writer w(out, RPOFMT_EFNA_LEN);
  w.byte(0, '5');
  if (!w.number(1, kReasonLen, cf->j_cause, "EFNAREAS")) return nullptr;
  record_command_error(cn, RPOFMT_ERR_NEGATIVE_ANSWER + cf->j_cause);
  return w.done();
}

extern "C" char *MakeESID(char *out, int reason) {
  Writer w(out, RPOFMT_ESID_LEN);
  w.byte(0, 'F');
  if (!w.number(1, kReasonLen, reason, "ESIDREAS")) return nullptr;
  w.byte(3, '\r');
  return w.done();
}

extern "C" char *MakeCD(char *out) { return fixed(out, RPOFMT_CD_LEN, 'R'); }

extern "C" char *MakeEERP(char *out, const SessionEerpParms *ep) {
  char orig[kOidSize], dest[kOidSize];
  if (!own_id("MakeEERP", ep->sid_originator, ep->sid_destination, orig)) return nullptr;
  if (!odette_id("MakeEERP", ep->sid_originator, dest)) return nullptr;
  Writer w(out, RPOFMT_EERP_LEN);
  w.byte(0, 'E');
  w.text(eerp::kDsn, sfid::kDsnLen, ep->vds);
  w.text(eerp::kDate, kDateLen, ep->odt_avail.date);
  w.text(eerp::kTime, kTimeLen, ep->odt_avail.time);
  w.text(eerp::kDest, sfid::kIdLen, dest);
  w.text(eerp::kOrig, sfid::kIdLen, orig);
  return w.done();
}

extern "C" char *MakeRTR(char *out) { return fixed(out, RPOFMT_RTR_LEN, 'P'); }

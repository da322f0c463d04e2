// Error records: the last error of a command or of a partner station.
//
// A recording replaces the FK row of the command (FS row of the station) by
// a delete and an insert.  The text stored with it is the built-in text of
// the error number in the message language (the German table for "D" in
// either case, else the English one); numbers without a built-in text take
// the catalogue message the caller names, formatted by rperrGetErrorMessage,
// or stay without text.  Readers get an ERRINFO record with the first 255
// characters of the text.
//
// Which error a send entry or send job reports: the command's own FK row, or
// the FS row of the station its recipient row goes to (the neighbour, else
// the destination).  The station's error is taken when it was recorded no
// earlier than the command was created (it belongs to the command's life)
// and no earlier than the command's own error; the comparison is the date
// service's.  So a refusal by the partner shows on every waiting send job,
// while a later local error of the command still wins.
//
// Invariants:
//   1. The FS delete and insert run inside one transaction bracket; when the
//      insert fails and the bracket is the outermost, it is undone, so no
//      reader sees the station without its previous row.
//   2. Texts are cut to their field, never inside a UTF-8 sequence.
// Uses the FK/FS, KT and ET table modules, the catalogue, the date service,
// the parameter service, the protocol trace and the transaction bracket.
#include "core/base/dbcodes.h"
#include "core/base/jobsubmit.h"
#include "core/tables/errrec.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/dbmsg.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/prottrace.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/db/sqlutil.h"
#include "core/db/txguard.h"
#include "core/tables/et.h"
#include "core/tables/fkfs.h"
#include "core/tables/kt.h"

namespace {

constexpr const char *kWord = "ZYNEXE";
constexpr int kFail = 99;
constexpr size_t kMsgMax = 1024;      // stored characters of ERRMSG
constexpr size_t kInfoMax = 255;      // characters of ERRINFO.ERRMSG
constexpr int kCatalogueSize = 1025;  // buffer of a catalogue text
constexpr size_t kFill = 245;         // characters of text before the cut rule
constexpr size_t kCutAt = 242;        // a text this long or longer is cut ...
constexpr size_t kCutTo = 238;        // ... to this many characters and "..."

struct Text {
  int32_t code;
  const char *en;
  const char *de;  // null: the English text
};

// The built-in texts, in table order (the first row of a code is used).
constexpr Text kTexts[] = {
    {99, "Internal error.", nullptr},
    {100000008, "RPO_RC_TIMEOUT", nullptr},
    {102000303, "RPL_RC_NO_NK", nullptr},
    {102000305, "RPL_RC_NO_AC", nullptr},
    {102000304, "RPL_RC_NO_TC", nullptr},
    {102000302, "RPL_RC_NO_LU", nullptr},
    {102000301, "RPL_RC_INV_PROT", nullptr},
    {100000008, "RPO_RC_TIMEOUT", nullptr},
    {123001, "Command not recognised.", nullptr},
    {123002, "Protocol violation.", nullptr},
    {123003, "User code not known.", nullptr},
    {123004, "Invalid password.", nullptr},
    {123005, "Local site emergency close down.", nullptr},
    {123006, "Command contained invalid data.", nullptr},
    {123007, "Exchange Buffer size error.", nullptr},
    {123008, "Resources not available.", nullptr},
    {123009, "Time out.", nullptr},
    {123010, "Mode or capabilities incompatible.", nullptr},
    {123099, "Unspecified Abort code.", nullptr},
    {124001, "Command not recognised.", nullptr},
    {124002, "Protocol violation.", nullptr},
    {124003, "User code not known.", nullptr},
    {124004, "Invalid password.", nullptr},
    {124005, "Local site emergency close down.", nullptr},
    {124006, "Command contained invalid data.", nullptr},
    {124007, "Exchange Buffer size error.", nullptr},
    {124008, "Resources not available.", nullptr},
    {124009, "Time out.", nullptr},
    {124010, "Mode or capabilities incompatible.", nullptr},
    {124099, "Unspecified Abort code.", nullptr},
    {125001, "Invalid filename.", nullptr},
    {125002, "Invalid destination.", nullptr},
    {125003, "Invalid origin.", nullptr},
    {125004, "Storage record format not supported.", nullptr},
    {125005, "Maximum record length not supported.", nullptr},
    {125006, "File size is too big.", nullptr},
    {125010, "Invalid record count.", nullptr},
    {125011, "Invalid byte count.", nullptr},
    {125012, "Access method failure.", nullptr},
    {125013, "Duplicate file.", nullptr},
    {125099, "Unspecified reason.", nullptr},
    {2000201, "Open of socket failed.", "Öffnen von Socket gescheitert."},
    {2000202, "Allocation of socket failed.", "Allokierung von Socket gescheitert."},
    {2000203, "Bind to socket failed.", "Bind von Socket gescheitert."},
    {2000204, "Error occurred during set-up the TCP/IP connection.", "Fehler beim TCP/IP Verbindungsaufbau."},
    {2000205, "Unable to listen to TCP/IP address.", "Listen Fehler für TCP/IP Adresse."},
    {2000206, "Failed to accept a TCP/IP connection.", "Akzeptieren von TCP/IP Verbindung gescheitert."},
    {2000207, "Data receive error.", "Fehler beim Empfangen von Daten."},
    {2000208, "Data send error.", "Fehler beim Senden von Daten."},
    {2000209, "Get host error.", "Get host Fehler."},
    {2000210, "Port error.", "Port Fehler."},
    {2000211, "Set socket option failed.", "Setzen von Socket-Option gescheitert."},
    {2000212, "Close socket failed.", "Schliessen von Socket gescheitert."},
    {2000213, "Set event failed.", "Setzen eines Events gescheitert."},
    {2000214, "Timeout occurred during set-up the TCP/IP connection.",
     "Timeout beim Versuch, die TCP/IP-Verbindung aufzubauen."},
    {2000215, "Select socket file  descriptors failed.", "Selektieren von Socket File-Deskriptor gescheitert."},
    {RPXSUB_ERR_BUILD,
     "IZ_COPY_FAILED, failed to deliver received file. Unknown error - check diag.log for futher information.",
     "IZ_COPY_FAILED, konnte Empfangsdatei nicht zustellen. Unbekannter Fehler - diag.log kontrollieren."},
    {81952769, "File '%s' not found.", "Datei '%s' wurde nicht gefunden."},
    {81952768, "Can't open file '%s'.", "Datei '%s' konnte nicht geoefnet werden."},
};
static_assert(sizeof kTexts / sizeof kTexts[0] == 59);

bool g_connected = false;
int g_depth = 0;  // nesting depth of rperrGetErrorMessage

// The length of s cut to at most max bytes, never inside a UTF-8 sequence.
size_t cut_len(std::string_view s, size_t max) {
  if (s.size() <= max) return s.size();
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

template <size_t N>
void put(char (&field)[N], std::string_view s) {
  const size_t n = cut_len(s, N - 1);
  std::memcpy(field, s.data(), n);
  field[n] = '\0';
}

bool german() {
  const char *lang = dbmsg_get_language();
  return lang != nullptr && (lang[0] == 'D' || lang[0] == 'd');
}

// The built-in text of code in the message language, or null.
const char *builtin_text(int32_t code, bool de) {
  for (const Text &t : kTexts)
    if (t.code == code) return de && t.de != nullptr ? t.de : t.en;
  return nullptr;
}

// ERR, ERRNO, the text and DTCREATED of a new recording.
struct Recording {
  int32_t err = 0;
  int32_t detail = 0;
  int32_t lookup = 0;
  std::string msg;
  char now[RPXDT_DATELEN] = "";
};

// Steps 1 to 4 of a recording; station selects the station's rule for ERR.
Recording make_recording(int32_t error, int32_t detail, bool station, const char *group, const char *name,
                         short nargs, va_list *args) {
  Recording r;
  if (rpxdt(DT_NOW, r.now) != 0) r.now[0] = '\0';
  const bool de = german();
  r.err = error;
  r.detail = detail;
  if (station && error == 100000001) r.err = detail;
  r.lookup = (detail >= 2000200 && detail <= 2000299) ? detail : error;
  if (!station && r.lookup == 1) r.err = detail;
  if (const char *t = builtin_text(r.lookup, de)) {
    r.msg = t;
  } else if (group != nullptr && name != nullptr) {
    char buf[kCatalogueSize] = "";
    if (rperrGetErrorMessageV(buf, sizeof buf, group, name, nargs, args) == 0) r.msg = buf;
  }
  r.msg.resize(cut_len(r.msg, kMsgMax));
  return r;
}

template <class Row>
void fill_row(Row &row, const Recording &r) {
  row.ERR = r.err;
  row.ERRNO = r.detail;
  row.ERRTYPE = 0;
  put(row.ERRMSG, r.msg);
  put(row.DTCREATED, r.now);
  row.next = nullptr;
}

template <class Row>
void fill_info(ERRINFO *info, const Row &row) {
  std::memset(info, 0, sizeof *info);
  info->ERR = row.ERR;
  info->ERRNO = row.ERRNO;
  info->ERRTYPE = row.ERRTYPE;
  put(info->DTCREATED, row.DTCREATED);
  put(info->ERRMSG, std::string_view(row.ERRMSG, strnlen(row.ERRMSG, sizeof row.ERRMSG)).substr(0, kInfoMax));
}

// a is not earlier than b by the date service; an empty or unreadable date
// never counts as later.
bool not_earlier(const char *a, const char *b) {
  if (a[0] == '\0') return false;
  if (b[0] == '\0') return true;
  short r = 0;
  return rpxdt(DT_COMPARE, &r, a, b) == 0 && r >= 0;
}

int set_command_error(int32_t cn, int32_t error, int32_t detail, const char *group, const char *name, short nargs,
                      va_list *args) {
  const Recording r = make_recording(error, detail, false, group, name, nargs, args);
  FKelem row{};
  row.CN = cn;
  fill_row(row, r);
  (void)delFKelem(cn);  // a missing row is the usual case; the insert decides
  const int rc = insFKelem(&row);
  LPDIAG(kWord, "l", 2, "rperrSetCommandErrorEx: cn: %d, i_error: %d.", cn, r.lookup);
  return rc;
}

int set_station_error(const char *sid, int32_t error, int32_t detail, const char *group, const char *name,
                      short nargs, va_list *args) {
  if (g_connected) (void)rptraceseterr();  // the trace is written at the session's end
  const Recording r = make_recording(error, detail, true, group, name, nargs, args);
  FSelem row{};
  put(row.SID, sid != nullptr ? sid : "");
  fill_row(row, r);
  zyn::sql::TxGuard tx;  // a failed opening shows in the statements
  (void)delFSelem(row.SID);  // a missing row is the usual case; the insert decides
  const int rc = insFSelem(&row);
  const int rc_end = rc == 0 ? tx.commit() : 0;  // a failed insert keeps the previous row
  LPDIAG(kWord, "l", 2, "rperrSetStationErrorEx: sid: %s, i_error: %d.", row.SID, r.lookup);
  return rc != 0 ? rc : rc_end;
}

// Decrements the nesting depth when a formatting ends.
struct DepthGuard {
  DepthGuard() { ++g_depth; }
  ~DepthGuard() { --g_depth; }
};

}  // namespace

extern "C" {

int rperrSetCommandErrorEx(int32_t cn, int32_t error, int32_t detail, const char *group, const char *name,
                           short nargs, ...) {
  va_list ap;
  va_start(ap, nargs);
  const int rc = set_command_error(cn, error, detail, group, name, nargs, &ap);
  va_end(ap);
  return rc;
}

int rperrSetCommandError(int32_t cn, int32_t error, int32_t detail) {
  return set_command_error(cn, error, detail, nullptr, nullptr, 0, nullptr);
}

int rperrSetStationErrorEx(const char *sid, int32_t error, int32_t detail, const char *group, const char *name,
                           short nargs, ...) {
  va_list ap;
  va_start(ap, nargs);
  const int rc = set_station_error(sid, error, detail, group, name, nargs, &ap);
  va_end(ap);
  return rc;
}

int rperrSetStationError(const char *sid, int32_t error, int32_t detail) {
  return set_station_error(sid, error, detail, nullptr, nullptr, 0, nullptr);
}

int rperrGetErrorMessage(char *out, int size, const char *group, const char *name, short nargs, ...) {
  va_list ap;
  va_start(ap, nargs);
  const int rc = rperrGetErrorMessageV(out, size, group, name, nargs, &ap);
  va_end(ap);
  return rc;
}

int rperrGetErrorMessageV(char *out, int size, const char *group, const char *name, short nargs, va_list *args) {
  DepthGuard depth;
  if (g_depth >= 3) {
    LPDIAG(kWord, "l", 1, "rperrGetErrorMessage: recursive call with msg \"%s\"", name != nullptr ? name : "");
    return kFail;
  }
  char language[LPENV_VALUE_SIZE] = "";
  if (!zyn::msg::language(language, " ")) LPDIAG(kWord, "l", 1, "rperrGetErrorMessage: language not available\n");
  zyn::msg::Text msg;
  const int mrc = zyn::msg::alloc(&msg, language, group, name, nargs, args);
  if (mrc != 0 || msg == nullptr) {
    LPDIAG(kWord, "l", 1, "lpmsg failed with %d for %s %s %s", mrc, language, group != nullptr ? group : "",
           name != nullptr ? name : "");
    return kFail;
  }
  char now[RPXDT_DATELEN] = "";
  int rc = rpxdt(DT_NOW, now);
  if (rc != 0) {
    LPDIAG(kWord, "l", 1, "rperrGetErrorMessage: error - rc = %ld for\t%s", static_cast<long>(rc),
           "rpxdt(DT_NOW, dt_now)");
    return kFail;
  }
  char cnsmsgs[256] = "";
  if (rpdprm("get", "CNSMSGS", cnsmsgs) != 0) cnsmsgs[0] = '\0';
  const std::string_view body(msg->text, strnlen(msg->text, static_cast<size_t>(msg->capacity) + 1));
  std::string text;
  if (std::strchr(cnsmsgs, 'T') != nullptr) {
    char stamp[RPXDT_DATELEN] = "";
    rc = rpxdt(DT_TO_S, stamp, now);
    if (rc != 0) {
      LPDIAG(kWord, "l", 1, "rperrGetErrorMessage: error - rc = %ld for\t%s", static_cast<long>(rc),
             "rpxdt(DT_TO_S, s_dt, dt_now)");
      return kFail;
    }
    text = std::string(stamp) + " ";
  }
  const size_t room = text.size() < kFill ? kFill - text.size() : 0;
  text.append(body.substr(0, cut_len(body, room)));
  if (text.size() >= kCutAt) {
    text.resize(cut_len(text, kCutTo));
    text += "...";
  }
  const std::string result = std::string(msg->msgclass, strnlen(msg->msgclass, 1)) + ": " + text;
  const bool failed = name != nullptr && std::strcmp(name, "FUNCTION_FAILED") == 0;
  LPDIAG(kWord, "l", failed ? 1 : 15, "rperrGetErrorMessage: msg '%s'", name != nullptr ? name : "");
  LPDIAG(kWord, "g", 2, "%s", result.c_str());
  if (out != nullptr && size > 0) {
    const size_t n = cut_len(result, static_cast<size_t>(size) - 1);
    std::memcpy(out, result.data(), n);
    out[n] = '\0';
  }
  return 0;
}

int rperrGetCommandError(int32_t cn, ERRINFO *info) {
  KTelem kt{};
  if (getKTelemByCn(cn, &kt) != 0 || kt.DTDONE[0] != '\0') return RPDSQL_NO_ROW;
  FKelem fk{};
  const bool have_fk = getFKelemByCn(cn, &fk) == 0;
  int result = RPDSQL_NO_ROW;
  if (have_fk) {
    fill_info(info, fk);
    result = 0;
  }
  const bool se = std::strcmp(kt.CMDTYPE, "SE") == 0;
  if (!se && std::strcmp(kt.CMDTYPE, "SK") != 0) return result;
  ETelem et{};
  const int erc = se ? getETelemByCnse(cn, &et) : getETelemByCnsk(cn, &et);
  if (erc != 0) {
    if (erc != RPDSQL_NO_ROW) {
      LPDIAG(kWord, "l", 1, "rperr getETelemByCnse failed with %d depp=%d", erc, sqlGetAutocommDepth());
      return RPDSQL_NO_ROW;
    }
    return result;
  }
  const char *sid = et.SIDNEIGHB[0] != '\0' && et.SIDNEIGHB[0] != ' ' ? et.SIDNEIGHB : et.SIDDEST;
  FSelem fs{};
  if (getFSelemBySid(sid, &fs) != 0) return result;
  if (not_earlier(fs.DTCREATED, kt.DTCREATED) && (!have_fk || not_earlier(fs.DTCREATED, fk.DTCREATED))) {
    fill_info(info, fs);
    result = 0;
  }
  return result;
}

int rperrGetStationError(const char *sid, ERRINFO *info) {
  FSelem fs{};
  const int rc = getFSelemBySid(sid, &fs);
  if (rc == 0) fill_info(info, fs);
  return rc;
}

void rperr_set_connected(void) { g_connected = true; }

int rperr_is_connected(void) { return g_connected ? 1 : 0; }

}  // extern "C"

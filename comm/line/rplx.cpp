// The X.25, ISDN and XOT line dispatcher: the line driver of protocol
// letter X.
//
// Design: rplxco reads the XP rows of the partner and of the own station
// into two X25LineParms records, takes the link kind from the start of the
// LINK column and forwards the session to the driver installed for that
// kind (rplxSetDriver); receive, send and disconnect go to the same driver.
// The drivers are bound by the program that links them (the communication
// program binds the XOT driver), so this module names none of them and its
// tests run a scripted one.  Kinds without a driver are refused as an
// invalid LINK, a LINK of no known name too.  The drivers' errors become
// texts and catalogue messages of group LINE by one of three reports: the
// X.25 report (boards), the ISDN report (CAPI 2.0), and for XOT the cause
// and diagnostic fetched from the driver's context after a failure.
//
// Invariants:
//  1. A sender calls no driver before the address its link kind needs is
//     there (ISDNNO for the ISDN kinds, XADDRESS for boards, ALIAS for XOT).
//  2. The context handed out by an attach, even a failed one, is kept until
//     rplxdi, which releases it once.
//  3. A responder that cannot read its row or attach pauses (ended early by
//     a stop or end request of the transmitter) so that the transmitter
//     does not start the next listener at once.
#include "comm/line/rplx.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "comm/drivers/xot/rplxxotutl.h"
#include "comm/line/rplchk.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/prmget.h"
#include "core/base/rpdprm.h"
#include "core/base/stopreq.h"
#include "core/db/rpdsql.h"
#include "core/tables/errrec.h"
#include "core/tables/identity.h"

namespace {

// First argument of the LPDIAG calls below, so the trace lines of this module carry one common
// word.
constexpr const char *kWord = "rplx";

// What a sender of a kind needs before its call, and how its errors are told.
enum class Need { kNothing, kIsdnNo, kXAddress, kAlias };
enum class Report { kNone, kX25, kIsdn, kXot };

// Positions count from 1 and include the prefix: "CAPI2A3" gives card 3, "EICON2" board port 2,
// "NETX25112" board number 1 and board port 12. No prefix in the table begins another one; a new
// prefix that extends an existing one must stand before it, because the first match wins.
struct KindRow {
  const char *prefix;
  int16_t kind;
  int card_at;    // character of the card number (1-based), 0: none
  int port_at;    // character of the board port, 0: none
  int number_at;  // character of the board number digit, 0: none
  Need need;
  Report report;
  bool has_slot;  // a driver may be installed for the kind
};

// The first row whose prefix begins LINK decides; "CAPI2A" is told apart by
// its sixth character.  Kinds 2, 4 and 7 never get a driver; any other LINK
// is kind 1, refused the same way.
constexpr KindRow kKinds[] = {
    {"NETISDN", RPLX_KIND_NETISDN, 8, 0, 0, Need::kIsdnNo, Report::kIsdn, false},
    {"CAPI2", RPLX_KIND_CAPI2, 7, 0, 0, Need::kIsdnNo, Report::kIsdn, true},
    {"RCAPI", RPLX_KIND_RCAPI, 6, 0, 0, Need::kIsdnNo, Report::kIsdn, false},
    {"LXCAPI2", RPLX_KIND_LXCAPI2, 8, 0, 0, Need::kNothing, Report::kIsdn, false},
    {"EICON", RPLX_KIND_EICON, 0, 6, 0, Need::kXAddress, Report::kX25, true},
    {"NETX25", RPLX_KIND_NETX25, 0, 8, 7, Need::kXAddress, Report::kX25, true},
    {"XOT", RPLX_KIND_XOT, 0, 0, 0, Need::kAlias, Report::kXot, true},
};
// The row for a LINK that matches nothing. With has_slot false it is refused in rplxSetDriver and
// in rplxco without a test of its own.
constexpr KindRow kOther{"", RPLX_KIND_OTHER, 0, 0, 0, Need::kNothing, Report::kNone, false};

// Finds the row by kind, not by LINK text, and falls back to kOther, so the reference is valid for
// any number.
const KindRow &row_of(int kind) {
  for (const KindRow &r : kKinds)
    if (r.kind == kind) return r;
  return kOther;
}

// The decimal number that starts at the n-th character of text; 0 when none.
int32_t number_at(const char *text, int n) {
  // Tested before the pointer is moved: position 0 (no such field) and a text that ends before the
  // position both give 0.
  if (n < 1 || std::strlen(text) < static_cast<size_t>(n)) return 0;
  const char *p = text + n - 1;
  int32_t v = 0;
  // The bound is checked before each step, so v is at most 99999999 when it is multiplied and the
  // result at most 999999999, which fits int32_t. The cast is needed because isdigit is undefined
  // for negative char values.
  for (; std::isdigit(static_cast<unsigned char>(*p)) && v < 100000000; ++p) v = v * 10 + (*p - '0');
  return v;
}

// The one session of the process. rplxco fills it; rplxre, rplxse and rplxdi work on what it left
// there, so they depend on a preceding rplxco.
struct State {
  int16_t trace = 0;  // LITRACELVL after the per-station filter
  RplxLink link{RPLX_KIND_OTHER, 0, 0, 0, 0};
  void *ctx = nullptr;  // the driver's connection context
  // Chosen by rplxco from g_drivers; null after a refused LINK, which makes receive, send and
  // disconnect return RPL_RC_FAILED.
  const RplxDriver *driver = nullptr;
  int32_t packet_size = 128;
  // Read from the XP row by a sender. A responder reads no row into it and only hands it to
  // rcv_attach.
  X25LineParms partner{};
  // A sender takes its own row by the partner's RCV_N, a responder by the channel number.
  X25LineParms own{};
};
State g;
// Indexed by link kind and kept outside State, so installed drivers outlast a reset of the
// session.
const RplxDriver *g_drivers[RPLX_KIND_COUNT] = {};
// Recursive, so a thread that already holds it through rplxLock can still reach the dumps in
// rplxre and rplxse, which take it again.
std::recursive_mutex g_lock;

// The format attribute lets the compiler check the arguments against the format string, as it does
// for printf.
void line_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void line_log(const char *fmt, ...) {
  // Returns before any formatting at level 0 or below. Longer texts are cut to 511 characters by
  // vsnprintf.
  if (g.trace <= 0) return;
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  rpltLineLog(text);
}

// A failure to store the error is only traced; the caller goes on with its own result.
void station_error(const char *sid, int32_t error, int32_t detail) {
  const int rc = rperrSetStationError(sid, error, detail);
  if (rc != 0) LPDIAG(kWord, "T", 1, "rperrSetStationError (%d, %d) returns %d", error, detail, rc);
}

// Waits up to ms milliseconds for a stop or end request of the transmitter.
void pause_for_stop(int ms) { (void)CheckStopRequest(STOPREQ_TRANSMITTER, ms); }

// Texts of the XP columns keep no trailing blanks: a blank column is empty.
template <size_t N>
void trim(char (&text)[N]) {
  // strnlen stops at N, so a column that fills the whole array without a terminator is not read
  // past its end.
  size_t n = strnlen(text, N);
  while (n > 0 && text[n - 1] == ' ') --n;
  // Only a full array without a trailing blank has n equal to N; its last character is then given
  // up for the terminator.
  text[n < N ? n : N - 1] = '\0';
}

// ---- the reports ------------------------------------------------------------

void x25_error(const char *text) {
  LPDIAG(kWord, "T", 3, "X25_ERROR : %s", text);
  (void)rpxlog("LINE", "X25_ERROR", 2, "", text, 0);
}

// A cleared call (with the partner's X.25 address and the clearing texts),
// or a missing address.
void x25_report(int rc, int cause, int diag) {
  // Results other than these three produce no message here. The receive path therefore calls
  // line_error_report as well, which has a text for every result.
  if (rc == RPLX_RC_CLEARED) {
    char key[3], diag_text[RPL_X25_TEXT_SIZE], cause_text[RPL_X25_TEXT_SIZE], text[400];
    // The mask keeps the key at two hex digits, as key has room for no more. A diagnostic of 26 is
    // looked up as "1A" but printed as <26> in the message.
    std::snprintf(key, sizeof key, "%02X", diag & 0xFF);
    rplX25DiagText(key, diag_text);
    rplX25CauseText(static_cast<int16_t>(cause), cause_text);
    std::snprintf(text, sizeof text, "call to DTE=%s cleared, %s, diagnostic: <%d> (%s)", g.partner.XADDRESS,
                  cause_text, diag, diag_text);
    x25_error(text);
  } else if (rc == RPLX_RC_NO_ALIAS) {
    x25_error("ALIAS/RECV_ALIAS not def. in station table");
  } else if (rc == RPLX_RC_NO_XADDRESS) {
    x25_error("XADDRESS not def. in station table");
  }
}

// Gives any failure of a running transfer a text, with the bare number when it is neither a clear
// nor a time-out, and sends it to both the line log and the X25_ERROR message.
void line_error_report(int rc) {
  char text[80];
  if (rc == RPLX_RC_CLEARED)
    std::snprintf(text, sizeof text, "clear indication received");
  else if (rc == RPLX_RC_TIMEOUT)
    std::snprintf(text, sizeof text, "timeout");
  else
    std::snprintf(text, sizeof text, "error <%d> occured while snd/rcv", rc);
  line_log("<X25_ERROR>, %s", text);
  x25_error(text);
}

// Turns the result into a text, then writes it to trace, line log, catalogue and station error.
// The catalogue message takes the result as a small number, 2101106 for example as 6, followed by
// cause and diagnostic.
void isdn_report(int rc, int cause, int diag, const char *sid) {
  char text[120];
  switch (rc) {
    case 2101103:
    case 2101104:
      std::snprintf(text, sizeof text, "internal error with CAPI20 module handling, CAPI not runnning");
      break;
    case 2101105:
      std::snprintf(text, sizeof text, "REGISTER_FAIL, CAPI not runnning");
      break;
    case 2101106:
      std::snprintf(text, sizeof text, "timeout during connection set-up");
      break;
    case 2101107:
      std::snprintf(text, sizeof text, "timeout during waiting for incoming data");
      break;
    case 2101108:
      std::snprintf(text, sizeof text, "timeout during connection clearing");
      break;
    case 2101109:
      std::snprintf(text, sizeof text, "error no data");
      break;
    case 2101111:
      std::snprintf(text, sizeof text, "error invalid NCCI code");
      break;
    case 2101112:
      std::snprintf(text, sizeof text, "error disconnected");
      break;
    case RPLX_RC_TIMEOUT:
      std::snprintf(text, sizeof text, "timeout.");
      break;
    default:
      std::snprintf(text, sizeof text, "see console log message (%d).", rc);
  }
  char message[200];
  std::snprintf(message, sizeof message, "error %d: %s", rc, text);
  LPDIAG(kWord, "T", 3, "ISDN_ERROR : %s", message);
  line_log("%s", message);
  (void)rpxlog("LINE", "ISDN_ERROR", 3, static_cast<long>(rc - 2101100), static_cast<long>(cause),
               static_cast<long>(diag), 0);
  station_error(sid, rc + 2110000, cause);
}

// After a failed XOT operation: the cause and diagnostic of its context.  A
// call that was cleared with a cause or diagnostic gets the clear report.
void xot_report() {
  int cause = 0, diag = 0;
  // A driver may come without cause_diag, and a failed attach may leave no context. In both cases
  // there is nothing to ask and the failure goes unreported here.
  if (g.driver == nullptr || g.driver->cause_diag == nullptr || g.ctx == nullptr) return;
  if (g.driver->cause_diag(g.ctx, &cause, &diag) != 0) return;
  if (cause != 0 || diag != 0) x25_report(RPLX_RC_CLEARED, cause, diag);
}

// Shared refusal for both roles: it records the station error with the link kind as detail and
// supplies the result that rplxco returns.
int invalid_link(const char *sid) {
  (void)rpxlog("LINE", "CAPI20_ERROR", 2, zynid_pid_text(), " invalid LINK Parameter", 0);
  LPDIAG(kWord, "T", 1, "invalid LINK Parameter <%s>", g.partner.LINK);
  station_error(sid, RPLX_SE_INVALID_LINK, g.link.kind);
  return RPL_RC_FAILED;
}

// ---- the rows ---------------------------------------------------------------

void no_xp(const char *sid, int32_t n, int rc) {
  LPDIAG(kWord, "T", 1, "No XP for : %s %d ( rc=%d) ", sid, n, rc);
  // The message also goes to standard output, but only when line tracing is on for the station.
  if (g.trace > 0) {
    std::printf("problem with database table XP for SID= %s, rc=%d\n", sid, rc);
    line_log("problem with database table XP for SID= %s, rc=%d", sid, rc);
  }
}

// Brings a freshly read row into the ranges the rest of the module relies on. It must run last in
// get_x25parms, after the local addresses are filled in, because it trims those too.
void normalise(X25LineParms *r, const char *timeout) {
  trim(r->LINK);
  trim(r->ALIAS);
  trim(r->RECV_ALIAS);
  trim(r->XADDRESS);
  trim(r->USERDATA);
  trim(r->FACILITIES);
  trim(r->ISDNNO);
  trim(r->VC);
  trim(r->ISDN_FAC);
  trim(r->ISDN_USRDT);
  trim(r->ISDN_PROT);
  trim(r->CUG);
  trim(r->LOCAL_XADDRESS);
  trim(r->LOCAL_ISDNNO);
  // The column is text; atoi gives 0 for a blank or non-numeric one, which the next step turns
  // into the default of 60.
  r->timeout = std::atoi(timeout);
  if (r->timeout < 1) r->timeout = 60;
  // Sizes from 129 to 32766 are kept and everything else becomes 128, so a row with 0 or 40000
  // works with 128.
  if (r->L3PACKETSZ < 129 || r->L3PACKETSZ > 32766) r->L3PACKETSZ = 128;
  if (r->ISDN_TEI < 1) r->ISDN_TEI = 0;
  if (r->RCV_N < 1) r->RCV_N = 1;
  if (r->RCVTIMEOUT < 1) r->RCVTIMEOUT = 0;
  int32_t v = 0;
  // The dial settings come from the parameters and not from the XP row; one that cannot be read
  // counts as 0.
  r->DIALCOUNT = zyn::base::param_int32("DIALCOUNT", &v) == 0 ? v : 0;
  v = 0;
  r->DIALRTIME = zyn::base::param_int32("DIALRTIME", &v) == 0 ? v : 0;
}

}  // namespace

extern "C" {

// The result is reset first, so a null, empty or unknown LINK leaves kind RPLX_KIND_OTHER and all
// numbers 0.
void rplxParseLink(const char *link, RplxLink *out) {
  *out = RplxLink{RPLX_KIND_OTHER, 0, 0, 0, 0};
  const char *l = link != nullptr ? link : "";
  for (const KindRow &r : kKinds) {
    if (std::strncmp(l, r.prefix, std::strlen(r.prefix)) != 0) continue;
    out->kind = r.kind;
    out->card = static_cast<int16_t>(number_at(l, r.card_at));
    out->board_port = number_at(l, r.port_at);
    // A single digit is taken here, unlike the port, which reads on to the last digit. Without a
    // digit at that place the board number stays 0.
    if (r.number_at > 0 && std::strlen(l) >= static_cast<size_t>(r.number_at) &&
        std::isdigit(static_cast<unsigned char>(l[r.number_at - 1])))
      out->board_number = l[r.number_at - 1] - '0';
    // Reading l[5] is within bounds because the prefix "CAPI2" matched: for a LINK of just those
    // five characters it is the terminator.
    out->a_variant = r.kind == RPLX_KIND_CAPI2 && l[5] == 'A' ? 1 : 0;
    return;
  }
}

// The range test comes first because kind indexes g_drivers. Only the pointer is kept, so the
// driver table must outlive its use; a null pointer takes the driver out again. A change takes
// effect at the next rplxco, which picks the driver for its session.
int rplxSetDriver(int kind, const RplxDriver *driver) {
  if (kind < 0 || kind >= RPLX_KIND_COUNT || !row_of(kind).has_slot) return RPL_RC_FAILED;
  g_drivers[kind] = driver;
  return 0;
}

// Reads row n of sid, or any row of sid when that fails, then adds the local addresses from the
// row of the own station (LID) that the row's RCV_N names. Returns 0 or RPLX_RC_NO_XP; after a
// failure rec may be partly filled and must not be used.
int get_x25parms(const char *sid, X25LineParms *rec, int32_t n) {
  using zyn::sql::exec;
  using zyn::sql::in;
  using zyn::sql::out;
  X25LineParms &r = *rec;
  r = X25LineParms{};
  char timeout[17] = {};
  int16_t dbit = 0;
  // Starts as a failure so that n equal to 0 goes straight to the query without a row number.
  int rc = -1;
  if (n != 0) {
    rc = exec({"DECLARE getx25p1 CURSOR FOR SELECT link, alias, recv_alias, xaddress, userdata, facilities, isdnno, "
               "timeout, vc, L3PACKETSZ, ISDN_FAC, ISDN_USRDT, SESSIONS,  ISDN_PROT, ISDN_TEI, RCV_N, RCVTIMEOUT , "
               "CUG, DBIT FROM xp WHERE sid ==? AND n ==? "},
              in(sid, n),
              out(r.LINK, r.ALIAS, r.RECV_ALIAS, r.XADDRESS, r.USERDATA, r.FACILITIES, r.ISDNNO, timeout, r.VC,
                  r.L3PACKETSZ, r.ISDN_FAC, r.ISDN_USRDT, r.SESSIONS, r.ISDN_PROT, r.ISDN_TEI, r.RCV_N, r.RCVTIMEOUT,
                  r.CUG, dbit));
    (void)exec({"CLOSE getx25p1"});
    // The first query does not select n, so the row number is set by hand; the fallback query
    // reads it from the table.
    if (rc == 0) r.N = n;
  }
  // Any failure of the first query leads here, not just a missing row. The record is cleared again
  // so that no column of the failed read remains; CUG is not selected by this query and stays
  // empty.
  if (rc != 0) {
    r = X25LineParms{};
    rc = exec({"DECLARE getx25p2 CURSOR FOR SELECT  n,  link,  alias, recv_alias, xaddress, userdata, facilities, "
               "isdnno, timeout, vc,  L3PACKETSZ, ISDN_FAC, ISDN_USRDT, SESSIONS,  ISDN_PROT, ISDN_TEI, RCV_N, "
               "RCVTIMEOUT, DBIT FROM xp WHERE sid ==? "},
              in(sid),
              out(r.N, r.LINK, r.ALIAS, r.RECV_ALIAS, r.XADDRESS, r.USERDATA, r.FACILITIES, r.ISDNNO, timeout, r.VC,
                  r.L3PACKETSZ, r.ISDN_FAC, r.ISDN_USRDT, r.SESSIONS, r.ISDN_PROT, r.ISDN_TEI, r.RCV_N, r.RCVTIMEOUT,
                  dbit));
    (void)exec({"CLOSE getx25p2"});
    if (rc != 0) {
      no_xp(sid, n, rc);
      return RPLX_RC_NO_XP;
    }
  }
  r.DBIT = dbit;
  // Raised to 1 here, ahead of normalise, because the value selects the own station's row just
  // below: an RCV_N of 0 reads row 1.
  if (r.RCV_N < 1) r.RCV_N = 1;
  char lid[RPL_SID_MAX + 1] = {};
  if (const int prc = rpdprm("get", "LID", lid); prc != 0) {
    no_xp(sid, n, prc);
    return RPLX_RC_NO_XP;
  }
  const int32_t rcv_n = r.RCV_N;
  // This lookup has no fallback: without the row (LID, RCV_N) the whole call fails, even though
  // the station's own row was found.
  rc = exec({"DECLARE temp1 CURSOR FOR SELECT xaddress, isdnno FROM xp WHERE sid ==? AND n ==? "}, in(lid, rcv_n),
            out(r.LOCAL_XADDRESS, r.LOCAL_ISDNNO));
  (void)exec({"CLOSE temp1"});
  if (rc != 0) {
    no_xp(lid, rcv_n, rc);
    return RPLX_RC_NO_XP;
  }
  normalise(&r, timeout);
  return 0;
}

// A FACILITIES value starting with "PAD" is, as a whole, the name of an environment variable
// holding hex text, whose bytes are sent as the first data of the call. Any other value, or null,
// returns 0 and sends nothing.
int send_pad_string(char *sid, const char *facilities) {
  if (facilities == nullptr || std::strncmp(facilities, "PAD", 3) != 0) return 0;
  LPDIAG(kWord, "T", 6, "send_pad_string: padvar=[%s]", facilities);
  const char *value = std::getenv(facilities);
  if (value == nullptr || value[0] == '\0') {
    (void)rpxlog("LINE", "X25_ERROR", 2, "padstring env. variable not set:", facilities, 0);
    return RPL_RC_FAILED;
  }
  // Decoded into a separate buffer because the length has to come from count: the bytes may
  // include zeros, so they cannot be handled as a string.
  std::vector<uint8_t> bytes(RPLX_PAD_MAX);
  const int count = x25_hex_to_bytes(value, bytes.data(), RPLX_PAD_MAX);
  if (count <= 0) {
    (void)rpxlog("LINE", "X25_ERROR", 2, "padstring env. variable not valid:", facilities, 0);
    return RPL_RC_FAILED;
  }
  // Goes through the normal send, so driver and context must already be set; its result becomes
  // the result of the connect.
  return rplxse(sid, reinterpret_cast<const char *>(bytes.data()), count, 0);
}

// Writes addresses, facilities and user data one after another and returns the total length, or -1
// when the addresses cannot be encoded. No size is passed: out must have room for the addresses
// plus the largest facilities and user data.
int rplX25BuildCallData(const char *calling, const char *called, const char *facilities, const char *userdata,
                        int psize_code, int window, unsigned char *out) {
  const int addr = x25_encode_addresses(out, called != nullptr ? called : "", calling != nullptr ? calling : "");
  if (addr < 0) return -1;
  int n = addr;
  const char *fac = facilities != nullptr ? facilities : "";
  const bool none = fac[0] == '\0' || std::strcmp(fac, " ") == 0;
  // With no facilities given and a packet size code of 0 or 7, one zero byte stands for an empty
  // facilities part. Any other code has to be told to the other side and takes the next branch.
  if (none && (psize_code == 0 || psize_code == 7)) {
    out[n++] = 0;
  } else if (none || strcasecmp(fac, "X25_DEF") == 0) {
    // The leading 6 counts the bytes after it: two groups of three, each value given twice. Code 8
    // and window 2 give 06 42 08 08 43 02 02. "X25_DEF" forces this block even for codes 0 and 7.
    const unsigned char block[] = {6,
                                   0x42,
                                   static_cast<unsigned char>(psize_code),
                                   static_cast<unsigned char>(psize_code),
                                   0x43,
                                   static_cast<unsigned char>(window),
                                   static_cast<unsigned char>(window)};
    std::memcpy(out + n, block, sizeof block);
    n += static_cast<int>(sizeof block);
  } else {
    // Facilities given as hex are copied as they are, up to the first zero byte. No length byte is
    // added on this path, so the text has to bring its own.
    uint8_t bytes[X25_FACILITIES_MAX / 2 + 1];
    const int count = x25_hex_to_bytes(fac, bytes, X25_FACILITIES_MAX / 2);
    for (int i = 0; i < count && bytes[i] != 0; ++i) out[n++] = bytes[i];
  }
  uint8_t cud[X25_USERDATA_MAX / 2 + 1];
  const int count = x25_hex_to_bytes(userdata != nullptr ? userdata : "", cud, X25_USERDATA_MAX / 2);
  // The copy ends at the first zero byte: user data decoding to C1 C2 00 C3 adds two bytes.
  for (int i = 0; i < count && cud[i] != 0; ++i) out[n++] = cud[i];
  return n;
}

void rplxLock(void) { g_lock.lock(); }
void rplxUnlock(void) { g_lock.unlock(); }
// Points into the session state itself, so the contents change with the next rplxco.
X25LineParms *rplxPartnerParms(void) { return &g.partner; }
X25LineParms *rplxOwnParms(void) { return &g.own; }

// Connects as sender or, for any other role, waits as listener. Both read the rows, derive the
// link kind from LINK, pick the driver and attach; the context is stored in g.ctx even when the
// attach fails, as the XOT report reads it and rplxdi releases it.
int rplxco(char *sid, int16_t role, long event) {
  int32_t level = 0;
  if (const int rc = zyn::base::param_int32("LITRACELVL", &level); rc != 0) {
    std::printf("rplx: ZYN parameter %s not available (rpdprm ended with rc = %ld)\n", "LITRACELVL",
                static_cast<long>(rc));
    return RPL_RC_FAILED;
  }
  g.trace = static_cast<int16_t>(level);
  line_log("Mi_trlvl=%d", g.trace);
  // May change the level for this station, so the lines after it can be silent although the one
  // before was written.
  rplCheckSidTrace(sid, &g.trace);
  line_log("rplxco: connect to SID=%3.3s, LITRACELVL=%d, RCVNO=%d", sid, g.trace, rplGetChannel());
  char lid[RPL_SID_MAX + 1] = {};
  (void)rpdprm("get", "LID", lid);
  const KindRow *kind = nullptr;
  int rc = 0;
  if (role == RPL_INITIATOR) {
    LPDIAG(kWord, "T", 3, "get x25 1 %s %d ", sid, rplGetChannel());
    if ((rc = get_x25parms(sid, &g.partner, rplGetChannel())) != 0) {
      std::fprintf(stderr, "E: %s() failed with rc=%ld\n", "get_x25parms", static_cast<long>(rc));
      return rc;
    }
    LPDIAG(kWord, "T", 3, "get x25 2 %s %d ", lid, g.partner.RCV_N);
    // The partner's row must be read first, since its RCV_N says which row of the own station
    // belongs to this call.
    if ((rc = get_x25parms(lid, &g.own, g.partner.RCV_N)) != 0) {
      std::fprintf(stderr, "E: %s() failed with rc=%ld\n", "get_x25parms", static_cast<long>(rc));
      return rc;
    }
    std::snprintf(g.own.XADDRESS, sizeof g.own.XADDRESS, "%s", g.partner.LOCAL_XADDRESS);
    std::snprintf(g.own.ISDNNO, sizeof g.own.ISDNNO, "%s", g.partner.LOCAL_ISDNNO);
    (void)rpxlog("LINE", "X25_OUTGING_CALL", 3, sid, static_cast<long>(g.partner.N),
                 static_cast<long>(g.partner.RCV_N), 0);
    g.packet_size = g.partner.L3PACKETSZ;
    rplxParseLink(g.partner.LINK, &g.link);
    kind = &row_of(g.link.kind);
    rplSetX25LinkKind(g.link.kind);
    // These address checks run before the driver is looked up. A NETISDN link without ISDNNO is
    // therefore reported as a missing number and not as an invalid LINK.
    if (kind->need == Need::kIsdnNo && g.partner.ISDNNO[0] == '\0') {
      isdn_report(RPLX_RC_NO_ISDNNO, 0, 0, sid);
      return RPLX_RC_NO_ISDNNO;
    }
    if (kind->need == Need::kXAddress && g.partner.XADDRESS[0] == '\0') {
      x25_report(RPLX_RC_NO_XADDRESS, 0, 0);
      return RPLX_RC_NO_XADDRESS;
    }
    if (kind->need == Need::kAlias && g.partner.ALIAS[0] == '\0') {
      x25_report(RPLX_RC_NO_ALIAS, 0, 0);
      return RPLX_RC_NO_ALIAS;
    }
    g.partner.board_port = g.link.board_port;
    g.partner.board_number = g.link.board_number;
    g.driver = kind->has_slot ? g_drivers[g.link.kind] : nullptr;
    if (g.driver == nullptr) return invalid_link(sid);
    if (g.link.kind == RPLX_KIND_CAPI2) line_log("CAPI20 sender for card %d ...", g.link.card);
    if (g.link.kind == RPLX_KIND_XOT) line_log("XOT sender for router %s ...", g.partner.ALIAS);
    int cause = 0, diag = 0;
    rc = g.driver->snd_attach(&g.link, &g.own, &g.partner, &g.ctx, &cause, &diag);
    // A stop request is no line error, so it is passed on without a report.
    if (rc == 0 || rc == RPL_RC_STOP) return rc;
    switch (kind->report) {
      case Report::kX25:
        x25_report(rc, cause, diag);
        break;
      case Report::kIsdn:
        isdn_report(rc, cause, diag, sid);
        break;
      // Only XOT arrives here: a kind with Report::kNone has no driver and was refused above. The
      // cause and diagnostic come from the context the failed attach left in g.ctx.
      default:
        xot_report();
    }
    return rc;
  }

  LPDIAG(kWord, "T", 3, "get x25 1 %s %d ", lid, rplGetChannel());
  if ((rc = get_x25parms(lid, &g.own, rplGetChannel())) != 0) {
    // Up to 60 seconds, the longest of the listener's pauses; a failed attach waits 10 or 20.
    pause_for_stop(60000);
    LPDIAG(kWord, "T", 1, "get_x25parms FEHLERhaft!");
    return rc;
  }
  g.packet_size = g.own.L3PACKETSZ;
  rplxParseLink(g.own.LINK, &g.link);
  kind = &row_of(g.link.kind);
  rplSetX25LinkKind(g.link.kind);
  g.own.board_port = g.link.board_port;
  g.own.board_number = g.link.board_number;
  g.driver = kind->has_slot ? g_drivers[g.link.kind] : nullptr;
  if (g.driver == nullptr) return invalid_link(sid);
  switch (g.link.kind) {
    case RPLX_KIND_CAPI2:
      line_log("CAPI20 receiver for card %d ...", g.link.card);
      break;
    case RPLX_KIND_XOT:
      line_log("XOT receiver listen on '%s' ...", g.own.RECV_ALIAS);
      break;
    default:
      line_log("X.25 receiver for link <%s>, recv_alias: <%s>", g.own.LINK, g.own.RECV_ALIAS);
  }
  // The partner's addresses are not known yet on this side, so the listener attaches with its own
  // row, and event is handed through unchanged.
  rc = g.driver->rcv_attach(&g.link, &g.own, &g.partner, event, &g.ctx);
  if (rc != 0) {
    // A stop returns at once without a pause. XOT still reports a cause or diagnostic if its
    // context holds one.
    if (rc == RPL_RC_STOP) {
      if (kind->report == Report::kXot) xot_report();
      return rc;
    }
    // The result differs by report: X.25 boards return the driver's own result, ISDN
    // RPL_RC_FAILED, and XOT RPL_RC_STOP after its longer pause.
    switch (kind->report) {
      case Report::kX25:
        x25_report(rc, 0, 0);
        pause_for_stop(10000);
        return rc;
      case Report::kIsdn:
        isdn_report(rc, 0, 0, sid);
        LPDIAG(kWord, "T", 5, "(rcv_attach - CAPI20)rc: 0x%04X, cause: 0x%04X, diagnostic: 0x%04X)", rc, 0, 0);
        pause_for_stop(10000);
        return RPL_RC_FAILED;
      default: {
        int cause = 0, diag = 0;
        if (g.driver->cause_diag != nullptr && g.ctx != nullptr) (void)g.driver->cause_diag(g.ctx, &cause, &diag);
        if (cause != 0 || diag != 0) x25_report(RPLX_RC_CLEARED, cause, diag);
        LPDIAG(kWord, "T", 5, "(rcv_attach)rc: 0x%04X, cause: 0x%04X, diagnostic: 0x%04X)", rc, cause, diag);
        pause_for_stop(20000);
        return RPL_RC_STOP;
      }
    }
  }
  // Reached after a successful attach only, as the string is sent over the new call. A sender does
  // not send one.
  return send_pad_string(sid, g.own.FACILITIES);
}

// Forwards to the driver and reports a failure by link kind. ISDN kinds get only the line log
// entry here, without a catalogue message.
int rplxre(char *sid, char *buffer, int32_t *length) {
  rplCheckSidTrace(sid, &g.trace);
  if (g.driver == nullptr) return RPL_RC_FAILED;
  // For XOT the progress lines and the data dump are left out here; failures are still logged.
  const bool xot = g.link.kind == RPLX_KIND_XOT;
  if (!xot) {
    line_log("rplxre: connect to SID=%3.3s, LITRACELVL=%d, RCVNO=%d", sid, g.trace, rplGetChannel());
    line_log("receive data ...");
  }
  int cause = 0, diag = 0;
  const int rc = g.driver->rcv_data(g.ctx, buffer, length, &cause, &diag);
  if (rc != 0) {
    line_log("%s_rcv_data failed with rc=%d", xot ? "XOT" : g.link.kind == RPLX_KIND_CAPI2 ? "CAPI20" : "X25", rc);
    const KindRow &kind = row_of(g.link.kind);
    if (kind.report == Report::kX25) {
      // A cleared call on a board gives two messages: this one with address, cause and diagnostic,
      // then the general one.
      x25_report(rc, cause, diag);
      line_error_report(rc);
    } else if (kind.report == Report::kXot) {
      xot_report();
    }
    return rc;
  }
  if (!xot && g.trace > 0) {
    line_log("%ld bytes received:", static_cast<long>(*length));
    // Held for the whole dump so that a thread using rplxLock cannot write between its lines.
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    rplLineLogDump(buffer, *length);
  }
  return 0;
}

// The last parameter, whether an answer is expected, is not used. Unlike the receive, a failure on
// a board gets only the general report, so cause and diagnostic are not shown.
int rplxse(char *sid, const char *buffer, int32_t length, int16_t) {
  rplCheckSidTrace(sid, &g.trace);
  if (g.driver == nullptr) return RPL_RC_FAILED;
  const bool xot = g.link.kind == RPLX_KIND_XOT;
  if (!xot) {
    line_log("rplxse: connect to SID=%3.3s, LITRACELVL=%d, RCVNO=%d", sid, g.trace, rplGetChannel());
    line_log("X25_snd_data ...");
  }
  int cause = 0, diag = 0;
  const int rc = g.driver->snd_data(g.ctx, buffer, length, &cause, &diag);
  if (rc != 0) {
    line_log("%s_snd_data failed with rc=%d", xot ? "XOT" : g.link.kind == RPLX_KIND_CAPI2 ? "CAPI20" : "X25", rc);
    const KindRow &kind = row_of(g.link.kind);
    if (kind.report == Report::kX25)
      line_error_report(rc);
    else if (kind.report == Report::kXot)
      xot_report();
    return rc;
  }
  if (!xot && g.trace > 0) {
    line_log("%d bytes send:", static_cast<int>(length));
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    rplLineLogDump(buffer, length);
  }
  return 0;
}

// Must also follow a failed attach, since the context may exist then. Returns RPL_RC_FAILED when
// no driver was chosen, as there is nothing to detach.
int rplxdi(char *) {
  line_log("rplx: disconnect");
  if (g.driver == nullptr) return RPL_RC_FAILED;
  if (g.link.kind == RPLX_KIND_CAPI2) line_log("rplx: detach CAPI20");
  if (g.link.kind == RPLX_KIND_XOT) line_log("rplx: detach XOT");
  // Only esid_sent is used; it reaches the driver as 0 or 1.
  int16_t reason = 0, esid_sent = 0;
  rplGetEsidState(&reason, &esid_sent);
  int32_t charges = 0;
  (void)g.driver->detach(g.ctx, esid_sent != 0 ? 1 : 0, &charges);  // the result tells the caller nothing
  // Cleared right after the detach so that the released context is not used again by the XOT
  // report or a later detach.
  g.ctx = nullptr;
  // Charges start at 0, so a driver that reports none causes no message.
  if (charges > 0) (void)rpxlog("LINE", "ISDN_CHARGE", 1, static_cast<long>(charges), 0);
  return 0;
}

}  // extern "C"

namespace {
// The four adapters give the rplx functions the signatures of the driver table and drop the
// arguments these do not need.
int line_connect(char *sid, void *, int16_t role, long event) { return rplxco(sid, role, event); }
int line_receive(char *sid, void *, char *buffer, int32_t *length) { return rplxre(sid, buffer, length); }
int line_send(char *sid, void *, const char *buffer, int32_t length, int16_t answer_expected) {
  return rplxse(sid, buffer, length, answer_expected);
}
int line_disconnect(char *sid, void *, int16_t) { return rplxdi(sid); }
}  // namespace

// The entries are matched by position: connect, receive, send, disconnect. The extern "C" on the
// declaration also gives the constant external linkage, which a plain const at this level would
// not have.
extern "C" const RplLineDriver rplxLineDriver{"X.25", line_connect, line_receive, line_send, line_disconnect};

namespace zyn::rplx {
// Drops the context without a detach, so a session still open must be closed by rplxdi before
// this. Installed drivers stay in place.
void reset_for_test() { g = State{}; }
}  // namespace zyn::rplx

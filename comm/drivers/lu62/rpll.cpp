// The LU 6.2 line driver: connect, send, receive and disconnect of one OFTP
// session over a CPI-C conversation.
//
// Design: the kit's library is loaded at the first connect and its nineteen
// calls resolved by name; all state is process-wide (one session per
// process).  The initiator builds the side information from the LU row,
// allocates, optionally confirms the allocation (FLGSYNC 1) and keeps the
// send turn; the responder names its local TP, accepts, and receives until
// it holds the turn, answering a confirmation request on the way and then
// working with sync level confirm itself.  Each buffer is one CPI-C record:
// the send type carries the half-duplex turn (3) or a confirmation request
// (2); a receive joins the pieces of one record until it is complete.
//
// Invariants:
//  1. Every CPI-C failure is one LU62_ERROR "VERB ended with rc = N" (the
//     verb alone for 95) and the operation's result 1.
//  2. No password reaches a message, trace or dump in the clear: the side
//     information trace shows asterisks and the dumps mask an SSID.
//  3. The allocated flag is set exactly while a conversation exists that
//     rplldi must release.
#include "comm/drivers/lu62/rpll.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/line/rplchk.h"
#include "core/base/eventlog.h"
#include "core/base/lpenv.h"
#include "core/base/prmget.h"
#include "core/base/waiting.h"
#include "platform/cpic/wcpic32.h"

namespace {

// One byte more than kMaxRoom, the most that rpllre asks of cmrcv in one call, so a full piece
// fits the work area.
constexpr int32_t kWorkArea = 32768;
constexpr int32_t kMaxRoom = 32767;
constexpr int32_t kDummyArea = 2048;

// The kit's entry points, typed from its header with decltype, so that a call with wrong arguments
// does not compile. load() fills the slots; until then they are null and no verb may be called.
struct Calls {
  decltype(&WinCPICStartup) startup;
  decltype(&WinCPICCleanup) cleanup;
  decltype(&cminit) init;
  decltype(&cmssl) ssl;
  decltype(&cmsct) sct;
  decltype(&cmallc) allc;
  decltype(&cmsst) sst;
  decltype(&cmsptr) sptr;
  decltype(&cmsltp) sltp;
  decltype(&cmaccp) accp;
  decltype(&cmwait) wait;
  decltype(&cmepln) epln;
  decltype(&cmrcv) rcv;
  decltype(&cmsend) send;
  decltype(&cmsdt) sdt;
  decltype(&cmdeal) deal;
  decltype(&cmcfmd) cfmd;
  decltype(&cmcfm) cfm;
  decltype(&xcmssi) ssi;
};

// State of the one conversation. It outlives a connection: rpllco resets what a new connection
// must not inherit, and rplldi clears lib, allocated and stop.
struct Driver {
  void *lib = nullptr;
  Calls f{};
  unsigned char conv[CPIC_CONV_ID_SIZE] = {};
  int16_t role = 0;
  bool allocated = false;
  // Set by Dummy_read when the partner asked for a confirmation without passing the turn;
  // connect_responder then reads a second time.
  bool confirm = false;
  int stop = 0;  // the transmitter's stop event, 0 when not open
  int16_t level = 0;
  char sid[4] = {};
  std::string proc;  // "S_" or "R_" and the process id
  std::vector<char> work;
};
Driver g;
std::string g_library;  // empty: the default place

// Builds the path from the running program's directory: /opt/app/bin/prog gives
// /opt/app/bin/../lib/libwcpic32.so. A path set through rpllSetLibraryPath is taken as it stands.
std::string library_path() {
  if (!g_library.empty()) return g_library;
  char exe[4096];
  // readlink writes no terminator, so the string is built from the returned count; a failure
  // returns -1 and leaves dir empty.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
  dir = dir.substr(0, dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
  return dir + "/../lib/libwcpic32.so";
}

void trace(const char *text) {
  if (g.level > 0) rplLineLog(text);
}
template <typename... A>
void tracef(const char *format, A... args) {
  // The level is tested before formatting, so a switched-off trace costs no more than this
  // comparison. Text beyond 399 characters is cut.
  if (g.level <= 0) return;
  char text[400];
  std::snprintf(text, sizeof text, format, args...);
  rplLineLog(text);
}

void error_text(const char *text) {
  (void)rpxlog("LINE", "LU62_ERROR", 2, g.proc.c_str(), text, 0);
}
void warn_text(const char *text) { (void)rpxlog("LINE", "LU62_WARN", 2, g.proc.c_str(), text, 0); }

// The log of a failed CPI-C call: LU62_ERROR and, above level 3, the line log.
void cpic_error(const char *verb, int32_t rc) {
  char text[200];
  // A lost line is logged as the bare verb, for example "CMRCV"; other codes are appended, as in
  // "CMALLC ended with rc = 1".
  if (rc == ZYNCPIC_LINE_LOST)
    std::snprintf(text, sizeof text, "%s", verb);
  else
    std::snprintf(text, sizeof text, "%s ended with rc = %d", verb, static_cast<int>(rc));
  error_text(text);
  if (g.level > 3) rplLineLog(text);
}

// Fills a fixed-width field of the side information: "ABC" in a field of 8 becomes ABC and five
// blanks. A longer source is cut at the width, and no terminator is written, so readers must limit
// the length themselves.
void blank_field(unsigned char *dst, size_t width, const char *src) {
  std::memset(dst, ' ', width);
  const size_t n = strnlen(src, width);
  std::memcpy(dst, src, n);
}

bool load() {
  // A library still loaded from an earlier connect that did not reach the end of rplldi is used
  // again. The names are looked up at each connect either way, because a reloaded library can lie
  // at another address.
  if (g.lib == nullptr) {
    // dlopen is not bound to set errno. Clearing it first keeps an older error out of the message,
    // and ENOENT stands in when it is still 0.
    errno = 0;
    g.lib = ::dlopen(library_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (g.lib == nullptr) {
      char text[200];
      std::snprintf(text, sizeof text, "rpllco: WCPIC32.DLL rc=%d", errno != 0 ? errno : ENOENT);
      error_text(text);
      return false;
    }
  }
  trace("RPLLCO: Querying DLL entry points\n");
  struct Entry {
    const char *name;
    void **slot;
  };
  Calls &f = g.f;
  const Entry entries[] = {
      {"WinCPICStartup", reinterpret_cast<void **>(&f.startup)}, {"WinCPICCleanup", reinterpret_cast<void **>(&f.cleanup)},
      {"cminit", reinterpret_cast<void **>(&f.init)},           {"cmssl", reinterpret_cast<void **>(&f.ssl)},
      {"cmsct", reinterpret_cast<void **>(&f.sct)},             {"cmallc", reinterpret_cast<void **>(&f.allc)},
      {"cmsst", reinterpret_cast<void **>(&f.sst)},             {"cmsptr", reinterpret_cast<void **>(&f.sptr)},
      {"cmsltp", reinterpret_cast<void **>(&f.sltp)},           {"cmaccp", reinterpret_cast<void **>(&f.accp)},
      {"cmwait", reinterpret_cast<void **>(&f.wait)},           {"cmepln", reinterpret_cast<void **>(&f.epln)},
      {"cmrcv", reinterpret_cast<void **>(&f.rcv)},             {"cmsend", reinterpret_cast<void **>(&f.send)},
      {"cmsdt", reinterpret_cast<void **>(&f.sdt)},             {"cmdeal", reinterpret_cast<void **>(&f.deal)},
      {"cmcfmd", reinterpret_cast<void **>(&f.cfmd)},           {"cmcfm", reinterpret_cast<void **>(&f.cfm)},
      {"xcmssi", reinterpret_cast<void **>(&f.ssi)},
  };
  // Stops at the first name that is missing. The library stays loaded then, and the next connect
  // starts the lookup again from the first entry.
  for (const Entry &e : entries) {
    *e.slot = ::dlsym(g.lib, e.name);
    if (*e.slot != nullptr) continue;
    char text[200];
    if (std::strcmp(e.name, "cmsltp") == 0 || std::strcmp(e.name, "xcmssi") == 0)
      std::snprintf(text, sizeof text, "rpllco: error in GetProcessAddress %s rc=%d", e.name, ENOENT);
    else
      std::snprintf(text, sizeof text, "rpllco: error in GetProcessAddress %s", e.name);
    error_text(text);
    return false;
  }
  trace("RPLLCO: All DLL entry points found\n");
  return true;
}

// Asks the partner to confirm and waits for its answer. The conversation must have sync level
// confirm and this side must hold the send turn.
int Send_Confirm() {
  CM_INT32 rts = 0;
  CM_RETURN_CODE rc = 0;
  g.f.cfm(g.conv, &rts, &rc);
  if (rc != CM_OK) {
    error_text("Confirm failed");
    return RPLL_RC_FAILED;
  }
  if (g.level > 1) rplLineLog("Send_Confirm ok.");
  return 0;
}

// Answers a confirmation request of the partner, whose own confirm call or confirming send waits
// until this reply arrives.
int Send_Confirmed() {
  CM_RETURN_CODE rc = 0;
  g.f.cfmd(g.conv, &rc);
  if (rc != CM_OK) {
    error_text("Confirmed failed");
    return RPLL_RC_FAILED;
  }
  if (g.level > 1) rplLineLog("Send_Confirmed ok.");
  return 0;
}

// The responder's wait for the send turn; received data is discarded.
int Dummy_read() {
  trace("Dummy_read called");
  std::vector<unsigned char> area(kDummyArea);
  const CM_INT32 requested = kDummyArea;
  CM_INT32 data_received = 0, received = 0, status = 0, rts = 0;
  CM_RETURN_CODE rc = 0;
  // One receive is issued and its data ignored; what counts is status, which tells whether a
  // confirmation is asked for and whether the turn came with it.
  g.f.rcv(g.conv, area.data(), &requested, &data_received, &received, &status, &rts, &rc);
  if (rc != CM_OK) {
    char text[80];
    std::snprintf(text, sizeof text, "ReturnCode of cmrcv = %ld", static_cast<long>(rc));
    error_text("unexpected data received during initialisation");
    error_text(text);
    trace("unexpected data received during initialisation");
    trace(text);
    return RPLL_RC_FAILED;
  }
  trace("Dummy_read ok");
  // A confirmation request is answered; one that also passes the turn
  // (a prepare to receive at sync level confirm) too, or the partner waits.
  if (status == CM_CONFIRM_RECEIVED) {
    // The turn is still with the partner here. The flag makes connect_responder switch to
    // confirmed sends and call this function again to get the turn.
    g.confirm = true;
    return Send_Confirmed();
  }
  if (status == CM_CONFIRM_SEND_RECEIVED) return Send_Confirmed();
  return 0;
}

void trace_side_info(const unsigned char *s) {
  if (g.level <= 0) return;
  int32_t type = 0, security = 0;
  // The offsets are those rpllSideInfo writes and must change together with it. The numbers are
  // copied out because the byte buffer has no alignment guarantee for an int32_t.
  std::memcpy(&type, s + 28, 4);
  std::memcpy(&security, s + 104, 4);
  // The precision in each format is the field's width: the fields are blank-padded without a
  // terminator, and a plain %s would run on into the next one.
  tracef("side_info.sym_dest_name = %.8s", reinterpret_cast<const char *>(s));
  tracef("side_info.partner_LU_name = %.17s", reinterpret_cast<const char *>(s + 8));
  tracef("side_info.TP_name = %.64s", reinterpret_cast<const char *>(s + 32));
  tracef("side_info.mode_name = %.8s", reinterpret_cast<const char *>(s + 96));
  tracef("side_info.security_user_ID = %.8s", reinterpret_cast<const char *>(s + 108));
  trace("side_info.security_password = ********");
  tracef("side_info.TP_name_type = %d", static_cast<int>(type));
  tracef("side_info.conversation_security_type = %d", static_cast<int>(security));
}

int connect_initiator(LuLineParms *lu) {
  // Set before the first verb, so that the log entries of this connection carry the role and
  // process id.
  g.proc = "S_" + std::to_string(::getpid());
  unsigned char side[RPLL_SIDE_INFO_SIZE];
  rpllSideInfo(lu, side);
  trace_side_info(side);
  CM_RETURN_CODE rc = 0;
  const CM_INT32 side_len = RPLL_SIDE_INFO_SIZE;
  const unsigned char key[] = " ";
  // Registers the side information in the kit under the symbolic name in its first 8 bytes. It has
  // to precede cminit, which looks that name up.
  g.f.ssi(key, side, &side_len, &rc);
  if (rc != CM_OK) return cpic_error("XCMSSI", rc), RPLL_RC_FAILED;
  // The side block doubles as the symbolic destination name, since its first 8 bytes are that
  // field. The call fills g.conv, which identifies the conversation in the verbs after it.
  g.f.init(g.conv, side, &rc);
  if (rc != CM_OK) return cpic_error("CMINIT", rc), RPLL_RC_FAILED;
  // Sync level and conversation type come unchanged from the LU row. CPI-C accepts them only
  // before the allocation, hence their place ahead of cmallc.
  const CM_INT32 sync = lu->flgsync, type = lu->flgconv;
  g.f.ssl(g.conv, &sync, &rc);
  if (rc != CM_OK) return cpic_error("CMSSL", rc), RPLL_RC_FAILED;
  g.f.sct(g.conv, &type, &rc);
  if (rc != CM_OK) return cpic_error("CMSCT", rc), RPLL_RC_FAILED;
  g.f.allc(g.conv, &rc);
  if (rc != CM_OK) return cpic_error("CMALLC", rc), RPLL_RC_FAILED;
  // From here a failure return leaves a conversation behind; the flag makes rplldi deallocate it.
  // The earlier returns leave the flag false.
  g.allocated = true;
  CM_INT32 send_type = CM_SEND_AND_PREP_TO_RECEIVE;
  // An allocation can return before the partner's program has accepted it. The confirmation waits
  // for the partner, so a failed start shows up here and not at the first data. The responder
  // answers it in its first Dummy_read.
  if (lu->flgsync == 1) {
    if (Send_Confirm() != 0) return RPLL_RC_FAILED;
    send_type = CM_SEND_AND_CONFIRM;
  }
  g.f.sst(g.conv, &send_type, &rc);
  if (rc != CM_OK) return cpic_error("CMSST", rc), RPLL_RC_FAILED;
  // With sync level confirm, passing the turn then also asks for a confirmation; with level none
  // it just flushes. The partner sees the first case as CM_CONFIRM_SEND_RECEIVED.
  const CM_INT32 ptr = CM_PREP_TO_RECEIVE_SYNC_LEVEL;
  g.f.sptr(g.conv, &ptr, &rc);
  if (rc != CM_OK) return cpic_error("CMSPTR", rc), RPLL_RC_FAILED;
  (void)rpxlog("LINE", "LU62_START_", 2, g.proc.c_str(), g.sid, 0);
  trace("ALLOCATE: Start of remote TP-PGM successfull");
  tracef("TP-NAME= %s", lu->tpname);
  return 0;
}

int connect_responder(LuLineParms *lu) {
  // Without a stop event a responder does not start, whereas an initiator goes on after rpllco's
  // warning.
  if (g.stop == 0) return RPLL_RC_FAILED;
  trace("RPLLCO: Start as RESPONDER successfull");
  g.proc = "R_" + std::to_string(::getpid());
  (void)rpxlog("LINE", "LU62_STARTR", 1, g.proc.c_str(), 0);
  CM_RETURN_CODE rc = 0;
  // The length of RPLL_LOCAL_TP without its terminator; the two must be changed together.
  const CM_INT32 tp_len = 6;
  g.f.sltp(reinterpret_cast<const unsigned char *>(RPLL_LOCAL_TP), &tp_len, &rc);
  if (rc != CM_OK) {
    tracef("RPLLCO: Unable to specify local TP name, rc = %d", static_cast<int>(rc));
    return RPLL_RC_FAILED;
  }
  tracef("RPLLCO: local TP name %s specified", RPLL_LOCAL_TP);
  g.f.accp(g.conv, &rc);
  // The accept may still be pending. cmwait then gives two codes: wait_rc for the wait itself and
  // conv_rc for the accept. If the wait fails, rc keeps CM_OPERATION_INCOMPLETE and is logged as a
  // CMACCP failure.
  if (rc == CM_OPERATION_INCOMPLETE) {
    CM_RETURN_CODE conv_rc = 0, wait_rc = 0;
    g.f.wait(g.conv, &conv_rc, &wait_rc);
    if (wait_rc == CM_OK) rc = conv_rc;
  }
  if (rc != CM_OK) return cpic_error("CMACCP", rc), RPLL_RC_FAILED;
  g.allocated = true;
  // A starting value: rpllse sets the send type anew before each buffer.
  CM_INT32 send_type = CM_BUFFER_DATA;
  g.f.sst(g.conv, &send_type, &rc);
  if (rc != CM_OK) return cpic_error("CMSST", rc), RPLL_RC_FAILED;
  const CM_INT32 ptr = CM_PREP_TO_RECEIVE_FLUSH;
  g.f.sptr(g.conv, &ptr, &rc);
  if (rc != CM_OK) return cpic_error("CMSPTR", rc), RPLL_RC_FAILED;
  unsigned char name[CPIC_LU_NAME_SIZE] = {};
  CM_INT32 name_len = 0;
  g.f.epln(g.conv, name, &name_len, &rc);
  // The name has no terminator, so its length is checked against the array before the string is
  // built. A partner that cannot be named does not fail the connect; the caller field becomes
  // "UNKNOWN".
  if (rc == CM_OK && name_len > 0 && name_len <= CPIC_LU_NAME_SIZE) {
    const std::string partner(reinterpret_cast<const char *>(name), static_cast<size_t>(name_len));
    rplCallingAddress(partner.c_str());
    tracef("RPLLCO: Partner_LU_Name is %s", partner.c_str());
  } else {
    trace("RPLLCO: Unable to extract Partner_LU_Name");
    rplCallingAddress("UNKNOWN");
  }
  if (Dummy_read() != 0) return RPLL_RC_FAILED;
  // The first read took the confirmation request for the allocation, so a second one is needed to
  // receive the turn. Setting flgsync in the caller's row makes rpllse use send and confirm from
  // now on.
  if (g.confirm) {
    lu->flgsync = 1;
    if (Dummy_read() != 0) return RPLL_RC_FAILED;
  }
  return 0;
}

}  // namespace

extern "C" {

void rpllSideInfo(const LuLineParms *lu, unsigned char *s) {
  std::memset(s, 0, RPLL_SIDE_INFO_SIZE);
  // The LU name fills both the symbolic name and the partner LU name. "NETA.LUPART1" is cut to
  // "NETA.LUP" in the first and stands whole, padded to 17, in the second. cminit gets the same 8
  // bytes, so the lookup still matches.
  blank_field(s, 8, lu->luname);
  blank_field(s + 8, 17, lu->luname);
  const int32_t tp_type = 0, security = lu->security;
  // Bytes 25 to 27, between the LU name and this number, stay zero from the memset. Numbers are
  // stored in the machine's own byte order.
  std::memcpy(s + 28, &tp_type, 4);
  blank_field(s + 32, 64, lu->tpname);
  blank_field(s + 96, 8, lu->mode);
  std::memcpy(s + 104, &security, 4);
  blank_field(s + 108, 8, lu->userid);
  blank_field(s + 116, 8, lu->password);
}

int rpllco(char *sid, LuLineParms *lu, int16_t role) {
  g.role = role;
  g.confirm = false;
  if (!load()) return RPLL_RC_FAILED;
  char db[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DB", db) != 0) return RPLL_RC_NO_ENV;
  // The fixed parts take 10 and 7 characters, which leaves 237 for the value of DB.
  if (std::strlen("stopevent/") + std::strlen(db) + std::strlen("/zynxmt") > 254) {
    error_text("rpllco: stopevent name overflow");
    return RPLL_RC_FAILED;
  }
  // An earlier connect that failed before its allocation still has its event open, because rplldi
  // returns early in that case. It is released here before a new one is opened.
  if (g.stop != 0) rplCloseStopEvent(g.stop);
  g.stop = rplOpenStopEvent();
  if (g.stop == 0) warn_text("rpllco: OpenEvent Mhstopevent failed rc = 2");  // 2: no such event
  std::snprintf(g.sid, sizeof g.sid, "%.3s", sid);
  int32_t level = 0;
  if (zyn::base::param_int32("LITRACELVL", &level) != 0) return RPLL_RC_NO_ENV;
  g.level = static_cast<int16_t>(level);
  // Gets the address of the level, so the session's own trace setting can replace the value from
  // LITRACELVL.
  rplCheckSidTrace(sid, &g.level);
  if (g.level > 0) {
    (void)rpxlog("LINE", "LTRACT", 2, g.proc.c_str(), g.sid, 0);
    trace("RPLLCO: Start of rpllco successfull");
  }
  WCPICDATA data{};
  // Opens the use of the kit and must succeed before other verbs are called; the cleanup in rplldi
  // is its counterpart.
  const int started = g.f.startup(1, &data);
  tracef("RPLLCO: WinCPICStartup ended with rc = %d", started);
  if (started != 0) return RPLL_RC_FAILED;
  return role == 0 ? connect_initiator(lu) : connect_responder(lu);
}

int rpllse(char *, LuLineParms *lu, const char *buffer, int32_t length, int16_t turn) {
  trace("RPLLSE: Begin");
  // Three outcomes: 1 is a stop, 0 none, and a negative value an event that cannot be asked. The
  // last gives a warning and the buffer is still sent. The test comes before the first verb, so a
  // stop leaves the conversation untouched.
  const int set = g.stop != 0 ? rplStopEventIsSet(g.stop) : -1;
  if (set == 1) {
    trace("Stop event signaled\n");
    rplNoteStopRequest();
    return RPL_RC_STOP;
  }
  if (set < 0) {
    char text[80];
    std::snprintf(text, sizeof text, "WaitForSingleObject Mhstopevent, rc = %d", 6);  // 6: no valid handle
    warn_text(text);  // a message is one line
    tracef("%s\n", text);
  }
  // Passing the turn goes before confirming: turn 1 gives type 3 even with flgsync 1. Turn 0 gives
  // 2 with flgsync 1 and otherwise 0.
  CM_INT32 send_type = turn == 1 ? CM_SEND_AND_PREP_TO_RECEIVE : lu->flgsync == 1 ? CM_SEND_AND_CONFIRM : CM_BUFFER_DATA;
  CM_RETURN_CODE rc = 0;
  // The send type is an attribute of the conversation and keeps its last value, so it is set
  // before each send.
  g.f.sst(g.conv, &send_type, &rc);
  if (rc != CM_OK) return cpic_error("CMSST", rc), RPLL_RC_FAILED;
  const CM_INT32 len = length;
  CM_INT32 rts = 0;
  g.f.send(g.conv, reinterpret_cast<const unsigned char *>(buffer), &len, &rts, &rc);
  if (rc != CM_OK) return cpic_error("CMSEND", rc), RPLL_RC_FAILED;
  tracef("rpllse: data sent of length: %ld", static_cast<long>(length));
  if (g.level > 1) rplLineLogDump(buffer, length);
  return 0;
}

int rpllre(char *, LuLineParms *, char *buffer, int32_t *length) {
  const int32_t room = *length < kMaxRoom ? *length : kMaxRoom;
  tracef("rpllre called, avail. buffer = %ld", static_cast<long>(room));
  if (g.work.empty()) g.work.resize(kWorkArea);
  // Counts the bytes of the record joined so far. The caller's *length is written after the last
  // piece, so a failure leaves it unchanged.
  int32_t total = 0;
  CM_INT32 data_received = 0;
  do {
    const CM_INT32 requested = room - total;
    CM_INT32 received = 0, status = 0, rts = 0;
    CM_RETURN_CODE rc = 0;
    g.f.rcv(g.conv, reinterpret_cast<unsigned char *>(g.work.data()), &requested, &data_received, &received, &status,
            &rts, &rc);
    if (rc != CM_OK) return cpic_error("CMRCV", rc), RPLL_RC_FAILED;
    // The partner stays blocked until its request is answered, so this is done within the loop,
    // before the next piece is asked for.
    if ((status == CM_CONFIRM_RECEIVED || status == CM_CONFIRM_SEND_RECEIVED) && Send_Confirmed() != 0)
      return RPLL_RC_FAILED;
    // The kit's count is checked before it is used as a copy length; a value outside 0 to
    // requested ends the receive as a product-specific error.
    if (received < 0 || received > requested) return cpic_error("CMRCV", CM_PRODUCT_SPECIFIC_ERROR), RPLL_RC_FAILED;
    std::memcpy(buffer + total, g.work.data(), static_cast<size_t>(received));
    total += received;
    // With a room of 2048 and a record of 3000, the first piece fills the room and is incomplete.
    // Going on would ask for 0 bytes without end. A record of exactly 2048 arrives complete and
    // passes.
    if (data_received == CM_INCOMPLETE_DATA_RECEIVED && total >= room) {
      char text[120];
      std::snprintf(text, sizeof text, "rpllre: the record is longer than the %ld bytes of the buffer",
                    static_cast<long>(room));
      error_text(text);
      trace(text);
      return RPLL_RC_FAILED;
    }
  } while (data_received == CM_INCOMPLETE_DATA_RECEIVED);
  *length = total;
  tracef("rpllre: data received length: %ld", static_cast<long>(total));
  if (g.level > 1) rplLineLogDump(buffer, total);
  return 0;
}

int rplldi(char *, LuLineParms *) {
  trace("RPLLDI: Begin");
  // Without a conversation the library and the stop event are kept; the next rpllco uses the one
  // again and replaces the other.
  if (!g.allocated) return 0;
  trace("executing Disconnect ...");
  (void)lpwait(1);
  // Flush ends the conversation without waiting for a confirmation from the partner.
  const CM_INT32 type = CM_DEALLOCATE_FLUSH;
  CM_RETURN_CODE rc = 0;
  g.f.sdt(g.conv, &type, &rc);  // the results of the end are not looked at
  g.f.deal(g.conv, &rc);
  // The cleanup is a function of the library and so has to run before dlclose. After that the
  // pointers in g.f are invalid until load() fills them again.
  tracef("WinCPICCleanup ends with rc = %d\n", g.f.cleanup());
  // The trace shows 1 for success and 0 for failure, the reverse of what dlclose returns.
  tracef("FreeLibrary ends with rc = %d\n", ::dlclose(g.lib) == 0 ? 1 : 0);
  g.lib = nullptr;
  g.allocated = false;
  if (g.role == 0)
    (void)rpxlog("LINE", "LU62_STOP", 2, g.proc.c_str(), g.sid, 0);
  else
    (void)rpxlog("LINE", "LU62_STOPR", 1, g.proc.c_str(), 0);
  trace("Disconnect executed");
  if (g.stop != 0) rplCloseStopEvent(g.stop);
  // Zero marks the event as closed, so that the next rpllco does not close it a second time.
  g.stop = 0;
  return 0;
}

// Takes effect at the next dlopen; a library that is already loaded stays in use until rplldi
// frees it.
void rpllSetLibraryPath(const char *path) { g_library = path != nullptr ? path : ""; }

namespace {
// The line layer passes its parameters as void pointers. These adapters cast them back, so the
// driver must be called with a LuLineParms.
int l_connect(char *sid, void *p, int16_t role, long) { return rpllco(sid, static_cast<LuLineParms *>(p), role); }
int l_receive(char *sid, void *p, char *buffer, int32_t *length) {
  return rpllre(sid, static_cast<LuLineParms *>(p), buffer, length);
}
int l_send(char *sid, void *p, const char *buffer, int32_t length, int16_t turn) {
  return rpllse(sid, static_cast<LuLineParms *>(p), buffer, length, turn);
}
int l_disconnect(char *sid, void *p, int16_t) { return rplldi(sid, static_cast<LuLineParms *>(p)); }
const RplLineDriver kLu62{"LU 6.2", l_connect, l_receive, l_send, l_disconnect};
}  // namespace

const RplLineDriver *rpllDriver(void) { return &kLu62; }

}  // extern "C"

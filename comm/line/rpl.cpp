// The line layer: connect, send, receive and disconnect over the line
// driver of the session's protocol letter.
//
// Design: one table maps the letters T, X, L, S, R and A to a driver of
// four operations; T (TCP/IP), X (the X.25, ISDN and XOT dispatcher of
// comm/line/rplx.h), L (LU 6.2, comm/drivers/lu62) and the stub and dummy
// drivers S, R and A are built in; rplSetDriver replaces one.  Before a
// driver's connect, rplcon reads the station's line parameters into the
// record of its kind, registers a responder in the running-instance table
// and afterwards marks the process connected.  Every buffer passes the
// optional pauses, the protocol log and, for DATA, the online compression
// and encryption hooks.  A received buffer lands in a work buffer of
// RPL_WORK_BUFFER bytes that is allocated once and reused without clearing,
// and is copied once into the caller's buffer.
//
// Invariants:
//  1. The connection flag is set before the driver's connect and stays set
//     when it fails, so a second rplcon calls no driver; rpldis clears it.
//  2. Every driver failure becomes a station error 100000001 with the
//     driver's result, which is returned unchanged.
//  3. The RI row is written at most once per half heartbeat interval while
//     buffers flow (touch_ri); forced_touch_ri does not move that clock.
#include "comm/line/rpl.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/drivers/lu62/rpll.h"
#include "comm/line/rplchk.h"
#include "comm/line/rplt_int.h"
#include "comm/line/rpltcp.h"
#include "comm/line/rplx.h"
#include "core/admin/rpdlx.h"
#include "core/base/dbcodes.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/prottrace.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/waiting.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/errrec.h"
#include "core/tables/identity.h"
#include "core/tables/ri.h"
#include "util/kox_dattim.h"

namespace {

constexpr const char *kWord = "rpl";
constexpr const char kLetters[] = "TXLSRA";

// The built-in drivers' operations over the records of their kinds.
int t_connect(char *sid, void *p, int16_t role, long event) {
  return rpltco(sid, static_cast<TcpLineParms *>(p), role, event);
}
int t_receive(char *sid, void *p, char *buffer, int32_t *length) {
  return rpltre(sid, static_cast<TcpLineParms *>(p), buffer, length);
}
int t_send(char *sid, void *p, const char *buffer, int32_t length, int16_t answer_expected) {
  return rpltse(sid, static_cast<TcpLineParms *>(p), buffer, length, answer_expected);
}
int t_disconnect(char *sid, void *p, int16_t last_send) { return rpltdi(sid, static_cast<TcpLineParms *>(p), last_send); }

// Stub and dummy lines: they touch no line and fail every operation.
constexpr int kDummyResult = 1;
int dummy(const char *text) {
  LPDIAG(kWord, "T", 1, "%s", text);
  return kDummyResult;
}
int rplsco(char *, void *, int16_t, long) { return dummy("rplsco called"); }
int rplsre(char *, void *, char *, int32_t *) { return dummy("rplsre called"); }
int rplsse(char *, void *, const char *, int32_t, int16_t) { return dummy("rplsse called"); }
int rplsdi(char *, void *, int16_t) { return dummy("rplsdi called"); }
int rplr_dum_connect(char *, void *, int16_t, long) { return dummy("Dummi TCPIP(r) connect !"); }
int rplr_dum_receive(char *, void *, char *, int32_t *) { return dummy("Dummi TCPIP(r) receive !"); }
int rplr_dum_send(char *, void *, const char *, int32_t, int16_t) { return dummy("Dummi TCPIP(r) send !"); }
int rplr_dum_disconnect(char *, void *, int16_t) { return dummy("Dummi TCPIP(r) disconnect !"); }
int rpla_dum_connect(char *, void *, int16_t, long) { return dummy("Dummi async connect !"); }
int rpla_dum_receive(char *, void *, char *, int32_t *) { return dummy("Dummi async receive !"); }
int rpla_dum_send(char *, void *, const char *, int32_t, int16_t) { return dummy("Dummi async send !"); }
int rpla_dum_disconnect(char *, void *, int16_t) { return dummy("Dummi async disconnect !"); }

const RplLineDriver kTcp{"TCP/IP", t_connect, t_receive, t_send, t_disconnect};
const RplLineDriver kStub{"stub", rplsco, rplsre, rplsse, rplsdi};
const RplLineDriver kDummyTcp{"dummy TCP/IP", rplr_dum_connect, rplr_dum_receive, rplr_dum_send, rplr_dum_disconnect};
const RplLineDriver kDummyAsync{"dummy asynchronous line", rpla_dum_connect, rpla_dum_receive, rpla_dum_send, rpla_dum_disconnect};

// Flow labels of the protocol trace, for the drivers that have them.
struct Labels {
  const char *connect, *receive, *send, *disconnect;
};
const Labels *labels_of(char letter) {
  static const Labels t{"rpltco 1", "rpltre 1", "rpltse 1", "rpltdi 1"};
  static const Labels x{"rplxco 1", "rplxre 1", "rplxse 1", "rplxdi 1"};
  static const Labels s{"rplsco 1", "rplsre 1", "rpltse 1", "rplsdi 1"};
  switch (letter) {
    case 'T':
      return &t;
    case 'X':
      return &x;
    case 'S':
      return &s;
    default:
      return nullptr;
  }
}

struct LineState {
  char protocol = 0;
  int16_t n = 0;
  bool connected = false;  // M_connection
  int16_t last_send = 0;
  int16_t send_pause = 0;
  int16_t recv_pause = 0;
  int16_t test_break = 0;
  int16_t online_comp = 0;
  int16_t online_cryp = 0;
  int16_t esid_reason = 0;
  int16_t esid_sent = 0;
  bool receive_too_long = false;  // the last receive failed for the buffer's length
  int32_t heartbeat = 1;
  int32_t last_touch = 0;
  TcpLineParms tcp{};
  LuLineParms lu{};
  AsyncLineParms async{};
  const RplLineDriver *drivers[sizeof kLetters - 1] = {&kTcp, &rplxLineDriver, rpllDriver(), &kStub, &kDummyTcp, &kDummyAsync};
  rpl_online_fn on_send = nullptr;
  rpl_online_fn on_receive = nullptr;
};
LineState g;
// The receive work buffer: allocated at the first receive, kept.
std::vector<char> g_work1;

int slot_of(char letter) {
  const char *p = letter != 0 ? std::strchr(kLetters, letter) : nullptr;
  return p ? static_cast<int>(p - kLetters) : -1;
}

void station_error(const char *sid, int32_t error, int32_t detail) {
  const int rc = rperrSetStationError(sid, error, detail);
  if (rc != 0) LPDIAG(kWord, "T", 1, "rperrSetStationError (%d, %d) returns %d", error, detail, rc);
}

// The driver of the session's letter and its record; null (after the
// station error) for a letter without a slot or a driver not built.
const RplLineDriver *driver_for(const char *sid, void **parms) {
  const int slot = slot_of(g.protocol);
  const RplLineDriver *d = slot >= 0 ? g.drivers[slot] : nullptr;
  if (d == nullptr) {
    if (slot >= 0)
      LPDIAG(kWord, "T", 1, "rpl: the line driver of protocol %c is not built", g.protocol);
    else
      LPDIAG(kWord, "T", 1, "rpl: unknown protocol letter 0x%02x", static_cast<unsigned char>(g.protocol));
    station_error(sid, RPL_SE_BAD_PROTOCOL, -1);
    return nullptr;
  }
  switch (g.protocol) {
    case 'T':
    case 'R':
      *parms = &g.tcp;
      break;
    case 'L':
      *parms = &g.lu;
      break;
    case 'A':
      *parms = &g.async;
      break;
    default:
      *parms = nullptr;
  }
  return d;
}

void flow(const char *label, int rc) {
  if (label) (void)rptraceFlow(TRACE_KEY_RESULT, label, rc, 0);
}

int16_t env_seconds(const char *name, const char *text) {
  const char *v = std::getenv(name);
  if (v == nullptr) return 0;
  LPDIAG(kWord, "T", 1, text, v);
  return static_cast<int16_t>(std::atoi(v));
}

rpl_pause_fn g_pause = nullptr;

void pause_seconds(int16_t seconds) {
  if (seconds <= 0) return;
  if (g_pause != nullptr)
    g_pause(seconds);
  else
    (void)lpwait(seconds);
}

void copy_text(char *dst, size_t size, const char *src) { std::snprintf(dst, size, "%s", src); }

// Inserts this process's RI row of type ptype under a new ZYNID.
void register_process(const char *ptype) {
  int32_t id = 0;
  int rc = rpddcn(&id);
  if (rc != 0) {
    LPDIAG(kWord, "T", 1, "rplcon: no command number for the RI row (%d)", rc);
    return;
  }
  zynid_set(id);
  RIelem ri{};
  ri.ZYNID = id;
  copy_text(ri.MNAME, sizeof ri.MNAME, zynid_nodename());
  copy_text(ri.PTYPE, sizeof ri.PTYPE, ptype);
  ri.PID = static_cast<int32_t>(::getpid());
  (void)rpxdt(DT_NOW, ri.DTLASTUSED);  // an empty heartbeat is refreshed by the next touch
  if ((rc = insRIelem(&ri)) != 0) LPDIAG(kWord, "T", 1, "rplcon: insRIelem of %d returns %d", id, rc);
}

// After the driver's connect the process counts as connected: type C.
void mark_connected() {
  if (zynid_get() == -1) {
    register_process("C");
    return;
  }
  RIelem ri{};
  ri.ZYNID = zynid_get();
  (void)rpxdt(DT_NOW, ri.DTLASTUSED);
  copy_text(ri.PTYPE, sizeof ri.PTYPE, "C");
  int rc = updRIDtlastused(&ri);
  if (rc == 0) rc = updRIPtype(&ri);
  if (rc != 0) LPDIAG(kWord, "T", 1, "rplcon: RI row %d not marked connected (%d)", ri.ZYNID, rc);
}

// The station's row of kind T or R is missing: the process cannot serve
// the session and ends after removing its rows.
[[noreturn]] void no_tc_row(const char *sid, int rc) {
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d, %c", sid, g.n, g.protocol);
  (void)rpxlog("SENDER", "PARM_UNAVAILABLE", 1, text, 0);
  if (g.protocol == 'T') LPDIAG(kWord, "T", 6, "rplcon: sql instruction failed, returning RPL_RC_NO_TC.");
  station_error(sid, RPL_SE_NO_TC, rc);
  (void)rplDeleteOwnRows();  // the process ends whatever it finds
  (void)sqlCloseDB();
  std::exit(RPL_EXIT_NO_TC);
}

// An address of the form "$NAME" is the value of environment variable NAME.
int expand_address(char *address, size_t size, const char *sid) {
  if (address[0] != '$') return 0;
  const char *v = std::getenv(address + 1);
  if (v == nullptr) {
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d, %c", sid, g.n, g.protocol);
    (void)rpxlog("SENDER", "PARM_UNAVAILABLE", 1, text, 0);
    station_error(sid, RPL_SE_NO_TC, -1);
    return RPL_RC_NO_ADDRESS;
  }
  copy_text(address, size, v);
  return 0;
}

int32_t lx_int(char *sid, const char *name, int32_t dflt) {
  int32_t value = 0;
  return rpdlx(RPDLX_GET, sid, name, 4, sizeof value, &value) == 0 ? value : dflt;
}

// The TC row of the station (kind T): with N, the row of that channel; else
// the first of the protocol.  0, or the SQL result.
int read_tc_row(const char *sid, int32_t *rcv_n) {
  using zyn::sql::exec;
  using zyn::sql::in;
  using zyn::sql::out;
  TcpLineParms &t = g.tcp;
  const char letter[2] = {g.protocol, 0};
  const int32_t n = g.n;
  int rc;
  if (g.n != 0)
    rc = exec({"DECLARE TEMP CURSOR FOR SELECT INADDR,PORT,  SECURITY , MAX_IN , MAX_OUT, RCV_N FROM TC WHERE SID = ? "
               "AND N = ? AND PROTOCOL = ? "},
              in(sid, n, letter), out(t.INADDR, t.PORT, t.SECURITY, t.MAX_IN, t.MAX_OUT, *rcv_n));
  else
    rc = exec({"DECLARE TEMP CURSOR FOR SELECT INADDR,PORT,  SECURITY , MAX_IN , MAX_OUT, RCV_N FROM TC WHERE SID = ? "
               "AND PROTOCOL = ? "},
              in(sid, letter), out(t.INADDR, t.PORT, t.SECURITY, t.MAX_IN, t.MAX_OUT, *rcv_n));
  (void)exec({"CLOSE TEMP"});
  return rc;
}

int prepare_tcp(char *sid, int16_t role) {
  LPDIAG(kWord, "T", 8, "rplcon: protocol is TCP/IP, get TCP/IP parameters from database.");
  TcpLineParms &t = g.tcp;
  t = TcpLineParms{};
  t.socket = -1;
  int32_t rcv_n = 0;
  const int rc = read_tc_row(sid, &rcv_n);
  if (rc != 0) no_tc_row(sid, rc);
  copy_text(t.SID, sizeof t.SID, sid);
  t.N = g.n;
  if (t.MAX_IN < 1) t.MAX_IN = 10;
  t.DIALCOUNT = static_cast<int16_t>(lx_int(sid, "DIALCOUNT", 1));
  t.DIALRTIME = static_cast<int16_t>(lx_int(sid, "DIALRTIME", 0));
  t.CNTIMEOUT = static_cast<int16_t>(lx_int(sid, "CNTIMEOUT", 10));
  LPDIAG(kWord, "T", 6, "rplcon: got parms for %d: port %d", g.n, static_cast<uint16_t>(t.PORT));
  if (role == RPL_INITIATOR) {
    char lid[RPL_SID_MAX + 1] = {};
    const int prc = rpdprm("get", "LID", lid);
    if (prc != 0) {
      station_error(sid, RPL_SE_NO_LID, prc);
      return RPL_RC_FAILED;
    }
    const char letter[2] = {g.protocol, 0};
    const int lrc = zyn::sql::exec({"DECLARE TEMP CURSOR FOR SELECT INADDR FROM TC WHERE SID = ? AND N = ? AND "
                                    "PROTOCOL = ? "},
                                   zyn::sql::in(lid, rcv_n, letter), zyn::sql::out(t.LOCAL_INADDR));
    (void)zyn::sql::exec({"CLOSE TEMP"});
    if (lrc != 0) {
      LPDIAG(kWord, "T", 3, "no rcv_n found, use >< instead of >%s<", t.LOCAL_INADDR);
      t.LOCAL_INADDR[0] = '\0';
    }
  }
  int erc = expand_address(t.INADDR, sizeof t.INADDR, sid);
  if (erc == 0) erc = expand_address(t.LOCAL_INADDR, sizeof t.LOCAL_INADDR, sid);
  return erc;
}

int prepare_dummy_tcp(char *sid) {
  TcpLineParms &t = g.tcp;
  t = TcpLineParms{};
  t.socket = -1;
  const char letter[2] = {g.protocol, 0};
  const int32_t n = g.n;
  const int rc = zyn::sql::exec(
      {"DECLARE temp CURSOR FOR SELECT inaddr, port, security , max_in , max_out FROM tc WHERE sid = ? and n = ? and "
       "protocol = ? "},
      zyn::sql::in(static_cast<const char *>(sid), n, letter), zyn::sql::out(t.INADDR, t.PORT, t.SECURITY, t.MAX_IN, t.MAX_OUT));
  (void)zyn::sql::exec({"CLOSE temp"});
  if (rc != 0) no_tc_row(sid, rc);
  copy_text(t.SID, sizeof t.SID, sid);
  t.N = g.n;
  if (t.MAX_IN < 1) t.MAX_IN = 10;
  return 0;
}

int prepare_lu(const char *sid) {
  LuLineParms &l = g.lu;
  l = LuLineParms{};
  const int rc = zyn::sql::exec({"DECLARE temp CURSOR FOR SELECT netid, luname, profile, tpname, security, userid, "
                                 "password, mode, flgsync, flgconv FROM lu WHERE sid ==? "},
                                zyn::sql::in(sid),
                                zyn::sql::out(l.netid, l.luname, l.profile, l.tpname, l.security, l.userid,
                                              l.password, l.mode, l.flgsync, l.flgconv));
  (void)zyn::sql::exec({"CLOSE temp"});
  if (rc != 0) {
    station_error(sid, RPL_SE_NO_LU, rc);
    return RPL_RC_NO_LU;
  }
  return 0;
}

int prepare_async(const char *sid) {
  AsyncLineParms &a = g.async;
  a = AsyncLineParms{};
  const int rc = zyn::sql::exec(
      {"DECLARE temp CURSOR FOR SELECT port, databits, stopbits, parity, baudrate,  xonxoff, dialnumber, dialmethod, "
       "netuid,  netpsw, padparms, x25address FROM ac WHERE sid ==? "},
      zyn::sql::in(sid),
      zyn::sql::out(a.port, a.databits, a.stopbits, a.parity, a.baudrate, a.xonxoff, a.dialnumber, a.dialmethod,
                    a.netuid, a.netpsw, a.padparms, a.x25address));
  (void)zyn::sql::exec({"CLOSE temp"});
  if (rc != 0) {
    station_error(sid, RPL_SE_NO_AC, rc);
    return RPL_RC_NO_AC;
  }
  return 0;
}

void call_out(const char *sid) { (void)rpxlog("LINE", "CALL_OUT", 2, zynid_pid_text(), sid, 0); }

// Reads the line parameters of the letter; 0 to call the driver, else the
// result of rplcon.
int prepare(char *sid, int16_t role) {
  switch (g.protocol) {
    case 'A':
      call_out(sid);
      return prepare_async(sid);
    case 'L':
      call_out(sid);
      return prepare_lu(sid);
    case 'R':
      call_out(sid);
      return prepare_dummy_tcp(sid);
    case 'T':
      return prepare_tcp(sid, role);
    case 'S':
    case 'X':
      return 0;
    default:
      station_error(sid, RPL_SE_BAD_PROTOCOL, -1);
      return RPL_RC_BAD_PROTOCOL;
  }
}

// Passes a buffer through an online hook while online compression or
// encryption is on.  0, or the hook's result (99 when the session needs a hook that is
// not installed).
int online(rpl_online_fn fn, const char *sid, const char *in, int32_t in_len, int32_t capacity, const char **out,
           int32_t *out_len) {
  *out = in;
  *out_len = in_len;
  if (g.online_comp == 0 && g.online_cryp == 0) return 0;
  if (fn == nullptr) {
    LPDIAG(kWord, "T", 1, "rpl: online compression or encryption is on, but not available");
    return RPL_RC_FAILED;
  }
  return fn(sid, in, in_len, capacity, out, out_len);
}

}  // namespace

extern "C" {

void touch_ri(void) {
  const int32_t now = kox_time(nullptr);
  if (g.last_touch == 0) {
    g.last_touch = now;
    return;
  }
  if (now - g.last_touch <= g.heartbeat / 2) return;
  RIelem ri{};
  ri.ZYNID = zynid_get();
  (void)rpxdt(DT_NOW, ri.DTLASTUSED);
  const int rc = updRIDtlastused(&ri);
  if (rc != 0) LPDIAG(kWord, "T", 1, "touch_ri updDTlast failed with %d", rc);
  g.last_touch = now;
}

void forced_touch_ri(void) {
  RIelem ri{};
  ri.ZYNID = zynid_get();
  (void)rpxdt(DT_NOW, ri.DTLASTUSED);
  const int rc = updRIDtlastused(&ri);
  if (rc != 0) LPDIAG(kWord, "T", 1, "forced_touch_ri updDTlast failed with %d", rc);
}

void rplSetProtocol(char letter, int16_t n) {
  g.protocol = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  g.n = n;
}
char rplGetProtocol(void) { return g.protocol; }
int16_t rplGetChannel(void) { return g.n; }
void rplSetHeartbeat(int32_t seconds) { g.heartbeat = seconds; }
void rplSetTestBreak(int16_t seconds) { g.test_break = seconds; }
void rplSetPauseAction(rpl_pause_fn fn) { g_pause = fn; }
void rplSetOnline(int16_t compression, int16_t encryption) {
  g.online_comp = compression;
  g.online_cryp = encryption;
}
void rplGetOnline(int16_t *compression, int16_t *encryption) {
  *compression = g.online_comp;
  *encryption = g.online_cryp;
}
void rplSetEsidState(int16_t reason, int16_t esid_sent) {
  g.esid_reason = reason;
  g.esid_sent = esid_sent;
}
void rplGetEsidState(int16_t *reason, int16_t *esid_sent) {
  *reason = g.esid_reason;
  *esid_sent = g.esid_sent;
}
int16_t rplLastSend(void) { return g.last_send; }
TcpLineParms *rplTcpParms(void) { return &g.tcp; }

int rplSetDriver(char letter, const RplLineDriver *driver) {
  const int slot = slot_of(letter);
  if (slot < 0) return RPL_RC_BAD_PROTOCOL;
  g.drivers[slot] = driver;
  return 0;
}

namespace {
rpl_calling_fn g_calling = nullptr;
}  // namespace

void rplSetCallingAddressAction(rpl_calling_fn fn) { g_calling = fn; }
void rplCallingAddress(const char *address) {
  if (g_calling != nullptr && address != nullptr) g_calling(address);
}

void rplSetOnlineHooks(rpl_online_fn on_send, rpl_online_fn on_receive) {
  g.on_send = on_send;
  g.on_receive = on_receive;
}

int rplcon(char *sid, int16_t role, long event) {
  (void)rptraceinit();
  if (role == RPL_RESPONDER && zynid_get() == -1) register_process("R");
  g.send_pause = env_seconds("SND_WAIT_SEC", "SND_WAIT_SEC set to %s !");
  g.recv_pause = env_seconds("RCV_WAIT_SEC", "RCV_WAIT_SEC set to %s !");
  LPDIAG(kWord, "T", 8, "rplcon: (event handle 0x%lx) called.", event);
  if (g.connected) {
    LPDIAG(kWord, "T", 8, "rplcon: returning RC_OK, because M_connection != 0.");
    forced_touch_ri();
    return 0;
  }
  g.connected = true;
  if (role == RPL_RESPONDER) {
    char lid[RPL_SID_MAX + 1] = {};
    const int rc = rpdprm("get", "LID", lid);
    if (rc != 0) {
      station_error(sid, RPL_SE_NO_LID, rc);
      return RPL_RC_FAILED;
    }
    copy_text(sid, RPL_SID_MAX + 1, lid);
  }
  zyn::rplt::panel_connect(role, kox_time(nullptr), sid, g.protocol);
  int rc = prepare(sid, role);
  if (rc != 0) return rc;
  void *parms = nullptr;
  const RplLineDriver *d = driver_for(sid, &parms);
  if (d == nullptr) return RPL_RC_BAD_PROTOCOL;
  const Labels *labels = labels_of(g.protocol);
  if (g.protocol == 'T') LPDIAG(kWord, "T", 8, "rplcon: calling rpltco (event handle 0x%lx).", event);
  rc = d->connect(sid, parms, role, event);
  flow(labels ? labels->connect : nullptr, rc);
  mark_connected();
  if (rc != 0) station_error(sid, RPL_SE_DRIVER, rc);
  zyn::rplt::protocol_log_connect(role, zynid_get());
  forced_touch_ri();
  return rc;
}

int rplsnd(const char *sid, const char *buffer, int32_t length, int16_t answer_expected) {
  touch_ri();
  pause_seconds(g.send_pause);
  g.last_send = 1;
  pause_seconds(g.test_break);
  zyn::rplt::protocol_log_send(buffer, length, answer_expected);
  const char *out = buffer;
  int32_t out_len = length;
  int rc = online(g.on_send, sid, buffer, length, length, &out, &out_len);
  if (rc != 0) return rc;
  void *parms = nullptr;
  const RplLineDriver *d = driver_for(sid, &parms);
  if (d == nullptr) return RPL_RC_BAD_PROTOCOL;
  const Labels *labels = labels_of(g.protocol);
  rc = d->send(const_cast<char *>(sid), parms, out, out_len, answer_expected);
  flow(labels ? labels->send : nullptr, rc);
  if (answer_expected) g.last_send = 0;
  if (rc != 0) station_error(sid, RPL_SE_DRIVER, rc);
  return rc;
}

int rplrcv(const char *sid, char *buffer, int32_t *length) {
  g.receive_too_long = false;
  touch_ri();
  pause_seconds(g.recv_pause);
  g.last_send = 0;
  pause_seconds(g.test_break);
  if (g_work1.empty()) {
    g_work1.resize(RPL_WORK_BUFFER);
  }
  void *parms = nullptr;
  const RplLineDriver *d = driver_for(sid, &parms);
  if (d == nullptr) return RPL_RC_BAD_PROTOCOL;
  int32_t got = RPL_WORK_BUFFER;
  const Labels *labels = labels_of(g.protocol);
  int rc = d->receive(const_cast<char *>(sid), parms, g_work1.data(), &got);
  flow(labels ? labels->receive : nullptr, rc);
  if (rc != 0) {
    g.receive_too_long = rc == RPLT_RC_TOO_LONG;
    station_error(sid, RPL_SE_DRIVER, rc);
    return rc;
  }
  const char *data = g_work1.data();
  int32_t data_len = got;
  if ((rc = online(g.on_receive, sid, g_work1.data(), got, *length, &data, &data_len)) != 0) return rc;
  if (*length < data_len) {
    LPDIAG(kWord, "T", 1, "rpl : 2 buffer overrun : expected %d , got %d (%c)", static_cast<int>(*length),
           static_cast<int>(data_len), data_len > 0 ? data[0] : ' ');
    station_error(sid, RPL_SE_OVERRUN, -1);
    g.receive_too_long = true;
    return RPL_RC_FAILED;
  }
  if (data_len > 0) std::memcpy(buffer, data, static_cast<size_t>(data_len));
  *length = data_len;
  zyn::rplt::protocol_log_receive(buffer, data_len);
  return 0;
}

int16_t rplReceiveTooLong(void) { return g.receive_too_long ? 1 : 0; }

int rpldis(const char *sid) {
  zyn::rplt::protocol_log_disconnect();
  // The partner gets time to read the last buffer: on a TCP connection the
  // driver's close waits for the partner's close itself (an event wait, no
  // fixed second).
  if (g.last_send && !(g.connected && g.protocol == 'T')) (void)lpwait(1);
  if (!g.connected) return 0;
  g.connected = false;
  zyn::rplt::panel_disconnect();
  void *parms = nullptr;
  const RplLineDriver *d = driver_for(sid, &parms);
  if (d == nullptr) return RPL_RC_BAD_PROTOCOL;
  if (g.protocol == 'X') (void)lpwait(1);
  const Labels *labels = labels_of(g.protocol);
  const int rc = d->disconnect(const_cast<char *>(sid), parms, g.last_send);
  flow(labels ? labels->disconnect : nullptr, rc);
  if (rc != 0) station_error(sid, RPL_SE_DRIVER, rc);
  return rc;
}

}  // extern "C"

namespace zyn::rpl {
void reset_for_test() {
  g = LineState{};
  g_calling = nullptr;
  g.tcp.socket = -1;
}
const char *work_buffer_for_test() { return g_work1.empty() ? nullptr : g_work1.data(); }
}  // namespace zyn::rpl

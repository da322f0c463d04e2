// The TCP/IP line driver: connect as initiator or responder, and the stream
// transmission buffers of RFC 2204 around every OFTP command.
//
// Design: the socket work is done by the socket utilities (rpltsock); this
// module adds the roles, the header and the close.  A command is sent as one
// frame (header and command in one write, from a frame buffer kept for the
// process) and received straight into the caller's buffer after its header
// was checked, so its bytes are copied once.  A responder holds no database
// connection while it waits for a call.  A responder that the transmitter
// started (it has a stop-listening event) is the channel's listener: it
// keeps its listening socket and serves every call in a child process of
// its own (rpltlsn), so it never leaves the listening state and the
// transmitter never needs a second listener for the channel; the connect
// returns in each child with its call, and in the listener only at its end.
// A responder without the event takes one call itself.  Either way a call
// must log in within LOGINTIMEOUT seconds of its accept.
//
// Invariants:
//  1. A header is checked before a byte of its command is read: a refused
//     header leaves the rest of the buffer unread.
//  2. The listening socket is created once per process; a responder
//     without a stop-listening event keeps it after its call, a listener's
//     child closes it at once.
#include "comm/line/rpltcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/line/rplt_int.h"
#include "comm/line/rpltlsn.h"
#include "comm/line/rpltsock.h"
#include "core/base/eventlog.h"
#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/base/prottrace.h"
#include "core/base/prmget.h"
#include "core/db/sqlutil.h"
#include "core/tables/identity.h"

namespace {

constexpr const char *kWord = "rpltcp";

struct DriverState {
  int listen_sock = -1;
  uint16_t listen_port = 0;
  int16_t level = 0;
  std::vector<unsigned char> frame;  // header and command of the last send
};
DriverState g;

void close_listening() {
  if (g.listen_sock >= 0) (void)::close(g.listen_sock);
  g.listen_sock = -1;
  g.listen_port = 0;
}

// Reads LITRACELVL (a 16-bit parameter, in the low half).  0 or the
// parameter service's code.
int get_local_parms(int16_t *level) {
  int32_t value = 0;
  const int rc = zyn::base::param_int32("LITRACELVL", &value);
  if (rc == 0) *level = static_cast<int16_t>(value);
  return rc;
}

// The caller's numeric address (IPv4 and IPv6), empty when it is not known.
std::string calling_address(int sock) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (::getpeername(sock, reinterpret_cast<sockaddr *>(&peer), &len) != 0) return std::string();
  return zyn::rplt::address_text(reinterpret_cast<const sockaddr *>(&peer), len);
}

int init_as_responder(TcpLineParms *parms, long event) {
  if (g.level > 1) zyn::rplt::line_log("init_as_responder called");
  int rc = 0;
  if (g.listen_sock < 0) {
    uint16_t port = static_cast<uint16_t>(parms->PORT);
    int sock = -1;
    if ((rc = create_socket(&sock, parms->INADDR, &port)) != 0) {
      LPDIAG(kWord, "T", 4, "init_as_responder (): create_socket () failed (%ld).", static_cast<long>(rc));
      return rc;
    }
    g.listen_sock = sock;
    g.listen_port = port;
    parms->PORT = static_cast<int16_t>(port);
  }
  char ready[RPL_INADDR_MAX + 40];
  std::snprintf(ready, sizeof ready, "Server : %s Port: %hu", parms->INADDR, g.listen_port);
  (void)rpxlog("LINE", "TCPIP_READY", 3, zynid_pid_text(), ready, static_cast<long>(parms->N), 0);

  RpltLoginLimits limits{};
  rplt_login_limits(&limits, parms->MAX_IN);  // MAX_IN as the line layer read it

  // No database (and, for a listener, no log-gateway) connection while the
  // process waits for calls: a listener's children open their own.
  const bool had_db = lpdiag_db_is_open() != 0;
  if (had_db) (void)sqlCloseDB();  // its result changes nothing: the wait follows
  int sock = -1;
  if (event != 0) {
    LPDIAG(kWord, "T", 7, "init_as_responder (): listener of channel %d, every call in a child of its own.",
           static_cast<int>(parms->N));
    if (had_db) (void)rpwcl_close();  // the connection is given up whatever the shutdown says
    rc = rplt_serve_calls(g.listen_sock, &limits, had_db ? 1 : 0, &sock);
    if (rc == 0) {  // a call's child: its copy of the listening socket is closed
      g.listen_sock = -1;
      g.listen_port = 0;
    } else {
      close_listening();
    }
    if (had_db && rpwopq(0, nullptr, 0, 'L') != 0)
      LPDIAG(kWord, "T", 3, "init_as_responder: no log gateway after the listen");  // the trace and LT still log
  } else {
    rc = do_listen(g.listen_sock, &sock, 1);
    if (rc == 0) rplt_login_begin(&limits, calling_address(sock).c_str());
  }
  if (had_db) {
    const int orc = sqlOpenDB();
    if (rc == 0 && orc != 0) {
      (void)::close(sock);
      LPDIAG(kWord, "T", 4, "init_as_responder: sqlOpenDB failed (%ld).", static_cast<long>(orc));
      return orc;
    }
  }
  if (rc != 0) {
    LPDIAG(kWord, "T", 4, "init_as_responder: the listen ended (%ld).", static_cast<long>(rc));
    return rc;
  }
  if (g.level > 1) zyn::rplt::line_log("incoming call accepted");
  const std::string caller = calling_address(sock);
  if (!caller.empty()) rplCallingAddress(caller.c_str());
  parms->socket = static_cast<int16_t>(sock);
  return 0;
}

int init_as_initiator(TcpLineParms *parms) {
  if (g.level > 1) zyn::rplt::line_log("init_as_initiator called");
  const uint16_t port = static_cast<uint16_t>(parms->PORT);
  const std::string remote = std::string(parms->INADDR) + "(" + std::to_string(port) + ")";
  (void)rptraceSetConnInfo(TRACE_DRIVER_TCPIP, TRACE_DIR_SEND, remote.c_str(), nullptr);
  (void)rpxlog("LINE", "TCPIP_OUTGING_CALL", 3, parms->SID, parms->INADDR, parms->LOCAL_INADDR, 0);
  int sock = -1;
  const int rc = do_connect(&sock, parms->INADDR, parms->LOCAL_INADDR, port, parms->DIALCOUNT, parms->DIALRTIME,
                            parms->CNTIMEOUT);
  (void)rptraceFlow(TRACE_KEY_RESULT, "do_connect 1", rc, 0);
  if (rc != 0) {
    LPDIAG(kWord, "T", 7, "init_as_initiator (): do_connect failed %d", rc);
    return rc;
  }
  parms->socket = static_cast<int16_t>(sock);
  return 0;
}

}  // namespace

extern "C" {

int rplt_header_put(int32_t command_length, unsigned char out[RPLT_HEADER_SIZE]) {
  if (command_length < 0 || command_length > RPLT_HEADER_MAX_LENGTH - RPLT_HEADER_SIZE) return RPLT_RC_BAD_HEADER;
  const uint32_t length = static_cast<uint32_t>(command_length) + RPLT_HEADER_SIZE;
  out[0] = RPLT_HEADER_VERSION;
  out[1] = static_cast<unsigned char>(length >> 16);
  out[2] = static_cast<unsigned char>(length >> 8);
  out[3] = static_cast<unsigned char>(length);
  return 0;
}

int rplt_header_get(const unsigned char in[RPLT_HEADER_SIZE], int32_t capacity, int32_t *command_length) {
  if ((in[0] & 0xf0) != (RPLT_HEADER_VERSION & 0xf0)) return RPLT_RC_BAD_HEADER;
  const int32_t length = (static_cast<int32_t>(in[1]) << 16) | (static_cast<int32_t>(in[2]) << 8) | in[3];
  if (length < RPLT_HEADER_SIZE) return RPLT_RC_BAD_HEADER;
  if (length - RPLT_HEADER_SIZE > capacity) return RPLT_RC_TOO_LONG;
  *command_length = length - RPLT_HEADER_SIZE;
  return 0;
}

int16_t rplt_driver_level(void) { return g.level; }

int rpltco(char *sid, TcpLineParms *parms, int16_t role, long event) {
  LPDIAG(kWord, "T", 7, "rpltco (event handle 0x%lx) entered - the TCP/IP line driver connect primitive.", event);
  int16_t level = 0;
  int rc = get_local_parms(&level);
  if (rc != 0) {
    LPDIAG(kWord, "T", 7, "rpltco (): get_local_parms failed %d", rc);
    return rc;
  }
  g.level = zyn::rplt::filtered_level(sid, level);
  // The connect of an initiator traces by the station it calls.
  rplt_set_trace_level(role == RPL_INITIATOR ? g.level : level);
  rplt_set_backlog(1);
  if (g.level > 1)
    zyn::rplt::line_log("rpltco called for SID = %s, commno=%d , port=%d", sid, parms->N,
                        static_cast<uint16_t>(parms->PORT));
  if (role == RPL_RESPONDER) {
    LPDIAG(kWord, "T", 7, "rpltco (): calling init_as_responder (event handle 0x%lx).", event);
    rc = init_as_responder(parms, event);
  } else {
    rc = init_as_initiator(parms);
  }
  LPDIAG(kWord, "T", rc != 0 ? 5 : 7, "rpltco (): returning %ld.", static_cast<long>(rc));
  return rc;
}

int rpltse(char *sid, TcpLineParms *parms, const char *buffer, int32_t length, int16_t answer_expected) {
  (void)sid;
  if (g.level > 1) zyn::rplt::line_log("rpltse called: cd = %d", answer_expected);
  unsigned char header[RPLT_HEADER_SIZE];
  if (rplt_header_put(length, header) != 0) return RPLT_RC_BAD_HEADER;
  g.frame.resize(static_cast<size_t>(length) + RPLT_HEADER_SIZE);
  std::memcpy(g.frame.data(), header, RPLT_HEADER_SIZE);
  if (length > 0) std::memcpy(g.frame.data() + RPLT_HEADER_SIZE, buffer, static_cast<size_t>(length));
  if (g.level > 1) zyn::rplt::line_log("Header Info: Buf_size= %ld  Data_size = %ld", static_cast<long>(length),
                                       static_cast<long>(length));
  const int rc = do_send(parms->socket, reinterpret_cast<const char *>(g.frame.data()), length + RPLT_HEADER_SIZE);
  (void)rptraceFlow(TRACE_KEY_RESULT, "do_send 1", rc, 0);
  if (rc != 0) LPDIAG(kWord, "T", 7, "rpltse (): do_send failed %d", rc);
  return rc;
}

int rpltre(char *sid, TcpLineParms *parms, char *buffer, int32_t *length) {
  (void)sid;
  LPDIAG(kWord, "T", 7, "rpltre (len %d) entered.", static_cast<int>(*length));
  if (g.level > 1) zyn::rplt::line_log("rpltre called, read-buffersize=%ld", static_cast<long>(*length));
  unsigned char header[RPLT_HEADER_SIZE];
  int rc = do_receive(parms->socket, reinterpret_cast<char *>(header), RPLT_HEADER_SIZE);
  (void)rptraceFlow(TRACE_KEY_RESULT, "do_receive 1", rc, 0);
  if (rc != 0) {
    if (rc == RPLT_RC_TIMEOUT) (void)rplt_login_overdue();  // logs a call that did not log in in time
    LPDIAG(kWord, "T", 7, "rpltre (): do_receive failed %d", rc);
    return rc;
  }
  int32_t command = 0;
  rc = rplt_header_get(header, *length, &command);
  const long announced = (static_cast<long>(header[1]) << 16) | (header[2] << 8) | header[3];
  if (g.level > 1) zyn::rplt::line_log("Header Info: Buf_size= %ld", announced);
  if (rc == RPLT_RC_TOO_LONG) {
    LPDIAG(kWord, "T", 1, "rpltre (): advised data %ld, max allowed %ld", announced - RPLT_HEADER_SIZE,
           static_cast<long>(*length));
    return rc;
  }
  if (rc != 0) {
    LPDIAG(kWord, "T", 1, "rpltre (): stream header 0x%02x%02x%02x%02x refused", header[0], header[1], header[2],
           header[3]);
    return rc;
  }
  rc = do_receive(parms->socket, buffer, command);
  (void)rptraceFlow(TRACE_KEY_RESULT, "do_receive 2", rc, 0);
  if (rc != 0) {
    if (rc == RPLT_RC_TIMEOUT) (void)rplt_login_overdue();  // logs a call that did not log in in time
    LPDIAG(kWord, "T", 7, "rpltre (): do_receive failed %d", rc);
    return rc;
  }
  *length = command;
  return 0;
}

int rpltdi(char *sid, TcpLineParms *parms, int16_t last_send) {
  (void)sid;
  if (g.level > 1) zyn::rplt::line_log("rpltdi entered");
  int16_t reason = 0, esid_sent = 0;
  rplGetEsidState(&reason, &esid_sent);
  const int wait = reason == 0 && (last_send != 0 || esid_sent != 0) ? 1 : 0;
  if (parms->socket >= 0) (void)do_close(parms->socket, -1, wait);
  (void)rptraceFlow(TRACE_KEY_RESULT, "do_close 1", 0, wait);
  parms->socket = -1;
  return 0;
}

}  // extern "C"

namespace zyn::rpltcp {
void reset_for_test() {
  close_listening();
  g.level = 0;
}
uint16_t listening_port() { return g.listen_port; }
}  // namespace zyn::rpltcp

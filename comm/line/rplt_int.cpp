// The line folder's shared helpers: printf forms over the line log and the
// TCP dump of the line-check module, its abort flag and trace filter, and
// the numeric text of socket addresses.
#include "comm/line/rplt_int.h"

#include <netdb.h>

#include <cstdarg>
#include <cstdio>

#include "comm/line/rplchk.h"
#include "comm/line/rplplog.h"
#include "comm/session/rpstat.h"

namespace zyn::rplt {

namespace {
// Text beyond 1023 characters is cut off without notice. The call uses up ap, so a caller needs a
// fresh va_start before formatting again.
std::string vformat(const char *fmt, va_list ap) {
  char buf[1024];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  return buf;
}
}  // namespace

void line_log(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string text = vformat(fmt, ap);
  va_end(ap);
  rpltLineLog(text.c_str());
}

void tcp_dump(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string text = vformat(fmt, ap);
  va_end(ap);
  // Length 0 with a null pointer makes a record of the label alone, with no bytes behind it.
  tcp_dump_data(text.c_str(), 0, nullptr);
}

void tcp_dump_data(const char *label, int32_t length, const char *data) { rpltDump(label, length, data); }

bool aborted() { return rplAborted() != 0; }
bool closing_send() { return rplClosingSend() != 0; }

// The filter changes only this by-value copy, so rpltco still has the unfiltered level to trace a
// responder with.
int16_t filtered_level(const char *sid, int16_t level) {
  rplCheckSidTrace(sid, &level);
  return level;
}

void panel_connect(int16_t role, int32_t now, const char *sid, char protocol) {
  (void)rpsSetRole(role);
  (void)rpsSetConnTime(now);
  (void)rpsSetLastCmd('X');
  (void)rpsSetSid(sid);
  (void)rpsSetLineType(protocol);
}

// 'F' is set before rpssam so that the record sent already shows the disconnect.
void panel_disconnect() {
  (void)rpsSetLastCmd('F');
  (void)rpssam();
}

// The role travels as the flag, where 1 means responder.
void protocol_log_connect(int16_t role, int32_t zynid) { (void)rplProtocolLog(RPLPLOG_CONNECT, 0, nullptr, role, zynid); }
void protocol_log_send(const char *buffer, int32_t length, int16_t answer_expected) {
  (void)rplProtocolLog(RPLPLOG_SEND, length, buffer, answer_expected, 0);
}
void protocol_log_receive(const char *buffer, int32_t length) {
  (void)rplProtocolLog(RPLPLOG_RECEIVE, length, buffer, 0, 0);
}
void protocol_log_disconnect() { (void)rplProtocolLog(RPLPLOG_DISCONNECT, 0, nullptr, 0, 0); }

// NI_NUMERICHOST avoids a name lookup, which could stall the listener's accept loop. A failure
// gives "?", not an empty string, so such callers share one entry in the listener's failed-login
// count.
std::string address_text(const struct sockaddr *sa, socklen_t len) {
  char host[NI_MAXHOST] = {};
  if (::getnameinfo(sa, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "?";
  return host;
}

}  // namespace zyn::rplt

// The line folder's shared helpers: printf forms over the line log and the
// TCP dump of the line-check module, its abort flag and trace filter, and
// the numeric text of socket addresses.
#include "comm/line/rplt_int.h"

#include <netdb.h>

#include <cstdarg>
#include <cstdio>

#if __has_include("comm/line/rplchk.h")
#include "comm/line/rplchk.h"
#define ZYN_RPLT_HAVE_CHK 1
#endif
#if __has_include("comm/line/rplplog.h")
#include "comm/line/rplplog.h"
#define ZYN_RPLT_HAVE_PLOG 1
#endif
#if __has_include("comm/session/rpstat.h")
#include "comm/session/rpstat.h"
#define ZYN_RPLT_HAVE_STAT 1
#endif
#include "core/base/lpdiag.h"

namespace zyn::rplt {

namespace {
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
#ifdef ZYN_RPLT_HAVE_CHK
  (void)rpltLineLog(text.c_str());
#else
  LPDIAG("rpltll", "T", 7, "%s", text.c_str());
#endif
}

void tcp_dump(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string text = vformat(fmt, ap);
  va_end(ap);
  tcp_dump_data(text.c_str(), 0, nullptr);
}

void tcp_dump_data(const char *label, int32_t length, const char *data) {
#ifdef ZYN_RPLT_HAVE_CHK
  (void)rpltDump(label, length, data);
#else
  (void)data;
  LPDIAG("rpltdmp", "T", 7, "%-10s %05d bytes", label, static_cast<int>(length));
#endif
}

bool aborted() {
#ifdef ZYN_RPLT_HAVE_CHK
  return rplAborted() != 0;
#else
  return false;
#endif
}

int16_t filtered_level(const char *sid, int16_t level) {
#ifdef ZYN_RPLT_HAVE_CHK
  (void)rplCheckSidTrace(sid, &level);
#else
  (void)sid;
#endif
  return level;
}

void panel_connect(int16_t role, int32_t now, const char *sid, char protocol) {
#ifdef ZYN_RPLT_HAVE_STAT
  (void)rpsSetRole(role);
  (void)rpsSetConnTime(now);
  (void)rpsSetLastCmd('X');
  (void)rpsSetSid(sid);
  (void)rpsSetLineType(protocol);
#else
  LPDIAG("rpl", "T", 8, "panel: role %d, connected %ld, X, %s, %c", role, static_cast<long>(now), sid, protocol);
#endif
}

void panel_disconnect() {
#ifdef ZYN_RPLT_HAVE_STAT
  (void)rpsSetLastCmd('F');
  (void)rpssam();
#else
  LPDIAG("rpl", "T", 8, "panel: F");
#endif
}

// Actions of the protocol log.
constexpr int kLogSend = 4, kLogReceive = 8, kLogConnect = 16, kLogDisconnect = 20;

void protocol_log(int action, int32_t length, const char *buffer, int16_t flag, int32_t zynid) {
#ifdef ZYN_RPLT_HAVE_PLOG
  (void)rplProtocolLog(action, length, buffer, flag, zynid);
#else
  (void)buffer;
  LPDIAG("rpl", "T", 8, "protocol log %03d: %d bytes, flag %d, ZYNID %d", action, static_cast<int>(length), flag,
         static_cast<int>(zynid));
#endif
}

void protocol_log_connect(int16_t role, int32_t zynid) { protocol_log(kLogConnect, 0, nullptr, role, zynid); }
void protocol_log_send(const char *buffer, int32_t length, int16_t answer_expected) {
  protocol_log(kLogSend, length, buffer, answer_expected, 0);
}
void protocol_log_receive(const char *buffer, int32_t length) { protocol_log(kLogReceive, length, buffer, 0, 0); }
void protocol_log_disconnect() { protocol_log(kLogDisconnect, 0, nullptr, 0, 0); }

std::string address_text(const struct sockaddr *sa, socklen_t len) {
  char host[NI_MAXHOST] = {};
  if (::getnameinfo(sa, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "?";
  return host;
}

}  // namespace zyn::rplt

// What the line layer, the TCP/IP driver and its socket utilities share
// inside the line folder: formatted lines for the line log and the TCP dump
// (written by the line-check module), the process's abort flag, and the
// numeric text of a socket address.  One thread at a time.
#ifndef ZYN_COMM_LINE_RPLT_INT_H
#define ZYN_COMM_LINE_RPLT_INT_H

#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace zyn::rplt {

// One line of the line log (printf form).
void line_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// One text record of the TCP dump (printf form), and one record of bytes.
void tcp_dump(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void tcp_dump_data(const char *label, int32_t length, const char *data);
// The abort flag of the process (set by its interrupt handler), and whether
// the send now is the closing ESID that the flag lets through.
bool aborted();
bool closing_send();
// The per-station trace filter over a trace level.
int16_t filtered_level(const char *sid, int16_t level);

// The panel record at the line's connect (role, connection time, status
// 'X', partner station, line protocol) and disconnect (status 'F', sent).
void panel_connect(int16_t role, int32_t now, const char *sid, char protocol);
void panel_disconnect();
// Entries of the line-layer protocol log.
void protocol_log_connect(int16_t role, int32_t zynid);
void protocol_log_send(const char *buffer, int32_t length, int16_t answer_expected);
void protocol_log_receive(const char *buffer, int32_t length);
void protocol_log_disconnect();

// The numeric host text of a socket address ("127.0.0.1", "::1").
std::string address_text(const struct sockaddr *sa, socklen_t len);

}  // namespace zyn::rplt

#endif

// One client connection of the log gateway: its thread reads the stream,
// cuts it into frames and hands each on by its kind; a connection whose
// first frame comes from a panel (sender 'A') is sent the panel records of
// the others instead.  Each connection's thread owns its socket.
#ifndef ZYN_SERVER_LGW_LGWCONN_H
#define ZYN_SERVER_LGW_LGWCONN_H

#include <cstddef>

namespace zyn::lgw {

// A connection that sends nothing this long is ended: the gateway shuts its
// sending side (the client sees the end before its next send and opens a new
// connection), reads what still comes for the grace time, then closes.
inline constexpr int kIdleLimitMs = 600000;
inline constexpr int kIdleGraceMs = 2000;
// For tests: another idle limit (0 or less: back to the default).
void set_idle_limit_ms(int ms);

// Waits for data in one-second steps: 0 with *n bytes read (at most size);
// 97 when the stop flag is set; 5900000 the client closed the connection;
// 7400000 nothing came for idle_ms; 5800000 / 7300000 + socket error.
int RecvBuffer(int sock, unsigned char* buf, std::size_t size, std::size_t* n, int idle_ms);

// Sends the oldest frame of a panel slot's queue to its socket: 0 when sent;
// 8400000 when the queue is empty; 7900000 when the frame was unusable
// (dropped); 13300000 / 13200000 + error or 7400000 when the socket does not
// take it.
int ReadFromAPListAndSend(int slot, int sock);

// Serves the connection until it ends; the code that ended it (97 stop,
// 5900000 closed by the client, 7600000 a malformed frame, 7400000 idle, a
// panel or queue code).  Does not close the socket.
int SocketThread(int sock, int index);

// Running client threads (for diagnostic lines).
int client_threads();

}  // namespace zyn::lgw

#endif

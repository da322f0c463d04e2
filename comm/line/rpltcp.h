/* The TCP/IP line driver (protocol letter T): one OFTP session over one TCP
   connection, every command in one stream transmission buffer.  Process-wide
   state (the listening socket); one thread at a time.

   Stream transmission header, in front of every command:
     OFFSET SIZE MEANING
     0      1    version (high 4 bits, 1) and flags (low 4 bits, 0): 0x10
     1      3    length of the whole buffer, header included, big-endian
   A receiver refuses a version other than 1, a length below 4 and a command
   longer than its buffer; the flags are not checked. */
#ifndef ZYN_COMM_LINE_RPLTCP_H
#define ZYN_COMM_LINE_RPLTCP_H

#include <stdint.h>

#include "comm/line/rpl.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RPLT_HEADER_SIZE 4
#define RPLT_HEADER_VERSION 0x10        /* version 1, flags 0 */
#define RPLT_HEADER_MAX_LENGTH 0xffffff /* the largest length the header holds */

/* Results of the driver besides those of the socket utilities. */
#define RPLT_RC_CLOSE_LISTEN 2000212 /* the listening socket could not be closed */
#define RPLT_RC_STOP_LISTEN 2000213  /* the stop-listening event could not be set */
#define RPLT_RC_TOO_LONG 2000216     /* the header announces more than the buffer takes */
#define RPLT_RC_BAD_HEADER 99        /* a length below 4, or another version */

/* Writes the header of a command of command_length bytes.  0, or 99 for a
   negative length or one that the header cannot hold. */
ZYN_NODISCARD int rplt_header_put(int32_t command_length, unsigned char out[RPLT_HEADER_SIZE]);

/* Reads a header: *command_length is the length of the command behind it.
   0; 99 another version or a length below 4; 2000216 a command longer than
   capacity. */
ZYN_NODISCARD int rplt_header_get(const unsigned char in[RPLT_HEADER_SIZE], int32_t capacity,
                                  int32_t *command_length);

/* Connects as responder (role 1: listens on INADDR and PORT, PORT 0 draws a
   port from 22000 to 23000, with the database closed) or initiator (role 0:
   connects to INADDR and PORT from the local INADDR).  A responder with
   event (the stop-listening descriptor inherited from the transmitter; 0
   when none) is the channel's listener: it keeps listening and serves each
   call in a child process (rplt_serve_calls), in which this function
   returns 0 with the call; in the listener it returns only at its end (97,
   99, 2000205).  A responder without event accepts one call itself.  The
   call's login deadline (LOGINTIMEOUT) runs from its accept.  Reads
   LITRACELVL and the login parameters.  0 with the socket in the record,
   97 on a stop or end request, the parameter service's result, or an error
   number of the socket utilities. */
ZYN_NODISCARD int rpltco(char *sid, TcpLineParms *parms, int16_t role, long event);

/* Receives one command into buffer (capacity *length; out: the command's
   length).  0, 99, 2000216 (nothing more is read), or a result of
   do_receive (96, 97, 99, 2000207). */
ZYN_NODISCARD int rpltre(char *sid, TcpLineParms *parms, char *buffer, int32_t *length);

/* Sends one command of length bytes with its header in one write.  0, 99
   for a length the header cannot hold, or a result of do_send. */
ZYN_NODISCARD int rpltse(char *sid, TcpLineParms *parms, const char *buffer, int32_t length,
                         int16_t answer_expected);

/* Closes the connection.  After a normal end (last ESID reason 0) where this
   side sent last or sent the ESID, it first waits until the partner closes;
   else it waits 1 second.  0. */
int rpltdi(char *sid, TcpLineParms *parms, int16_t last_send);

/* The driver's trace level (LITRACELVL after the station filter). */
int16_t rplt_driver_level(void);

#ifdef __cplusplus
}

namespace zyn::rpltcp {
// Closes the listening socket (tests: a new responder after the last).
void reset_for_test();
// The port the listening socket is bound to (0 when there is none).
uint16_t listening_port();
}  // namespace zyn::rpltcp
#endif
#endif

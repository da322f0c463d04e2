/* libex25.so: the X.25 card library of the kit, on the kit's simulated
   network (x25sim, found through ZYNX25_NET).  Its calls start requests
   that end asynchronously: the library's kit thread writes the results,
   fills a completion record and calls the caller's completion routine.
   Thread-safe; one use of the library per process, from x25init to x25exit.

   Completion record (the routine gets a pointer to it, valid during the
   call):
     OFFSET SIZE NAME        MEANING
     0      4    length      receive: bytes received; a clear or reset: the
                             number of diagnostic bytes
     8      8    diagnostic  pointer to the diagnostic bytes: a clear {cause,
                             diagnostic}; a session reset (24) {channel high,
                             channel low, cause, diagnostic}; a network reset
                             (196) {cause, diagnostic}
     16     4    info        the request's info word: receive: 0x40 with the
                             D bit; clear 0x03, reset 0x02, or'ed with 0x80
                             when the own x25done ended the request
     20     4    return code 0, else a code of x25errormsg
     24     4    connection  the connection of the request
   Causes are the network's: 33 no DTE, 20 refused, 21 busy, 22 cleared by
   the partner or the network (a partner's clear with cause 0 arrives as 22),
   70 reset.  A clear by the partner ends requests with 10, one by the
   network with 195; a reset by the partner with 24, by the network with 196.
*/
#ifndef ZYN_PLATFORM_X25BOARD_EX25_H
#define ZYN_PLATFORM_X25BOARD_EX25_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct x25_done_record {
  int32_t length;
  int32_t reserved;
  const unsigned char *diagnostic;
  int32_t info;
  int32_t return_code;
  int32_t connection;
};

typedef void (*x25_completion)(struct x25_done_record *record);

/* A facility or user-data block: a length and up to 128 bytes. */
struct x25_block {
  int32_t length;
  unsigned char data[128];
};

#define EX25_INFO_DBIT 0x40
#define EX25_RC_BAD_LENGTH 1
#define EX25_RC_BAD_COMMAND 3
#define EX25_RC_INCOMPLETE 6
#define EX25_RC_BAD_SESSION 8
#define EX25_RC_CLEARED 10
#define EX25_RC_UNSUCCESSFUL 18
#define EX25_RC_SESSION_RESET 24
#define EX25_RC_BAD_PORT 35
#define EX25_RC_BAD_NUMBER 158
#define EX25_RC_PACKET_LEVEL 176
#define EX25_RC_NET_CLEARED 195
#define EX25_RC_NET_RESET 196
#define EX25_RC_NOT_LOADED 251

/* Starts the use of the library; both arguments are 0.  0, or -1 when the
   network is not there (x25error() 251). */
int x25init(int reserved1, int reserved2);

/* A buffer of size bytes (1 to 65,536), or null (x25error() 1). */
char *x25alloc(int size);

/* Cancels the requests writing into buf (their routines are not called),
   then frees it.  0, or 1 for a pointer x25alloc did not give. */
int x25free(char *buf);

/* The code of the last failed call. */
int x25error(void);

/* The text of a return code. */
const char *x25errormsg(int code);

/* Cause and diagnostic of the clear or reset last seen on connection cid
   (0 before one); -1 for an unknown connection. */
int x25cause(int cid);
int x25diag(int cid);

/* Texts of a cause and of an X.25 diagnostic code. */
const char *x25causemsg(int cause);
const char *x25diagmsg(int diag);

/* Clears connection cid with cause and diagnostic; its pending requests end
   with 10 and info 0x83.  0, or 8 for an unknown connection. */
int x25done(int cid, int cause, int diag);

/* Ends the use of the library: cancels every request (no routine runs after
   it returns) and clears every connection.  0. */
int x25exit(void);

/* Calls called (digits, at most 16) from calling (digits or empty) on port
   (0 to 255).  *cid is set when the call is started (result 0); done runs
   with 0 when connected, 18 with the cause and diagnostic when refused.
   Other results: 251 not initialised, 158 a bad address, 35 a bad port, 1 a
   block length outside 0 to 128 (user data, facilities), 3 no routine, 176
   the network is not there. */
int x25xcall(int *cid, int flags, int port, int info, struct x25_block *facilities,
             struct x25_block *user_data, const char *called, const char *calling, x25_completion done);

/* Listens on own (digits).  At completion (0) called holds the calling
   DTE's address (room for 17 characters) and the two blocks the incoming
   call's facilities and user data.  Results as x25xcall. */
int x25xlisten(int *cid, int flags, int port, int info, struct x25_block *facilities,
               struct x25_block *user_data, char *called, const char *own, x25_completion done);

/* Joins the permanent virtual circuit number (0 to 65,535); done runs with
   0 when its other end has joined too.  Results as x25xcall. */
int x25pvccall(int number, int flags, int *cid, int port, int info, x25_completion done);

/* Sends len bytes (0 to 4,096) of buf with the D bit when info has 0x40;
   buf is read before the call returns.  0 started, 1 a bad length, 8 an
   unknown connection, 3 no routine, 10 or 195 a connection known cleared
   (by the partner, by the network). */
int x25send(int cid, const char *buf, int len, int info, x25_completion done);

/* Receives one buffer into buf (size bytes); at completion *info holds the
   info word.  A buffer above size ends with 6, its first size bytes in buf.
   0 started, 1 a bad size, 8 an unknown connection, 3 no routine, 10 or
   195 as for x25send. */
int x25recv(int cid, char *buf, int size, int *info, x25_completion done);

#ifdef __cplusplus
}
#endif

#endif

#pragma once
/* The X.25 board driver: OFTP over a board that does the X.25 packet level
   itself, reached through the board layer (platform/x25board/x25board.h).
   Every operation is one request block on the board's one I/O control
   code; each wait watches the request's completion event and the
   transmitter's stop event, within the station's TIMEOUT (60 s for 0).
   A process holds one connection: the state is process-wide, one thread.
   Results: 0 done, 97 a stop request, 99 a failure (logged). */
#include <cstdint>

#include "comm/line/rplx.h"

extern "C" {

/* Calls the partner's XADDRESS (decimal digits, at most 16) from the own
   address (partner->LOCAL_XADDRESS) on the partner record's board and port,
   with its USERDATA and FACILITIES; a 'P' in the local record's VC joins the
   permanent virtual circuit instead.  *cause and *diagnostic: the board's
   values of a refused call, else 0. */
int NETX25_snd_attach(const X25LineParms *local, const X25LineParms *partner, int *cause, int *diagnostic);

/* Listens on the local record's XADDRESS, sets the stop-listening event
   (when not 0) as the wait ends, except on the transmitter's end request,
   and accepts the call: the calling DTE's address goes into
   partner->XADDRESS (partner may be null).  With a 'P' in VC it joins the
   permanent virtual circuit with the local record's values. */
int NETX25_rcv_attach(const X25LineParms *local, X25LineParms *partner, long stop_listening);

/* Sends one buffer of 0 to 4,096 bytes; a longer one is refused before any
   request. */
int NETX25_snd_data(const char *buffer, int length);

/* Receives one buffer into buffer (room for 4,096 bytes): *length the
   bytes; *cause and *diagnostic the board's values when it ended with one. */
int NETX25_rcv_data(char *buffer, int32_t *length, int *cause, int *diagnostic);

/* Clears the call and closes the board.  esid_sent: this side sent the
   ESID, the partner is given up to a second to clear first. */
int NETX25_detach(int esid_sent);

/* Packed BCD of digits (decimal digits only, at most 16) into out (8
   bytes, zeroed first): the digit count, or -1 for another text. */
int NETX25_digitsToBcd(const char *digits, unsigned char *out);
/* count digits (at most 16) of bcd as text into out (room for 17). */
void NETX25_bcdToDigits(char *out, const unsigned char *bcd, int count);

/* Fills the 144-byte block of a call (command 12) or listen (13) from
   record, own address own and the PVC flag; 0, or 99 (logged) for an
   address that is not decimal digits or longer than 16.  Facilities are
   converted from hexadecimal for a call, copied as text for a listen. */
int NETX25_call_block(unsigned char *block, int command, const X25LineParms *record, const char *remote,
                      const char *own, int pvc, const char *who);

/* Fills the header of a send (command 2), receive (3) or clear (4) block
   (size bytes, zeroed first): channel vc, port, board, DataLen data_len
   (little-endian); the data follow at offset 41. */
void NETX25_channel_block(unsigned char *block, int size, int command, int vc, int port, int board, int data_len);

/* The DataLen of a receive's reply (signed), or -1 when it lies outside 0
   to 4,096 and does not fit the data area. */
int NETX25_received_length(const unsigned char *block);

/* The wait's time-out in milliseconds of the current connection. */
int NETX25_timeout_ms(void);

}  // extern "C"

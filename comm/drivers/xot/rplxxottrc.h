#pragma once
/* The XOT driver's line-log outputs: the trace-flag byte, gated lines, hex
   dumps, the decoded trace of every X.25 packet and the cause texts. */
#include <cstdint>
#include <cstdio>

/* Trace-flag bits (the low byte of LITRACELVL). */
#define XOT_TRC_ERROR 0x01
#define XOT_TRC_CONNECT 0x02
#define XOT_TRC_SEND 0x04
#define XOT_TRC_RECEIVE 0x08
#define XOT_TRC_PACKET 0x10
#define XOT_TRC_PACKET_DATA 0x20
#define XOT_TRC_OFTP 0x40

extern "C" {

void xot_set_trace_flags(int flags);
int xotGetTraceFlags(void);
/* Replaces the line-log writer (null: the line layer's rpltLineLog); the
   tests read the lines through it. */
void xot_set_line_writer(void (*writer)(const char *text));
/* Writes a catalogue message of group LINE with the process ("S_<pid>" for
   a sender, "R_<pid>" for a receiver) and text as its two arguments.  The
   writer replaces the log (null: rpxlog); the tests read the messages
   through it. */
void xot_message(int sender, const char *name, const char *text);
void xot_set_message_writer(void (*writer)(const char *name, const char *text));
/* Writes the formatted line when bit is set in the trace-flag byte. */
void xot_line_log(int bit, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* Hex and character dump of at most 4095 octets, whatever the flags.  The
   packet trace and the OFTP-buffer dump mask password fields (SSIDPSWD,
   SFIDPSWD) first, also when a DATA sequence splits the command. */
void xot_dump(const uint8_t *data, int length);
void xot_dump_packet_data(const uint8_t *data, int length);
void xot_dump_oftp_buffer(const uint8_t *data, int length, int direction);
/* One block of lines for one packet; direction 1 is send. */
void x25_trace_packet(const uint8_t *packet, int length, int direction);
/* The facility lines of a field; returns the octets of the field. */
int x25_trace_facilities(const uint8_t *field, int remaining);
const char *x25_clear_cause_text(int cause);
const char *x25_reset_cause_text(int cause);
const char *x25_restart_cause_text(int cause);
/* The clearing-cause name, or "* unknown code *". */
const char *x25_cause_name(int cause);
/* The diagnostic name: with standard_only 0 the extended codes first, then
   the codes of the X.25 recommendation and the network's own; "* unknown
   code *" when none matches. */
const char *x25_diag_name(int code, int standard_only);
/* "%ld:%d " with seconds and milliseconds; text holds 32 characters. */
void xot_time_stamp(char *text);
/* Resets the packet counter and the place in the OFTP buffers (a new
   process starts at 0). */
void x25_trace_reset_counter(void);

/* Appends "seconds:milliseconds   text" to "XotProfMsg.log" in the
   directory TEMP names (environment file first, then the process
   environment); nothing without one.  close: close the file after writing
   (the next call opens it again).  0, or 99 when the file cannot be opened. */
int xot_prof_msg(const char *text, int close);

/* The message ring: a text buffer that wraps, written out on demand.  The
   size is 100000 unless set (at least 5000). */
void xot_ring_set_size(int n);
int xot_ring_open(void);
/* 2101017 for a null text; opens the ring when needed. */
int xot_ring_put(const char *text);
/* Writes the ring in order of writing (oldest first) and frees it; 2101017
   for a null stream, 0 and nothing written when the ring is empty. */
int xot_ring_write(std::FILE *stream);
void xot_ring_free(void);
/* 1 when no ring exists or nothing was written to it. */
int xot_ring_empty(void);

}  // extern "C"

#pragma once
/* The XOT driver's line-log outputs: the trace-flag byte, gated lines, hex
   dumps, the decoded trace of every X.25 packet and the cause texts. */
#include <cstdint>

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
/* "%ld:%d " with seconds and milliseconds; text holds 32 characters. */
void xot_time_stamp(char *text);
/* Resets the packet counter and the place in the OFTP buffers (a new
   process starts at 0). */
void x25_trace_reset_counter(void);

}  // extern "C"

#pragma once
/* X.25 facilities of one call (facility field coding of CALL REQUEST and
   CALL ACCEPTED), the packet-size tables and the call timers T2, T21, T22
   and T23 on one process-wide deadline read from the replaceable clock
   (kox_time). */
#include <cstdint>

struct X25Ctx;

/* The facility values of a call; six ints in this order. */
struct X25Facilities {
  int win_in;      /* window size towards this station */
  int win_out;     /* window size for packets this station sends */
  int psize_in;    /* packet-size code (log2 of bytes) towards this station */
  int psize_out;   /* packet-size code for packets this station sends */
  int throughput;  /* throughput class octet */
  int revcharge;   /* facility 0x01 as stored: 0, 0x01, 0x80 or 0x81 */
};

/* Facility mask bits: which facilities a field carried or will carry. */
#define X25_FAC_REVCHARGE 0x01
#define X25_FAC_THROUGHPUT 0x02
#define X25_FAC_PSIZE 0x04
#define X25_FAC_WINDOW 0x08

/* Longest facility field the encoder writes: length octet, 0x01, 0x02,
   0x42 and 0x43 with their values. */
#define X25_FAC_FIELD_MAX 11

extern "C" {

/* Parses the facility field at field (avail octets are readable there) into
   values (the ones present overwrite those passed in) and mask (set to 0
   first).  Returns the octets walked including the length octet (less than
   the field when its last facility runs past its end and is not taken), or
   -1 when the length octet announces more than avail. */
int x25_parse_facilities(X25Ctx *ctx, const uint8_t *field, int avail, X25Facilities *values, int *mask);
/* Writes the facility field of values filtered by mask into field (room for
   X25_FAC_FIELD_MAX octets); returns its length including the length octet. */
int x25_encode_facilities(uint8_t *field, const X25Facilities *values, int mask);
/* Negotiates the facility field of an incoming call against the context's
   values: returns the octets consumed and the negotiated values, or -1 when
   the call must be refused (reverse charging not allowed, or a field longer
   than the packet). */
int x25_negotiate_facilities(X25Ctx *ctx, const uint8_t *field, int avail, X25Facilities *out);
/* Window sizes above 7 (the modulo-8 maximum) become 7. */
void x25_clip_windows(X25Facilities *values);

int x25_psize_code(int bytes);
int x25_psize_bytes(int code);
int x25_psize_round(int bytes);

void x25_start_t2(X25Ctx *ctx);
void x25_start_t21(X25Ctx *ctx);
void x25_start_t22(X25Ctx *ctx);
void x25_start_t23(X25Ctx *ctx);
void x25_stop_timer(void);
/* 1 when a deadline was set and the clock has passed it (the timer is then
   stopped and its expiry handled for ctx), else 0. */
int x25_check_timer(X25Ctx *ctx);
/* Deadline minus now in seconds (0 when no timer runs). */
int x25_timer_remaining(void);
/* Acts on a timer expiry by the call state. */
void x25_do_timer_expiry(X25Ctx *ctx);

}  // extern "C"

/* Online compression and encryption of OFTP DATA buffers on their way to and
   from the line driver, as the two stations agreed at session start.  The
   line layer calls it inside rplsnd and rplrcv; every command other than
   DATA passes unchanged.  Process-wide state, one thread at a time. */
#ifndef ZYN_COMM_LINE_RPLCRYPT_H
#define ZYN_COMM_LINE_RPLCRYPT_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Station errors of online compression (rperrSetStationError); detail: the
   zlib result.  A decompressed buffer larger than the caller's is the line
   layer's RPL_SE_OVERRUN (180000002). */
#define RPL_SE_COMPRESS 180000000
#define RPL_SE_UNCOMPRESS 100000099

/* Capacity of each work buffer of the transformation (the letter and the
   transformed bytes): the same as the line layer's receive work buffers. */
#define RPLCRYPT_WORK_BUFFER 110000

/* Makes rplcryptSend and rplcryptReceive the line layer's online hooks
   (rplSetOnlineHooks).  The communication program calls it at its start. */
void rplcryptInstall(void);

/* The partner station whose key entries seal and restore the session's
   buffers (set by the OFTP engine when the session is negotiated; the SID
   given to rplsnd is the local station on a responder's line). */
void rplcryptSetPartner(const char *sid);

/* The transformation of one buffer on send: in/in_len the buffer as the OFTP
   engine gave it (its first byte the command letter), capacity unused.  With
   online encryption an SFID sets up the send context when there is none
   (the partner's public and the private key valid now; 99 when an entry or
   its file is missing, the library's error class when the set-up fails) and
   an ESID releases both contexts.  A DATA buffer is compressed (online
   compression; 99 and station error 180000000 on failure) and then sealed
   (online encryption; 99 on failure).  On success *out points to the buffer
   to send (in itself, or a work buffer kept for the process until the next
   call) and *out_len is its length. */
ZYN_NODISCARD int rplcryptSend(const char *sid, const char *in, int32_t in_len, int32_t capacity, const char **out,
                               int32_t *out_len);

/* The transformation of one received buffer: in/in_len as the driver
   delivered it, capacity the caller's buffer.  An SFID sets up the receive
   context, an ESID releases both (as on send); a DATA buffer is restored
   (online encryption; 99 on failure, also when the first buffer of the
   context was sealed for another key than the own) and then decompressed (online
   compression; 99 and station error 100000099 on failure, 99 and station
   error 180000002 when it would not fit into capacity).  *out as on send. */
ZYN_NODISCARD int rplcryptReceive(const char *sid, const char *in, int32_t in_len, int32_t capacity, const char **out,
                                  int32_t *out_len);

/* Releases the send and the receive context that exist. */
void rplcryptRelease(void);

#ifdef __cplusplus
}

namespace zyn::rplcrypt {
// The zlib one-call functions (compress and uncompress share the form) and
// the one-second pause of the memory retry, swapped by tests; null restores
// the default.
using zlib_fn = int (*)(unsigned char *dest, unsigned long *dest_len, const unsigned char *src, unsigned long src_len);
using pause_fn = void (*)(int seconds);
void set_zlib_for_test(zlib_fn compress_fn, zlib_fn uncompress_fn, pause_fn pause);
// Which contexts exist now: bit 0 the send context, bit 1 the receive one.
int contexts_for_test();
// Back to the state of a new process (contexts released, no partner, the
// zlib defaults; the work buffers are kept).
void reset_for_test();
}  // namespace zyn::rplcrypt
#endif
#endif

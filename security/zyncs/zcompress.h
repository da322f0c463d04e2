/* The compression unit of libzyncs: processed files into a gzip member behind
   a copy of their header and back, and memory buffers through zlib.  One
   unit state per process, one thread at a time. */
#ifndef ZYNCS_ZCOMPRESS_H
#define ZYNCS_ZCOMPRESS_H

#include <stdint.h>

#include "security/zyncs/zyncs.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Compression codes (class 2). */
#define CS_COMP_INIT 1
#define CS_COMP_NO_MEMORY 2
#define CS_COMP_MODE 3
#define CS_COMP_STOPPED 4
#define CS_COMP_PARAMETER 5

/* Modes: 1 a gzip member with its 10-byte header, 2 the member without it. */
#define CS_COMP_MODE_GZIP 1
#define CS_COMP_MODE_RAW 2

/* Parameter ids. */
#define CS_GZ_LEVEL 0
#define CS_GZ_METHOD 1
#define CS_GZ_WINDOW_BITS 2
#define CS_GZ_MEM_LEVEL 3
#define CS_GZ_STRATEGY 4

/* Progress: done low, done high, total low, total high.  The result is
   ignored. */
typedef int (*CsCompCallback)(int32_t doneLow, int32_t doneHigh, int32_t totalLow, int32_t totalHigh);

/* The unit state. */
typedef struct CsCompOptions {
  int mode;
  int stopped;
  int stopAllowed;
  CsCompCallback callback;
} CsCompOptions;

/* Creates (or replaces) the state: mode 1, not stopped, stop allowed, no
   callback; the parameters get their defaults (level -1, method 8, window
   bits 15, memory level 8, strategy 0). */
CsError initCompression(void);
CsError finalizeCompression(void);
/* Sets the stopped flag when stops are allowed: -1 without state, 0 stop not
   allowed, 1 stop requested. */
int checkCompressionStopRequest(void);
int isCompStopped(void);
/* The mode, -1 without state. */
int getCompressionMode(void);
/* Stores any mode; Compression-Error 1 without state. */
CsError setCompressionMode(int mode);
CsCompOptions *getCompOptions(void);
CsError setCompressionCallback(CsCompCallback cb);
CsError removeCompressionCallback(void);
/* Calls the callback, when one is set, with both values widened to 64 bits. */
void execCompCallback(int32_t done, int32_t total);
/* Mode 1 or 2 only (else Compression-Error 3); ids 0..4, else
   Compression-Error 5. */
CsError setCompressionParameter(int type, int value, CsError *err);
CsError setCompressionParameterFor(int mode, int type, int value, CsError *err);
/* A zlib stream of the whole input.  *outLen: in the capacity, out the bytes
   used; *crc the CRC-32 of the input. */
ZYN_NODISCARD CsError bufferCompress(const uint8_t *in, const uint32_t *inLen, uint8_t *out, uint32_t *outLen,
                                     uint32_t *crc, CsError *err);
/* Inflates with the window-bits parameter.  *inLen out: consumed; *outLen
   in: capacity, out: produced; *crc the CRC-32 of the output.  GZ-Error 23
   when input is left. */
ZYN_NODISCARD CsError bufferDecompress(const uint8_t *in, uint32_t *inLen, uint8_t *out, uint32_t *outLen,
                                       uint32_t *crc, CsError *err);
/* A processed file into its header (compression byte = mode, compressed size
   = output length less the trailer), the gzip member header (mode 1), the
   raw deflate data of everything behind the input's header and the 8-byte
   trailer (CRC-32, length mod 2^32).  *crc: the CRC-32 of that data.  Any
   failure removes the output. */
ZYN_NODISCARD CsError fileCompress(const char *inPath, const char *outPath, uint32_t *crc, CsError *err);
/* Restores a compressed file (one or more members, with or without member
   headers); each member's CRC and length are checked (GZ-Error 26), data or
   a trailer ending early is GZ-Error 30.  crc is not written.  Any failure
   removes the output. */
ZYN_NODISCARD CsError fileDecompress(const char *inPath, const char *outPath, uint32_t *crc, CsError *err);

#ifdef __cplusplus
}
#endif

#endif

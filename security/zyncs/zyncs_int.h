// What the units of libzyncs share and do not export: result helpers, the
// diagnostic line builders, the stream helpers and the header operations.
// Process-wide state, one thread at a time.
#ifndef ZYN_SECURITY_ZYNCS_ZYNCS_INT_H
#define ZYN_SECURITY_ZYNCS_ZYNCS_INT_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/csapi/csapi.h"
#include "security/zyncs/zyncs.h"

struct CsSecBlock;
struct CsSecParams;

namespace zyn::cs {

// ---- Results ---------------------------------------------------------------
inline CsError make_error(int cls, int code, int sys = 0) {
  CsError e{};
  (void)createErrorCode(&e, cls, code, sys);  // returns &e
  return e;
}
inline CsError ok() { return CsError{}; }
inline bool failed(const CsError& e) { return e.errClass != CS_CLASS_RESULT; }
inline CsError io_error(int code, int sys) { return make_error(CS_CLASS_IO, code, sys); }
inline CsError conv_error(int code) { return make_error(CS_CLASS_CONVERSION, code); }
inline CsError sec_error(int code, int sys = 0) { return make_error(CS_CLASS_SECURITY, code, sys); }
inline CsError kit_error(int code) { return make_error(CS_CLASS_CSAPI, code); }
// Stores rc into *err (when given) and returns it.
inline CsError give(CsError rc, CsError* err) {
  if (err != nullptr) *err = rc;
  return rc;
}

// ---- Diagnostic line builders (each returns 0 at once without a callback) --
int printDiagVal64(const char* unit, const char* label, int64_t value);
int printDiagHex(const char* unit, const char* label, uint32_t value);
int printDiagText(const char* unit, const char* label, const char* text);
int printDiagTime(const char* unit, const char* label, const struct tm* local);
int printDiagParam(const char* unit, uint32_t id, uint32_t value);
int printDiagDump(const void* data, uint32_t size, bool skipLeadingZeros);
// The processor clock in milliseconds (-1 when it cannot be read).
long clockMs();
// "time used: %.3f sec." since start (a clockMs reading); empty when start
// and the clock both read -1.  A static buffer of this thread.
const char* elapsedTimeText(long start);
// Sends "errno: <text of sys>" with the unit that saw the error.
void printErrno(const char* unit, int sys);
// Whether a callback is installed.
bool diagActive();

// The unit levels.
int convLevel();
int compLevel();
int secLevel();

// ---- Byte order and streams --------------------------------------------------
void writeLong64(uint8_t* buf, uint64_t value);
uint64_t readLong64(const uint8_t* buf);
void writeShortBE(uint8_t* buf, uint16_t value);
uint16_t readShortBE(const uint8_t* buf);
// 2 bytes little-endian into *value: 1 when fewer came, else 0.
int readShortFromStream(FILE* fp, uint16_t* value);
// The stream's position counting its buffered bytes; -1 on error.
int64_t fileio_ftelli64_nolock(FILE* fp);
// Moves the stream (pending output written first, end-of-file cleared); an
// unknown origin is EINVAL.  0 or -1.
int fileio_fseeki64_nolock(FILE* fp, int64_t offset, int origin);
// Length of the file behind the stream; -1 on error.
int64_t streamLength64(FILE* fp);
// Modification time of the file behind the stream; -1 on error.
time_t streamModTime(FILE* fp);
// File size from the file system, the other fields 0 (all 0 when the file
// cannot be opened).
void formatInfoFromPath(const char* path, CsFormatInfo* info);
// The piece size of the file loops.
constexpr size_t streamBufferSize() { return 32768; }
const char* getWMode(int mode);

// Opens path as a stream whose reads, writes, seeks and close go through the
// utility library's file wrappers (so a test double sees them).  write: the
// file is created or truncated (mode 0660 less the umask) and may also be
// read back; else read only.
// Null with errno on failure.
FILE* openStream(const char* path, bool write);
// Closes a stream of openStream (any stream): 0, or -1 with errno when a
// pending write or the close failed, or an output of openStream carries
// the error flag of an earlier failed write.
int closeStream(FILE* fp);
// The descriptor behind a stream (of openStream or any other); -1 when it
// has none.
int streamDescriptor(FILE* fp);
// Removes a file (the output of a failed operation); errors are ignored.
void removeFile(const char* path);

// ---- Processed-file header ----------------------------------------------------
// The current header version (1 or 2); sends "getLibzynCsVersion".
int getLibzynCsVersion();
// The version without the diagnostic line.
int headerVersion();
// Builds the header of version's layout into buf (room for 71 bytes); the
// version byte is the current version.  Returns 55 or 71.
int createFileHeader(uint8_t* buf, int version, int compression, int security, const CsFormatInfo* info);
// Creates the current version's header and writes it: the bytes written, 0
// on failure.
int writeFileHeader(FILE* fp, int compression, int security, const CsFormatInfo* info);
CsError readFileHeaderFromStream(FILE* fp, CsFileHeaderInfo* info, uint16_t* headerLength);
// Copies the header at the input's position to out (null: only reads past
// it), first setting field (5 or 6; 0 none) to value; field 6 also writes the
// key ids.  The length; 0 without a header (input back at its start); -1
// when it cannot be read, -2 when it cannot be written.
int copyFileHeader(FILE* in, FILE* out, int field, uint8_t value, uint32_t signKeyId, uint32_t encKeyId);
// Positions the stream behind its header: the length, 0 without one (at the
// start), -1 when 12 bytes cannot be read.
int skipFileHeader(FILE* fp);
// Writes value into field of the header at the start of the stream, at the
// offset and width of that header's own layout; then moves to the end.
// IO-Error 0x44 when the stream holds no header with that field, the value
// does not fit the field, or the write fails.
CsError patchFileHeader(FILE* fp, int field, uint64_t value);

// ---- Security unit ------------------------------------------------------------
// Overwrites n bytes in a way the compiler keeps.
void wipeBytes(void* p, size_t n);
// The 24-byte key password of the unit's password; false without one.
bool keyPassword(uint8_t out[CS_KEY_PASSWORD]);
// A key password that is wiped when it goes.
struct KeyPassword {
  uint8_t b[CS_KEY_PASSWORD] = {};
  KeyPassword() = default;
  KeyPassword(const KeyPassword&) = delete;
  KeyPassword& operator=(const KeyPassword&) = delete;
  ~KeyPassword() { wipeBytes(b, sizeof b); }
};
// Seeds the kit's random generator from the system's source: 0 or the kit's
// code.
int seedKitRandom(CS_RandomCtx* rnd);
// The name of an id of a parameter type (0 cipher, 1 signature, 2 hash, 3
// padding, 4 mode) for diagnostics; "unknown" for any other.
const char* secParamName(int type, int id);
// The unit's progress callback with 64-bit values split into halves; nothing
// without a state or a callback.
void secProgress(int64_t done, int64_t total);


// ---- Security block (the layout is in zfilecrypt.h) ---------------------------
// Writes the block into buf (room for CS_SEC_BLOCK_MAX bytes), setting its
// block length and options length from its parts; returns the length.
uint32_t writeSecBlock(CsSecBlock* block, uint8_t* buf);
// Parses a block at buf, never reading past avail bytes; *used gets its
// length.  Security-Error 7 when a length exceeds its limit or the bytes
// left, or the block length is not the sum of the parts.
CsError parseSecBlock(const uint8_t* buf, uint32_t avail, CsSecBlock* block, uint32_t* used);
// Reads a block at the stream's position and leaves the stream behind it.
// As parseSecBlock, but a block that runs past the end of the file is
// IO-Error 0x33 (with the system error of a failed read).
CsError readSecBlock(FILE* fp, CsSecBlock* block);
// The kit pads ECB and CBC itself and knows the padding ids 1 (PKCS) and 2
// (none) only: CSAPI-Error 133 for any other, success else.
CsError checkPadding(uint16_t id);
// Sends "weak algorithm:" with the name of each weak id in use (single DES,
// ECB, MD5) at security level > 0: they stay usable, but never unnoticed.
void traceWeak(const CsSecParams& ids);
// Sends the names of the five ids with the labels "hash algorithm:", "sign
// algorithm:", "cipher algorithm:", "cipher mode:", "cipher padding:".
void traceAlgorithms(const CsSecParams& ids);

}  // namespace zyn::cs

#endif

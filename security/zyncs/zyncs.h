/* libzyncs: conversion, compression and security of files and buffers.  This
   header holds the result record, diagnostics, the processed-file header,
   the byte-order, time and stream helpers and the code conversion unit, with
   the table that maps each export ordinal to its function.  Process-wide
   state (levels, callback, header version, stop flag): one thread at a time,
   except checkConversionStopRequest, which any thread may call. */
#ifndef ZYNCS_H
#define ZYNCS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result record --------------------------------------------------------
   Every operation that can fail returns one by value; class 0 with code 0 is
   success, any other class a failure.  8 bytes: class, code, two bytes of
   padding, the system error number (errno at the failure, else 0). */
typedef struct CsError {
  uint8_t errClass; /* CS_CLASS_* */
  uint8_t errCode;  /* code within the class */
  int32_t sysError; /* errno at the failure, 0 where none applies */
} CsError;

#define CS_CLASS_RESULT 0
#define CS_CLASS_SECURITY 1
#define CS_CLASS_COMPRESSION 2
#define CS_CLASS_IO 3
#define CS_CLASS_GZ 4
#define CS_CLASS_CSAPI 5
#define CS_CLASS_CONVERSION 6
#define CS_CLASS_FORMAT 7

/* IO codes: the low four bits say what failed, the high four bits the file. */
#define CS_IO_OPEN 0x01
#define CS_IO_CLOSE 0x02
#define CS_IO_READ 0x03
#define CS_IO_WRITE 0x04
#define CS_IO_CREATE 0x05
#define CS_IO_BUFFER_SIZE 0x06
#define CS_IO_FILE_SIZE 0x07
#define CS_IO_SEEK 0x08
#define CS_IO_FORMAT_HEADER 0x09
#define CS_IO_CORRUPTED 0x0A
#define CS_IO_TOO_BIG 0x0B
#define CS_FILE_PRIVATE_KEY 0x10
#define CS_FILE_PUBLIC_KEY 0x20
#define CS_FILE_INPUT 0x30
#define CS_FILE_OUTPUT 0x40
#define CS_FILE_TMP 0x50
#define CS_FILE_CODETABLE 0x60

/* Conversion codes (class 6). */
#define CS_CONV_OUTPUT_TOO_SMALL 1
#define CS_CONV_DATA_LENGTH 2
#define CS_CONV_STOPPED 3
#define CS_CONV_NOT_SUPPORTED 4
#define CS_CONV_NOT_IMPLEMENTED 5
#define CS_CONV_UNKNOWN_FORMAT 6
#define CS_CONV_RECORD_TOO_LONG 7
#define CS_CONV_CORRUPTED 8
#define CS_CONV_RECORD_LENGTH 9

/* Format codes (class 7). */
#define CS_FORMAT_NO_EYECATCHER 1
#define CS_FORMAT_HEADER_LENGTH 2

/* The text of a result: "<class name> (0x<code>, errno=<n>): <text>", for IO
   codes with the file kind in parentheses.  A static buffer of this thread,
   overwritten by the next call. */
const char *createErrorMessage(CsError err);
/* Fills *err (class and code cut to 8 bits) and returns err. */
CsError *createErrorCode(CsError *err, int errClass, int errCode, int sysError);
/* code * 1000 + class, both as unsigned 8-bit values: 0 for success. */
int createExitCode(CsError err);

/* ---- Diagnostics ----------------------------------------------------------
   Lines leave the library only through one callback: process id, time in
   seconds since 1970, text and its length, unit name and its length, and a
   last argument that is always 0.  Its result is handed back by the line
   builders and otherwise ignored.  Each unit gates its lines by its own
   8-bit level. */
typedef int (*CsDiagCallback)(int pid, int32_t time, const char *text, int textLen,
                              const char *unit, int unitLen, int reserved);

/* Sets all three levels; returns the level cut to 8 bits. */
int setDebugLevel(int level);
/* The highest of the three levels. */
int getDebugLevel(void);
int setConvDebugLevel(int level);
int setCompDebugLevel(int level);
int setSecDebugLevel(int level);
int getConvDebugLevel(void);
int getCompDebugLevel(void);
int getSecDebugLevel(void);
/* Install, clear and read the callback; always success. */
CsError setDiagCallback(CsDiagCallback cb);
CsError removeDiagCallback(void);
CsError getCurDiagCallback(CsDiagCallback *cb);
/* Sends text (nothing for an empty text): the callback's result, or 0. */
int printDiag(const char *unit, const char *text);
/* Sends the label, one blank and the value: the callback's result, or 0. */
int printDiagVal(const char *unit, const char *label, uint32_t value);

/* The library's bounded formatter.  At most size - 1 characters and always a
   terminating NUL (size > 0).  "%s" copies the text whole, ignoring flags,
   width and precision (a null pointer prints "NULL"); "%c" the character;
   d i o u x X take an int (with l, ll, z, j, t the type these name) and
   e E f g a double, each formatted with its whole directive; "%p" a
   pointer; "%n" stores the count so far; "%%" a percent sign.  A
   directive that reaches 18 characters before its conversion letter is
   dropped without output.  Returns the characters written when the whole
   format was consumed, else -1 (the output was cut). */
int cs_snprintf(char *buf, size_t size, const char *format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/* ---- Byte order, time and streams ---------------------------------------- */

/* Little-endian stores and loads; the stores return 0. */
int writeShort(uint8_t *buf, int value);
int writeLong(uint8_t *buf, uint32_t value);
uint32_t readLong(const uint8_t *buf);
uint16_t readShort(const uint8_t *buf);
/* Reads n and a unit letter from text ("3M": D/T days, H hours, I minutes,
   M months, J/Y years, S seconds, either case), adds n to that field of the
   local time of *value and stores the normalised result; -1 when the text
   has no number or no known letter. */
void addTime(time_t *value, const char *text);
/* *value becomes its local date at 00:00 plus seconds, read as UTC; also
   returned. */
time_t clearTime(time_t *value, int seconds);
/* UTC minus local standard time, in seconds. */
int getTimezone(void);
/* Writes (reads) until all size bytes are done or a call does nothing; the
   bytes written (read).  A write that sets the stream's error flag, or a
   stream that carries it already, gives fewer than size bytes (with errno):
   the failed flush dropped buffered bytes. */
size_t fwriten(const void *buf, size_t size, FILE *fp);
size_t freadn(void *buf, size_t size, FILE *fp);
/* "rb" when the low four bits of mode are 1, "r" when 2, else "". */
const char *getRMode(int mode);
/* CRC-32 of the bytes (zlib's crc32 from its initial value); 0 for none. */
uint32_t generateID(const void *data, uint32_t length);

/* ---- Processed-file header ------------------------------------------------
   In front of every converted, compressed or encrypted file.  Little-endian;
   version 1 is 55 bytes, version 2 (64-bit sizes) 71 bytes. */
#define CS_HEADER_V1_LENGTH 55
#define CS_HEADER_V2_LENGTH 71
#define CS_HEADER_MAX_LENGTH 71

/* What header creation is given. */
typedef struct CsFormatInfo {
  uint8_t fileFormat; /* CS_FF_* */
  uint8_t extFormat;  /* bit 7: extended variant */
  uint32_t blockSize;
  uint32_t recordSize;
  uint32_t fileSize;
} CsFormatInfo;

/* What a header reader fills (cleared first). */
typedef struct CsFileHeaderInfo {
  uint8_t valid;   /* 1: a header was found and parsed */
  uint8_t version;
  uint32_t signKeyId;
  uint32_t encKeyId;
  uint8_t compression;
  uint8_t security;
  uint32_t user;
  uint8_t fileFormat;
  uint8_t extFormat;
  uint32_t recordSize;
  uint32_t blockSize;
  uint64_t fileSize;
  uint64_t convertedSize;
  uint64_t compressedSize;
  uint64_t encryptedSize;
} CsFileHeaderInfo;

/* Ids of the patchable header fields. */
#define CS_HF_FILE_FORMAT 1
#define CS_HF_RECORD_SIZE 2
#define CS_HF_BLOCK_SIZE 3
#define CS_HF_FILE_SIZE 4
#define CS_HF_COMPRESSION 5
#define CS_HF_SECURITY 6
#define CS_HF_USER 7
#define CS_HF_ENC_KEY_ID 8
#define CS_HF_SIGN_KEY_ID 9
#define CS_HF_CONVERTED_SIZE 10
#define CS_HF_COMPRESSED_SIZE 11
#define CS_HF_ENCRYPTED_SIZE 12

/* Reads the header of a file.  A file whose length field says 12 is success
   with valid 0.  IO-Error 0x31 (open), 0x33 (short), 0x32 (close),
   Format-Error 1 (no magic). */
ZYN_NODISCARD CsError readFileHeader(const char *path, CsFileHeaderInfo *info, uint16_t *headerLength);
/* Parses a header at the start of buf, never reading past length bytes.
   Format-Error 1 without the magic; Format-Error 2 when the buffer or the
   header's length is too short for a header that reaches its sizes group.
   *headerLength gets the length on success. */
ZYN_NODISCARD CsError getFileHeaderFromBuffer(const uint8_t *buf, uint32_t length, uint32_t *headerLength,
                                             CsFileHeaderInfo *info);
/* Sends the header of a file through the diagnostic callback. */
ZYN_NODISCARD CsError printFileHeader(const char *path);
/* The version of the headers created from now on (1 or 2): 0, or -1 for any
   other value (the version stays). */
ZYN_NODISCARD int setLibzynCsVersion(int version);

/* ---- Code conversion ------------------------------------------------------
   Local record formats to and from the neutral record stream: subrecords of
   one header byte (bits 0-6 the data length 0..127, bit 7 the last of a
   record) and their data. */

/* Record formats (header byte "file format"). */
#define CS_FF_AUTO 0
#define CS_FF_FIXED 1
#define CS_FF_VARIABLE 2
#define CS_FF_UNSTRUCTURED 3
#define CS_FF_TEXT 4
#define CS_FF_TEXT_LF 5
#define CS_FF_TEXT_CRLF 6
#define CS_FF_VAR_TEXT 7
#define CS_FF_VAR_TEXT_LF 8
#define CS_FF_VAR_TEXT_CRLF 9
#define CS_FF_VAR_BINARY 10
#define CS_FF_VAR_SINIX 11
#define CS_FF_VAR_ZYN 12
#define CS_FF_VAR_MVS 13
#define CS_FF_VAR_TEXT_MVS 14
#define CS_FF_FIXED_TEXT 15
#define CS_FF_FIXED_TEXT_LF 16
#define CS_FF_FIXED_TEXT_CRLF 17
#define CS_FF_FIXED_BINARY 18
#define CS_FF_FIXED_SINIX 19
#define CS_FF_FIXED_ZYN 20
#define CS_FF_FIXED_MVS 21
#define CS_FF_FIXED_TEXT_MVS 22
#define CS_FF_ERROR 0xFFFE
/* Added to a format code: the extended variant. */
#define CS_FF_EXTENDED 1000

/* Variants: what the local file is. */
#define CS_VAR_ANY 0
#define CS_VAR_TEXT 1
#define CS_VAR_BINARY 2
#define CS_VAR_SINIX 3
#define CS_VAR_RECORD_FILE 4

/* Buffer kinds of the buffer converters. */
#define CS_CV_IN_TEXT 1
#define CS_CV_IN_VAR 2
#define CS_CV_IN_FIX 3
#define CS_CV_IN_UNSTR 4
#define CS_CV_OUT_TEXT_LF 17
#define CS_CV_OUT_TEXT_CRLF 18
#define CS_CV_OUT_TXT_RAW_LF 19
#define CS_CV_OUT_TXT_RAW_CRLF 20
#define CS_CV_OUT_VAR 21
#define CS_CV_OUT_UNSTR 22

/* The longest record the stream carries. */
#define CS_MAX_RECORD 32760

/* Logs its start at conversion level > 1 and clears the stop flag. */
CsError initConversion(void);
CsError finalizeConversion(void);
/* Sets the stop flag that the running file conversion polls once per piece
   (Conversion-Error 3); safe from any thread.  Returns 0. */
int checkConversionStopRequest(void);
/* The name of a format code ("TEXT CR/LF"); "unknown" for others. */
const char *getFormatString(int format);

/* Converts one buffer of records of kind (CS_CV_IN_*) into subrecords.
   *outLen: in the capacity of out, out the bytes stored.  *maxRecLen and
   *recCount are updated.  last: pending bytes of an unfinished record end
   the record.  codeTable (256 bytes) or null translates the data.
   Conversion-Error 1 (out too small), 2 (a length running past the buffer),
   7 (a record above 32,760), 9 (fixed length 0), 6 (unknown kind). */
ZYN_NODISCARD CsError convertBufferToUNI(const uint8_t *in, uint32_t inLen, uint8_t *out, uint32_t *outLen,
                                        int kind, uint32_t *maxRecLen, uint32_t *recCount,
                                        const uint8_t *codeTable, int last);
/* Converts the complete records (raw kinds and unstructured: also the data
   of an unfinished last one) of *in into records of kind (CS_CV_OUT_*).
   *inLen: in the bytes available, out the bytes consumed; *unconsumed the
   bytes left.  *out receives the library's own output buffer (valid until
   the next call, never freed by the caller); a buffer the caller passed in
   is neither written nor freed.  *outLen gets the bytes produced.  recordLength is not used.  Conversion-Error 7 (no complete
   record and the unfinished one above 32,760 bytes, or a record above
   32,760), 8 (no complete record), 6 (unknown kind), 1 (no memory). */
ZYN_NODISCARD CsError convertBufferFromUNI(const uint8_t **in, uint32_t *inLen, uint8_t **out,
                                          uint32_t *outLen, int kind, uint32_t recordLength,
                                          uint32_t *unconsumed, const uint8_t *codeTable);
/* Converts a local file into a header and the record stream.  format: a
   CS_FF_* code (plus CS_FF_EXTENDED for the extended variant); variant:
   CS_VAR_*; info or null (then built from the file); codeTable or null; ext
   or null: with the extended variant its third and fourth words are the
   block and record size.  On any failure the output is removed; the input
   is never changed. */
ZYN_NODISCARD CsError convertFileToUNI(const char *inPath, const char *outPath, int format, int variant,
                                      const CsFormatInfo *info, const uint8_t *codeTable,
                                      const uint32_t *ext);
/* Converts a header and record stream back into the local format the
   header's format and variant name.  Failures remove the output. */
ZYN_NODISCARD CsError convertFileFromUNI(const char *inPath, const char *outPath, const uint8_t *codeTable,
                                        int variant);
/* Reads a code table: 256 decimal numbers, the low 8 bits of number i are
   the code of byte i.  IO-Error 0x61 (open), 0x63 (a number missing), 0x62
   (close). */
ZYN_NODISCARD CsError readCodeTable(const char *path, uint8_t table[256]);

/* ---- Exports by ordinal ---------------------------------------------------
   The library's export table: each ordinal with its name and function (cast
   to the type above before a call), in ascending ordinal order. */
typedef void (*CsExportFn)(void);
typedef struct CsExport {
  int ordinal;
  const char *name;
  CsExportFn fn;
} CsExport;

/* The table and its row count. */
const CsExport *zyncsExports(int *count);
/* The function of an ordinal, or null. */
CsExportFn zyncsProc(int ordinal);

#ifdef __cplusplus
}
#endif

#endif

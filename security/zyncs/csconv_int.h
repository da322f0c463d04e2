// What the conversion unit's file loops share with its record readers and
// writers: the kinds of each conversion format and the reader and writer
// calls.  One conversion at a time; reader state lives in the conversion.
#ifndef ZYN_SECURITY_ZYNCS_CSCONV_INT_H
#define ZYN_SECURITY_ZYNCS_CSCONV_INT_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "security/zyncs/zyncs_int.h"

namespace zyn::cs {

// Reader kinds.
constexpr int kInUnstr = 1;
constexpr int kInVarBin = 2;
constexpr int kInFixBin = 3;
constexpr int kInSinix = 4;
constexpr int kInZyn = 5;
constexpr int kInMvsTxt = 6;
// Writer kinds.
constexpr int kOutUnstr = 17;
constexpr int kOutVarBin = 18;
constexpr int kOutFixBin = 19;
constexpr int kOutSinixVar = 20;
constexpr int kOutSinixFix = 21;
constexpr int kOutMvsTxt = 23;
constexpr int kOutFixText = 24;

// The kinds of one conversion format; 0 where the format has none.
struct FormatKinds {
  int reader;
  int writer;
  int toUni;    // CS_CV_IN_*
  int fromUni;  // CS_CV_OUT_*
};
FormatKinds kindsOf(int convFormat);

// The record-file header: marker, format letter, 32-bit little-endian
// maximum record length, marker again.
constexpr size_t kRecordFileHeader = 21;

// What a reader keeps between the pieces of one file.
struct ReaderState {
  bool ended = false;        // a record file's end mark was read
  bool peeked = false;       // a record length read but its record not placed
  uint32_t peekLength = 0;
};

// Fills buf by the reader of the conversion format: the bytes placed, 0 at
// the end of the data, -1 on a read error or a bad or truncated record.  buf
// grows beyond capacity only when a single record does not fit.  The bytes
// taken from the file are added to *counter.
long readConversionRecords(std::vector<uint8_t>& buf, size_t capacity, FILE* in, uint64_t* counter, int convFormat,
                           uint32_t recordLength, ReaderState& state);
// Writes len bytes of records by the writer of the conversion format: len,
// or -1 (a short write, or a record the writer cannot hold; an "errno:" line
// is sent).  The bytes written are added to *counter.
long writeConversionRecords(const uint8_t* buf, size_t len, FILE* out, uint64_t* counter, int convFormat,
                            uint32_t recordLength);
// 0 when the file starts with the record-file marker (*format: 2 for "V", 1
// for "F", else 0; *recordLength its length); -1 when it is shorter than 8
// bytes, starts otherwise or cannot be opened; -2 (errno set) when it cannot
// be read.
int readRecordFileMarker(const char* path, int* format, uint32_t* recordLength);

}  // namespace zyn::cs

#endif

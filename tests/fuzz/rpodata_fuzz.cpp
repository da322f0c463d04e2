// Fuzz entry point of the DATA unpacker: any bytes as the received buffers
// of one file.  Input: byte 0 picks the format (F, V, T, U by its value mod
// 4), bytes 1-2 the record length (most significant first), then buffers,
// each a 2-byte length (most significant first) and that many bytes (cut to
// what is left).  Every buffer is unpacked from an exact-size heap copy, so
// a read past its end is caught by the address sanitizer.  Invariants: the
// result is one of the unpacker's codes with its fault; no record is longer
// than the record buffer and 'F' and 'V' records fit the record length; the
// bytes placed are the bytes delivered or still pending; and the records of
// the file packed again (with compression) unpack to the same records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "comm/oftp/rpodata.h"

namespace {

using zyn::oftp::DataFault;

void fail(const char *what) {
  std::fprintf(stderr, "rpodata fuzz: %s\n", what);
  std::abort();
}

struct Record {
  int kind;
  std::vector<std::uint8_t> bytes;
};

class Collector final : public zyn::oftp::RecordSink {
 public:
  int DeliverRecord(int kind, const std::uint8_t *data, std::size_t length) override {
    records.push_back(Record{kind, std::vector<std::uint8_t>(data, data + length)});
    return 0;
  }
  std::vector<Record> records;
};

class Buffers final : public zyn::oftp::BufferSink {
 public:
  int SendBuffer(const std::uint8_t *buffer, std::size_t length) override {
    sent.emplace_back(buffer, buffer + length);
    return 0;
  }
  std::vector<std::vector<std::uint8_t>> sent;
};

std::size_t Delivered(const std::vector<Record> &records) {
  std::size_t n = 0;
  for (const Record &r : records) n += r.bytes.size();
  return n;
}

// Unpacks the buffers of one file; false when one is refused.
bool UnpackFile(char format, long lrecl, const std::vector<std::vector<std::uint8_t>> &buffers,
                Collector &out, std::uint64_t *placed) {
  zyn::oftp::DataUnpacker unpacker;
  if (unpacker.BeginFile(format, lrecl) != RPO_RC_OK) fail("known format refused");
  for (const auto &b : buffers) {
    const std::vector<std::uint8_t> exact(b);
    const int rc = unpacker.SendDataToReceiver(exact.data(), exact.size(), out, placed);
    const DataFault f = unpacker.fault();
    if (rc == RPO_RC_OK) {
      if (f != DataFault::kNone) fail("success with a fault");
      continue;
    }
    if (rc == RPO_RC_ERROR &&
        (f == DataFault::kBadLetter || f == DataFault::kOverrun || f == DataFault::kNoFile)) {
      return false;
    }
    if (rc == RPO_RC_INVALID && f == DataFault::kRecordLength) return false;
    fail("result and fault do not match");
  }
  if (unpacker.Flush(out) != RPO_RC_OK) {
    if (unpacker.fault() != DataFault::kRecordLength) fail("flush failed without a length fault");
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3) return 0;
  static const char kFormats[] = {'F', 'V', 'T', 'U'};
  const char format = kFormats[data[0] % 4];
  const long lrecl = (static_cast<long>(data[1]) << 8) | data[2];
  std::vector<std::vector<std::uint8_t>> buffers;
  for (std::size_t at = 3; at < size;) {
    std::size_t n = data[at];
    if (at + 1 < size) n = (n << 8) | data[at + 1];
    at += 2;
    if (at > size) at = size;
    if (n > size - at) n = size - at;
    buffers.emplace_back(data + at, data + at + n);
    at += n;
  }

  Collector first;
  std::uint64_t placed = 0;
  const bool whole = UnpackFile(format, lrecl, buffers, first, &placed);
  const std::size_t capacity =
      (format == 'F' || format == 'V') && lrecl > 0 ? static_cast<std::size_t>(lrecl) : 1024;
  for (const Record &r : first.records) {
    if (r.kind != zyn::oftp::kRecordKindData && r.kind != zyn::oftp::kRecordKindZ) fail("bad kind");
    if (r.bytes.size() > capacity) fail("record longer than its buffer");
    if (format == 'F' && static_cast<long>(r.bytes.size()) != lrecl) fail("F record of another length");
    if (format == 'V' && static_cast<long>(r.bytes.size()) > lrecl) fail("V record too long");
  }
  if (Delivered(first.records) > placed) fail("more delivered than placed");
  if (whole && Delivered(first.records) != placed) fail("placed bytes lost");
  if (!whole) return 0;

  // The records packed again come back the same.
  zyn::oftp::RecordEnd rule;
  if (zyn::oftp::RecordEndOf(format, &rule) != RPO_RC_OK) fail("rule of a known format");
  zyn::oftp::DataPacker packer;
  if (packer.Configure(128) != RPO_RC_OK) fail("configure");
  packer.BeginFile(rule, true, false);
  Buffers again;
  for (std::size_t i = 0; i < first.records.size(); ++i) {
    const Record &r = first.records[i];
    if (packer.PutRecord(r.bytes.data(), r.bytes.size(), false, i + 1 == first.records.size(), again) !=
        RPO_RC_OK) {
      fail("repacking failed");
    }
  }
  if (packer.Flush(again) != RPO_RC_OK) fail("flush of the repacked file");
  Collector second;
  std::uint64_t placed2 = 0;
  if (!UnpackFile(format, lrecl, again.sent, second, &placed2)) fail("repacked file refused");
  if (rule == zyn::oftp::RecordEnd::kEveryRecord) {
    if (second.records.size() != first.records.size()) fail("record count changed");
    for (std::size_t i = 0; i < first.records.size(); ++i) {
      if (second.records[i].bytes != first.records[i].bytes) fail("record changed");
    }
  } else {
    std::vector<std::uint8_t> a, b;
    for (const Record &r : first.records) a.insert(a.end(), r.bytes.begin(), r.bytes.end());
    for (const Record &r : second.records) b.insert(b.end(), r.bytes.begin(), r.bytes.end());
    if (a != b) fail("stream changed");
  }
  return 0;
}

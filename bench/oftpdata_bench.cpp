// Throughput of DATA packing and unpacking for an unstructured file of 4 MiB,
// of random bytes and of highly repetitive bytes (runs of 200 equal bytes),
// beside a plain memcpy of the same bytes in the same run.  The file goes in
// pieces of 50000 bytes, as the sender's block reader hands them on, into
// exchange buffers of 4096 (and of 99999) bytes; the sinks only count, so
// the figures are the packer's and the unpacker's own.  Bytes processed are
// the file's bytes, so the MB/s of every case compare directly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "comm/oftp/rpodata.h"

namespace {

using zyn::oftp::DataPacker;
using zyn::oftp::DataUnpacker;
using zyn::oftp::RecordEnd;

constexpr std::size_t kFileSize = 4u << 20;
constexpr std::size_t kPiece = 50000;

const std::vector<std::uint8_t> &File(bool repetitive) {
  static const std::vector<std::uint8_t> random = [] {
    std::vector<std::uint8_t> f(kFileSize);
    std::mt19937_64 gen(2204);
    for (std::size_t i = 0; i < f.size(); i += 8) {
      const std::uint64_t w = gen();
      std::memcpy(f.data() + i, &w, 8);
    }
    return f;
  }();
  static const std::vector<std::uint8_t> runs = [] {
    std::vector<std::uint8_t> f(kFileSize);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>('A' + (i / 200) % 26);
    return f;
  }();
  return repetitive ? runs : random;
}

class CountingSink final : public zyn::oftp::BufferSink {
 public:
  int SendBuffer(const std::uint8_t *buffer, std::size_t length) override {
    bytes += length;
    benchmark::DoNotOptimize(buffer);
    return 0;
  }
  std::size_t bytes = 0;
};

class KeepingSink final : public zyn::oftp::BufferSink {
 public:
  int SendBuffer(const std::uint8_t *buffer, std::size_t length) override {
    buffers.emplace_back(buffer, buffer + length);
    return 0;
  }
  std::vector<std::vector<std::uint8_t>> buffers;
};

class DroppingRecords final : public zyn::oftp::RecordSink {
 public:
  int DeliverRecord(int, const std::uint8_t *data, std::size_t length) override {
    benchmark::DoNotOptimize(data);
    bytes += length;
    return 0;
  }
  std::size_t bytes = 0;
};

template <class Sink>
bool PackFile(DataPacker &packer, const std::vector<std::uint8_t> &file, Sink &sink) {
  for (std::size_t at = 0; at < file.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, file.size() - at);
    if (packer.PutRecord(file.data() + at, n, false, at + n == file.size(), sink) != RPO_RC_OK) return false;
  }
  return packer.Flush(sink) == RPO_RC_OK;
}

// The packer of a case: arguments repetitive, buffer size, compression
// (SSIDCMPR 'Y').  False (the case skipped) when the size is refused.
bool SetUp(benchmark::State &state, DataPacker &packer) {
  if (packer.Configure(static_cast<std::size_t>(state.range(1))) != RPO_RC_OK) {
    state.SkipWithError("configure");
    return false;
  }
  packer.BeginFile(RecordEnd::kLastPiece, state.range(2) != 0, false);
  return true;
}

// Argument: repetitive (0/1).
void BM_Memcpy(benchmark::State &state) {
  const std::vector<std::uint8_t> &file = File(state.range(0) != 0);
  std::vector<std::uint8_t> copy(file.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), file.data(), file.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void BM_Pack(benchmark::State &state) {
  const std::vector<std::uint8_t> &file = File(state.range(0) != 0);
  DataPacker packer;
  if (!SetUp(state, packer)) return;
  CountingSink sink;
  for (auto _ : state) {
    if (!PackFile(packer, file, sink)) {
      state.SkipWithError("pack");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  state.counters["wire/file"] = static_cast<double>(sink.bytes) / static_cast<double>(state.iterations() * file.size());
}

void BM_Unpack(benchmark::State &state) {
  const std::vector<std::uint8_t> &file = File(state.range(0) != 0);
  DataPacker packer;
  if (!SetUp(state, packer)) return;
  KeepingSink wire;
  if (!PackFile(packer, file, wire)) {
    state.SkipWithError("pack");
    return;
  }
  DataUnpacker unpacker;
  DroppingRecords records;
  for (auto _ : state) {
    if (unpacker.BeginFile('U', 0) != RPO_RC_OK) {
      state.SkipWithError("begin");
      return;
    }
    std::uint64_t placed = 0;
    for (const auto &b : wire.buffers) {
      if (unpacker.SendDataToReceiver(b.data(), b.size(), records, &placed) != RPO_RC_OK) {
        state.SkipWithError("unpack");
        return;
      }
    }
    if (unpacker.Flush(records) != RPO_RC_OK || placed != file.size()) {
      state.SkipWithError("flush");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void PackArgs(benchmark::internal::Benchmark *b) {
  b->ArgNames({"repetitive", "buffer", "compress"});
  for (int repetitive : {0, 1}) {
    for (int buffer : {4096, 99999}) {
      for (int compress : {0, 1}) b->Args({repetitive, buffer, compress});
    }
  }
}

BENCHMARK(BM_Memcpy)->ArgNames({"repetitive"})->Arg(0)->Arg(1);
BENCHMARK(BM_Pack)->Apply(PackArgs);
BENCHMARK(BM_Unpack)->Apply(PackArgs);

}  // namespace

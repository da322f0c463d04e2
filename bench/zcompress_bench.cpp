// The compression unit's file operations against a plain zlib loop over the
// same 200 MiB (raw deflate and inflate in 32 KiB pieces, same level), in
// one run.  The counter "ratio" is the loop's time over the unit's: the goal
// is at least 0.9 both ways.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "security/zyncs/zcompress.h"
#include "security/zyncs/zyncs_int.h"

namespace {

// The size divides evenly into kPiece: 200 MiB is 6400 pieces of 32 KiB, so make_input writes
// exactly kSize bytes after the header. The throughput counters below repeat the 200 as a literal
// and have to change together with it.
constexpr size_t kSize = 200u * 1024 * 1024;
constexpr size_t kPiece = 32768;

std::string dir() {
  const char* t = std::getenv("TMPDIR");
  return std::string(t != nullptr ? t : "/tmp");
}

// Half text-like records, half random bytes, behind a processed-file header.
void make_input(const std::string& path) {
  const CsFormatInfo info{CS_FF_UNSTRUCTURED, 0, 0, 0, static_cast<uint32_t>(kSize)};
  uint8_t head[CS_HEADER_MAX_LENGTH];
  const int len = zyn::cs::createFileHeader(head, 1, 0, 0, &info);
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (fp == nullptr) return;
  std::fwrite(head, 1, static_cast<size_t>(len), fp);
  // A fixed seed gives the same random pieces on each run, so results of different runs stay
  // comparable.
  std::mt19937 gen(1);
  std::string piece(kPiece, '\0');
  for (size_t done = 0; done < kSize; done += kPiece) {
    if ((done / kPiece) % 2 == 0) {
      for (char& c : piece) c = static_cast<char>(gen() & 0xFF);
    } else {
      // The record is 31 characters long and repeats across the piece; done / 7 sets where it
      // starts. For piece number 7, done is 229376, and 32768 % 31 is 1, so that piece begins at
      // the "R" of "ORDER".
      for (size_t i = 0; i < kPiece; ++i) piece[i] = "ORDER 4711 QTY 17 PART ABC-778\n"[(i + done / 7) % 31];
    }
    std::fwrite(piece.data(), 1, kPiece, fp);
  }
  std::fclose(fp);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A minigzip-like loop: 32 KiB pieces through deflate (or inflate) into a file.
bool zlib_loop(const std::string& in, const std::string& out, bool compress) {
  FILE* fi = std::fopen(in.c_str(), "rb");
  FILE* fo = std::fopen(out.c_str(), "wb");
  if (fi == nullptr || fo == nullptr) return false;
  z_stream z{};
  // Negative window bits select raw deflate data with a 32 KiB window and neither header nor
  // checksum. Both directions must use the same -15, because the decompression run reads what the
  // compression run wrote.
  if ((compress ? deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, 0) : inflateInit2(&z, -15)) != Z_OK)
    return false;
  std::vector<unsigned char> ib(kPiece), ob(kPiece);
  int rc = Z_OK;
  for (;;) {
    const size_t n = std::fread(ib.data(), 1, ib.size(), fi);
    z.next_in = ib.data();
    z.avail_in = static_cast<uInt>(n);
    // Only a read of zero bytes asks deflate to finish, so the end of the stream is written in one
    // extra pass without input.
    const int flush = compress && n == 0 ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled output buffer may mean that more output is pending, so the same input is
    // continued until some room is left over.
    do {
      z.next_out = ob.data();
      z.avail_out = static_cast<uInt>(ob.size());
      rc = compress ? deflate(&z, flush) : inflate(&z, Z_NO_FLUSH);
      std::fwrite(ob.data(), 1, ob.size() - z.avail_out, fo);
    } while (z.avail_out == 0 && rc != Z_STREAM_END);
    // Z_BUF_ERROR only says that no progress was possible, for instance when the previous call had
    // just filled the buffer exactly; it must not end the loop.
    if (n == 0 || rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
  }
  (void)(compress ? deflateEnd(&z) : inflateEnd(&z));
  std::fclose(fi);
  std::fclose(fo);
  return true;
}

void BM_FileCompressVsZlibLoop(benchmark::State& state) {
  const std::string in = dir() + "/zcompress_bench.in", gz = dir() + "/zcompress_bench.gz",
                    raw = dir() + "/zcompress_bench.raw", back = dir() + "/zcompress_bench.back";
  make_input(in);
  (void)initCompression();
  double unit = 0, loop = 0;
  for (auto _ : state) {
    CsError err{};
    auto t0 = std::chrono::steady_clock::now();
    if (fileCompress(in.c_str(), gz.c_str(), nullptr, &err).errClass != 0) state.SkipWithError("fileCompress");
    const double once = seconds_since(t0);
    unit += once;
    t0 = std::chrono::steady_clock::now();
    if (!zlib_loop(in, raw, true)) state.SkipWithError("deflate loop");
    loop += seconds_since(t0);
    // Only the unit's compression counts as the benchmark's own time; the zlib loop shows up
    // solely in the counters.
    state.SetIterationTime(once);
  }
  state.counters["unit_MiBps"] = static_cast<double>(state.iterations()) * 200 / unit;
  state.counters["ratio"] = loop / unit;
  double unitBack = 0, loopBack = 0;
  // Decompression runs after the measured loop, as often as that loop did, and reads the gz and
  // raw files its last iteration left behind.
  for (int i = 0; i < static_cast<int>(state.iterations()); ++i) {
    CsError err{};
    auto t0 = std::chrono::steady_clock::now();
    if (fileDecompress(gz.c_str(), back.c_str(), nullptr, &err).errClass != 0) state.SkipWithError("fileDecompress");
    unitBack += seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    (void)zlib_loop(raw, back + ".z", false);
    loopBack += seconds_since(t0);
  }
  state.counters["back_unit_MiBps"] = static_cast<double>(state.iterations()) * 200 / unitBack;
  state.counters["back_ratio"] = loopBack / unitBack;
  (void)finalizeCompression();
  for (const std::string& p : {in, gz, raw, back, back + ".z"}) std::remove(p.c_str());
}
BENCHMARK(BM_FileCompressVsZlibLoop)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

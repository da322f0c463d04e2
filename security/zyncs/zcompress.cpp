// The compression unit: processed files into a gzip member behind a copy of
// their header and back, memory buffers through zlib's own wrapper.
//
// The gzip member header and trailer are written and checked here around
// zlib's raw deflate (window bits -15): the 10-byte header carries the
// method parameter, the input's modification time, the extra flags of the
// level and operating system 3; the trailer the CRC-32 and the length modulo
// 2^32 of the uncompressed data.  Mode 2 writes the member without its header.
//
// Invariants:
//   1. Every failure of a file operation removes its output; the input is
//      only read.
//   2. Decompression checks each member's CRC and length (GZ-Error 26); data
//      or a trailer that ends early is GZ-Error 30, never a silent short file.
//   3. The stop flag is tested once per piece (Compression-Error 4); it is set
//      by checkCompressionStopRequest and cleared only by initCompression.
#include "security/zyncs/zcompress.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "security/zyncs/zyncs_int.h"

namespace zyn::cs {
namespace {

// Compresses and restores processed files and memory buffers, with one unit state and one
// parameter set shared by all entry points. Work starts with initCompression; until then the four
// data operations stop at mode_known. A file operation opens both files through open_files, copies
// the processed-file header, streams the rest in pieces through zlib and leaves through
// FilePair::finish, which settles the fate of the output. Buffer operations run zlib directly on
// the caller's memory, with ZStream releasing the stream on early returns.
constexpr const char* kUnit = "GZ";
constexpr size_t kStreamBuffer = 16384;
// Upper bound of one read from an uncompressed file, and of one output block when inflating. It
// also bounds how much work passes between two tests of the stop flag in fileCompress.
constexpr size_t kPiece = 32768;
constexpr size_t kGzHeader = 10;
constexpr size_t kTrailer = 8;

// The values are stored unchecked and are first judged by zlib when a stream is opened. Level -1
// is zlib's own default level. The file operations use only level, method and strategy; windowBits
// and memLevel matter to the buffer operations alone.
struct CompParams {
  int level = -1;
  int method = 8;
  int windowBits = 15;
  int memLevel = 8;
  int strategy = 0;
};

// Null before initCompression and after finalizeCompression, so each function that reads it has to
// cope with null.
std::unique_ptr<CsCompOptions> g_state;
CompParams g_params;

CsError comp_error(int code) { return make_error(CS_CLASS_COMPRESSION, code); }
CsError gz_error(int code, int sys = 0) { return make_error(CS_CLASS_GZ, code, sys); }

// setCompressionMode stores any number, so the range is tested here, at the time of use. A true
// result also guarantees that g_state is not null, which fileCompress relies on when it reads the
// mode.
bool mode_known() { return g_state != nullptr && (g_state->mode == 1 || g_state->mode == 2); }

bool stopped() { return g_state != nullptr && g_state->stopped != 0; }

// Splits each 64-bit count into two 32-bit halves. For example, 4294967301 (0x100000005) arrives
// as low 5 and high 1. The low half is a bit pattern and can look negative: 2147483648 arrives as
// low -2147483648 and high 0, so a callback must treat it as unsigned when joining the halves.
void progress(int64_t done, int64_t total) {
  if (g_state == nullptr || g_state->callback == nullptr) return;
  (void)g_state->callback(static_cast<int32_t>(done & 0xFFFFFFFF), static_cast<int32_t>(done >> 32),
                          static_cast<int32_t>(total & 0xFFFFFFFF), static_cast<int32_t>(total >> 32));
}

// zlib results of the file streams.
CsError map_zlib(int z) {
  switch (z) {
    case Z_BUF_ERROR: return gz_error(29);
    case Z_MEM_ERROR: return gz_error(17);
    case Z_DATA_ERROR: return gz_error(26);
    case Z_STREAM_ERROR: return gz_error(21);
    default: return gz_error(20);
  }
}

// The gzip format uses 4 for the fastest and 2 for the strongest compression. Every other level,
// including the default -1, gives 0.
uint8_t extra_flags(int level) { return level == 1 ? 4 : level == 9 ? 2 : 0; }

// Byte order is fixed by the shifts, not by the machine: 0x12345678 is stored as 78 56 34 12.
// get_le32 is the exact inverse.
void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get_le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The input and output files of one operation; the output is removed when
// the operation ends with an error.
struct FilePair {
  FILE* in = nullptr;
  FILE* out = nullptr;
  // Set only after the output has been opened. While it is null, finish removes nothing, so a
  // failure before that point cannot delete a file that already stood at the path.
  const char* outPath = nullptr;

  // Closes both files and returns the final result, which can differ from rc: buffered data may
  // fail to reach the disk only at the close, and that turns a success into an error. An earlier
  // error is kept, since it is the cause.
  CsError finish(CsError rc) {
    // The close stands before the test of rc in the condition, so the output is closed on failure
    // too. Swapping the two would leave it open while it is being removed.
    if (out != nullptr && closeStream(out) != 0 && !failed(rc)) rc = io_error(CS_FILE_OUTPUT | CS_IO_CLOSE, errno);
    // Clearing the pointers keeps the destructor from closing the same stream twice.
    out = nullptr;
    if (in != nullptr) (void)closeStream(in);  // only read: nothing to lose
    in = nullptr;
    if (failed(rc) && outPath != nullptr) {
      if (compLevel() > 3) {
        char line[32];
        (void)cs_snprintf(line, sizeof line, "%d/%d", rc.errClass, rc.errCode);
        (void)printDiagText(kUnit, "error:", line);
        (void)printDiagText(kUnit, "remove File", outPath);
      }
      removeFile(outPath);
    }
    return rc;
  }
  ~FilePair() {
    if (out != nullptr) (void)closeStream(out);
    if (in != nullptr) (void)closeStream(in);
  }
};

// The opening of both file operations: the start lines, the input's
// processed-file header (its errors returned as they are), both files open.
CsError open_files(const char* title, const char* inPath, const char* outPath, FilePair& files,
                   CsFileHeaderInfo& info) {
  if (compLevel() > 0) {
    (void)printDiag(kUnit, title);
    (void)printDiagText(kUnit, "infile:", inPath != nullptr ? inPath : "");
    (void)printDiagText(kUnit, "outfile:", outPath != nullptr ? outPath : "");
  }
  uint16_t headerLength = 0;
  // The header is checked before the output is opened, so an input that is not a valid processed
  // file leaves an existing output untouched.
  const CsError rc = readFileHeader(inPath, &info, &headerLength);
  if (failed(rc)) return rc;
  if (outPath == nullptr) return io_error(CS_FILE_OUTPUT | CS_IO_OPEN, EINVAL);
  files.in = openStream(inPath, false);
  if (files.in == nullptr) return io_error(CS_FILE_INPUT | CS_IO_OPEN, errno);
  files.out = openStream(outPath, true);
  // errno is turned into the error value before finish runs, because closing the input could
  // change it.
  if (files.out == nullptr) return files.finish(io_error(CS_FILE_OUTPUT | CS_IO_OPEN, errno));
  files.outPath = outPath;
  return ok();
}

// Writes all bytes; false on a short write.
bool write_all(FILE* fp, const uint8_t* data, size_t n) { return fwriten(data, n, fp) == n; }

// A raw deflate stream that writes into a file.
class DeflateOut {
 public:
  explicit DeflateOut(FILE* out) : out_(out), buf_(kStreamBuffer) {}
  ~DeflateOut() {
    if (open_) (void)deflateEnd(&z_);
  }
  // A copy would share zlib's internal state, and both objects would end it.
  DeflateOut(const DeflateOut&) = delete;
  DeflateOut& operator=(const DeflateOut&) = delete;

  int init(int level, int strategy) {
    std::memset(&z_, 0, sizeof z_);
    // Negative window bits make zlib leave out its own header and checksum, since fileCompress
    // writes those parts itself. Window size and memory level are fixed here; those parameters do
    // not reach file streams.
    const int rc = deflateInit2(&z_, level, Z_DEFLATED, -15, 8, strategy);
    open_ = rc == Z_OK;
    return rc;
  }
  // Deflates the bytes (flush Z_NO_FLUSH or Z_FINISH); a zlib result, or 1
  // for a short write.
  int put(const uint8_t* data, size_t n, int flush) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(n);
    for (;;) {
      z_.next_out = buf_.data();
      z_.avail_out = static_cast<uInt>(buf_.size());
      const uLong before = z_.total_out;
      const int rc = deflate(&z_, flush);
      if (rc == Z_STREAM_ERROR) return rc;
      const size_t have = buf_.size() - z_.avail_out;
      if (z_.total_out < before) ++wraps_;
      if (have > 0 && !write_all(out_, buf_.data(), have)) return 1;
      // Without a flush, room left in the output buffer means that deflate has taken all its
      // input. A full buffer may hide more output, so the loop goes round again. If that extra
      // call finds nothing to do, zlib reports Z_BUF_ERROR with the buffer empty, and this test
      // ends the loop as a success.
      if (flush == Z_FINISH ? rc == Z_STREAM_END : z_.avail_out != 0) return Z_OK;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return rc;
    }
  }
  uint64_t taken() const { return z_.total_in; }
  uint64_t produced() const { return z_.total_out; }

 private:
  FILE* out_;
  std::vector<uint8_t> buf_;
  z_stream z_{};
  bool open_ = false;
  unsigned wraps_ = 0;
};

// Buffered reading of the compressed input, so that the member headers and
// trailers around the raw deflate data can be taken byte by byte.
class InputBuffer {
 public:
  explicit InputBuffer(FILE* fp) : fp_(fp), buf_(kStreamBuffer) {}

  // Makes n bytes available (n <= the buffer); false at the end of the file
  // or on a read error (error() tells).
  bool want(size_t n) {
    if (end_ - pos_ >= n) return true;
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    while (end_ < n) {
      const size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, fp_);
      if (got == 0) {
        if (std::ferror(fp_)) error_ = errno != 0 ? errno : EIO;
        return false;
      }
      end_ += got;
    }
    return true;
  }
  // At least one byte more (false at the end).
  bool fill() { return want(1); }
  const uint8_t* data() const { return buf_.data() + pos_; }
  size_t size() const { return end_ - pos_; }
  // No range check: n must not exceed size(), or the unsigned difference of end_ and pos_ would
  // wrap.
  void take(size_t n) { pos_ += n; }
  int error() const { return error_; }

 private:
  FILE* fp_;
  std::vector<uint8_t> buf_;
  // The unread bytes lie in buf_ from pos_ up to, but not including, end_.
  size_t pos_ = 0;
  size_t end_ = 0;
  int error_ = 0;
};

// Reads past a gzip member header: its length, 0 without the magic (nothing
// taken), -1 when it ends early.
int64_t skip_gz_header(InputBuffer& in) {
  // Nothing left counts as no header, while a single byte is too short for a member of either
  // kind.
  if (!in.want(2)) return in.size() == 0 ? 0 : -1;
  // Headerless data cannot be mistaken for the magic. The low three bits of 0x1F are all set,
  // which in a deflate stream would mean a final block of the reserved type 3.
  if (in.data()[0] != 0x1F || in.data()[1] != 0x8B) return 0;
  if (!in.want(kGzHeader)) return -1;
  const uint8_t flags = in.data()[3];
  in.take(kGzHeader);
  int64_t length = kGzHeader;
  // The optional parts have to be passed in the order the gzip format lays down: extra field,
  // name, comment, header checksum. The 16-bit extra length is little-endian, so the bytes 04 01
  // mean 260 and add 262 to the header length.
  if ((flags & 0x04) != 0) {
    if (!in.want(2)) return -1;
    const size_t extra = in.data()[0] | size_t{in.data()[1]} << 8;
    in.take(2);
    length += 2 + static_cast<int64_t>(extra);
    // The extra field can be as long as 65535 bytes, more than the buffer holds, so it is skipped
    // in parts instead of with one want.
    for (size_t left = extra; left > 0;) {
      if (!in.fill()) return -1;
      const size_t n = std::min(left, in.size());
      in.take(n);
      left -= n;
    }
  }
  // Name (0x08) and comment (0x10) are both zero-terminated strings; the terminating zero counts
  // towards the length.
  for (uint8_t bit : {uint8_t{0x08}, uint8_t{0x10}}) {
    if ((flags & bit) == 0) continue;
    for (;;) {
      if (!in.fill()) return -1;
      const uint8_t c = in.data()[0];
      in.take(1);
      ++length;
      if (c == 0) break;
    }
  }
  // The header checksum is stepped over, not compared.
  if ((flags & 0x02) != 0) {
    if (!in.want(2)) return -1;
    in.take(2);
    length += 2;
  }
  return length;
}

// Frees the stream of a buffer operation.
struct ZStream {
  z_stream z{};
  bool deflating = false;
  bool open = false;
  ~ZStream() {
    if (open) (void)(deflating ? deflateEnd(&z) : inflateEnd(&z));
  }
};

}  // namespace
}  // namespace zyn::cs

using namespace zyn::cs;

extern "C" {

// Calling it again replaces the state object, so a pointer obtained from getCompOptions before is
// no longer valid. It also drops the callback and undoes all parameter changes.
CsError initCompression(void) {
  g_state = std::make_unique<CsCompOptions>();
  g_state->mode = 1;
  g_state->stopped = 0;
  g_state->stopAllowed = 1;
  g_state->callback = nullptr;
  g_params = CompParams{};
  if (compLevel() > 1) (void)printDiag(kUnit, "Initialize Compression-Unit (GZ).");
  return ok();
}

CsError finalizeCompression(void) {
  if (compLevel() > 1) (void)printDiag(kUnit, "Finalize Compression-Unit (GZ).");
  g_state.reset();
  return ok();
}

// Despite its name this makes the request rather than asking about one. The flag is sticky: after
// the stopped operation, later ones that reach their stop test fail as well until initCompression
// is called.
int checkCompressionStopRequest(void) {
  if (g_state == nullptr) return -1;
  if (g_state->stopAllowed == 0) return 0;
  g_state->stopped = 1;
  return 1;
}

int isCompStopped(void) { return g_state != nullptr ? g_state->stopped : 0; }

int getCompressionMode(void) { return g_state != nullptr ? g_state->mode : -1; }

// An unsupported value is accepted here and shows up only later, as Compression-Error 3 from the
// operations that test mode_known.
CsError setCompressionMode(int mode) {
  if (g_state == nullptr) return comp_error(CS_COMP_INIT);
  if (compLevel() > 0) {
    (void)printDiag(kUnit, "*** setCompressionMode ***");
    (void)printDiagVal(kUnit, "mode:", static_cast<uint32_t>(mode));
  }
  g_state->mode = mode;
  return ok();
}

// Hands out the live state, not a copy. Changes through the pointer take effect at once, and it is
// valid only until the next initCompression or finalizeCompression.
CsCompOptions* getCompOptions(void) { return g_state.get(); }

CsError setCompressionCallback(CsCompCallback cb) {
  if (g_state == nullptr) return comp_error(CS_COMP_INIT);
  g_state->callback = cb;
  return ok();
}

CsError removeCompressionCallback(void) {
  if (g_state == nullptr) return comp_error(CS_COMP_INIT);
  g_state->callback = nullptr;
  return ok();
}

// A negative value keeps its sign when widened, so -1 reaches the callback as -1 in both halves.
void execCompCallback(int32_t done, int32_t total) { progress(done, total); }

CsError setCompressionParameter(int type, int value, CsError* err) {
  if (!mode_known()) return give(comp_error(CS_COMP_MODE), err);
  static constexpr const char* kNames[] = {"gz_level =", "gz_method =", "gz_windowBits =", "gz_memLevel =",
                                           "gz_strategy ="};
  // The order of the slots has to match both kNames and the parameter ids in the header, because
  // type indexes them directly.
  int* slots[] = {&g_params.level, &g_params.method, &g_params.windowBits, &g_params.memLevel, &g_params.strategy};
  if (type < 0 || type > 4) return give(comp_error(CS_COMP_PARAMETER), err);
  *slots[type] = value;
  if (compLevel() > 0) {
    (void)printDiag(kUnit, "*** setCompressionParameter ***");
    (void)printDiagVal(kUnit, kNames[type], static_cast<uint32_t>(value));
  }
  return give(ok(), err);
}

// The mode argument is only checked for its range. Both modes share one parameter set, so the
// value applies whichever mode is named, and the unit's current mode must be valid as well.
CsError setCompressionParameterFor(int mode, int type, int value, CsError* err) {
  if (compLevel() > 0) {
    (void)printDiag(kUnit, "*** setCompressionParameterFor ***");
    (void)printDiagVal(kUnit, "mode", static_cast<uint32_t>(mode));
    (void)printDiagParam(kUnit, static_cast<uint32_t>(type), static_cast<uint32_t>(value));
  }
  if (mode != 1 && mode != 2) return give(comp_error(CS_COMP_MODE), err);
  return setCompressionParameter(type, value, err);
}

CsError bufferCompress(const uint8_t* in, const uint32_t* inLen, uint8_t* out, uint32_t* outLen, uint32_t* crc,
                       CsError* err) {
  if (!mode_known()) return give(comp_error(CS_COMP_MODE), err);
  if (in == nullptr || inLen == nullptr || out == nullptr || outLen == nullptr)
    return give(gz_error(19), err);
  const uint32_t n = *inLen;
  // Written before any compression, so the caller gets the input's CRC even when the operation
  // fails later. *outLen, by contrast, changes only once the stream is complete.
  if (crc != nullptr) *crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), in, n));
  ZStream s;
  s.deflating = true;
  int rc = deflateInit2(&s.z, g_params.level, g_params.method, g_params.windowBits, g_params.memLevel,
                        g_params.strategy);
  if (rc == Z_MEM_ERROR) return give(gz_error(17), err);
  // This is where unsuitable parameter values come to light, as GZ-Error 18.
  if (rc == Z_STREAM_ERROR) return give(gz_error(18), err);
  if (rc != Z_OK) return give(gz_error(20), err);
  s.open = true;
  s.z.next_in = const_cast<Bytef*>(in);
  s.z.next_out = out;
  s.z.avail_out = *outLen;
  rc = Z_OK;
  // Feeding in pieces gives the stop flag and the callback their turn: 70000 bytes go in as 32768,
  // 32768 and 4464. An empty input skips the loop, and the finish below still produces a valid
  // empty stream.
  while (s.z.total_in < n && s.z.avail_out > 0) {
    if (stopped()) return give(comp_error(CS_COMP_STOPPED), err);
    progress(static_cast<int64_t>(s.z.total_in), n);
    s.z.avail_in = static_cast<uInt>(std::min<uLong>(n - s.z.total_in, kPiece));
    rc = deflate(&s.z, Z_NO_FLUSH);
    if (rc != Z_OK) break;
  }
  if (rc == Z_STREAM_ERROR) return give(gz_error(21), err);
  if (rc == Z_BUF_ERROR) return give(gz_error(22), err);
  // If the output filled up first, input is still left here. The finish call then cannot complete,
  // and the result is GZ-Error 22.
  s.z.avail_in = static_cast<uInt>(n - s.z.total_in);
  for (;;) {
    rc = deflate(&s.z, Z_FINISH);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_STREAM_ERROR) return give(gz_error(21), err);
    if (s.z.avail_out == 0 || rc == Z_BUF_ERROR) return give(gz_error(22), err);
  }
  *outLen = static_cast<uint32_t>(s.z.total_out);
  // Cleared first so that the destructor does not end the stream again. The counters in the
  // z_stream stay readable after deflateEnd.
  s.open = false;
  rc = deflateEnd(&s.z);
  if (rc == Z_STREAM_ERROR) return give(gz_error(21), err);
  if (rc == Z_DATA_ERROR) return give(gz_error(23), err);
  if (s.z.total_in != n) return give(gz_error(23), err);
  return give(ok(), err);
}

CsError bufferDecompress(const uint8_t* in, uint32_t* inLen, uint8_t* out, uint32_t* outLen, uint32_t* crc,
                         CsError* err) {
  if (crc != nullptr) *crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  if (!mode_known()) return give(comp_error(CS_COMP_MODE), err);
  if (in == nullptr || inLen == nullptr || out == nullptr || outLen == nullptr)
    return give(gz_error(19), err);
  if (compLevel() > 0) (void)printDiag(kUnit, "*** start gzBufferDecompress ***");
  if (compLevel() > 3) {
    (void)printDiagVal(kUnit, "windowBits", static_cast<uint32_t>(g_params.windowBits));
    (void)printDiagVal(kUnit, "inlen = %d\n", *inLen);
  }
  ZStream s;
  // The window bits have to suit the ones used for compression, as they also choose the wrapper
  // zlib expects. A value zlib refuses gives GZ-Error 19 here, not 18 as in bufferCompress.
  int rc = inflateInit2(&s.z, g_params.windowBits);
  if (rc == Z_MEM_ERROR) return give(gz_error(17), err);
  if (rc == Z_STREAM_ERROR) return give(gz_error(19), err);
  if (rc != Z_OK) return give(gz_error(20), err);
  s.open = true;
  const uint32_t n = *inLen;
  const uint32_t cap = *outLen;
  s.z.next_in = const_cast<Bytef*>(in);
  s.z.avail_in = n;
  s.z.next_out = out;
  s.z.avail_out = cap;
  rc = Z_OK;
  // With an empty input or no capacity the loop never runs; rc stays Z_OK and the last check turns
  // that into GZ-Error 23.
  while (s.z.avail_out > 0 && s.z.avail_in > 0) {
    if (stopped()) return give(comp_error(CS_COMP_STOPPED), err);
    progress(static_cast<int64_t>(s.z.total_out), cap);
    rc = inflate(&s.z, Z_NO_FLUSH);
    if (rc != Z_OK) break;
  }
  CsError result = ok();
  // Z_BUF_ERROR gets no code of its own here and ends as GZ-Error 23 below. Both lengths are
  // updated even for a failed stream, so the caller sees how far it got; only a stop returns
  // before that.
  if (rc == Z_STREAM_ERROR) result = gz_error(21);
  else if (rc == Z_MEM_ERROR) result = gz_error(17);
  else if (rc == Z_NEED_DICT) result = gz_error(24);
  else if (rc == Z_DATA_ERROR) result = gz_error(26);
  *outLen = static_cast<uint32_t>(s.z.total_out);
  *inLen = static_cast<uint32_t>(s.z.total_in);
  s.open = false;
  const int end = inflateEnd(&s.z);
  if (!failed(result) && end == Z_STREAM_ERROR) result = gz_error(21);
  if (!failed(result) && end == Z_DATA_ERROR) result = gz_error(23);
  if (crc != nullptr) *crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), out, *outLen));
  if (compLevel() > 3) {
    (void)printDiagVal(kUnit, "outlen", *outLen);
    (void)printDiagHex(kUnit, "crc32", crc32(crc32(0, nullptr, 0), out, *outLen));
  }
  // A stream that did not end (input left, or the output full before the
  // end) is not a whole result.
  if (!failed(result) && (s.z.total_in != n || rc != Z_STREAM_END)) result = gz_error(23);
  return give(result, err);
}

CsError fileCompress(const char* inPath, const char* outPath, uint32_t* crc, CsError* err) {
  if (!mode_known()) return give(comp_error(CS_COMP_MODE), err);
  const long start = clockMs();
  uint32_t sum = static_cast<uint32_t>(crc32(0, nullptr, 0));
  // Gives *crc a defined value, the CRC of no data, which remains if the operation fails. The real
  // one is stored only after the output has been closed without error.
  if (crc != nullptr) *crc = sum;
  CsFileHeaderInfo info{};
  FilePair files;
  CsError rc = open_files("*** start gzFileCompress ***", inPath, outPath, files, info);
  if (failed(rc)) return give(rc, err);
  if (compLevel() > 3) (void)printDiagText(kUnit, "fmode:", "wb");
  DeflateOut deflater(files.out);
  if (const int z = deflater.init(g_params.level, g_params.strategy); z != Z_OK)
    return give(files.finish(map_zlib(z)), err);

  // Read once, so that the compression byte in the copied header and the choice of a member header
  // below agree.
  const int mode = g_state->mode;
  // A negative result separates the two sides: -1 means reading the input failed, -2 writing the
  // output. Afterwards the input stands behind its header, and what follows is the data to
  // compress.
  const int copied = copyFileHeader(files.in, files.out, CS_HF_COMPRESSION, static_cast<uint8_t>(mode), 0, 0);
  if (copied == -2) return give(files.finish(io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno)), err);
  if (copied == -1) return give(files.finish(io_error(CS_FILE_INPUT | CS_IO_READ, errno)), err);

  if (mode == CS_COMP_MODE_GZIP) {
    const time_t mtime = streamModTime(files.in);
    uint8_t head[kGzHeader] = {0x1F, 0x8B, static_cast<uint8_t>(g_params.method), 0, 0, 0, 0, 0,
                               extra_flags(g_params.level), 3};
    // The time takes bytes 4 to 7 of the member header; 0 is the gzip format's way of saying that
    // no time is known.
    put_le32(head + 4, mtime > 0 ? static_cast<uint32_t>(mtime) : 0);
    if (compLevel() > 3 && mtime > 0) {
      struct tm local{};
      if (localtime_r(&mtime, &local) != nullptr) (void)printDiagTime(kUnit, "MTIME:", &local);
    }
    if (compLevel() > 6) {
      (void)printDiag(kUnit, "*** DUMP OF HEADER ***");
      (void)printDiagDump(head, kGzHeader, false);
      (void)printDiag(kUnit, "*** END OF DUMP ***");
    }
    if (!write_all(files.out, head, kGzHeader))
      return give(files.finish(io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno)), err);
  }

  const int64_t inLength = streamLength64(files.in);
  if (compLevel() > 3) {
    (void)printDiagVal(kUnit, "bufSize:", kPiece);
    (void)printDiagVal64(kUnit, "fileSize:", inLength);
    (void)printDiagText(kUnit, "header:", copied > 0 ? "true" : "false");
  }
  std::vector<uint8_t> piece(kPiece);
  for (;;) {
    const size_t got = std::fread(piece.data(), 1, piece.size(), files.in);
    // fread returns 0 both at the end and on an error, so ferror has to decide. An input with
    // nothing behind its header goes straight to the finish and still gives a complete, empty
    // member.
    if (got == 0) {
      if (std::ferror(files.in)) {
        const int sys = errno;
        printErrno(kUnit, sys);
        return give(files.finish(io_error(CS_FILE_INPUT | CS_IO_READ, sys)), err);
      }
      break;
    }
    if (stopped()) {
      if (compLevel() > 1) (void)printDiag(kUnit, "Stop Compression-Unit (GZ).");
      return give(files.finish(comp_error(CS_COMP_STOPPED)), err);
    }
    // The CRC covers the data before compression, because that is what a reader can check after
    // inflating.
    sum = static_cast<uint32_t>(crc32(sum, piece.data(), static_cast<uInt>(got)));
    const int z = deflater.put(piece.data(), got, Z_NO_FLUSH);
    if (z == 1) return give(files.finish(io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno)), err);
    if (z != Z_OK) return give(files.finish(map_zlib(z)), err);
    progress(static_cast<int64_t>(deflater.taken()), inLength);
  }
  // deflate holds data back between calls, so without this step the end of the stream would be
  // missing. It has to come before the length is taken.
  const int z = deflater.put(nullptr, 0, Z_FINISH);
  if (z == 1) return give(files.finish(io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno)), err);
  if (z != Z_OK) return give(files.finish(map_zlib(z)), err);
  // Measured before the trailer is written, so the stored size leaves those 8 bytes out. With a
  // header of 100 bytes, a member header of 10 and 500 bytes of deflate data, 610 is stored and
  // the file ends up 618 bytes long.
  const int64_t length = fileio_ftelli64_nolock(files.out);
  if (length < 0) return give(files.finish(io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno)), err);
  if (compLevel() > 3) {
    (void)printDiagVal64(kUnit, "gz_FileCompress inlen:", static_cast<int64_t>(deflater.taken()));
    (void)printDiagVal64(kUnit, "gz_FileCompress outlen:", static_cast<int64_t>(deflater.produced()));
    (void)printDiagHex(kUnit, "gz_FileCompress crc32:", sum);
    (void)printDiagVal64(kUnit, "gz_FileCompress outFileSize:", length);
  }
  rc = patchFileHeader(files.out, CS_HF_COMPRESSED_SIZE, static_cast<uint64_t>(length));
  if (failed(rc)) return give(files.finish(rc), err);
  uint8_t trailer[kTrailer];
  put_le32(trailer, sum);
  // The cast keeps the low 32 bits, as the format demands: 4294967301 bytes are recorded as 5.
  put_le32(trailer + 4, static_cast<uint32_t>(deflater.taken()));
  if (!write_all(files.out, trailer, kTrailer))
    return give(files.finish(io_error(CS_FILE_OUTPUT | CS_IO_CLOSE, errno)), err);
  // The close can still fail when buffered data is written out, so success is reported only after
  // it.
  rc = files.finish(ok());
  if (failed(rc)) return give(rc, err);
  if (crc != nullptr) *crc = sum;
  if (compLevel() > 0) (void)printDiag(kUnit, elapsedTimeText(start));
  if (compLevel() > 3) (void)printDiag(kUnit, "*** end gzFileCompress ***");
  return give(ok(), err);
}

CsError fileDecompress(const char* inPath, const char* outPath, uint32_t* crc, CsError* err) {
  (void)crc;  // not written
  if (!mode_known()) return give(comp_error(CS_COMP_MODE), err);
  const long start = clockMs();
  CsFileHeaderInfo info{};
  FilePair files;
  CsError rc = open_files("*** start gzFileDecompress ***", inPath, outPath, files, info);
  if (failed(rc)) return give(rc, err);
  // The compression byte is set to 0 in the copy, as the data behind it is stored uncompressed
  // again.
  const int copied = copyFileHeader(files.in, files.out, CS_HF_COMPRESSION, 0, 0, 0);
  if (copied == -2) return give(files.finish(io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno)), err);
  if (copied == -1) return give(files.finish(io_error(CS_FILE_INPUT | CS_IO_READ, errno)), err);
  const int64_t inLength = streamLength64(files.in);

  InputBuffer input(files.in);
  const int64_t gzHeader = skip_gz_header(input);
  if (gzHeader < 0) return give(files.finish(input.error() != 0 ? io_error(CS_FILE_INPUT | CS_IO_READ, input.error()) : gz_error(30)), err);
  if (compLevel() > 3) {
    (void)printDiagVal64(kUnit, "outlen:", static_cast<int64_t>(info.convertedSize));
    (void)printDiagVal64(kUnit, "inlen:", inLength);
    (void)printDiagText(kUnit, "gzHeader:", gzHeader > 0 ? "true" : "false");
    (void)printDiagVal(kUnit, "bufSize:", kPiece);
  }
  const bool withHeaders = gzHeader > 0;
  const int64_t dataLength = inLength - copied - gzHeader;

  z_stream z{};
  if (const int zi = inflateInit2(&z, -15); zi != Z_OK) return give(files.finish(map_zlib(zi)), err);
  // Ends the inflate stream on every return path below. It is created only after inflateInit2 has
  // succeeded.
  struct End {
    z_stream* z;
    ~End() { (void)inflateEnd(z); }
  } end{&z};

  std::vector<uint8_t> out(kPiece);
  uint64_t written = 0;
  // The CRC and the length belong to one member and start afresh with the next. allCrc runs over
  // all members but serves the diagnostics alone, so it is kept up only at the levels that print
  // it.
  uint32_t memberCrc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  uint32_t memberLength = 0;
  uint32_t allCrc = memberCrc;
  for (;;) {
    if (stopped()) {
      if (compLevel() > 1) (void)printDiag(kUnit, "Stop Compression-Unit (GZ).");
      return give(files.finish(comp_error(CS_COMP_STOPPED)), err);
    }
    // A complete member still has its trailer behind the deflate data, so running out of input at
    // this point means the file was cut short, even if inflate is holding output back.
    if (input.size() == 0 && !input.fill()) {
      if (input.error() != 0) {
        printErrno("lgzfile", input.error());
        return give(files.finish(io_error(CS_FILE_INPUT | CS_IO_READ, input.error())), err);
      }
      return give(files.finish(gz_error(30)), err);  // the deflate data ends early
    }
    // Set anew on each turn, because refilling the buffer may have moved the unread bytes.
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int zr = inflate(&z, Z_NO_FLUSH);
    // inflate stops at the end of the deflate data, often in the middle of the buffer. Taking only
    // what it used leaves the trailer and any following member in place.
    input.take(input.size() - z.avail_in);
    const size_t have = out.size() - z.avail_out;
    // Z_BUF_ERROR is tolerated as long as the call produced output. Without output it would repeat
    // for ever, so it ends the operation.
    if (zr != Z_OK && zr != Z_STREAM_END && !(zr == Z_BUF_ERROR && have > 0))
      return give(files.finish(map_zlib(zr == Z_NEED_DICT ? Z_DATA_ERROR : zr)), err);
    if (have > 0) {
      if (!write_all(files.out, out.data(), have))
        return give(files.finish(io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno)), err);
      memberCrc = static_cast<uint32_t>(crc32(memberCrc, out.data(), static_cast<uInt>(have)));
      if (compLevel() > 3) allCrc = static_cast<uint32_t>(crc32(allCrc, out.data(), static_cast<uInt>(have)));
      // Wraps at 2^32 by design, which matches the length field of the trailer.
      memberLength += static_cast<uint32_t>(have);
      written += have;
      progress(static_cast<int64_t>(written), dataLength);
    }
    if (zr != Z_STREAM_END) continue;
    // The member's trailer: CRC and length of what it produced.
    if (!input.want(kTrailer)) {
      if (input.error() != 0) return give(files.finish(io_error(CS_FILE_INPUT | CS_IO_READ, input.error())), err);
      return give(files.finish(gz_error(30)), err);
    }
    if (compLevel() > 6) {
      (void)printDiag(kUnit, "*** DUMP OF FOOTER ***");
      (void)printDiagDump(input.data(), kTrailer, false);
      (void)printDiag(kUnit, "*** DUMP END ***");
    }
    if (get_le32(input.data()) != memberCrc || get_le32(input.data() + 4) != memberLength)
      return give(files.finish(gz_error(26)), err);
    input.take(kTrailer);
    // Another member follows, or the file ends here.
    if (!input.fill()) {
      if (input.error() != 0) return give(files.finish(io_error(CS_FILE_INPUT | CS_IO_READ, input.error())), err);
      break;
    }
    const int64_t next = skip_gz_header(input);
    if (next < 0) return give(files.finish(gz_error(30)), err);
    // When the first member had no header, a following one may lack it too, so the bytes are tried
    // as deflate data. When it had one, anything without the magic, such as padding, is an error.
    if (next == 0 && withHeaders) return give(files.finish(gz_error(26)), err);  // bytes that are no member
    (void)inflateReset(&z);
    // Must go together with the inflate reset, or the next trailer would be compared with sums
    // that still include this member.
    memberCrc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    memberLength = 0;
  }
  if (compLevel() > 3) {
    (void)printDiagHex(kUnit, "crc32:", allCrc);
    (void)printDiagVal64(kUnit, "countSize:", static_cast<int64_t>(written));
  }
  // Until the close has succeeded the restored file can still be rejected and removed, although
  // every member has passed its check.
  rc = files.finish(ok());
  if (failed(rc)) return give(rc, err);
  if (compLevel() > 0) (void)printDiag(kUnit, elapsedTimeText(start));
  if (compLevel() > 3) (void)printDiag(kUnit, "*** end gzFileDecompress ***");
  return give(ok(), err);
}

}  // extern "C"

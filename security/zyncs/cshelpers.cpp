// Byte-order, time and stream helpers of libzyncs.
//
// Fixed-width little-endian (and, for record lengths, big-endian) integers
// in byte buffers; the local-time arithmetic of key validity; the CRC-32 key
// id; complete reads and writes on streams; 64-bit positions and lengths.
// The library's own files are streams over the utility library's descriptor
// wrappers (a glibc cookie stream), so that every read, write, seek and
// close goes through the one table of system calls a test can swap.
//
// Invariants:
//   1. Integers on disk are stored byte by byte, never by a struct's memory.
//   2. A stream of openStream owns its descriptor; closing the stream closes
//      it exactly once, whatever the close reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "security/zyncs/zyncs_int.h"
#include "util/kox_fileio.h"

namespace {

// The cookie of a stream of openStream.
struct StreamFd {
  int fd;
};

ssize_t cookie_read(void* c, char* buf, size_t n) {
  const unsigned int want = n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<unsigned int>(n);
  return kox_read(static_cast<StreamFd*>(c)->fd, buf, want);
}

ssize_t cookie_write(void* c, const char* buf, size_t n) {
  const unsigned int want = n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<unsigned int>(n);
  // glibc counts a result below n as a failed write.  A failure is 0, never
  // -1: the C library adds the result to its counts unchecked, and a -1
  // there sends fwrite past the end of the caller's buffer.
  return kox_write(static_cast<StreamFd*>(c)->fd, buf, want) < 0 ? 0 : static_cast<ssize_t>(want);
}

int cookie_seek(void* c, off64_t* pos, int whence) {
  const int64_t r = kox_lseek(static_cast<StreamFd*>(c)->fd, *pos, whence);
  if (r < 0) return -1;
  *pos = r;
  return 0;
}

int cookie_close(void* c) {
  std::unique_ptr<StreamFd> owned(static_cast<StreamFd*>(c));
  return kox_close(owned->fd);
}

// The open streams of openStream: the descriptor, which glibc does not tell
// (fileno gives -1 for a cookie stream), and whether the stream writes.
struct StreamEntry {
  int fd;
  bool write;
};
std::mutex g_streams_mu;
std::map<FILE*, StreamEntry> g_streams;

// The descriptor behind a stream: that of a stream of ours, else the
// stream's own; -1 when there is none.
int descriptor_of(FILE* fp) {
  {
    std::lock_guard<std::mutex> lock(g_streams_mu);
    if (auto it = g_streams.find(fp); it != g_streams.end()) return it->second.fd;
  }
  return fileno(fp);
}

}  // namespace

namespace zyn::cs {

void writeLong64(uint8_t* buf, uint64_t value) {
  for (int i = 0; i < 8; ++i) buf[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t readLong64(const uint8_t* buf) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | buf[i];
  return v;
}

void writeShortBE(uint8_t* buf, uint16_t value) {
  buf[0] = static_cast<uint8_t>(value >> 8);
  buf[1] = static_cast<uint8_t>(value);
}

uint16_t readShortBE(const uint8_t* buf) { return static_cast<uint16_t>((buf[0] << 8) | buf[1]); }

int readShortFromStream(FILE* fp, uint16_t* value) {
  uint8_t b[2];
  if (freadn(b, 2, fp) != 2) return 1;
  *value = readShort(b);
  return 0;
}

int64_t fileio_ftelli64_nolock(FILE* fp) { return static_cast<int64_t>(ftello(fp)); }

int fileio_fseeki64_nolock(FILE* fp, int64_t offset, int origin) {
  if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) {
    errno = EINVAL;
    return -1;
  }
  // fseeko writes pending output first and clears the end-of-file state.
  return fseeko(fp, static_cast<off_t>(offset), origin) == 0 ? 0 : -1;
}

int64_t streamLength64(FILE* fp) {
  const int fd = descriptor_of(fp);
  if (fd >= 0) {
    if (std::fflush(fp) != 0) return -1;
    KOX_STAT st{};
    return kox_fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }
  // A stream without a descriptor of its own: measure by seeking.
  const int64_t here = fileio_ftelli64_nolock(fp);
  if (here < 0 || fileio_fseeki64_nolock(fp, 0, SEEK_END) != 0) return -1;
  const int64_t end = fileio_ftelli64_nolock(fp);
  if (fileio_fseeki64_nolock(fp, here, SEEK_SET) != 0) return -1;
  return end;
}

time_t streamModTime(FILE* fp) {
  const int fd = descriptor_of(fp);
  KOX_STAT st{};
  if (fd < 0 || kox_fstat(fd, &st) != 0) return static_cast<time_t>(-1);
  return st.st_mtime;
}

void formatInfoFromPath(const char* path, CsFormatInfo* info) {
  *info = CsFormatInfo{};
  KOX_STAT st{};
  if (path == nullptr || kox_stat(path, &st) != 0) return;
  info->fileSize = static_cast<uint32_t>(st.st_size);
}

const char* getWMode(int mode) {
  switch (mode & 0x0F) {
    case 1: return "wb";
    case 2: return "w";
    default: return "";
  }
}

FILE* openStream(const char* path, bool write) {
  // An output is also read: a header patch reads the header it patches.
  const int flags = write ? (O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC);
  const int fd = kox_open(path, flags, 0660);
  if (fd < 0) return nullptr;
  auto cookie = std::make_unique<StreamFd>(StreamFd{fd});
  const cookie_io_functions_t io{cookie_read, cookie_write, cookie_seek, cookie_close};
  FILE* fp = fopencookie(cookie.get(), write ? "w+" : "r", io);
  if (fp == nullptr) {
    const int saved = errno;
    (void)kox_close(fd);  // the stream could not be made; its error counts
    errno = saved;
    return nullptr;
  }
  (void)cookie.release();  // the stream owns it now; cookie_close frees it
  std::lock_guard<std::mutex> lock(g_streams_mu);
  g_streams[fp] = StreamEntry{fd, write};
  return fp;
}

int closeStream(FILE* fp) {
  if (fp == nullptr) return 0;
  bool output = false;
  {
    std::lock_guard<std::mutex> lock(g_streams_mu);
    if (auto it = g_streams.find(fp); it != g_streams.end()) {
      output = it->second.write;
      g_streams.erase(it);
    }
  }
  // An output that failed a write earlier has lost the bytes its buffer
  // held then, even when every later write and this flush succeed.
  const bool lost = output && std::ferror(fp) != 0;
  errno = 0;
  const int flushed = std::fflush(fp);
  const int flush_err = errno;
  errno = 0;
  const int closed = std::fclose(fp);
  if (flushed != 0 || lost) {
    errno = flush_err != 0 ? flush_err : EIO;
    return -1;
  }
  if (closed != 0 && errno == 0) errno = EIO;
  return closed == 0 ? 0 : -1;
}

int streamDescriptor(FILE* fp) { return descriptor_of(fp); }

void removeFile(const char* path) { (void)kox_unlink(path); }  // a missing file is fine

}  // namespace zyn::cs

extern "C" {

int writeShort(uint8_t* buf, int value) {
  buf[0] = static_cast<uint8_t>(value);
  buf[1] = static_cast<uint8_t>(value >> 8);
  return 0;
}

int writeLong(uint8_t* buf, uint32_t value) {
  for (int i = 0; i < 4; ++i) buf[i] = static_cast<uint8_t>(value >> (8 * i));
  return 0;
}

uint32_t readLong(const uint8_t* buf) {
  return static_cast<uint32_t>(buf[0]) | static_cast<uint32_t>(buf[1]) << 8 | static_cast<uint32_t>(buf[2]) << 16 |
         static_cast<uint32_t>(buf[3]) << 24;
}

uint16_t readShort(const uint8_t* buf) { return static_cast<uint16_t>(buf[0] | (buf[1] << 8)); }

void addTime(time_t* value, const char* text) {
  int n = 0;
  char unit = '\0';
  if (text == nullptr || std::sscanf(text, "%d %c", &n, &unit) != 2) {
    *value = static_cast<time_t>(-1);
    return;
  }
  struct tm t{};
  if (localtime_r(value, &t) == nullptr) {
    *value = static_cast<time_t>(-1);
    return;
  }
  switch (std::toupper(static_cast<unsigned char>(unit))) {
    case 'D': case 'T': t.tm_mday += n; break;
    case 'H': t.tm_hour += n; break;
    case 'I': t.tm_min += n; break;
    case 'M': t.tm_mon += n; break;
    case 'J': case 'Y': t.tm_year += n; break;
    case 'S': t.tm_sec += n; break;
    default:
      *value = static_cast<time_t>(-1);
      return;
  }
  t.tm_isdst = -1;  // the wall-clock time of the new date, in or out of summer time
  *value = mktime(&t);
}

time_t clearTime(time_t* value, int seconds) {
  struct tm t{};
  if (localtime_r(value, &t) == nullptr) {
    *value = static_cast<time_t>(-1);
    return *value;
  }
  t.tm_hour = 0;
  t.tm_min = 0;
  t.tm_sec = seconds;
  *value = timegm(&t);
  return *value;
}

int getTimezone(void) {
  tzset();
  return static_cast<int>(timezone);
}

size_t fwriten(const void* buf, size_t size, FILE* fp) {
  // A failed flush drops the stream's buffer, bytes an earlier call counted
  // as written among them: a stream with its error flag set takes nothing
  // more, and a call that sets it gives a short count, never size.
  if (std::ferror(fp) != 0) {
    errno = EIO;
    return 0;
  }
  const auto* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < size) {
    const size_t n = std::fwrite(p + done, 1, size - done, fp);
    if (n == 0 || std::ferror(fp) != 0) break;  // errno from the failed write
    done += n;
  }
  return done;
}

size_t freadn(void* buf, size_t size, FILE* fp) {
  auto* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < size) {
    const size_t n = std::fread(p + done, 1, size - done, fp);
    done += n;
    if (n == 0 && (std::feof(fp) != 0 || std::ferror(fp) != 0)) break;
  }
  return done;
}

const char* getRMode(int mode) {
  switch (mode & 0x0F) {
    case 1: return "rb";
    case 2: return "r";
    default: return "";
  }
}

uint32_t generateID(const void* data, uint32_t length) {
  const uLong initial = crc32(0L, Z_NULL, 0);
  if (data == nullptr || length == 0) return static_cast<uint32_t>(initial);
  return static_cast<uint32_t>(crc32(initial, static_cast<const Bytef*>(data), length));
}

}  // extern "C"

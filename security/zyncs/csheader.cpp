// The processed-file header in front of converted, compressed and encrypted
// files.
//
// All integers little-endian.  The first two bytes give the header's total
// length L, so a reader can skip a header of any version; then the magic,
// the version byte and a chain of groups, each led by a length byte that
// counts itself:
//
//   OFFSET  SIZE  MEANING (version 1, 55 bytes)      version 2 (71 bytes)
//   0       2     L                                  same
//   2       10    "ZYNF5" F7 B6 F3 16 "E"            same
//   12      1     version                            same
//   13      1+8   group 1: sign key id, enc key id   same
//   22      1+2   group 2: compression, security     same
//   25      1     group 3: user (no value written)   same
//   26      1+2   group 4: file format, ext format   same
//   29      1+12  group 5: record size, block size,  1+16: file size 8 bytes
//                 file size (4 each)
//   42      1+12  group 6: converted, compressed,    46, 1+24: 8 bytes each
//                 encrypted size (4 each)
//
// Readers walk the groups and take a field only when its group is long
// enough for it; a group is never read past L, and L never past the bytes
// read.  A patch walks the same groups of the header the file holds, so it
// writes at that header's offsets and widths whatever the current version.
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "security/zyncs/zyncs_int.h"
#include "util/kox_fileio.h"

namespace {

constexpr uint8_t kMagic[10] = {'Z', 'Y', 'N', 'F', '5', 0xF7, 0xB6, 0xF3, 0x16, 'E'};
constexpr uint32_t kFixedPart = 12;  // length, magic
constexpr const char* kUnit = "unknown";

uint8_t g_version = 1;  // the version of the headers created from now on

bool has_magic(const uint8_t* h) { return std::memcmp(h + 2, kMagic, sizeof kMagic) == 0; }

// Where a field lies in a header.
struct Slot {
  uint32_t offset;
  uint32_t width;  // 1, 4 or 8
};

// Walks the groups of a header of length len (>= 13), calling at(group,
// start, n) for each group that starts inside it, with n cut so that the
// group ends inside the header.  Stops after group 6.
template <typename F>
void walk_groups(const uint8_t* h, uint32_t len, F at) {
  uint32_t pos = 13;
  for (int group = 1; group <= 6; ++group) {
    if (pos >= len) return;
    const uint32_t n = h[pos];
    at(group, pos, std::min(n, len - pos));
    pos += n;
  }
}

// Fills info from a header of length len (>= 13); true when the walk
// reached group 6.
bool parse_header(const uint8_t* h, uint32_t len, CsFileHeaderInfo* info) {
  using zyn::cs::readLong64;
  info->valid = 1;
  info->version = h[12];
  bool reached6 = false;
  walk_groups(h, len, [&](int group, uint32_t pos, uint32_t n) {
    const uint8_t* g = h + pos;
    switch (group) {
      case 1:
        if (n > 4) info->signKeyId = readLong(g + 1);
        if (n > 8) info->encKeyId = readLong(g + 5);
        break;
      case 2:
        if (n > 2) {
          info->compression = g[1];
          info->security = g[2];
        }
        break;
      case 3:
        if (n > 4) info->user = readLong(g + 1);
        break;
      case 4:
        if (n > 1) info->fileFormat = g[1];
        if (n > 2) info->extFormat = g[2];
        break;
      case 5:
        if (n > 16) {
          info->recordSize = readLong(g + 1);
          info->blockSize = readLong(g + 5);
          info->fileSize = readLong64(g + 9);
        } else if (n > 12) {
          info->recordSize = readLong(g + 1);
          info->blockSize = readLong(g + 5);
          info->fileSize = readLong(g + 9);
        }
        break;
      case 6:
        reached6 = true;
        if (info->version == 1 && n > 12) {
          info->convertedSize = readLong(g + 1);
          info->compressedSize = readLong(g + 5);
          info->encryptedSize = readLong(g + 9);
        } else if (info->version == 2 && n > 24) {
          info->convertedSize = readLong64(g + 1);
          info->compressedSize = readLong64(g + 9);
          info->encryptedSize = readLong64(g + 17);
        }
        break;
    }
  });
  return reached6;
}

// The slot of a patchable field in a header of length len (>= 13).
std::optional<Slot> field_slot(const uint8_t* h, uint32_t len, int field) {
  std::optional<Slot> slot;
  const uint8_t version = h[12];
  walk_groups(h, len, [&](int group, uint32_t pos, uint32_t n) {
    switch (group) {
      case 1:
        if (field == CS_HF_SIGN_KEY_ID && n > 4) slot = Slot{pos + 1, 4};
        if (field == CS_HF_ENC_KEY_ID && n > 8) slot = Slot{pos + 5, 4};
        break;
      case 2:
        if (field == CS_HF_COMPRESSION && n > 2) slot = Slot{pos + 1, 1};
        if (field == CS_HF_SECURITY && n > 2) slot = Slot{pos + 2, 1};
        break;
      case 4:
        if (field == CS_HF_FILE_FORMAT && n > 1) slot = Slot{pos + 1, 1};
        break;
      case 5:
        if (field == CS_HF_RECORD_SIZE && n > 12) slot = Slot{pos + 1, 4};
        if (field == CS_HF_BLOCK_SIZE && n > 12) slot = Slot{pos + 5, 4};
        if (field == CS_HF_FILE_SIZE && n > 16) slot = Slot{pos + 9, 8};
        else if (field == CS_HF_FILE_SIZE && n > 12) slot = Slot{pos + 9, 4};
        break;
      case 6: {
        uint32_t w = 0;
        if (version == 1 && n > 12) w = 4;
        if (version == 2 && n > 24) w = 8;
        if (w == 0) break;
        if (field == CS_HF_CONVERTED_SIZE) slot = Slot{pos + 1, w};
        if (field == CS_HF_COMPRESSED_SIZE) slot = Slot{pos + 1 + w, w};
        if (field == CS_HF_ENCRYPTED_SIZE) slot = Slot{pos + 1 + 2 * w, w};
        break;
      }
    }
  });
  return slot;
}

void store(uint8_t* p, const Slot& s, uint64_t value) {
  if (s.width == 1) p[0] = static_cast<uint8_t>(value);
  else if (s.width == 4) (void)writeLong(p, static_cast<uint32_t>(value));  // returns 0
  else zyn::cs::writeLong64(p, value);
}

// Reads the header at the stream's position into bytes: its length, 0 when
// the stream holds no header there (fewer than 12 bytes, or no magic), -1
// when it cannot be read (or its length is below 12).
int read_header_at(FILE* fp, std::vector<uint8_t>& bytes) {
  bytes.assign(kFixedPart, 0);
  errno = 0;
  const size_t got = freadn(bytes.data(), kFixedPart, fp);
  if (got < kFixedPart) return std::ferror(fp) != 0 ? -1 : 0;
  if (!has_magic(bytes.data())) return 0;
  const uint32_t len = readShort(bytes.data());
  if (len < kFixedPart) return -1;
  bytes.resize(len);
  if (freadn(bytes.data() + kFixedPart, len - kFixedPart, fp) != len - kFixedPart) return -1;
  return static_cast<int>(len);
}

}  // namespace

namespace zyn::cs {

int headerVersion() { return g_version; }

int getLibzynCsVersion() {
  (void)printDiagVal(kUnit, "getLibzynCsVersion ", g_version);  // diagnostics only
  return g_version;
}

int createFileHeader(uint8_t* buf, int version, int compression, int security, const CsFormatInfo* info) {
  (void)printDiagVal(kUnit, "createFileHeader cur header version", static_cast<uint32_t>(version));
  const bool v2 = version == 2;
  const int len = v2 ? CS_HEADER_V2_LENGTH : CS_HEADER_V1_LENGTH;
  std::memset(buf, 0, static_cast<size_t>(len));
  (void)writeShort(buf, len);  // returns 0
  std::memcpy(buf + 2, kMagic, sizeof kMagic);
  buf[12] = g_version;
  buf[13] = 9;   // key ids
  buf[22] = 3;   // compression, security
  buf[23] = static_cast<uint8_t>(compression);
  buf[24] = static_cast<uint8_t>(security);
  buf[25] = 1;   // user group, no value
  buf[26] = 3;   // formats
  buf[29] = v2 ? 17 : 13;
  if (info != nullptr) {
    buf[27] = info->fileFormat;
    buf[28] = info->extFormat;
    (void)writeLong(buf + 30, info->recordSize);  // returns 0
    (void)writeLong(buf + 34, info->blockSize);
    if (v2) writeLong64(buf + 38, info->fileSize);
    else (void)writeLong(buf + 38, info->fileSize);
  }
  buf[v2 ? 46 : 42] = v2 ? 25 : 13;  // sizes of the steps, 0 until patched
  if (convLevel() > 9) (void)printDiagVal(kUnit, v2 ? "header size" : "header01 size", static_cast<uint32_t>(len));
  return len;
}

int writeFileHeader(FILE* fp, int compression, int security, const CsFormatInfo* info) {
  uint8_t buf[CS_HEADER_MAX_LENGTH];
  const int len = createFileHeader(buf, g_version, compression, security, info);
  return fwriten(buf, static_cast<size_t>(len), fp) == static_cast<size_t>(len) ? len : 0;
}

CsError readFileHeaderFromStream(FILE* fp, CsFileHeaderInfo* info, uint16_t* headerLength) {
  *info = CsFileHeaderInfo{};
  if (fileio_ftelli64_nolock(fp) != 0 && fileio_fseeki64_nolock(fp, 0, SEEK_SET) != 0)
    return io_error(CS_FILE_INPUT | CS_IO_READ, errno);
  uint8_t fixed[kFixedPart];
  errno = 0;
  if (freadn(fixed, kFixedPart, fp) != kFixedPart) return io_error(CS_FILE_INPUT | CS_IO_READ, errno);
  if (!has_magic(fixed)) return make_error(CS_CLASS_FORMAT, CS_FORMAT_NO_EYECATCHER);
  const uint32_t len = readShort(fixed);
  if (len < kFixedPart) return make_error(CS_CLASS_FORMAT, CS_FORMAT_HEADER_LENGTH);
  std::vector<uint8_t> h(len);
  std::memcpy(h.data(), fixed, kFixedPart);
  errno = 0;
  if (freadn(h.data() + kFixedPart, len - kFixedPart, fp) != len - kFixedPart)
    return io_error(CS_FILE_INPUT | CS_IO_READ, errno);
  if (headerLength != nullptr) *headerLength = static_cast<uint16_t>(len);
  if (len == kFixedPart) return ok();
  (void)parse_header(h.data(), len, info);  // a short group chain is still a header here
  return ok();
}

int copyFileHeader(FILE* in, FILE* out, int field, uint8_t value, uint32_t signKeyId, uint32_t encKeyId) {
  const int64_t start = fileio_ftelli64_nolock(in);
  std::vector<uint8_t> h;
  const int len = read_header_at(in, h);
  if (len == 0) {
    if (start < 0 || fileio_fseeki64_nolock(in, start, SEEK_SET) != 0) return -1;
    return 0;
  }
  if (len < 0) return -1;
  const auto ulen = static_cast<uint32_t>(len);
  auto set = [&](int id, uint64_t v) {
    if (ulen <= kFixedPart) return;
    if (auto s = field_slot(h.data(), ulen, id)) store(h.data() + s->offset, *s, v);
  };
  if (field == CS_HF_SECURITY) {
    set(CS_HF_SIGN_KEY_ID, signKeyId);
    set(CS_HF_ENC_KEY_ID, encKeyId);
  }
  if (field != 0) set(field, value);
  if (out != nullptr && fwriten(h.data(), ulen, out) != ulen) return -2;
  return len;
}

int skipFileHeader(FILE* fp) {
  if (fileio_fseeki64_nolock(fp, 0, SEEK_SET) != 0) return -1;
  std::vector<uint8_t> h;
  const int len = read_header_at(fp, h);
  if (len == 0 && fileio_fseeki64_nolock(fp, 0, SEEK_SET) != 0) return -1;
  return len;
}

CsError patchFileHeader(FILE* fp, int field, uint64_t value) {
  // Through the descriptor, at fixed offsets: the stream's buffer is written
  // out first and the stream moved to the end afterwards.
  const CsError bad = io_error(CS_FILE_OUTPUT | CS_IO_WRITE, EINVAL);
  errno = 0;
  if (std::fflush(fp) != 0) return io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno);
  const int fd = streamDescriptor(fp);
  if (fd < 0) return io_error(CS_FILE_OUTPUT | CS_IO_WRITE, EBADF);
  std::vector<uint8_t> h(kFixedPart);
  int64_t got = kox_pread(fd, h.data(), kFixedPart, 0);
  if (got < 0) return io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno);
  if (got < kFixedPart || !has_magic(h.data())) return bad;
  const uint32_t len = readShort(h.data());
  if (len <= kFixedPart) return bad;
  h.resize(len);
  got = kox_pread(fd, h.data() + kFixedPart, len - kFixedPart, kFixedPart);
  if (got < 0) return io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno);
  if (got < len - kFixedPart) return bad;
  const auto slot = field_slot(h.data(), len, field);
  if (!slot) return bad;
  if (slot->width == 4 && value > UINT32_MAX) return io_error(CS_FILE_OUTPUT | CS_IO_WRITE, EOVERFLOW);
  uint8_t bytes[8];
  store(bytes, *slot, value);
  if (kox_pwrite(fd, bytes, slot->width, slot->offset) < 0) return io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno);
  if (fileio_fseeki64_nolock(fp, 0, SEEK_END) != 0) return io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno);
  return ok();
}

}  // namespace zyn::cs

using namespace zyn::cs;

extern "C" {

CsError readFileHeader(const char* path, CsFileHeaderInfo* info, uint16_t* headerLength) {
  *info = CsFileHeaderInfo{};
  FILE* fp = openStream(path, false);
  if (fp == nullptr) return io_error(CS_FILE_INPUT | CS_IO_OPEN, errno);
  CsError rc = readFileHeaderFromStream(fp, info, headerLength);
  if (closeStream(fp) != 0) rc = io_error(CS_FILE_INPUT | CS_IO_CLOSE, errno);
  return rc;
}

CsError getFileHeaderFromBuffer(const uint8_t* buf, uint32_t length, uint32_t* headerLength,
                                CsFileHeaderInfo* info) {
  *info = CsFileHeaderInfo{};
  const CsError bad_length = make_error(CS_CLASS_FORMAT, CS_FORMAT_HEADER_LENGTH);
  if (buf == nullptr || length < kFixedPart) return bad_length;
  if (!has_magic(buf)) return make_error(CS_CLASS_FORMAT, CS_FORMAT_NO_EYECATCHER);
  const uint32_t len = readShort(buf);
  if (len <= kFixedPart + 1 || len > length) return bad_length;
  if (!parse_header(buf, len, info)) {
    *info = CsFileHeaderInfo{};
    return bad_length;
  }
  if (headerLength != nullptr) *headerLength = len;
  return ok();
}

CsError printFileHeader(const char* path) {
  CsFileHeaderInfo h{};
  uint16_t len = 0;
  const CsError rc = readFileHeader(path, &h, &len);
  if (failed(rc)) return rc;
  if (h.valid == 0) {
    (void)printDiag(kUnit, "file contains no valid header!!");  // diagnostics only
    return ok();
  }
  char line[81];
  auto yes_no = [&](const char* label, uint8_t v) {
    if (v != 0) (void)cs_snprintf(line, sizeof line, "%s yes (0x%2.2X)", label, static_cast<unsigned>(v));
    else (void)cs_snprintf(line, sizeof line, "%s no  (0x00)", label);
    (void)printDiag(kUnit, line);
  };
  auto key_id = [&](const char* label, uint32_t id) {
    (void)cs_snprintf(line, sizeof line, "%s (0x%lx)/(%ld)", label, static_cast<unsigned long>(id),
                      static_cast<long>(id));
    (void)printDiag(kUnit, line);
  };
  (void)printDiag(kUnit, "*** File-Header ***");
  (void)printDiagVal(kUnit, "version:          ", h.version);
  yes_no("compression:      ", h.compression);
  yes_no("security:         ", h.security);
  (void)printDiagVal(kUnit, "user:             ", h.user);
  key_id("sign. key id:     ", h.signKeyId);
  key_id("enc. key id:      ", h.encKeyId);
  (void)cs_snprintf(line, sizeof line, "file format:       %s (0x%1.1X)", getFormatString(h.fileFormat),
                    static_cast<unsigned>(h.fileFormat));
  (void)printDiag(kUnit, line);
  (void)cs_snprintf(line, sizeof line, "ext. format:       (0x%1.1X)", static_cast<unsigned>(h.extFormat));
  (void)printDiag(kUnit, line);
  (void)printDiagVal(kUnit, "record size:      ", h.recordSize);
  (void)printDiagVal(kUnit, "block size:       ", h.blockSize);
  (void)printDiagVal64(kUnit, "file size:        ", static_cast<int64_t>(h.fileSize));
  (void)printDiagVal64(kUnit, "konv. filesize:   ", static_cast<int64_t>(h.convertedSize));
  (void)printDiagVal64(kUnit, "comp. filesize:   ", static_cast<int64_t>(h.compressedSize));
  (void)printDiagVal64(kUnit, "enc. filesize:    ", static_cast<int64_t>(h.encryptedSize));
  (void)printDiag(kUnit, "*******************");
  return ok();
}

int setLibzynCsVersion(int version) {
  (void)printDiagVal(kUnit, "setLibzynCsVersion", static_cast<uint32_t>(version));
  const int v = version & 0xFF;
  if (v != 1 && v != 2) return -1;
  g_version = static_cast<uint8_t>(v);
  (void)printDiagVal(kUnit, "setLibzynCsVersion version set to ", static_cast<uint32_t>(v));
  return 0;
}

}  // extern "C"

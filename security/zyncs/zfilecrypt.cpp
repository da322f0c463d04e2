// File encryption with signature: the security block, and processed files
// signed for and sealed to a partner, then opened and verified.
//
// fileEncrypt reads the data behind the input's header twice: once to sign
// it, once to seal it, so the signature can stand in the block in front of
// the data.  The signature is enciphered with the envelope's own unpadded
// side cipher.  fileDecrypt opens, verifies and writes in one pass and
// takes every algorithm id from the block, never from the unit.
//
// Invariants:
//   1. Every failure removes the output; the input is only read.
//   2. No length of a block is used before it is checked against its limit
//      and against the bytes that are there (file or buffer).
//   3. The stop flag is tested once per piece of both passes.
//   4. No plain data, key password or private key goes out as a diagnostic.
#include "security/zyncs/zfilecrypt.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/csapi/csapi.h"
#include "security/zyncs/zyncs_int.h"
#include "util/kox_fileio.h"

namespace zyn::cs {
namespace {

constexpr const char* kUnit = "CS";
constexpr const char* kFileUnit = "lcsfile";

// A kit context released when it goes.
struct KitCtx {
  CS_Ctx c{};
  KitCtx() = default;
  KitCtx(const KitCtx&) = delete;
  KitCtx& operator=(const KitCtx&) = delete;
  ~KitCtx() { CS_ReleaseCtx(&c); }
};

// Where a parse of the block stops: the block is fine, it breaks a rule, or
// it runs past the bytes that are there.
enum class Parse { kOk, kCorrupt, kShort };

Parse parse_block(const uint8_t* buf, uint32_t avail, CsSecBlock* b, uint32_t* used) {
  *b = CsSecBlock{};
  uint32_t pos = 0;
  auto u16 = [&](uint16_t* v) {
    if (avail - pos < 2) return false;
    *v = readShort(buf + pos);
    pos += 2;
    return true;
  };
  auto bytes = [&](uint8_t* to, uint32_t n) {
    if (avail - pos < n) return false;
    if (n > 0) std::memcpy(to, buf + pos, n);
    pos += n;
    return true;
  };
  if (!u16(&b->blockLength) || !u16(&b->sessionKeyLength)) return Parse::kShort;
  if (b->sessionKeyLength > CS_SEC_MAX_SESSION_KEY) return Parse::kCorrupt;
  if (!bytes(b->sessionKey, b->sessionKeyLength) || !u16(&b->ivLength)) return Parse::kShort;
  if (b->ivLength > CS_SEC_MAX_IV) return Parse::kCorrupt;
  if (!bytes(b->iv, b->ivLength) || !u16(&b->signatureLength)) return Parse::kShort;
  if (b->signatureLength > CS_SEC_MAX_SIGNATURE) return Parse::kCorrupt;
  if (!bytes(b->signature, b->signatureLength) || !u16(&b->optionsLength)) return Parse::kShort;
  if (b->optionsLength != CS_SEC_OPTIONS_LENGTH) return Parse::kCorrupt;
  uint16_t* ids[] = {&b->options.cipher, &b->options.hash, &b->options.signature, &b->options.padding,
                     &b->options.mode};
  for (uint16_t* id : ids)
    if (!u16(id)) return Parse::kShort;
  const uint32_t sum = uint32_t{b->sessionKeyLength} + b->ivLength + b->signatureLength + CS_SEC_BLOCK_FIXED;
  if (b->blockLength != sum) return Parse::kCorrupt;
  *used = pos;
  return Parse::kOk;
}

void dump(const char* label, const void* data, uint32_t n) {
  (void)printDiag(kUnit, label);
  (void)printDiagDump(data, n, false);
}

void dump_block(const CsSecBlock& b) {
  if (secLevel() <= 6) return;
  dump("SessionKey:", b.sessionKey, b.sessionKeyLength);
  dump("Initialisierungsvektor:", b.iv, b.ivLength);
  dump("Signatur:", b.signature, b.signatureLength);
  uint8_t options[CS_SEC_OPTIONS_LENGTH];
  const uint16_t ids[] = {b.options.cipher, b.options.hash, b.options.signature, b.options.padding, b.options.mode};
  for (int i = 0; i < 5; ++i) (void)writeShort(options + 2 * i, ids[i]);  // returns 0
  dump("Options:", options, sizeof options);
}

// "begin:"/"end:" of a key's validity under its label.
void key_validity(const char* label, const CsKeyInfo& info, const char* begin, const char* end) {
  (void)printDiag(kUnit, label);
  for (const auto& [text, when] : {std::pair{begin, info.notBefore}, std::pair{end, info.notAfter}}) {
    const time_t t = when;
    struct tm local{};
    if (localtime_r(&t, &local) != nullptr) (void)printDiagTime(kUnit, text, &local);
  }
}

// The two files of one operation; the output is removed unless the
// operation ends well.
class CryptFiles {
 public:
  explicit CryptFiles(const char* outPath) : outPath_(outPath) {}
  CryptFiles(const CryptFiles&) = delete;
  CryptFiles& operator=(const CryptFiles&) = delete;
  // finish has run on every path; this only guards against a missed one.
  ~CryptFiles() {
    if (out_ != nullptr) (void)closeStream(out_);
    if (in_ != nullptr) (void)closeStream(in_);
    if (created_) removeFile(outPath_);
  }

  CsError open(const char* inPath) {
    if (inPath == nullptr || outPath_ == nullptr) return io_error(CS_FILE_INPUT | CS_IO_OPEN, EINVAL);
    in_ = openStream(inPath, false);
    if (in_ == nullptr) return io_error(CS_FILE_INPUT | CS_IO_OPEN, errno);
    // An output that is the input would be emptied before it is read.
    KOX_STAT inSt{}, outSt{};
    if (kox_fstat(streamDescriptor(in_), &inSt) == 0 && kox_stat(outPath_, &outSt) == 0 &&
        inSt.st_dev == outSt.st_dev && inSt.st_ino == outSt.st_ino)
      return io_error(CS_FILE_OUTPUT | CS_IO_OPEN, EINVAL);
    out_ = openStream(outPath_, true);
    if (out_ == nullptr) return io_error(CS_FILE_OUTPUT | CS_IO_OPEN, errno);
    created_ = true;
    return ok();
  }
  FILE* in() const { return in_; }
  FILE* out() const { return out_; }

  // Hands the output from the stream (which wrote the header) to its
  // descriptor: everything after the header is written unbuffered, so that
  // a failed write is always seen as one.
  CsError to_descriptor() {
    errno = 0;
    if (std::fflush(out_) != 0 || std::ferror(out_) != 0) return io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno);
    fd_ = streamDescriptor(out_);
    return fd_ >= 0 ? ok() : io_error(CS_FILE_OUTPUT | CS_IO_WRITE, EBADF);
  }
  // Writes all n bytes: IO-Error 0x44 with an "errno:" line when it falls short.
  CsError write(const uint8_t* data, size_t n) {
    errno = 0;
    if (n == 0 || kox_write(fd_, data, static_cast<unsigned int>(n)) == static_cast<int>(n)) return ok();
    const int sys = errno != 0 ? errno : EIO;
    printErrno(kFileUnit, sys);
    return io_error(CS_FILE_OUTPUT | CS_IO_WRITE, sys);
  }

  // Closes both files (the first error wins) and removes the output after
  // a failure.
  CsError finish(CsError rc) {
    if (out_ != nullptr && std::ferror(out_) != 0 && !failed(rc)) rc = io_error(CS_FILE_OUTPUT | CS_IO_WRITE, EIO);
    if (out_ != nullptr && closeStream(out_) != 0 && !failed(rc)) rc = io_error(CS_FILE_OUTPUT | CS_IO_CLOSE, errno);
    out_ = nullptr;
    if (in_ != nullptr && closeStream(in_) != 0 && !failed(rc)) rc = io_error(CS_FILE_INPUT | CS_IO_CLOSE, errno);
    in_ = nullptr;
    if (failed(rc) && created_) {
      if (secLevel() > 3) {
        char line[32];
        (void)cs_snprintf(line, sizeof line, "%d/%d", rc.errClass, rc.errCode);
        (void)printDiagText(kUnit, "error:", line);
        (void)printDiagText(kUnit, "remove File", outPath_);
      }
      removeFile(outPath_);
    }
    created_ = false;
    return rc;
  }

 private:
  const char* outPath_;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  int fd_ = -1;
  bool created_ = false;
};

// Reads the next piece of the input: the bytes read, or -1 with *rc set.
int64_t read_piece(FILE* in, std::vector<uint8_t>& piece, CsError* rc) {
  errno = 0;
  const size_t got = std::fread(piece.data(), 1, piece.size(), in);
  if (std::ferror(in) != 0) {  // also after a short piece: nothing read is trusted
    *rc = io_error(CS_FILE_INPUT | CS_IO_READ, errno);
    return -1;
  }
  return static_cast<int64_t>(got);
}

// The stop test of both passes.
bool stop_seen(CsError* rc) {
  if (isSecStopped() == 0) return false;
  if (secLevel() > 0) (void)printDiag(kUnit, "Stop Security-Unit (CS).");
  *rc = sec_error(CS_SEC_STOPPED);
  return true;
}

// The common start of both operations: mode, key records, key password.
CsError check_start(const CsPrivateKeyRecord* priv, const CsPublicKeyRecord* pub, KeyPassword& pw) {
  if (getSecurityMode() != 1) return sec_error(CS_SEC_MODE);
  if (priv == nullptr || pub == nullptr) return sec_error(CS_SEC_PARAMETER);
  if (!keyPassword(pw.b)) return sec_error(CS_SEC_INIT);
  return ok();
}

// The copied header's result as a code: -2 a write, -1 a read failure, and
// either stream's error flag.
CsError header_copied(int copied, const CryptFiles& files) {
  if (copied == -2 || std::ferror(files.out()) != 0) return io_error(CS_FILE_OUTPUT | CS_IO_WRITE, errno);
  if (copied == -1 || std::ferror(files.in()) != 0) return io_error(CS_FILE_INPUT | CS_IO_READ, errno);
  return ok();
}

CsError encrypt(CryptFiles& files, const char* inPath, const CsPrivateKeyRecord& priv, const CsPublicKeyRecord& pub,
                const uint8_t* password, int64_t* inLen, int64_t* outLen) {
  CsError rc = files.open(inPath);
  if (failed(rc)) return rc;
  if (secLevel() > 3) (void)printDiagVal(kUnit, "bufsize:", static_cast<uint32_t>(streamBufferSize()));
  const uint8_t mode = static_cast<uint8_t>(getSecurityMode());
  const int header = copyFileHeader(files.in(), files.out(), CS_HF_SECURITY, mode, priv.info.keyPairId,
                                    pub.info.keyPairId);
  rc = header_copied(header, files);
  if (!failed(rc)) rc = files.to_descriptor();
  if (failed(rc)) return rc;
  *inLen = *outLen = header;
  if (secLevel() > 6) {
    key_validity("pubKey:", pub.info, "begin:", "end:");
    key_validity("priKey:", priv.info, "begin:", "end:");
  }
  CS_RandomCtx rnd{};
  if (const int k = seedKitRandom(&rnd); k != 0) return kit_error(k);
  const CsSecParams params = getSecurityParams();
  if (secLevel() > 3) traceAlgorithms(params);
  traceWeak(params);
  rc = checkPadding(params.padding);
  if (failed(rc)) return rc;

  // Signing pass.
  std::vector<uint8_t> piece(streamBufferSize()), sealed(streamBufferSize() + CS_IV_LENGTH);
  CsSecBlock block{};
  int64_t data = 0;
  {
    KitCtx sign;
    if (const int k = CS_SignInit(&sign.c, params.hash, params.signature); k != 0) return kit_error(k);
    for (;;) {
      const int64_t got = read_piece(files.in(), piece, &rc);
      if (got < 0) return rc;
      if (got == 0) break;
      if (stop_seen(&rc)) return rc;
      if (const int k = CS_SignUpdate(&sign.c, piece.data(), static_cast<uint32_t>(got)); k != 0) return kit_error(k);
      data += got;
    }
    uint32_t sigLen = 0;
    if (const int k = CS_SignFinal_E(&sign.c, block.signature, &sigLen, priv.key, CS_PRIVATE_KEY_BLOB, password);
        k != 0)
      return kit_error(k);
    block.signatureLength = static_cast<uint16_t>(sigLen);
  }
  if (skipFileHeader(files.in()) < 0) return io_error(CS_FILE_INPUT | CS_IO_READ, errno);

  // The envelope and the block.
  KitCtx seal;
  uint32_t keyLen = 0;
  const uint8_t* pubs[] = {pub.key};
  if (const int k = CS_SealInit(&seal.c, block.sessionKey, &keyLen, block.iv, params.mode, params.cipher, 1, pubs,
                                CS_PUBLIC_KEY_BLOB);
      k != 0)
    return kit_error(k);
  if (secLevel() > 6) dump("init-vector:", block.iv, CS_IV_LENGTH);
  if (const int k = CS_Encrypt(&seal.c, block.signature, block.signature, block.signatureLength); k != 0)
    return kit_error(k);
  block.sessionKeyLength = static_cast<uint16_t>(keyLen);
  block.ivLength = CS_IV_LENGTH;
  block.options = params;
  uint8_t blockBytes[CS_SEC_BLOCK_MAX];
  const uint32_t blockLen = writeSecBlock(&block, blockBytes);
  rc = files.write(blockBytes, blockLen);
  if (failed(rc)) return rc;

  // Sealing pass.
  int64_t readSoFar = 0, written = 0;
  for (;;) {
    const int64_t got = read_piece(files.in(), piece, &rc);
    if (got < 0) return rc;
    if (got == 0) break;
    if (stop_seen(&rc)) return rc;
    uint32_t n = 0;
    if (const int k = CS_SealUpdate(&seal.c, sealed.data(), &n, piece.data(), static_cast<uint32_t>(got)); k != 0)
      return kit_error(k);
    rc = files.write(sealed.data(), n);
    if (failed(rc)) return rc;
    written += n;
    readSoFar += got;
    secProgress(readSoFar, data);
  }
  uint32_t n = 0;
  if (const int k = CS_SealFinal(&seal.c, sealed.data(), &n); k != 0) return kit_error(k);
  rc = files.write(sealed.data(), n);
  if (failed(rc)) return rc;
  written += n;
  *inLen = header + data;
  *outLen = header + blockLen + written;
  if (header > 0) return patchFileHeader(files.out(), CS_HF_ENCRYPTED_SIZE, static_cast<uint64_t>(*outLen));
  return ok();
}

CsError decrypt(CryptFiles& files, const char* inPath, const CsPrivateKeyRecord& priv, const CsPublicKeyRecord& pub,
                const uint8_t* password, int64_t* inLen, int64_t* outLen) {
  CsError rc = files.open(inPath);
  if (failed(rc)) return rc;
  const int header = copyFileHeader(files.in(), files.out(), CS_HF_SECURITY, 0, 0, 0);
  rc = header_copied(header, files);
  if (!failed(rc)) rc = files.to_descriptor();
  if (failed(rc)) return rc;
  CsSecBlock block{};
  rc = readSecBlock(files.in(), &block);
  if (failed(rc)) return rc;
  const int64_t total = streamLength64(files.in());
  if (secLevel() > 3) {
    key_validity("pubKey:", pub.info, "begin", "end  ");
    key_validity("priKey:", priv.info, "begin", "end  ");
    if (secLevel() > 6) dump("pubKey blob:", pub.key, CS_PUBLIC_KEY_BLOB);
    (void)printDiagVal(kUnit, "bufsize", static_cast<uint32_t>(streamBufferSize()));
    traceAlgorithms(block.options);
  }
  if (secLevel() > 0) {
    (void)printDiag(kUnit, "CS_OpenInit_E:");
    (void)printDiagVal(kUnit, "l_sessionKey", block.sessionKeyLength);
  }
  traceWeak(block.options);
  rc = checkPadding(block.options.padding);
  if (failed(rc)) return rc;
  KitCtx open, verify;
  if (const int k = CS_OpenInit_E(&open.c, block.sessionKey, block.sessionKeyLength, block.iv, block.options.mode,
                                  block.options.cipher, priv.key, CS_PRIVATE_KEY_BLOB, password);
      k != 0) {
    if (secLevel() > 0) (void)printDiag(kUnit, "CS_OpenInit_E failed");
    return kit_error(k);
  }
  if (const int k = CS_VerifyInit(&verify.c, block.options.hash, block.options.signature); k != 0) {
    if (secLevel() > 0) (void)printDiag(kUnit, "CS_VerifyInit failed");
    return kit_error(k);
  }
  if (const int k = CS_Decrypt(&open.c, block.signature, block.signature, block.signatureLength); k != 0) {
    if (secLevel() > 0) (void)printDiag(kUnit, "CS_Decrypt failed");
    return kit_error(k);
  }
  if (secLevel() > 6) dump("decrypted signature:", block.signature, block.signatureLength);
  const int64_t dataStart = header + block.blockLength;
  // The stream stands there already; a seek would make the C library refill
  // its buffer, and a failed read inside a seek is not reported.
  if (fileio_ftelli64_nolock(files.in()) != dataStart && fileio_fseeki64_nolock(files.in(), dataStart, SEEK_SET) != 0)
    return io_error(CS_FILE_INPUT | CS_IO_READ, errno);

  std::vector<uint8_t> piece(streamBufferSize()), plain(streamBufferSize() + CS_IV_LENGTH);
  int64_t readSoFar = dataStart, written = header;
  auto put = [&](uint32_t n) {
    if (const int k = CS_VerifyUpdate(&verify.c, plain.data(), n); k != 0) return kit_error(k);
    const CsError w = files.write(plain.data(), n);
    if (!failed(w)) written += n;
    return w;
  };
  for (;;) {
    secProgress(readSoFar, total);
    const int64_t got = read_piece(files.in(), piece, &rc);
    if (got < 0) return rc;
    if (got == 0) break;
    if (stop_seen(&rc)) return rc;
    readSoFar += got;
    uint32_t n = 0;
    if (const int k = CS_OpenUpdate(&open.c, plain.data(), &n, piece.data(), static_cast<uint32_t>(got)); k != 0)
      return kit_error(k);
    rc = put(n);
    if (failed(rc)) return rc;
  }
  uint32_t n = 0;
  if (const int k = CS_OpenFinal(&open.c, plain.data(), &n); k != 0) return kit_error(k);
  rc = put(n);
  if (failed(rc)) return rc;
  *inLen = readSoFar;
  *outLen = written;
  if (const int k = CS_VerifyFinal(&verify.c, block.signature, block.signatureLength, pub.key, CS_PUBLIC_KEY_BLOB);
      k != 0) {
    if (k == CS_E_SIGNATURE && secLevel() > 0) (void)printDiag(kUnit, "Signature validation error");
    return kit_error(k);
  }
  return ok();
}

// The end of both operations: the files closed (the output removed after a
// failure), the lengths and the time.
struct Ending {
  const char* inLabel;
  const char* outLabel;
  const char* title;
  bool dumpPublicKey;  // with the validity lines after a failure
};
CsError conclude(CryptFiles& files, CsError rc, const Ending& end, const CsPrivateKeyRecord* priv,
                 const CsPublicKeyRecord* pub, int64_t inLen, int64_t outLen, long start) {
  rc = files.finish(rc);
  if (failed(rc) && secLevel() <= 6 && priv != nullptr && pub != nullptr) {
    key_validity("pubKey:", pub->info, "begin:", "end:");
    key_validity("priKey:", priv->info, "begin:", "end:");
    if (end.dumpPublicKey) dump("pubKey blob:", pub->key, CS_PUBLIC_KEY_BLOB);
  }
  if (secLevel() > 3) {
    (void)printDiagVal64(kUnit, end.inLabel, inLen);
    (void)printDiagVal64(kUnit, end.outLabel, outLen);
  }
  if (secLevel() > 0) (void)printDiag(kUnit, elapsedTimeText(start));
  if (secLevel() > 3) (void)printDiag(kUnit, end.title);
  return rc;
}

}  // namespace

uint32_t writeSecBlock(CsSecBlock* b, uint8_t* buf) {
  b->optionsLength = CS_SEC_OPTIONS_LENGTH;
  b->blockLength = static_cast<uint16_t>(b->sessionKeyLength + b->ivLength + b->signatureLength + CS_SEC_BLOCK_FIXED);
  uint32_t pos = 0;
  auto u16 = [&](uint16_t v) {
    (void)writeShort(buf + pos, v);  // returns 0
    pos += 2;
  };
  auto bytes = [&](const uint8_t* from, uint32_t n) {
    if (n > 0) std::memcpy(buf + pos, from, n);
    pos += n;
  };
  u16(b->blockLength);
  u16(b->sessionKeyLength);
  bytes(b->sessionKey, b->sessionKeyLength);
  u16(b->ivLength);
  bytes(b->iv, b->ivLength);
  u16(b->signatureLength);
  bytes(b->signature, b->signatureLength);
  u16(b->optionsLength);
  for (uint16_t id : {b->options.cipher, b->options.hash, b->options.signature, b->options.padding, b->options.mode})
    u16(id);
  return pos;
}

CsError parseSecBlock(const uint8_t* buf, uint32_t avail, CsSecBlock* block, uint32_t* used) {
  *used = 0;
  if (buf == nullptr) avail = 0;
  const Parse p = parse_block(buf, avail, block, used);
  if (p == Parse::kOk) {
    dump_block(*block);
    return ok();
  }
  if (secLevel() > 0) (void)printDiag(kUnit, "corrupted header information");
  return sec_error(CS_SEC_CORRUPTED);
}

void traceAlgorithms(const CsSecParams& p) {
  (void)printDiagText(kUnit, "hash algorithm:", secParamName(CS_SP_HASH, p.hash));
  (void)printDiagText(kUnit, "sign algorithm:", secParamName(CS_SP_SIGNATURE, p.signature));
  (void)printDiagText(kUnit, "cipher algorithm:", secParamName(CS_SP_CIPHER, p.cipher));
  (void)printDiagText(kUnit, "cipher mode:", secParamName(CS_SP_MODE, p.mode));
  (void)printDiagText(kUnit, "cipher padding:", secParamName(CS_SP_PADDING, p.padding));
}

CsError checkPadding(uint16_t id) { return id == 1 || id == 2 ? ok() : kit_error(CS_E_PADDING); }

void traceWeak(const CsSecParams& ids) {
  if (secLevel() <= 0) return;
  const char* label = "weak algorithm:";
  if (ids.cipher == CS_CIPHER_DES) (void)printDiagText(kUnit, label, secParamName(CS_SP_CIPHER, ids.cipher));
  if (ids.mode == CS_MODE_ECB) (void)printDiagText(kUnit, label, secParamName(CS_SP_MODE, ids.mode));
  if (ids.hash == CS_HASH_MD5) (void)printDiagText(kUnit, label, secParamName(CS_SP_HASH, ids.hash));
}

CsError readSecBlock(FILE* fp, CsSecBlock* block) {
  const int64_t start = fileio_ftelli64_nolock(fp);
  if (start < 0) return io_error(CS_FILE_INPUT | CS_IO_READ, errno);
  uint8_t buf[CS_SEC_BLOCK_MAX];
  errno = 0;
  const size_t got = freadn(buf, sizeof buf, fp);
  if (std::ferror(fp) != 0) return io_error(CS_FILE_INPUT | CS_IO_READ, errno);
  uint32_t used = 0;
  const Parse p = parse_block(buf, static_cast<uint32_t>(got), block, &used);
  if (p == Parse::kShort) return io_error(CS_FILE_INPUT | CS_IO_READ, 0);
  if (p == Parse::kCorrupt) {
    if (secLevel() > 0) (void)printDiag(kUnit, "corrupted header information");
    return sec_error(CS_SEC_CORRUPTED);
  }
  dump_block(*block);
  if (fileio_fseeki64_nolock(fp, start + used, SEEK_SET) != 0) return io_error(CS_FILE_INPUT | CS_IO_READ, errno);
  return ok();
}

}  // namespace zyn::cs

using namespace zyn::cs;

extern "C" {

CsError fileEncrypt(const char* inPath, const char* outPath, const CsPrivateKeyRecord* priv,
                    const CsPublicKeyRecord* pub, CsError* err) {
  const long start = clockMs();
  if (secLevel() > 0) {
    (void)printDiag(kUnit, "*** start csFileEncrypt ***");
    (void)printDiagText(kUnit, "infile:", inPath != nullptr ? inPath : "");
    (void)printDiagText(kUnit, "outfile:", outPath != nullptr ? outPath : "");
  }
  if (secLevel() > 6) {
    const CsSecParams p = getSecurityParams();
    (void)printDiag(kUnit, "options:");
    const uint16_t ids[] = {p.cipher, p.hash, p.signature, p.padding, p.mode};
    for (uint32_t type = 0; type < 5; ++type) (void)printDiagParam(kUnit, type, ids[type]);
  }
  KeyPassword pw;
  CsError rc = check_start(priv, pub, pw);
  if (failed(rc)) return give(rc, err);
  CryptFiles files(outPath);
  int64_t inLen = 0, outLen = 0;
  rc = encrypt(files, inPath, *priv, *pub, pw.b, &inLen, &outLen);
  const Ending end{"cs_FileEncrypt inlen:", "cs_FileEncrypt outlen:", "*** end csFileEncrypt ***", false};
  rc = conclude(files, rc, end, priv, pub, inLen, outLen, start);
  return give(rc, err);
}

CsError fileDecrypt(const char* inPath, const char* outPath, const CsPrivateKeyRecord* priv,
                    const CsPublicKeyRecord* pub, CsError* err) {
  const long start = clockMs();
  if (secLevel() > 0) (void)printDiag(kUnit, "*** start csFileDecrypt ***");
  KeyPassword pw;
  CsError rc = check_start(priv, pub, pw);
  if (failed(rc)) return give(rc, err);
  if (secLevel() > 0) {
    (void)printDiagText(kUnit, "infile:", inPath != nullptr ? inPath : "");
    (void)printDiagText(kUnit, "outfile:", outPath != nullptr ? outPath : "");
  }
  CryptFiles files(outPath);
  int64_t inLen = 0, outLen = 0;
  rc = decrypt(files, inPath, *priv, *pub, pw.b, &inLen, &outLen);
  const Ending end{"inlen:", "outlen:", "*** end csFileDecrypt ***", true};
  rc = conclude(files, rc, end, priv, pub, inLen, outLen, start);
  return give(rc, err);
}

}  // extern "C"

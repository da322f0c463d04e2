// The security unit: algorithm ids, the key-file password, key pairs into
// text key files, key records, and import and export of private key files.
//
// The kit's private-key calls take a 24-byte key password derived from the
// unit's password: RIPEMD-160 of its bytes, then the first 4 bytes of
// RIPEMD-160 of the bytes without the first.  It is derived for each
// operation and wiped after.  The default password is the installation's
// secret: a 0600 file named by the environment value ZYNKEYPWFILE, made with
// 28 random characters when it is missing; when it can be neither read nor
// made the unit has no password and gives Security-Error 2.
//
// Invariants:
//   1. No key material is ever sent as a diagnostic line.
//   2. Key lengths the kit cannot take are refused before the kit runs.
#include "security/zyncs/zsecunit.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "platform/csapi/csapi.h"
#include "security/zyncs/zyncs_int.h"

namespace zyn::cs {
namespace {

// Keeps a single unit state and runs RSA key work through it: pairs are generated, written as a
// private and a public text file, read back into fixed-size records, and moved between the unit's
// password and a user's. state() creates the unit on first use, so callers need no set order of
// calls; after finalizeSecurity the next use starts again from the defaults. File and pair
// operations go on only in mode 1, derive the key password where a private blob is made or
// re-protected, and hand kit and file failures up as CsError. Progress leaves through the one
// callback held in the state.
constexpr const char* kUnit = "CS";
constexpr size_t kDefaultPasswordLength = 28;

// Null before first use and again after finalizeSecurity. secProgress, isSecStopped and
// removeSecurityCallback test it directly, so they do not create a state, and perhaps a password
// file, only to find nothing to do.
std::unique_ptr<CsSecOptions> g_state;
bool g_has_password = false;
// The field order is cipher, hash, signature, padding, mode, unlike the CS_SP_ ids, where
// signature is 1 and hash is 2. In secParamName's table these defaults read DEA3, SHA1, RSA RAW,
// NONE and CBC.
CsSecParams g_params{3, 308, 201, 2, 2};

// The installation's default password: read, or made when missing.
bool default_password(std::string* out) {
  const char* named = std::getenv(CS_KEY_PASSWORD_FILE_ENV);
  const std::string path = named != nullptr && *named != '\0' ? named : CS_KEY_PASSWORD_FILE_DEFAULT;
  // Two rounds: the first may make the file, the second reads it back, so the password returned is
  // always one that was read from the file.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      char buf[129];
      const ssize_t n = ::read(fd, buf, sizeof buf - 1);
      ::close(fd);
      if (n < static_cast<ssize_t>(kDefaultPasswordLength)) return false;
      out->assign(buf, static_cast<size_t>(n));
      while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
      wipeBytes(buf, sizeof buf);
      // The length is tested again because line ends do not count: 29 bytes read with a final
      // newline leave 28 and pass, while 28 bytes with a newline leave 27 and are refused.
      return out->size() >= kDefaultPasswordLength;
    }
    // Only a missing file leads to a new password. An unreadable one, or a symbolic link refused
    // by O_NOFOLLOW, must not, because key files protected with the old password would no longer
    // open.
    if (errno != ENOENT) return false;
    // Made once, exclusively; a concurrent maker wins and is read back.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
    uint8_t raw[kDefaultPasswordLength];
    if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) return false;
    char text[kDefaultPasswordLength + 1];
    // The alphabet has exactly 64 characters, so the low six bits pick each one with equal chance;
    // a raw byte of 200 gives index 8, the letter I. Changing the alphabet's size breaks this
    // mask.
    for (size_t i = 0; i < kDefaultPasswordLength; ++i) text[i] = kAlphabet[raw[i] & 63];
    text[kDefaultPasswordLength] = '\n';
    const int wfd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (wfd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // text holds 29 bytes, the last a newline, and has no terminating zero, so its size is the
    // exact count to write.
    const bool written = ::write(wfd, text, sizeof text) == static_cast<ssize_t>(sizeof text);
    const bool closed = ::close(wfd) == 0;
    wipeBytes(text, sizeof text);
    wipeBytes(raw, sizeof raw);
    // A partly written file is removed; left in place, it would be found too short on later starts
    // and never be made again.
    if (!written || !closed) {
      (void)::unlink(path.c_str());
      return false;
    }
  }
  return false;
}

CsSecOptions& state() {
  if (g_state == nullptr) (void)initSecurity();
  return *g_state;
}

// The 24-byte key password of n password bytes.
bool derive(const uint8_t* p, size_t n, uint8_t out[CS_KEY_PASSWORD]) {
  uint8_t d[20];
  uint32_t len = 0;
  bool good = CS_DigestBlock(d, &len, p, static_cast<uint32_t>(n), CS_HASH_RMD160) == 0;
  // The first digest must be copied out before the second call, which reuses d.
  if (good) std::memcpy(out, d, 20);
  // With n at 0 the pointer stays put and the length stays 0; a plain n - 1 would wrap to a huge
  // count.
  good = good && CS_DigestBlock(d, &len, p + (n > 0 ? 1 : 0), static_cast<uint32_t>(n > 0 ? n - 1 : 0),
                                CS_HASH_RMD160) == 0;
  if (good) std::memcpy(out + 20, d, 4);
  wipeBytes(d, sizeof d);
  return good;
}

// The key password of a user's text.
bool user_key_password(const char* text, uint8_t out[CS_KEY_PASSWORD]) {
  // A null text counts as an empty one, since strnlen cannot take null. Bytes past the 128th do
  // not enter the key password.
  const char* t = text != nullptr ? text : "";
  return derive(reinterpret_cast<const uint8_t*>(t), strnlen(t, 128), out);
}

// Marks an IO error with the key file's kind.
CsError mark(CsError e, int kind) {
  // The low four bits keep the operation and the high four are replaced by the kind: a create
  // failure 0x21 keeps its 1. Errors of other classes pass through unchanged.
  if (e.errClass == CS_CLASS_IO) e.errCode = static_cast<uint8_t>((e.errCode & 0x0F) | kind);
  return e;
}

// field must have room for CS_KEY_TEXT + 1 bytes. A text of 60 characters is cut to 50, with the
// zero at index 50; null gives an empty field.
void copy_text(char* field, const char* text) {
  const size_t n = text != nullptr ? strnlen(text, CS_KEY_TEXT) : 0;
  if (n > 0) std::memcpy(field, text, n);
  field[n] = '\0';
}

// Counts the kit's progress calls within one generation; generateKeyPairT sets it back to 0 before
// each run.
int g_keygen_count = 0;
// The total is unknown here, so the halves -2 and -1 stand in its place, which joined as 64 bits
// read -2. The callback's result is ignored, and the 0 returned to the kit is the same on each
// call.
int keygen_progress(void*, int) {
  const CsSecOptions& s = state();
  if (s.callback != nullptr) (void)s.callback(++g_keygen_count, 0, -2, -1);
  return 0;
}

// Re-protects a private key file from one key password to another.
CsError change_protection(const char* title, const char* in, const char* out, const char* user, bool import,
                          CsError* err) {
  if (secLevel() > 0) (void)printDiag(kUnit, title);
  if (secLevel() > 3) {
    (void)printDiagText(kUnit, "infile:", in != nullptr ? in : "");
    (void)printDiagText(kUnit, "outfile:", out != nullptr ? out : "");
  }
  if (state().mode != 1) return give(sec_error(CS_SEC_MODE), err);
  KeyPassword unitPw, userPw;
  if (!keyPassword(unitPw.b)) return give(sec_error(CS_SEC_INIT), err);
  if (!user_key_password(user, userPw.b)) return give(kit_error(CS_E_DIGEST_ALG), err);
  auto record = std::make_unique<CsPrivateKeyRecord>();
  CsError rc = readPrivateKeyFile(in, record.get(), nullptr);
  if (failed(rc)) return give(rc, err);
  // The old password comes before the new one. An import goes from the user's to the unit's, an
  // export the other way, and the blob is changed in place inside the record.
  const int k = CS_RSAChgPwd_E(record->key, CS_PRIVATE_KEY_BLOB, import ? userPw.b : unitPw.b,
                               import ? unitPw.b : userPw.b);
  if (k != 0) {
    wipeBytes(record.get(), sizeof *record);
    return give(kit_error(k), err);
  }
  // The information block is carried over unchanged, so id, owner and validity survive the move.
  // The input has been read completely by now, so both paths may name the same file.
  rc = mark(createKeyFile(out, &record->info, record->key, CS_PRIVATE_KEY_BLOB, 0), CS_FILE_PRIVATE_KEY);
  wipeBytes(record.get(), sizeof *record);
  return give(rc, err);
}

}  // namespace

void wipeBytes(void* p, size_t n) {
  // The volatile access keeps the compiler from dropping the writes as dead stores when the buffer
  // is not used again.
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  while (n-- > 0) *v++ = 0;
}

bool keyPassword(uint8_t out[CS_KEY_PASSWORD]) {
  // state() has to come first: on first use it loads the default password and thereby sets
  // g_has_password, which the next line tests.
  const CsSecOptions& s = state();
  return g_has_password && derive(s.password, static_cast<size_t>(s.passwordLength), out);
}

// Each kit call runs only if those before it gave 0, so the result is the first failure's code.
// The local seed is wiped on either outcome.
int seedKitRandom(CS_RandomCtx* rnd) {
  *rnd = CS_RandomCtx{};
  uint32_t seedLen = 0;
  int k = CS_RandomInit(rnd);
  if (k == 0) k = CS_RandomGetSeedMaxLen(rnd, &seedLen);
  uint8_t seed[256] = {};
  // The kit names the seed length it wants; this cuts it to what the local buffer holds.
  seedLen = std::min<uint32_t>(seedLen, sizeof seed);
  if (k == 0) k = CS_RandomGetSeed(rnd, seed, seedLen);
  if (k == 0) k = CS_RandomUpdate(rnd, seed, seedLen);
  wipeBytes(seed, sizeof seed);
  return k;
}

// type indexes the table directly and must be 0 to 4, in the order of the CS_SP_ ids;
// setSecurityParameter checks that before it calls. Shorter rows are filled up with entries whose
// name is null, and the null test keeps id 0 from matching one of them.
const char* secParamName(int type, int id) {
  struct Name {
    int id;
    const char* name;
  };
  static constexpr Name kNames[][14] = {
      {{1, "DEA"}, {3, "DEA3"}, {4, "IDEA"}, {6, "IDEA3"}},
      {{201, "RSA RAW"}, {202, "RSA 9796"}, {205, "DSA"}},
      {{301, "MD2"}, {303, "MD5"}, {305, "RMD128"}, {306, "RMD160"}, {308, "SHA1"}, {320, "ISO1"}, {321, "ISO2"},
       {322, "MDC2"}, {323, "PADMDC2"}, {324, "MDC4"}, {325, "PADMDC4"}, {330, "ARDFP1"}, {331, "ARDFP"},
       {340, "NVB"}},
      {{1, "PKCS"}, {2, "NONE"}},
      {{1, "ECB"}, {2, "CBC"}, {3, "CFB"}, {4, "BCF"}, {5, "OFB"}, {6, "BOF"}},
  };
  for (const Name& n : kNames[type])
    if (n.name != nullptr && n.id == id) return n.name;
  return "unknown";
}

// Each 64-bit count is passed as two halves, low first: a done value of 0x100000005 arrives as 5
// and 1.
void secProgress(int64_t done, int64_t total) {
  if (g_state == nullptr || g_state->callback == nullptr) return;
  (void)g_state->callback(static_cast<int32_t>(done & 0xFFFFFFFF), static_cast<int32_t>(done >> 32),
                          static_cast<int32_t>(total & 0xFFFFFFFF), static_cast<int32_t>(total >> 32));
}

}  // namespace zyn::cs

using namespace zyn::cs;

extern "C" {

CsError initSecurity(void) {
  // A state without a password still exists and keeps reporting the error, with no new try at the
  // file. Once initPasswd has supplied a password, the same call succeeds.
  if (g_state != nullptr) return g_has_password ? ok() : sec_error(CS_SEC_INIT);
  // The state is set before the password is looked for, so state() can dereference it even when
  // that search fails.
  g_state = std::make_unique<CsSecOptions>();
  g_state->mode = 1;
  g_state->stopAllowed = 1;
  g_params = CsSecParams{3, 308, 201, 2, 2};
  std::string pw;
  g_has_password = default_password(&pw);
  if (g_has_password) {
    g_state->passwordLength = static_cast<int>(std::min<size_t>(pw.size(), sizeof g_state->password));
    std::memcpy(g_state->password, pw.data(), static_cast<size_t>(g_state->passwordLength));
    wipeBytes(pw.data(), pw.size());
  }
  if (secLevel() > 1) (void)printDiag(kUnit, "Initialize Security-Unit (CS).");
  return g_has_password ? ok() : sec_error(CS_SEC_INIT);
}

CsError finalizeSecurity(void) {
  if (g_state == nullptr) return ok();
  if (secLevel() > 1) (void)printDiag(kUnit, "Finalize Security-Unit (CS).");
  // Wiping comes before the release because the password lies inside the structure. Pointers
  // obtained from getSecOptions are invalid from here on.
  wipeBytes(g_state.get(), sizeof *g_state);
  g_state.reset();
  g_has_password = false;
  return ok();
}

CsError readPrivateKeyFile(const char* path, CsPrivateKeyRecord* record, void*) {
  if (record == nullptr) return sec_error(CS_SEC_PARAMETER);
  // The reader stores only fields the file names, so the record is cleared first. This also leaves
  // zeros for the caller when the mode check fails.
  std::memset(record, 0, sizeof *record);
  if (state().mode != 1) return sec_error(CS_SEC_MODE);
  if (secLevel() > 3) (void)printDiagText(kUnit, "read private keyfile:", path != nullptr ? path : "");
  uint32_t length = CS_PRIVATE_KEY_BLOB;
  // No exponent is asked for; a public file is recognised afterwards by publicFlag, which the
  // reader sets when the file has one.
  CsError rc = readKeyFile(path, &record->info, record->key, &length, nullptr);
  if (failed(rc)) return mark(rc, CS_FILE_PRIVATE_KEY);
  if (record->info.publicFlag != 0) return sec_error(CS_SEC_NOT_PRIVATE);
  if (length == 0) return io_error(CS_FILE_PRIVATE_KEY | CS_IO_READ, errno);
  if (secLevel() > 3) {
    (void)printDiagText(kUnit, "Creator:", record->info.createdBy);
    (void)printDiagText(kUnit, "Owner:", record->info.owner);
    (void)printDiagHex(kUnit, "keyfile ID:", record->info.keyPairId);
    (void)printDiagVal(kUnit, "data count:", length);
  }
  return ok();
}

CsError readPublicKeyFile(const char* path, CsPublicKeyRecord* record, void*) {
  if (record == nullptr) return sec_error(CS_SEC_PARAMETER);
  std::memset(record, 0, sizeof *record);
  if (state().mode != 1) return sec_error(CS_SEC_MODE);
  if (secLevel() > 3) (void)printDiagText(kUnit, "read public keyfile: ", path != nullptr ? path : "");
  // One byte more than the largest modulus: a file with too many key bytes then reports 257 and is
  // refused below, instead of being cut to 256 unnoticed.
  uint8_t bytes[257] = {};
  uint32_t length = sizeof bytes, exponent = 0;
  const CsError rc = readKeyFile(path, &record->info, bytes, &length, &exponent);
  if (failed(rc)) return mark(rc, CS_FILE_PUBLIC_KEY);
  if (record->info.publicFlag == 0) return sec_error(CS_SEC_NOT_PUBLIC);
  // For another mode the call succeeds with the information block alone; the key bytes stay zero.
  if (record->info.mode != 1) return ok();
  if (length == 0) return io_error(CS_FILE_PUBLIC_KEY | CS_IO_READ, 0);
  if (length > 256) return io_error(CS_FILE_PUBLIC_KEY | CS_IO_CORRUPTED, 0);
  // The id is computed again from the modulus, so a file whose key bytes and id do not belong
  // together is reported as corrupted.
  if (generateID(bytes, length) != record->info.keyPairId) return io_error(CS_FILE_PUBLIC_KEY | CS_IO_CORRUPTED, 0);
  // The modulus is right-aligned in the 256 bytes after the two-byte bit count. A 1024-bit key has
  // 128 bytes and starts at index 130, and its count 1024 is stored as 4, 0.
  std::memcpy(record->key + 2 + 256 - length, bytes, length);
  const uint32_t bits = length * 8;
  record->key[0] = static_cast<uint8_t>(bits >> 8);
  record->key[1] = static_cast<uint8_t>(bits);
  // The exponent fills the last four bytes, highest first: 65537 becomes 0, 1, 0, 1 at indexes 510
  // to 513.
  for (int i = 0; i < 4; ++i) record->key[CS_PUBLIC_KEY_BLOB - 1 - i] = static_cast<uint8_t>(exponent >> (8 * i));
  if (secLevel() > 3) {
    (void)printDiagText(kUnit, "Creator:", record->info.createdBy);
    (void)printDiagText(kUnit, "Owner:", record->info.owner);
    (void)printDiagHex(kUnit, "keyfile ID: ", record->info.keyPairId);
    (void)printDiagVal(kUnit, "keysize: ", bits);
    (void)printDiagVal(kUnit, "exponent: ", exponent);
  }
  return ok();
}

// The size depends on the mode, so callers that allocate by it must expect -1 when the mode is not
// 1.
int sizeofPublicKey(void) { return state().mode == 1 ? static_cast<int>(sizeof(CsPublicKeyRecord)) : -1; }
int sizeofPrivateKey(void) { return state().mode == 1 ? static_cast<int>(sizeof(CsPrivateKeyRecord)) : -1; }

CsError generateKeyPair(const char* privPath, const char* pubPath, const char* owner, const char* createdBy,
                        int version, int serial, int bits) {
  time_t now = std::time(nullptr);
  struct tm local{};
  (void)localtime_r(&now, &local);
  struct tm from{};
  from.tm_year = local.tm_year;
  from.tm_mon = local.tm_mon;
  from.tm_mday = local.tm_mday;
  struct tm to = from;
  // Fields may leave their range here because timegm normalises them: 1 January gives day 0 of
  // April, which is 31 March, and 30 November 2025 gives 29 February 2026, which becomes 1 March.
  to.tm_mon += 3;
  to.tm_mday -= 1;
  to.tm_hour = 23;
  to.tm_min = 59;
  to.tm_sec = 59;
  // The local calendar date is read as if it were UTC, so the bounds carry the local day without
  // the zone's offset.
  const time_t begin = timegm(&from), end = timegm(&to);
  return generateKeyPairT(privPath, pubPath, static_cast<int32_t>(begin), static_cast<int32_t>(end), owner,
                          createdBy, version, serial, bits);
}

CsError generateKeyPairT(const char* privPath, const char* pubPath, int32_t notBefore, int32_t notAfter,
                         const char* owner, const char* createdBy, int version, int serial, int bits) {
  CsSecOptions& s = state();
  if (s.mode != 1) return sec_error(CS_SEC_MODE);
  // Puts stopAllowed back on each way out, early error returns included. While it is 0,
  // checkSecurityStopRequest refuses, so a callback cannot mark the unit as stopped during
  // generation.
  struct AllowStops {
    CsSecOptions& s;
    int before;
    ~AllowStops() { s.stopAllowed = before; }
  } allow{s, s.stopAllowed};
  s.stopAllowed = 0;
  const long start = clockMs();
  if (secLevel() > 0) {
    (void)printDiag(kUnit, "*** create new keypair (CS) ***");
    (void)printDiagVal(kUnit, "key size: ", static_cast<uint32_t>(bits));
  }
  // Lengths the kit's blobs cannot hold are refused before it runs.
  if (bits % 8 != 0 || bits < 512 || bits > 2048) return sec_error(CS_SEC_KEY_LENGTH);
  KeyPassword pw;
  if (!keyPassword(pw.b)) return sec_error(CS_SEC_INIT);
  CS_RandomCtx rnd{};
  int k = seedKitRandom(&rnd);
  if (k != 0) return kit_error(k);
  auto pub = std::make_unique<CsPublicKeyRecord>();
  auto priv = std::make_unique<CsPrivateKeyRecord>();
  g_keygen_count = 0;
  k = CS_RSAKeyGen_E(0, &rnd, s.callback != nullptr ? keygen_progress : nullptr, nullptr, static_cast<uint32_t>(bits),
                     pub->key, CS_PUBLIC_KEY_BLOB, priv->key, CS_PRIVATE_KEY_BLOB, pw.b);
  // Four times -1 tells the callback that generation has ended; it is sent before the result is
  // examined, so a failed run is closed as well.
  if (s.callback != nullptr) (void)s.callback(-1, -1, -1, -1);
  if (k != 0) return kit_error(k);
  const uint32_t bytes = static_cast<uint32_t>(bits) / 8;
  // The modulus sits right-aligned in the blob, as in readPublicKeyFile: for 2048 bits it starts
  // at index 2, for 512 bits at 194.
  const uint8_t* modulus = pub->key + 2 + 256 - bytes;
  CsKeyInfo info{};
  info.keyPairId = generateID(modulus, bytes);
  // Only the low byte is kept, and readKeyFile refuses a file whose version or notAfter is 0, so
  // callers must pass values that stay nonzero.
  info.version = static_cast<uint8_t>(version);
  info.serialNumber = static_cast<uint8_t>(serial);
  info.mode = 1;
  info.created = static_cast<int32_t>(std::time(nullptr));
  info.notBefore = notBefore;
  info.notAfter = notAfter;
  copy_text(info.owner, owner);
  copy_text(info.createdBy, createdBy);
  if (secLevel() > 0) {
    (void)printDiagText(kUnit, "public key file:", pubPath != nullptr ? pubPath : "");
    (void)printDiagText(kUnit, "private Key File:", privPath != nullptr ? privPath : "");
  }
  // The private file is written first, so a failure here leaves no new public file without its
  // private key. Both files share one info and therefore one id; the exponent argument alone, 0 or
  // not, decides the kind.
  CsError rc = mark(createKeyFile(privPath, &info, priv->key, CS_PRIVATE_KEY_BLOB, 0), CS_FILE_PRIVATE_KEY);
  wipeBytes(priv.get(), sizeof *priv);
  if (failed(rc)) return rc;
  rc = mark(createKeyFile(pubPath, &info, modulus, bytes, 65537), CS_FILE_PUBLIC_KEY);
  if (failed(rc)) return rc;
  if (secLevel() > 0) {
    (void)printDiag(kUnit, elapsedTimeText(start));
    (void)printDiag(kUnit, "*** end create new key pair ***");
  }
  return ok();
}

int checkSecurityStopRequest(void) {
  CsSecOptions& s = state();
  // A refused request leaves no trace: stopped is set only when stops are allowed, and the caller
  // learns from the 0 that nothing was recorded.
  if (s.stopAllowed == 0) return 0;
  s.stopped = 1;
  return 1;
}

int isSecStopped(void) { return g_state != nullptr ? g_state->stopped : 0; }

CsError setSecurityParameter(int type, int id, CsError* err) {
  if (state().mode != 1) return give(sec_error(CS_SEC_MODE), err);
  static constexpr const char* kLabels[] = {"cipher algorithm =", "sign algorithm =", "hash algorithm =",
                                            "cipher padding =", "cipher mode ="};
  // This check must stay ahead of the label and name lookups, which index by type. The id itself
  // is not compared with the table; an unlisted one is stored and printed as unknown.
  if (type < 0 || type > 4) return give(sec_error(CS_SEC_UNKNOWN_PARAMETER), err);
  const uint16_t v = static_cast<uint16_t>(id);
  switch (type) {
    case CS_SP_CIPHER: g_params.cipher = v; break;
    case CS_SP_SIGNATURE: g_params.signature = v; break;
    case CS_SP_HASH: g_params.hash = v; break;
    case CS_SP_PADDING: g_params.padding = v; break;
    default: g_params.mode = v; break;
  }
  if (secLevel() > 0) {
    (void)printDiag(kUnit, "*** setSecurityParameter ***");
    (void)printDiagText(kUnit, kLabels[type], secParamName(type, id));
  }
  return give(ok(), err);
}

CsError setSecurityParameterFor(int mode, int type, int id, CsError* err) {
  (void)state();
  if (secLevel() > 0) {
    (void)printDiag(kUnit, "*** setSecurityParameterFor ***");
    (void)printDiagVal(kUnit, "mode:", static_cast<uint32_t>(mode));
    (void)printDiagParam(kUnit, static_cast<uint32_t>(type), static_cast<uint32_t>(id));
  }
  // Two modes are tested: the argument here, and the unit's current mode in the call below.
  // Neither test changes the current mode.
  if (mode != 1) return give(sec_error(CS_SEC_MODE), err);
  return setSecurityParameter(type, id, err);
}

CsError setSecurityMode(int mode) {
  CsSecOptions& s = state();
  if (secLevel() > 0) {
    (void)printDiag(kUnit, "*** setSecurityMode ***");
    (void)printDiagVal(kUnit, "mode:", static_cast<uint32_t>(mode));
  }
  // Any value is accepted; with one other than 1, key file reads, pair generation, import, export
  // and parameter changes answer CS_SEC_MODE until it is set back.
  s.mode = mode;
  return ok();
}

int getSecurityMode(void) { return state().mode; }

CsError setSecurityCallback(CsSecCallback cb) {
  state().callback = cb;
  return ok();
}

// Hands out the live state, not a copy: writes through the pointer take effect at once, and it
// must not be kept across finalizeSecurity.
CsSecOptions* getSecOptions(void) { return &state(); }

CsError removeSecurityCallback(void) {
  if (g_state != nullptr) g_state->callback = nullptr;
  return ok();
}

// The 32-bit counts are widened first, so 5 of 10 reaches the callback as 5, 0, 10, 0.
void execSecCallback(int32_t done, int32_t total) { secProgress(done, total); }

CsError initPasswd(const uint8_t* password, int length) {
  CsSecOptions& s = state();
  // A negative length becomes 0 and one above 128 becomes 128, the size of the password field.
  const int n = std::max(0, std::min(length, 128));
  int copied = 0;
  // Clearing the whole field first keeps the tail of a longer earlier password from remaining
  // behind a shorter new one.
  std::memset(s.password, 0, sizeof s.password);
  while (password != nullptr && copied < n && password[copied] != 0) {
    s.password[copied] = password[copied];
    ++copied;
  }
  s.passwordLength = n;
  g_has_password = true;
  return ok();
}

CsError importPrivateKeyFile(const char* inPath, const char* outPath, const char* userPassword, CsError* err) {
  return change_protection("*** import PrivateKeyFile (CS) ***", inPath, outPath, userPassword, true, err);
}

CsError exportPrivateKeyFile(const char* inPath, const char* outPath, const char* userPassword, CsError* err) {
  return change_protection("*** export PrivateKeyFile (CS) ***", inPath, outPath, userPassword, false, err);
}

// Returns a copy, so changing it does not affect the unit; the ids change through
// setSecurityParameter.
CsSecParams getSecurityParams(void) { return g_params; }

}  // extern "C"

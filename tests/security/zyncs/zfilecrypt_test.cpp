// File encryption with signature: files with and without header restored
// byte for byte for each cipher, the header's fields and the block's
// lengths, every changed byte of block, signature or data refused without an
// output, foreign keys, stops in both passes, cut files and failing writes
// and reads.
#include "security/zyncs/zfilecrypt.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/csapi/csapi.h"
#include "security/zyncs/zyncs_int.h"
#include "tests/security/zyncs/crypt_keys.h"
#include "tests/security/zyncs/cs_support.h"
#include "tests/support/case_name.h"
#include "tests/support/faultfs.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

// Offset of the block in a file that has a header. A file without one starts with the block at 0,
// so each offset below is this value or zero plus a place inside the block.
constexpr uint32_t kHeader = CS_HEADER_V2_LENGTH;
// The 540 bytes are a 256-byte sealed session key, an 8-byte IV and a 256-byte signature. The last
// 20 are five two-byte length fields and five two-byte ids. Keys of another size change this sum
// and the offsets in kFlips.
constexpr uint32_t kBlock = 256 + 8 + 256 + 20;  // 2048-bit keys
constexpr size_t kChunk = 1 << 20;

// The value depends on the absolute position, so data that is dropped, doubled or moved shows up
// as well as data that is altered. Position 0 gives 0 and position 1 gives 2654435761 >> 13 =
// 324027, whose low byte is 187. The index must count from the start of the data, not from the
// start of a chunk.
uint8_t pattern_byte(uint64_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }

// Writes the input: a version 2 header (when asked) and n bytes of data,
// written a chunk at a time.  Returns the header's bytes.
std::string write_input(const std::string& path, bool header, uint64_t n) {
  std::string head;
  if (header) {
    // This setting outlives the helper, which is why the fixture's TearDown puts version 1 back.
    // Inputs without a header leave the version alone.
    EXPECT_EQ(setLibzynCsVersion(2), 0);
    CsFormatInfo info{CS_FF_UNSTRUCTURED, 0, 0, 0, static_cast<uint32_t>(n)};
    uint8_t buf[CS_HEADER_MAX_LENGTH];
    const int len = zyn::cs::createFileHeader(buf, 2, 0, 0, &info);
    head.assign(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
  }
  std::ofstream out(path, std::ios::binary);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  std::vector<char> chunk(kChunk);
  // With n = 0 the loop does not run and the file holds the header alone, or nothing. The last
  // turn writes only what is left, so n need not be a multiple of the chunk.
  for (uint64_t done = 0; done < n;) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(kChunk, n - done));
    for (size_t i = 0; i < k; ++i) chunk[i] = static_cast<char>(pattern_byte(done + i));
    out.write(chunk.data(), static_cast<std::streamsize>(k));
    done += k;
  }
  // A stream keeps its failure state, so this one check after the loop covers the header and all
  // chunks.
  EXPECT_TRUE(out.good());
  return head;
}

// Whether the file holds the pattern's n bytes from offset on, and nothing
// more.
bool holds_pattern(const std::string& path, uint64_t offset, uint64_t n) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<char> chunk(kChunk);
  for (uint64_t done = 0; done < n;) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(kChunk, n - done));
    // A file that is too short fails here, since a read of fewer than k bytes sets the stream's
    // fail state.
    if (!in.read(chunk.data(), static_cast<std::streamsize>(k))) return false;
    for (size_t i = 0; i < k; ++i)
      if (static_cast<uint8_t>(chunk[i]) != pattern_byte(done + i)) return false;
    done += k;
  }
  // The loop proves only that the n bytes are there. Leftover padding or other trailing bytes are
  // caught by asking for end of file.
  return in.peek() == std::char_traits<char>::eof();
}

uint64_t size_of(const std::string& path) {
  // Opening at the end makes the first position the file's length. If the file cannot be opened,
  // tellg gives -1, which the cast turns into UINT64_MAX.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return static_cast<uint64_t>(in.tellg());
}

void flip(const std::string& path, uint64_t at, uint8_t mask) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(static_cast<std::streamoff>(at));
  char c = 0;
  f.get(c);
  // Reading the byte has moved the position one further, and a file stream needs a seek between a
  // read and a write. Without this line the changed byte would not land on the one that was read.
  f.seekp(static_cast<std::streamoff>(at));
  // XOR with any mask but zero changes the byte, whatever it held, and the file keeps its length.
  // Only the content is at fault in tests that use this.
  f.put(static_cast<char>(c ^ static_cast<char>(mask)));
}

// Pair a is the signer, b the receiver and c the outsider whose keys must not work. The fixture
// owns the key records, and the raw pointers handed to the calls stay valid until the test ends.
class FileCrypt : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests change the cipher, mode, padding, callback and security mode, so each one begins by
    // setting the unit up anew.
    CryptKeys::fresh_unit();
    const CryptKeys& k = CryptKeys::get();
    privA = k.private_record("a");
    privB = k.private_record("b");
    privC = k.private_record("c");
    pubA = k.public_record("a");
    pubB = k.public_record("b");
    pubC = k.public_record("c");
  }
  void TearDown() override { EXPECT_EQ(setLibzynCsVersion(1), 0); }
  std::string path(const std::string& name) const { return dir.file(name); }
  // a signs for b; b opens and checks a's signature.
  CsError encrypt(const std::string& in, const std::string& out) {
    CsError err{};
    // The error comes back twice, as the return value and through the pointer. Comparing both here
    // makes each test that encrypts through this helper check that they agree.
    const CsError rc = fileEncrypt(path(in).c_str(), path(out).c_str(), privA.get(), pubB.get(), &err);
    EXPECT_EQ(std::memcmp(&rc, &err, sizeof rc), 0);
    return rc;
  }
  // A null key selects the usual one, b's private or a's public key. A test for null arguments
  // therefore has to call fileDecrypt directly, as ArgumentsModeAndFilesAreChecked does.
  CsError decrypt(const std::string& in, const std::string& out, const CsPrivateKeyRecord* priv = nullptr,
                  const CsPublicKeyRecord* pub = nullptr) {
    return fileDecrypt(path(in).c_str(), path(out).c_str(), priv != nullptr ? priv : privB.get(),
                       pub != nullptr ? pub : pubA.get(), nullptr);
  }

  TempDir dir;
  std::unique_ptr<CsPrivateKeyRecord> privA, privB, privC;
  std::unique_ptr<CsPublicKeyRecord> pubA, pubB, pubC;
};

// One round trip. The size counts the data only, without the header, and rows that name no mode
// run in CBC.
struct Case {
  const char* name;
  int cipher;
  bool header;
  uint64_t size;
  int mode = CS_MODE_CBC;
};
class FileRoundTrip : public FileCrypt, public ::testing::WithParamInterface<Case> {};

TEST_P(FileRoundTrip, RestoresTheInputByteForByte) {
  const Case& c = GetParam();
  // Cipher and mode have to be set before encrypting, because the block written then records the
  // cipher checked further down.
  ASSERT_EQ(setSecurityParameter(CS_SP_CIPHER, c.cipher, nullptr).errClass, 0);
  ASSERT_EQ(setSecurityParameter(CS_SP_MODE, c.mode, nullptr).errClass, 0);
  std::string head = write_input(path("in"), c.header, c.size);
  CsError rc = encrypt("in", "enc");
  ASSERT_EQ(rc.errClass, 0) << failure_text(rc);
  const uint64_t encSize = size_of(path("enc"));
  const uint32_t h = c.header ? kHeader : 0;
  const bool padded = c.mode == CS_MODE_CBC || c.mode == CS_MODE_ECB;
  // CBC and ECB always add 1 to 8 bytes of padding: 0 and 1 grow to 8, 65536 to 65544 and 70001 to
  // 70008. CFB and OFB keep the length, so an empty input gives no data behind the block at all.
  EXPECT_EQ(encSize, h + kBlock + (padded ? (c.size / 8 + 1) * 8 : c.size));
  // The header with the security fields and the encrypted size; the block.
  CsFileHeaderInfo info{};
  uint16_t len = 0;
  if (c.header) {
    ASSERT_EQ(readFileHeader(path("enc").c_str(), &info, &len).errClass, 0);
    EXPECT_EQ(info.security, 1);
    EXPECT_EQ(info.signKeyId, privA->info.keyPairId);
    EXPECT_EQ(info.encKeyId, pubB->info.keyPairId);
    // The encrypted size counts the whole file with header and block, while the file size stays
    // that of the plain data.
    EXPECT_EQ(info.encryptedSize, encSize);
    EXPECT_EQ(info.fileSize, c.size);
  }
  const std::string enc = read_file(path("enc")).substr(0, h + kBlock);
  EXPECT_EQ(readShort(reinterpret_cast<const uint8_t*>(enc.data()) + h), kBlock);
  // The options are the last 12 bytes of the block: a two-byte length of 10, then the ids, with
  // the cipher first. This is offset 528 inside the block.
  const auto* opts = reinterpret_cast<const uint8_t*>(enc.data()) + h + kBlock - 12;
  EXPECT_EQ(readShort(opts), 10);
  EXPECT_EQ(readShort(opts + 2), c.cipher);

  // The receiver's unit may hold other ids: the block's count.
  ASSERT_EQ(setSecurityParameter(CS_SP_CIPHER, c.cipher == CS_CIPHER_IDEA ? 3 : 4, nullptr).errClass, 0);
  // The unit now holds a different cipher than the one used for encrypting. Success shows that the
  // id was taken from the block. The mode setting has not been changed in between.
  rc = decrypt("enc", "out");
  ASSERT_EQ(rc.errClass, 0) << failure_text(rc);
  // The block is gone from the output and the header is kept, so the data begins right behind the
  // header, or at 0 without one.
  EXPECT_TRUE(holds_pattern(path("out"), h, c.size));
  if (c.header) {
    // The input's header, with the encrypted size of the step before.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(head.data());
    std::string want = head;
    // The 64-bit encrypted size sits at offset 63 of the version 2 header. Decrypting leaves the
    // value from encryption there, so the restored header differs from the input's in this field
    // and must match in all others.
    zyn::cs::writeLong64(reinterpret_cast<uint8_t*>(want.data()) + 63, encSize);
    EXPECT_EQ(readShort(p), kHeader);
    EXPECT_EQ(read_file(path("out")).substr(0, kHeader), want);
  }
}

// The sizes sit on edges: nothing, one byte, a multiple of 8 that needs a full block of padding
// (65536), and one byte more than a 32768-byte read (32769). 70001 takes several reads and ends in
// an uneven rest.
const Case kCases[] = {
    {"dea3 header empty", CS_CIPHER_DES3, true, 0},       {"dea3 header 1", CS_CIPHER_DES3, true, 1},
    {"dea3 header 70001", CS_CIPHER_DES3, true, 70001},   {"dea3 plain empty", CS_CIPHER_DES3, false, 0},
    {"dea3 plain 1", CS_CIPHER_DES3, false, 1},           {"dea3 plain 65536", CS_CIPHER_DES3, false, 65536},
    {"dea header empty", CS_CIPHER_DES, true, 0},         {"dea header 1", CS_CIPHER_DES, true, 1},
    {"dea plain empty", CS_CIPHER_DES, false, 0},         {"dea plain 1", CS_CIPHER_DES, false, 1},
    {"idea header empty", CS_CIPHER_IDEA, true, 0},       {"idea header 1", CS_CIPHER_IDEA, true, 1},
    {"idea plain empty", CS_CIPHER_IDEA, false, 0},       {"idea plain 1", CS_CIPHER_IDEA, false, 1},
    {"idea plain 32769", CS_CIPHER_IDEA, false, 32769},
    {"dea3 cfb header 70001", CS_CIPHER_DES3, true, 70001, CS_MODE_CFB},
    {"idea ofb plain 70001", CS_CIPHER_IDEA, false, 70001, CS_MODE_OFB},
    {"dea ecb header 70001", CS_CIPHER_DES, true, 70001, CS_MODE_ECB},
    {"idea cfb header empty", CS_CIPHER_IDEA, true, 0, CS_MODE_CFB},
};
// gtest takes only letters, digits and underscores in a parameter name, so the readable names with
// blanks go through case_name. Names must stay distinct within a suite.
INSTANTIATE_TEST_SUITE_P(Files, FileRoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return case_name(info.param.name); });

constexpr uint64_t k100MiB = 100ull << 20;
const Case kLargeCases[] = {
    {"dea3 header 100 mib", CS_CIPHER_DES3, true, k100MiB}, {"dea3 plain 100 mib", CS_CIPHER_DES3, false, k100MiB},
    {"dea header 100 mib", CS_CIPHER_DES, true, k100MiB},   {"dea plain 100 mib", CS_CIPHER_DES, false, k100MiB},
    {"idea header 100 mib", CS_CIPHER_IDEA, true, k100MiB}, {"idea plain 100 mib", CS_CIPHER_IDEA, false, k100MiB},
};
// The large files have their own instantiation name, so a test filter can select or leave them out
// without touching the small cases.
INSTANTIATE_TEST_SUITE_P(LargeFiles, FileRoundTrip, ::testing::ValuesIn(kLargeCases),
                         [](const auto& info) { return case_name(info.param.name); });

// Offsets in a file of 70001 data bytes behind a version 2 header.
constexpr uint64_t kAt = kHeader;
struct Flip {
  const char* name;
  uint64_t at;  // UINT64_MAX: the last byte
  int cls;      // 0: any error
  // 0 leaves the code unchecked. The class is compared in every row.
  int code;
};
// Inside the block the session key lies at 4 to 259, the IV at 262 to 269, the signature at 272 to
// 527 and the ids at 530 to 539, each part behind its two-byte length. Damage to a length, the
// session key, the signature or an id has one fixed error. A changed IV or data byte only spoils
// the decrypted data, which either the padding or the signature can refuse, so those rows leave
// the code open.
const Flip kFlips[] = {
    {"block length", kAt, CS_CLASS_SECURITY, CS_SEC_CORRUPTED},
    {"session key length", kAt + 2, CS_CLASS_SECURITY, CS_SEC_CORRUPTED},
    {"session key first", kAt + 4, CS_CLASS_CSAPI, CS_E_DECRYPT},
    {"session key last", kAt + 4 + 255, CS_CLASS_CSAPI, CS_E_DECRYPT},
    {"iv length", kAt + 260, CS_CLASS_SECURITY, CS_SEC_CORRUPTED},
    {"iv", kAt + 262, CS_CLASS_CSAPI, 0},
    {"signature length", kAt + 270, CS_CLASS_SECURITY, CS_SEC_CORRUPTED},
    {"signature first", kAt + 272, CS_CLASS_CSAPI, CS_E_SIGNATURE},
    {"signature last", kAt + 272 + 255, CS_CLASS_CSAPI, CS_E_SIGNATURE},
    {"options length", kAt + 528, CS_CLASS_SECURITY, CS_SEC_CORRUPTED},
    {"cipher id", kAt + 530, CS_CLASS_CSAPI, CS_E_CIPHER_ALG},
    {"hash id", kAt + 532, CS_CLASS_CSAPI, CS_E_DIGEST_ALG},
    {"signature id", kAt + 534, CS_CLASS_CSAPI, CS_E_SIGN_ALG},
    {"padding id", kAt + 536, CS_CLASS_CSAPI, CS_E_PADDING},
    {"mode id", kAt + 538, CS_CLASS_CSAPI, CS_E_CIPHER_MODE},
    {"data first", kAt + kBlock, CS_CLASS_CSAPI, 0},
    {"data middle", kAt + kBlock + 35000, CS_CLASS_CSAPI, 0},
    {"data last", UINT64_MAX, CS_CLASS_CSAPI, 0},
};
class FileFlip : public FileCrypt, public ::testing::WithParamInterface<Flip> {};

TEST_P(FileFlip, OneChangedByteIsAnErrorAndLeavesNoOutput) {
  const Flip& f = GetParam();
  (void)write_input(path("in"), true, 70001);
  ASSERT_EQ(encrypt("in", "enc").errClass, 0);
  // The position of the last byte depends on the padding, so it is worked out from the finished
  // file and not listed in the table.
  flip(path("enc"), f.at == UINT64_MAX ? size_of(path("enc")) - 1 : f.at, 0x55);
  const CsError rc = decrypt("enc", "out");
  EXPECT_EQ(rc.errClass, f.cls) << failure_text(rc);
  if (f.code != 0) {
    EXPECT_EQ(rc.errCode, f.code) << failure_text(rc);
  }
  // A change in the last data byte can only be noticed once everything before it has been
  // processed. Even then no partly decrypted file may stay behind.
  EXPECT_FALSE(file_exists(path("out")));
}
INSTANTIATE_TEST_SUITE_P(Bytes, FileFlip, ::testing::ValuesIn(kFlips),
                         [](const auto& info) { return case_name(info.param.name); });

// Nine is one short of the five two-byte ids. The file has no header, so the length field is at
// 528 from the start, and the file keeps its size so that only the wrong value can cause the
// refusal.
TEST_F(FileCrypt, OptionsLengthNineIsSecurityErrorSeven) {
  (void)write_input(path("in"), false, 100);
  ASSERT_EQ(encrypt("in", "enc").errClass, 0);
  std::string enc = read_file(path("enc"));
  (void)writeShort(reinterpret_cast<uint8_t*>(enc.data()) + 528, 9);  // returns 0
  write_file(path("enc"), enc);
  const CsError rc = decrypt("enc", "out");
  EXPECT_EQ(rc.errClass, CS_CLASS_SECURITY);
  EXPECT_EQ(rc.errCode, CS_SEC_CORRUPTED);
  EXPECT_FALSE(file_exists(path("out")));
}

TEST_F(FileCrypt, ForeignKeysAreRefusedWithoutOutput) {
  (void)write_input(path("in"), true, 5000);
  ASSERT_EQ(encrypt("in", "enc").errClass, 0);
  // Another signer's public key: the signature does not match.  At a low
  // level the failure still names the keys' validity and the public key.
  CsError rc{};
  {
    DiagCapture diag(0);
    rc = decrypt("enc", "out", privB.get(), pubC.get());
    EXPECT_TRUE(DiagCapture::has("pubKey:"));
    EXPECT_TRUE(DiagCapture::has("priKey:"));
    EXPECT_TRUE(DiagCapture::has("pubKey blob:"));
  }
  EXPECT_EQ(rc.errClass, CS_CLASS_CSAPI);
  // The receiver's key is the right one, so the session key opens and the run gets as far as the
  // signature. With the wrong receiver key below, it ends earlier, at the session key.
  EXPECT_EQ(rc.errCode, CS_E_SIGNATURE);
  EXPECT_FALSE(file_exists(path("out")));
  // Another receiver's private key cannot open the session key.
  rc = decrypt("enc", "out", privC.get(), pubA.get());
  EXPECT_EQ(rc.errClass, CS_CLASS_CSAPI);
  EXPECT_EQ(rc.errCode, CS_E_DECRYPT);
  EXPECT_FALSE(file_exists(path("out")));
}

TEST_F(FileCrypt, ACutFileIsAReadErrorWithoutOutput) {
  (void)write_input(path("in"), true, 1000);
  ASSERT_EQ(encrypt("in", "enc").errClass, 0);
  const std::string enc = read_file(path("enc"));
  constexpr int kShort = CS_FILE_INPUT | CS_IO_READ;
  // The cuts fall in the block length, the session key's length, the session key, the signature
  // and just before the block's last byte, all of them short reads. With the block complete the
  // data is judged instead: none at all is refused, and so are 501 bytes, which are 62 cipher
  // blocks of 8 and a rest of 5.
  struct Row {
    uint64_t length;
    int cls, code;
  } rows[] = {
      {kHeader + 1, CS_CLASS_IO, kShort},
      {kHeader + 3, CS_CLASS_IO, kShort},
      {kHeader + 100, CS_CLASS_IO, kShort},
      {kHeader + 300, CS_CLASS_IO, kShort},
      {kHeader + kBlock - 1, CS_CLASS_IO, kShort},
      {kHeader + kBlock, CS_CLASS_CSAPI, CS_E_DATA_LENGTH},
      {kHeader + kBlock + 501, CS_CLASS_CSAPI, CS_E_DATA_LENGTH},
  };
  for (const Row& r : rows) {
    write_file(path("cut"), enc.substr(0, r.length));
    const CsError rc = decrypt("cut", "out");
    EXPECT_EQ(rc.errClass, r.cls) << r.length;
    EXPECT_EQ(rc.errCode, r.code) << r.length;
    EXPECT_FALSE(file_exists(path("out"))) << r.length;
  }
}

TEST_F(FileCrypt, AStopWhileSigningIsSecurityErrorSix) {
  (void)write_input(path("in"), true, 1 << 20);
  DiagCapture diag(7);
  {
    FaultFs fs;
    long reads = 0;
    // The third read of the input lies in the signing pass (the header is
    // one read, the data takes many): the stop request comes from there.
    (void)fs.watch(FsOp::kRead, [&reads](const FsCall&) {
      // Just one read makes the request and later ones are only counted, so a single request has
      // to be enough to end the run.
      if (++reads == 3) (void)checkSecurityStopRequest();  // 1: stops are allowed
      return false;
    });
    const CsError rc = encrypt("in", "enc");
    EXPECT_EQ(rc.errClass, CS_CLASS_SECURITY);
    EXPECT_EQ(rc.errCode, CS_SEC_STOPPED);
  }
  EXPECT_TRUE(DiagCapture::has("Stop Security-Unit (CS)."));
  EXPECT_FALSE(DiagCapture::has("init-vector:"));  // the envelope was never made
  EXPECT_FALSE(file_exists(path("enc")));
}

// The callback is a plain function without a context argument, so its counter is global and has to
// be set to 0 before each run.
int g_calls = 0;
int stop_at_second(int32_t, int32_t, int32_t, int32_t) {
  // The first report has passed by then, so the stop arrives in the middle of the data. An input
  // of 1 MiB, read in pieces of 32768, leaves many more reports to come.
  if (++g_calls == 2) (void)checkSecurityStopRequest();  // 1: stops are allowed
  return 0;
}

TEST_F(FileCrypt, AStopWhileSealingOrOpeningIsSecurityErrorSix) {
  (void)write_input(path("in"), false, 1 << 20);
  // This complete file is made before the callback is installed, because the decryption below
  // needs an intact input.
  ASSERT_EQ(encrypt("in", "enc").errClass, 0);
  g_calls = 0;
  ASSERT_EQ(setSecurityCallback(stop_at_second).errClass, 0);
  CsError rc = encrypt("in", "enc2");
  EXPECT_EQ(rc.errCode, CS_SEC_STOPPED);
  EXPECT_FALSE(file_exists(path("enc2")));
  // The unit is set up again so that the stop from the encryption cannot be what ends the
  // decryption. The callback then has to be installed once more and the counter reset.
  CryptKeys::fresh_unit();
  g_calls = 0;
  ASSERT_EQ(setSecurityCallback(stop_at_second).errClass, 0);
  rc = decrypt("enc", "out");
  EXPECT_EQ(rc.errClass, CS_CLASS_SECURITY);
  EXPECT_EQ(rc.errCode, CS_SEC_STOPPED);
  EXPECT_FALSE(file_exists(path("out")));
}

// Progress: (read so far, data length) while sealing, (read so far with
// header and block, input length) while opening.
std::vector<std::pair<int64_t, int64_t>> g_progress;
// Each 64-bit count arrives as a low and a high half. The low half goes through uint32_t first, or
// a value with its top bit set would be sign-extended and overwrite the high half: low -1 with
// high 0 must give 4294967295.
int record_progress(int32_t dl, int32_t dh, int32_t tl, int32_t th) {
  g_progress.emplace_back(static_cast<int64_t>(static_cast<uint32_t>(dl)) | static_cast<int64_t>(dh) << 32,
                          static_cast<int64_t>(static_cast<uint32_t>(tl)) | static_cast<int64_t>(th) << 32);
  return 0;
}

TEST_F(FileCrypt, ProgressCountsTheBytesOfBothPasses) {
  (void)write_input(path("in"), true, 100000);
  ASSERT_EQ(setSecurityCallback(record_progress).errClass, 0);
  g_progress.clear();
  ASSERT_EQ(encrypt("in", "enc").errClass, 0);
  ASSERT_EQ(g_progress.size(), 4u);  // 32768 * 3 + 1696
  // Only the sealing pass reports. If the signing pass did too, there would be more than four
  // entries for the same data.
  EXPECT_EQ(g_progress.front(), std::make_pair(int64_t{32768}, int64_t{100000}));
  EXPECT_EQ(g_progress.back(), std::make_pair(int64_t{100000}, int64_t{100000}));
  g_progress.clear();
  ASSERT_EQ(decrypt("enc", "out").errClass, 0);
  const int64_t total = static_cast<int64_t>(size_of(path("enc")));
  ASSERT_FALSE(g_progress.empty());
  // The first report comes when header and block have been read and no data yet, so it equals
  // their combined length.
  EXPECT_EQ(g_progress.front(), std::make_pair(int64_t{kHeader + kBlock}, total));
  EXPECT_EQ(g_progress.back(), std::make_pair(total, total));
}

TEST_F(FileCrypt, FailingWritesAndReadsLeaveNoOutput) {
  (void)write_input(path("in"), true, 70001);
  // The nth write fails, for n = 1, 2 and so on, until a run has fewer than n writes and succeeds.
  // Each write is hit once that way, and the limit of 200 ends the loop if success never comes.
  // The last, successful run leaves the file that the read loop decrypts.
  for (long n = 1;; ++n) {
    ASSERT_LT(n, 200);
    CsError rc{};
    {
      FaultFs fs;
      (void)fs.fail(FsOp::kWrite, n, ENOSPC);
      rc = encrypt("in", "enc");
    }
    if (rc.errClass == 0) break;
    EXPECT_EQ(rc.errClass, CS_CLASS_IO) << n;
    // Buffered bytes may reach the disk only when the file is closed, so the same full disk can be
    // reported by the write or by the close.
    EXPECT_TRUE(rc.errCode == (CS_FILE_OUTPUT | CS_IO_WRITE) || rc.errCode == (CS_FILE_OUTPUT | CS_IO_CLOSE)) << n;
    EXPECT_EQ(rc.sysError, ENOSPC) << n;
    EXPECT_FALSE(file_exists(path("enc"))) << n;
  }
  for (long n = 1;; ++n) {
    ASSERT_LT(n, 200);
    CsError rc{};
    {
      FaultFs fs;
      (void)fs.fail(FsOp::kRead, n, EIO);
      rc = decrypt("enc", "out");
    }
    if (rc.errClass == 0) break;
    // A failed read is a read error; one the C library hides inside a seek
    // (it refills its buffer there) shifts the data, which the padding or
    // the signature then refuses.  Never a wrong output.
    if (rc.errClass == CS_CLASS_IO) {
      EXPECT_EQ(rc.errCode, CS_FILE_INPUT | CS_IO_READ) << n;
    } else {
      EXPECT_EQ(rc.errClass, CS_CLASS_CSAPI) << n;

    }
    EXPECT_FALSE(file_exists(path("out"))) << n;
  }
  // The read loop ends with a run that no fault reached, and its output must be complete.
  EXPECT_TRUE(holds_pattern(path("out"), kHeader, 70001));
}

TEST_F(FileCrypt, ArgumentsModeAndFilesAreChecked) {
  (void)write_input(path("in"), false, 10);
  CsError rc = fileEncrypt(path("missing").c_str(), path("enc").c_str(), privA.get(), pubB.get(), nullptr);
  EXPECT_EQ(rc.errClass, CS_CLASS_IO);
  EXPECT_EQ(rc.errCode, CS_FILE_INPUT | CS_IO_OPEN);
  EXPECT_FALSE(file_exists(path("enc")));
  rc = fileEncrypt(path("in").c_str(), path("no/enc").c_str(), privA.get(), pubB.get(), nullptr);
  EXPECT_EQ(rc.errCode, CS_FILE_OUTPUT | CS_IO_OPEN);
  // The input as its own output (also by another name): refused, the input kept.
  ASSERT_EQ(::symlink(path("in").c_str(), path("alias").c_str()), 0);
  for (const char* out : {"in", "alias"}) {
    rc = fileEncrypt(path("in").c_str(), path(out).c_str(), privA.get(), pubB.get(), nullptr);
    EXPECT_EQ(rc.errClass, CS_CLASS_IO) << out;
    EXPECT_EQ(rc.errCode, CS_FILE_OUTPUT | CS_IO_OPEN) << out;
    // The refusal has to come before the output is opened for writing, as truncating it would
    // empty the input. The alias shows that comparing the two path strings would not be enough.
    EXPECT_TRUE(holds_pattern(path("in"), 0, 10)) << out;
    // The input here is ten plain bytes and no encrypted file. The output error shows that the two
    // files are compared before the block is read.
    rc = fileDecrypt(path("in").c_str(), path(out).c_str(), privB.get(), pubA.get(), nullptr);
    EXPECT_EQ(rc.errCode, CS_FILE_OUTPUT | CS_IO_OPEN) << out;
    EXPECT_TRUE(holds_pattern(path("in"), 0, 10)) << out;
  }
  rc = fileDecrypt(path("missing").c_str(), path("out").c_str(), privB.get(), pubA.get(), nullptr);
  EXPECT_EQ(rc.errCode, CS_FILE_INPUT | CS_IO_OPEN);
  EXPECT_FALSE(file_exists(path("out")));
  EXPECT_EQ(fileEncrypt(path("in").c_str(), path("enc").c_str(), nullptr, pubB.get(), nullptr).errCode,
            CS_SEC_PARAMETER);
  EXPECT_EQ(fileDecrypt(path("in").c_str(), path("out").c_str(), privB.get(), nullptr, nullptr).errCode,
            CS_SEC_PARAMETER);
  // A padding id the kit does not know.
  ASSERT_EQ(setSecurityParameter(CS_SP_PADDING, 9, nullptr).errClass, 0);
  rc = fileEncrypt(path("in").c_str(), path("enc").c_str(), privA.get(), pubB.get(), nullptr);
  EXPECT_EQ(rc.errClass, CS_CLASS_CSAPI);
  EXPECT_EQ(rc.errCode, CS_E_PADDING);
  EXPECT_FALSE(file_exists(path("enc")));
  // The unknown padding id is still set, yet the calls below report the mode, so the mode is
  // checked first.
  ASSERT_EQ(setSecurityMode(2).errClass, 0);
  CsError err{};
  rc = fileEncrypt(path("in").c_str(), path("enc").c_str(), privA.get(), pubB.get(), &err);
  EXPECT_EQ(rc.errClass, CS_CLASS_SECURITY);
  EXPECT_EQ(rc.errCode, CS_SEC_MODE);
  EXPECT_EQ(err.errCode, CS_SEC_MODE);
  EXPECT_EQ(fileDecrypt(path("in").c_str(), path("out").c_str(), privB.get(), pubA.get(), nullptr).errCode,
            CS_SEC_MODE);
  EXPECT_FALSE(file_exists(path("enc")));
}

TEST_F(FileCrypt, DiagnosticsNameTheStepsButNoPlainData) {
  (void)write_input(path("in"), true, 40000);
  DiagCapture diag(9);
  ASSERT_EQ(encrypt("in", "enc").errClass, 0);
  ASSERT_EQ(decrypt("enc", "out").errClass, 0);
  for (const char* line : {"*** start csFileEncrypt ***", "*** end csFileEncrypt ***", "*** start csFileDecrypt ***",
                           "*** end csFileDecrypt ***", "init-vector:", "SessionKey:", "Signatur:", "Options:",
                           "CS_OpenInit_E:", "decrypted signature:"})
    EXPECT_TRUE(DiagCapture::has(line)) << line;
  bool lengths = false;
  for (const std::string& t : DiagCapture::texts())
    if (t.rfind("cs_FileEncrypt ou", 0) == 0)  // the builder cuts labels at 17
      lengths = t.find(std::to_string(size_of(path("enc")))) != std::string::npos;
  EXPECT_TRUE(lengths);
  // Even at level 9 the decrypted data must not appear in the diagnostics, under either label.
  EXPECT_FALSE(DiagCapture::has("decrypted data:"));
  EXPECT_FALSE(DiagCapture::has("decrypted and verified data:"));
}

}  // namespace
}  // namespace zyn::test

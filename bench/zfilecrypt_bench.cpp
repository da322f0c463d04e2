// File encryption with signature (DEA3 and IDEA) against a plain OpenSSL
// loop over the same 100 MiB in one run: EVP DES-EDE3-CBC of the data in
// 32 KiB pieces from file to file, together with an EVP SHA-1/RSA-2048
// signature of it (decryption: the cipher backwards and the verification).
// The counters "enc_ratio" and "dec_ratio" are the loop's time over the
// unit's: the goal is at least 0.8 both ways.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/csapi/csapi.h"
#include "security/zyncs/zfilecrypt.h"
#include "security/zyncs/zsecunit.h"

namespace {

// The size is 3200 whole pieces, and both sizes are multiples of the 8-byte DES block. The padding
// step in openssl_loop therefore adds one full block.
constexpr size_t kSize = 100u * 1024 * 1024;
constexpr size_t kPiece = 32768;

std::string dir() {
  const char* t = std::getenv("TMPDIR");
  return std::string(t != nullptr ? t : "/tmp");
}

void make_input(const std::string& path) {
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (fp == nullptr) return;
  std::mt19937 gen(7);
  std::vector<unsigned char> piece(kPiece);
  for (size_t done = 0; done < kSize; done += kPiece) {
    for (unsigned char& c : piece) c = static_cast<unsigned char>(gen());
    std::fwrite(piece.data(), 1, kPiece, fp);
  }
  std::fclose(fp);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Lets Pkey release the key on each way out of the benchmark, including the early returns.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The result is an empty Pkey when OpenSSL cannot generate the key.
Pkey rsa2048() {
  EVP_PKEY* k = EVP_RSA_gen(2048);
  return Pkey(k);
}

// The reference: DES-EDE3-CBC from file to file with a SHA-1/RSA signature
// (encrypt) or verification (decrypt) of the plain data, in one pass.
bool openssl_loop(const std::string& in, const std::string& out, bool encrypt, EVP_PKEY* key,
                  std::vector<unsigned char>& sig) {
  FILE* fi = std::fopen(in.c_str(), "rb");
  FILE* fo = std::fopen(out.c_str(), "wb");
  if (fi == nullptr || fo == nullptr) return false;
  // Key and IV are computed the same way on each call, so the decrypting call can read what the
  // encrypting call wrote. The three 8-byte DES keys start with 1, 57 and 113 and thus differ.
  unsigned char k[24], iv[8];
  for (int i = 0; i < 24; ++i) k[i] = static_cast<unsigned char>(i * 7 + 1);
  for (int i = 0; i < 8; ++i) iv[i] = static_cast<unsigned char>(i);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  bool good = EVP_CipherInit_ex(c, EVP_des_ede3_cbc(), nullptr, k, iv, encrypt ? 1 : 0) == 1 &&
              (encrypt ? EVP_DigestSignInit(md, nullptr, EVP_sha1(), nullptr, key)
                       : EVP_DigestVerifyInit(md, nullptr, EVP_sha1(), nullptr, key)) == 1;
  // EVP_CipherUpdate may return up to one block more than it was given, hence the 8 spare bytes.
  // When decrypting, it holds back the last block: the first piece of 32768 bytes yields 32760,
  // and later full pieces yield 32768.
  std::vector<unsigned char> ib(kPiece), ob(kPiece + 8);
  for (;;) {
    const size_t n = std::fread(ib.data(), 1, ib.size(), fi);
    if (n == 0 || !good) break;
    int len = 0;
    good = EVP_CipherUpdate(c, ob.data(), &len, ib.data(), static_cast<int>(n)) == 1;
    // The signature covers the plain data, which is the input when encrypting and the output when
    // decrypting. Decrypted data is therefore hashed by the length the cipher returned, not by the
    // length read.
    const unsigned char* plain = encrypt ? ib.data() : ob.data();
    const size_t plainLen = encrypt ? n : static_cast<size_t>(len);
    good = good &&
           (encrypt ? EVP_DigestSignUpdate(md, plain, plainLen) : EVP_DigestVerifyUpdate(md, plain, plainLen)) == 1;
    std::fwrite(ob.data(), 1, static_cast<size_t>(len), fo);
  }
  int len = 0;
  // Encryption gets its padding block here, so the encrypted file is kSize + 8 bytes long. After
  // an earlier failure the call is skipped and len stays 0, so the write below adds nothing.
  good = good && EVP_CipherFinal_ex(c, ob.data(), &len) == 1;
  // The block held back during decryption only comes out of the final call and has to enter the
  // digest before the signature is checked.
  if (good && !encrypt) good = EVP_DigestVerifyUpdate(md, ob.data(), static_cast<size_t>(len)) == 1;
  std::fwrite(ob.data(), 1, static_cast<size_t>(len), fo);
  if (good && encrypt) {
    // On entry sl is the room in the buffer, on return the length used: 256 bytes for a 2048-bit
    // key. The second resize matters because verification takes sig.size() as the signature's
    // length.
    size_t sl = 512;
    sig.resize(sl);
    good = EVP_DigestSignFinal(md, sig.data(), &sl) == 1;
    sig.resize(sl);
  } else if (good) {
    good = EVP_DigestVerifyFinal(md, sig.data(), sig.size()) == 1;
  }
  EVP_MD_CTX_free(md);
  EVP_CIPHER_CTX_free(c);
  std::fclose(fi);
  std::fclose(fo);
  return good;
}

void BM_FileCryptVsOpenSsl(benchmark::State& state) {
  const int cipher = static_cast<int>(state.range(0));
  const std::string base = dir() + "/zfilecrypt_bench";
  const std::string in = base + ".in", enc = base + ".enc", back = base + ".back", ref = base + ".ref",
                    refBack = base + ".refback", priv = base + ".priv", pub = base + ".pub", pw = base + ".pw";
  make_input(in);
  ::setenv(CS_KEY_PASSWORD_FILE_ENV, pw.c_str(), 1);
  (void)finalizeSecurity();  // always success
  if (initSecurity().errClass != 0 ||
      generateKeyPair(priv.c_str(), pub.c_str(), "bench", "bench", 1, 1, 2048).errClass != 0) {
    state.SkipWithError("no keys");
    return;
  }
  auto privRec = std::make_unique<CsPrivateKeyRecord>();
  auto pubRec = std::make_unique<CsPublicKeyRecord>();
  // The generated key files are read back into records, since fileEncrypt and fileDecrypt take
  // records and not paths.
  if (readPrivateKeyFile(priv.c_str(), privRec.get(), nullptr).errClass != 0 ||
      readPublicKeyFile(pub.c_str(), pubRec.get(), nullptr).errClass != 0) {
    state.SkipWithError("no key records");
    return;
  }
  (void)setSecurityParameter(CS_SP_CIPHER, cipher, nullptr);
  // The loop signs with a key of its own, of the same 2048 bits as the unit's pair. It is
  // generated before any clock starts, so key generation enters neither side's time.
  Pkey key = rsa2048();
  std::vector<unsigned char> sig;
  double unitEnc = 0, unitDec = 0, loopEnc = 0, loopDec = 0;
  for (auto _ : state) {
    CsError err{};
    auto t0 = std::chrono::steady_clock::now();
    if (fileEncrypt(in.c_str(), enc.c_str(), privRec.get(), pubRec.get(), &err).errClass != 0)
      state.SkipWithError("fileEncrypt");
    const double once = seconds_since(t0);
    unitEnc += once;
    t0 = std::chrono::steady_clock::now();
    // Decryption needs the file that fileEncrypt has just written in this iteration.
    if (fileDecrypt(enc.c_str(), back.c_str(), privRec.get(), pubRec.get(), &err).errClass != 0)
      state.SkipWithError("fileDecrypt");
    unitDec += seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    // The loop runs DES-EDE3 whatever the benchmark argument is, so the IDEA ratios also compare
    // against triple DES.
    if (!openssl_loop(in, ref, true, key.get(), sig)) state.SkipWithError("openssl encrypt");
    loopEnc += seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    // Reads ref and checks it against the signature that the call above left in sig, so these two
    // calls cannot change places.
    if (!openssl_loop(ref, refBack, false, key.get(), sig)) state.SkipWithError("openssl decrypt");
    loopDec += seconds_since(t0);
    // Reports only the unit's encryption as iteration time; the other three sums reach the output
    // through the counters.
    state.SetIterationTime(once);
  }
  // Two iterations of 100 MiB give 200, which is divided by the summed seconds of each direction.
  const double mib = static_cast<double>(state.iterations()) * kSize / (1024.0 * 1024.0);
  state.counters["enc_MiBps"] = mib / unitEnc;
  state.counters["dec_MiBps"] = mib / unitDec;
  state.counters["enc_ratio"] = loopEnc / unitEnc;
  state.counters["dec_ratio"] = loopDec / unitDec;
  (void)finalizeSecurity();
  for (const std::string& p : {in, enc, back, ref, refBack, priv, pub, pw}) std::remove(p.c_str());
}
// 3: DEA3, 4: IDEA.
BENCHMARK(BM_FileCryptVsOpenSsl)->Arg(CS_CIPHER_DES3)->Arg(CS_CIPHER_IDEA)->Iterations(2)->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

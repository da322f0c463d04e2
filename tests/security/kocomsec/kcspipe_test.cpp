// The encryption pipeline: each combination of command flags restores
// byte for byte, keys by path and from the key configuration, stage files
// (their names, their mode, links among them, their removal by level), the
// checks of the inputs in their order, the partner check of the verifying
// key, code tables, callbacks, the cipher flag, and the header calls.
#include "security/kocomsec/kcspipe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/security/kocomsec/kcs_support.h"
#include "platform/csapi/csapi.h"
#include "tests/support/case_name.h"
#include "util/kox_dattim.h"

namespace zyn::test {
namespace {

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// The cipher id in the options of a sealed file's security block, which
// follows the processed-file header (its length in its first two bytes,
// little-endian): block length, then session key, IV and signature, each
// behind its 16-bit length, then the options' length and the five ids.
int sealed_cipher(const std::string& bytes) {
  // Gives -1 unless both bytes lie inside the file. The casts keep bytes from 80 hex upward from
  // being sign-extended: 10 01 reads as 0110 hex, 272.
  auto le16 = [&](size_t at) {
    return at + 1 < bytes.size() ? static_cast<int>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8)
                                 : -1;
  };
  // With a header of 64 bytes the block length stands at 64 and p starts at 66. A session key of
  // 128 bytes moves p to 196, an IV of 8 to 206 and a signature of 128 to 336, where the options'
  // length is read.
  size_t p = static_cast<size_t>(le16(0)) + 2;  // behind the block length
  for (int part = 0; part < 3; ++part) p += 2 + static_cast<size_t>(le16(p));
  // Five ids of two bytes make 10, and the cipher is the first of them. In a file cut short the -1
  // from le16 moves p on by one, so p stays past the end and the result is -1.
  if (le16(p) != 10) return -1;
  return le16(p + 2);
}

// The reference to an array keeps its size known, so sizeof is the whole field and not that of a
// pointer. Longer text is cut, and the field is still terminated.
void set(char (&field)[KOCS_PATH_SIZE], const std::string& text) {
  std::snprintf(field, sizeof field, "%s", text.c_str());
}

// Two installations that know each other: "A" (the sender) and "B" (the
// receiver), each with its own pair, each with the other's public key
// registered under the other's name.
class Pipe : public ::testing::Test {
 protected:
  // Both pairs must exist before either import, since each side imports the other's public key
  // file. An import goes into the configuration in use, hence the switch before each one. The
  // tests then start with A in use. The header version is shared by the whole process, so it is
  // set here and again in TearDown.
  void SetUp() override {
    ASSERT_EQ(koCSSetFileHeaderVersion(1), 0);
    a_pub_ = own_pair(a_, "a");
    b_pub_ = own_pair(b_, "b");
    use(a_);
    ASSERT_EQ(koCSPublicKeyImport(b_pub_.c_str(), "B", 0), 0);
    use(b_);
    ASSERT_EQ(koCSPublicKeyImport(a_pub_.c_str(), "A", 0), 0);
    use(a_);
  }
  void TearDown() override { (void)koCSSetFileHeaderVersion(1); }

  // One configuration is in use at a time for the whole process; switching it is what turns the
  // sender into the receiver within a test.
  static void use(const KcsInstall& site) { (void)koCSSetConfigurationFileName(site.config().c_str()); }

  static std::string own_pair(const KcsInstall& site, const std::string& name) {
    // The pair is registered in the configuration in use, so the site has to be selected first. It
    // is still selected when this returns.
    use(site);
    KocsKeyPairParams req{};
    set(req.privateKeyPath, site.dir.file(name + ".pri"));
    set(req.publicKeyPath, site.dir.file(name + ".pub"));
    req.keyLength = 1024;
    // The validity begins a day before now, so the key is already valid when the test uses it at
    // once.
    req.begin = now_value() - kDay;
    req.end = now_value() + 30 * kDay;
    EXPECT_EQ(koCSGenKeyPair(&req, KOCS_GEN_CREATE), 0) << req.resultText;
    return req.publicKeyPath;
  }

  std::string in() const { return a_.dir.file("in.dat"); }
  std::string sealed() const { return a_.dir.file("out.oft"); }
  std::string restored() const { return b_.dir.file("back.dat"); }

  // Without paths both key fields stay empty and the partner id "B" is all that the library has to
  // find the keys by. With paths the partner id stays empty instead.
  KocsCryptParams seal_block(bool with_paths) const {
    KocsCryptParams p{};
    set(p.inputPath, in());
    set(p.outputPath, sealed());
    if (with_paths) {
      set(p.privateKeyPath, a_.dir.file("a.pri"));
      set(p.publicKeyPath, b_pub_);
    } else {
      std::snprintf(p.partnerId, sizeof p.partnerId, "%s", "B");
    }
    return p;
  }
  // Here the partner is set even when paths are given, so the check of the signer's identity
  // applies to both forms. An empty partner asks for no such check.
  KocsCryptParams restore_block(bool with_paths, const char* partner = "A") const {
    KocsCryptParams p{};
    set(p.inputPath, sealed());
    set(p.outputPath, restored());
    if (with_paths) {
      set(p.privateKeyPath, b_.dir.file("b.pri"));
      set(p.publicKeyPath, a_pub_);
    }
    std::snprintf(p.partnerId, sizeof p.partnerId, "%s", partner);
    return p;
  }

  // The names in a directory that begin with the base name of path and a dot.
  static std::vector<std::string> stages_of(const KcsInstall& site, const std::string& path) {
    std::vector<std::string> out;
    // The dot at the end keeps the output file itself out of the result: "out.oft.0" matches
    // "out.oft.", but "out.oft" does not.
    const std::string base = path.substr(path.rfind('/') + 1) + ".";
    for (const std::string& n : dir_entries(site.dir.path()))
      if (n.rfind(base, 0) == 0) out.push_back(n);
    return out;
  }

  KcsInstall a_, b_;
  std::string a_pub_, b_pub_;
};

struct FlagCase {
  const char* name;
  uint32_t command;
  size_t size;
  bool key_paths;
};

class PipeFlags : public Pipe, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(PipeFlags, EachRestoreIsByteIdenticalAndStageFilesAreGone) {
  const FlagCase& c = GetParam();
  const std::string data = random_bytes(c.size, static_cast<unsigned>(c.size + c.command));
  write_file(in(), data);
  KocsCryptParams s = seal_block(c.key_paths);
  ASSERT_EQ(koCSDoCrypt(c.command, &s, 0), 0) << s.resultText;
  EXPECT_EQ(s.resultClass, 0);
  EXPECT_EQ(std::string(s.resultText), createErrorMessage(CsError{}));
  CsFileHeaderInfo h{};
  ASSERT_EQ(kocsGetCSFileHeader(sealed().c_str(), &h), 0);
  EXPECT_EQ(h.valid, 1);
  EXPECT_EQ(h.compression != 0, (c.command & KOCS_CMD_COMPRESS) != 0);
  EXPECT_EQ(h.security != 0, (c.command & KOCS_CMD_ENCRYPT) != 0);
  EXPECT_TRUE(stages_of(a_, sealed()).empty());
  if ((c.command & KOCS_CMD_ENCRYPT) != 0) {
    EXPECT_NE(sealed_cipher(read_file(sealed())), CS_CIPHER_IDEA) << "the unit's default cipher";
    EXPECT_GT(sealed_cipher(read_file(sealed())), 0);
  }
  // Shorter data is left out because a few bytes can turn up in the sealed file by chance; a
  // single byte very likely would.
  if ((c.command & KOCS_CMD_ENCRYPT) != 0 && c.size >= 64) {
    EXPECT_EQ(read_file(sealed()).find(data.substr(0, 64)), std::string::npos) << "the data is enciphered";
  }

  use(b_);
  KocsCryptParams r = restore_block(c.key_paths);
  // No command is passed here: what has to be undone is read from the sealed file's header.
  ASSERT_EQ(koCSDoRestore(&r, nullptr), 0) << r.resultText << " " << koCSGetLastErrorDiagMessage();
  EXPECT_EQ(r.resultClass, 0);
  EXPECT_EQ(read_file(restored()), data);
  EXPECT_TRUE(stages_of(b_, restored()).empty());
  // The parameter block is also an output: restore_block left both paths empty, and the restore
  // wrote the paths it found into it.
  if ((c.command & KOCS_CMD_ENCRYPT) != 0 && !c.key_paths) {
    // The keys were looked up by the header's ids.
    EXPECT_STREQ(r.privateKeyPath, b_.dir.file("b.pri").c_str());
    EXPECT_STREQ(r.publicKeyPath, a_pub_.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeFlags,
    ::testing::Values(FlagCase{"compress only", KOCS_CMD_COMPRESS, 5000, true},
                      FlagCase{"compress only, empty file", KOCS_CMD_COMPRESS, 0, true},
                      FlagCase{"encrypt only", KOCS_CMD_ENCRYPT, 3000, true},
                      FlagCase{"both, keys by path", KOCS_CMD_COMPRESS | KOCS_CMD_ENCRYPT, 70000, true},
                      FlagCase{"both, keys from the key configuration", KOCS_CMD_COMPRESS | KOCS_CMD_ENCRYPT, 70000,
                               false},
                      FlagCase{"both, one byte", KOCS_CMD_COMPRESS | KOCS_CMD_ENCRYPT, 1, false},
                      FlagCase{"encrypt only, keys from the key configuration", KOCS_CMD_ENCRYPT, 100, false}),
    NamedCase());

// The return value and the block tell different things: the pipeline's own refusals come back as
// the return value, while the block holds the kit's error. No kit call failed here, so the 9s are
// replaced by success.
TEST_F(Pipe, NoCommandIsAWrongCommandWithASuccessInTheBlock) {
  write_file(in(), "data");
  KocsCryptParams s = seal_block(true);
  s.resultClass = 9;
  s.resultCode = 9;
  EXPECT_EQ(koCSDoCrypt(0, &s, 0), KOCS_WRONG_COMMAND);
  EXPECT_EQ(s.resultClass, 0);
  EXPECT_EQ(s.resultCode, 0);
  EXPECT_EQ(std::string(s.resultText), createErrorMessage(CsError{}));
  EXPECT_FALSE(file_exists(sealed()));
  EXPECT_TRUE(stages_of(a_, sealed()).empty());
  // The code table flag only modifies another command, so on its own it names nothing to do.
  EXPECT_EQ(koCSDoCrypt(KOCS_CMD_CODE_TABLE, &s, 0), KOCS_WRONG_COMMAND);
  EXPECT_EQ(koCSDoCrypt(KOCS_CMD_COMPRESS, nullptr, 0), KOCS_WRONG_COMMAND);
  EXPECT_EQ(koCSDoCryptExtended(KOCS_CMD_COMPRESS, &s, nullptr, 0), KOCS_WRONG_COMMAND);
}

TEST_F(Pipe, AtLevelFiveTheStageFilesStay) {
  write_file(in(), random_bytes(2000, 3));
  KcsDiag diag(5);
  KocsCryptParams s = seal_block(true);
  ASSERT_EQ(koCSDoCrypt(KOCS_CMD_COMPRESS | KOCS_CMD_ENCRYPT, &s, 0), 0) << s.resultText;
  // Stage A takes the output's name plus a number, and stage B takes stage A's name plus a number,
  // which gives ".0" and ".0.0". Restoring builds its names in the same way from its own output.
  EXPECT_EQ(stages_of(a_, sealed()), (std::vector<std::string>{"out.oft.0", "out.oft.0.0"}));
  CsFileHeaderInfo h{};
  ASSERT_EQ(kocsGetCSFileHeader(a_.dir.file("out.oft.0.0").c_str(), &h), 0);
  EXPECT_NE(h.compression, 0) << "stage B holds the compressed file";
  EXPECT_EQ(h.security, 0);
  struct stat st{};
  ASSERT_EQ(::stat(a_.dir.file("out.oft.0").c_str(), &st), 0);
  // Stage A holds the data before encryption, so the owner alone may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  use(b_);
  KocsCryptParams r = restore_block(true);
  ASSERT_EQ(koCSDoRestore(&r, nullptr), 0) << r.resultText;
  EXPECT_EQ(stages_of(b_, restored()), (std::vector<std::string>{"back.dat.0", "back.dat.0.0"}));
}

TEST_F(Pipe, ExistingStageNamesArePassedOverAndLeftAsTheyAre) {
  write_file(in(), random_bytes(500, 4));
  // With .0 to .3 taken, the first free name is .4. Level 5 keeps that stage file after the call,
  // so that its header can be read below.
  for (int i = 0; i < 4; ++i) write_file(sealed() + "." + std::to_string(i), "kept " + std::to_string(i));
  KcsDiag diag(5);
  KocsCryptParams s = seal_block(true);
  ASSERT_EQ(koCSDoCrypt(KOCS_CMD_COMPRESS, &s, 0), 0) << s.resultText;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(read_file(sealed() + "." + std::to_string(i)), "kept " + std::to_string(i));
  CsFileHeaderInfo h{};
  ASSERT_EQ(kocsGetCSFileHeader((sealed() + ".4").c_str(), &h), 0) << "stage A is \".4\"";
  EXPECT_EQ(h.compression, 0);
}

TEST_F(Pipe, AStageNameThatIsALinkIsRefusedAndItsTargetUntouched) {
  write_file(in(), random_bytes(500, 5));
  write_file(a_.dir.file("precious"), "precious");
  ASSERT_EQ(::symlink(a_.dir.file("precious").c_str(), (sealed() + ".0").c_str()), 0);
  // A test for existence that follows links would find this name free, because the target is
  // missing, and opening it for writing would then create "nowhere". The link itself has to count
  // as a taken name.
  ASSERT_EQ(::symlink(a_.dir.file("nowhere").c_str(), (sealed() + ".1").c_str()), 0);
  KocsCryptParams s = seal_block(true);
  ASSERT_EQ(koCSDoCrypt(KOCS_CMD_COMPRESS | KOCS_CMD_ENCRYPT, &s, 0), 0) << s.resultText;
  EXPECT_EQ(read_file(a_.dir.file("precious")), "precious");
  EXPECT_FALSE(file_exists(a_.dir.file("nowhere"))) << "a dangling link is not followed either";
  struct stat st{};
  // lstat looks at the link itself; stat would follow it and report on "precious".
  ASSERT_EQ(::lstat((sealed() + ".0").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(stages_of(a_, sealed()), (std::vector<std::string>{"out.oft.0", "out.oft.1"}))
      << "only the links remain after success";
}

TEST_F(Pipe, APrivateKeyPathNamingAPublicKeyIsRefusedBeforeAnythingIsConverted) {
  write_file(in(), "data");
  KocsCryptParams s = seal_block(true);
  set(s.privateKeyPath, a_pub_);
  EXPECT_EQ(koCSDoCrypt(KOCS_CMD_COMPRESS | KOCS_CMD_ENCRYPT, &s, 0), KOCS_PRIVATE_IS_PUBLIC);
  // The refusal comes from the pipeline's own check of the key file's kind, so the block reports
  // no kit error.
  EXPECT_EQ(s.resultClass, 0);
  EXPECT_FALSE(file_exists(sealed()));
  EXPECT_TRUE(stages_of(a_, sealed()).empty());
}

struct InputCase {
  const char* name;
  const char* field;  // which field is changed
  const char* value;  // "" empty, "missing", "text" (not a key file), "public", "private"
  int rc;
};

class PipeInputs : public Pipe, public ::testing::WithParamInterface<InputCase> {};

// Each row spoils one field of a block that is otherwise good, so the code can come from that
// field alone.
TEST_P(PipeInputs, AreCheckedInTheirOrder) {
  const InputCase& c = GetParam();
  write_file(in(), "data");
  write_file(a_.dir.file("text"), "not a key file at all, just some text\n");
  KocsCryptParams s = seal_block(true);
  // The rows hold words because the directories are not known until SetUp has run. Once a word is
  // replaced by a full path, none of the later comparisons matches it.
  std::string v = c.value;
  if (v == "missing") v = a_.dir.file("missing");
  if (v == "text") v = a_.dir.file("text");
  if (v == "public") v = b_pub_;
  if (v == "private") v = a_.dir.file("a.pri");
  const std::string f = c.field;
  if (f == "input") set(s.inputPath, v);
  if (f == "output") set(s.outputPath, v);
  if (f == "private") set(s.privateKeyPath, v);
  if (f == "public") set(s.publicKeyPath, v);
  EXPECT_EQ(koCSDoCrypt(KOCS_CMD_ENCRYPT, &s, 0), c.rc);
  EXPECT_TRUE(stages_of(a_, sealed()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeInputs,
    ::testing::Values(InputCase{"empty input", "input", "", KOCS_NO_INPUT_NAME},
                      InputCase{"missing input", "input", "missing", KOCS_NO_INPUT_FILE},
                      InputCase{"empty output", "output", "", KOCS_NO_OUTPUT_NAME},
                      InputCase{"missing private key", "private", "missing", KOCS_NO_PRIVATE_KEY_FILE},
                      InputCase{"private key not a key file", "private", "text", KOCS_PRIVATE_KEY_FORMAT},
                      InputCase{"private key is public", "private", "public", KOCS_PRIVATE_IS_PUBLIC},
                      InputCase{"no public key and no partner", "public", "", KOCS_NO_PUBLIC_KEY_NAME},
                      InputCase{"missing public key", "public", "missing", KOCS_NO_PUBLIC_KEY_FILE},
                      InputCase{"public key not a key file", "public", "text", KOCS_PUBLIC_KEY_FORMAT},
                      InputCase{"public key is private", "public", "private", KOCS_PUBLIC_IS_PRIVATE}),
    NamedCase());

TEST_F(Pipe, TheInputAsTheOutputIsRefusedBeforeAnythingIsWritten) {
  write_file(in(), "the only copy");
  KocsCryptParams s = seal_block(true);
  set(s.outputPath, a_.dir.path() + "/./in.dat");
  // The path "/./in.dat" differs from the input's path as text but names the same file, so
  // comparing the two strings would not be enough. Writing the output would destroy the only copy.
  EXPECT_EQ(koCSDoCrypt(KOCS_CMD_COMPRESS | KOCS_CMD_ENCRYPT, &s, 0), KOCS_WRONG_PARAMETER);
  EXPECT_EQ(read_file(in()), "the only copy");
  EXPECT_TRUE(stages_of(a_, in()).empty());
  // Restoring into the sealed file itself likewise.
  s = seal_block(true);
  ASSERT_EQ(koCSDoCrypt(KOCS_CMD_COMPRESS, &s, 0), 0) << s.resultText;
  // Kept so that the refused restore can be shown to leave the sealed file byte for byte as it
  // was.
  const std::string before = read_file(sealed());
  KocsCryptParams r = restore_block(true);
  set(r.outputPath, sealed());
  EXPECT_EQ(koCSDoRestore(&r, nullptr), KOCS_WRONG_PARAMETER);
  EXPECT_EQ(read_file(sealed()), before);
}

TEST_F(Pipe, AFileSignedByOnePartnerIsNotRestoredForAnother) {
  write_file(in(), random_bytes(800, 6));
  KocsCryptParams s = seal_block(false);
  ASSERT_EQ(koCSDoCrypt(KOCS_CMD_COMPRESS | KOCS_CMD_ENCRYPT, &s, 0), 0) << s.resultText;
  use(b_);
  // C is another partner of B.
  const std::string c_pub = b_.valid_key("c.pub", 0xC0C0C0C0u, true);
  ASSERT_EQ(koCSPublicKeyImport(c_pub.c_str(), "C", 0), 0);
  // C's key is registered and valid at B, but the header names A's key as the signer. Being a
  // known partner is not enough; the signer must be the partner asked for.
  KocsCryptParams r = restore_block(false, "C");
  EXPECT_EQ(koCSDoRestore(&r, nullptr), KOCS_NO_MATCH);
  EXPECT_FALSE(file_exists(restored()));
  EXPECT_TRUE(stages_of(b_, restored()).empty());
  // For the partner that signed it, and without a partner, it is restored.
  r = restore_block(false, "a");
  // The key is registered under "A" and asked for as "a", so partner names are compared without
  // regard to case.
  ASSERT_EQ(koCSDoRestore(&r, nullptr), 0) << r.resultText;
  r = restore_block(false, "");
  ASSERT_EQ(koCSDoRestore(&r, nullptr), 0) << r.resultText;
  EXPECT_EQ(read_file(restored()), read_file(in()));
}

TEST_F(Pipe, AVerifyingKeyThatIsNoLongerValidIsNotUsedForANamedPartner) {
  write_file(in(), "data");
  KocsCryptParams s = seal_block(true);
  ASSERT_EQ(koCSDoCrypt(KOCS_CMD_ENCRYPT, &s, 0), 0) << s.resultText;
  use(b_);
  // B's register says A's key ended yesterday.
  CsKeyInfo info{};
  // The id of A's key is needed to find its section in B's register. The key file itself is left
  // alone and still says that the key is valid.
  ASSERT_EQ(readKeyFileInfo(a_pub_.c_str(), &info).errClass, 0);
  char id[16];
  // The register writes an id as 0x and eight hex digits, so a small id needs its leading zeros:
  // 1a2b becomes 0x00001a2b.
  std::snprintf(id, sizeof id, "0x%.8x", info.keyPairId);
  std::string text = read_file(b_.key_config());
  const size_t at = text.find(std::string("[") + id + ".1]");
  ASSERT_NE(at, std::string::npos);
  const size_t end = text.find("END=", at);
  char yesterday[20];
  ASSERT_EQ(long2dattim(now_value() - kDay, yesterday), 0);
  // The +4 steps over "END=". A date is 19 characters long, which with its zero fills
  // yesterday[20], so the new one replaces the old without moving the rest of the file.
  text.replace(end + 4, 19, yesterday);
  write_file(b_.key_config(), text);
  KocsCryptParams r = restore_block(false, "A");
  EXPECT_EQ(koCSDoRestore(&r, nullptr), KOCS_NO_MATCH);
  EXPECT_FALSE(file_exists(restored()));
}

// One path alone is not enough to use: wrong.pub does not exist, yet the restore succeeds because
// both keys are looked up by the header's ids and the given path is overwritten.
TEST_F(Pipe, OnlyThePublicKeyPathGivenBothAreLookedUp) {
  write_file(in(), "data for lookup");
  KocsCryptParams s = seal_block(true);
  ASSERT_EQ(koCSDoCrypt(KOCS_CMD_ENCRYPT, &s, 0), 0) << s.resultText;
  use(b_);
  KocsCryptParams r = restore_block(false, "");
  set(r.publicKeyPath, b_.dir.file("wrong.pub"));
  ASSERT_EQ(koCSDoRestore(&r, nullptr), 0) << r.resultText;
  EXPECT_STREQ(r.publicKeyPath, a_pub_.c_str());
  EXPECT_EQ(read_file(restored()), "data for lookup");
}

TEST_F(Pipe, OpeningAFileWithoutHeaderIsAFormatError) {
  write_file(sealed(), "no processed-file header in this file at all");
  use(b_);
  KocsCryptParams r = restore_block(true);
  // The return value says no more than that the kit failed; the class and code in the block say
  // why. The same error can be fetched later through kocsGetLastCSAPIError, whose first byte is
  // the class.
  EXPECT_EQ(koCSDoRestore(&r, nullptr), KOCS_CSAPI_FAILED);
  EXPECT_EQ(r.resultClass, CS_CLASS_FORMAT);
  EXPECT_EQ(r.resultCode, CS_FORMAT_NO_EYECATCHER);
  EXPECT_FALSE(file_exists(restored()));
  uint8_t last[KOCS_LAST_CSAPI_ERROR_SIZE];
  EXPECT_EQ(kocsGetLastCSAPIError(last), 0);
  EXPECT_EQ(last[0], CS_CLASS_FORMAT);
  r = restore_block(true);
  r.inputPath[0] = '\0';
  // An empty input path counts as a missing file when restoring, whereas sealing has a separate
  // code for it, KOCS_NO_INPUT_NAME.
  EXPECT_EQ(koCSDoRestore(&r, nullptr), KOCS_NO_INPUT_FILE);
}

TEST_F(Pipe, AFailedDecryptionReportsTheKitErrorAndLeavesNoOutput) {
  write_file(in(), random_bytes(3000, 7));
  KocsCryptParams s = seal_block(true);
  ASSERT_EQ(koCSDoCrypt(KOCS_CMD_ENCRYPT, &s, 0), 0) << s.resultText;
  // Flip a byte of the enciphered data.
  std::string bytes = read_file(sealed());
  // The XOR with a non-zero value is certain to change the byte, whatever it was. 40 bytes before
  // the end of a file of more than 3000 is well behind the header.
  bytes[bytes.size() - 40] = static_cast<char>(bytes[bytes.size() - 40] ^ 0x55);
  write_file(sealed(), bytes);
  use(b_);
  KocsCryptParams r = restore_block(true);
  EXPECT_EQ(koCSDoRestore(&r, nullptr), KOCS_CSAPI_FAILED);
  EXPECT_NE(r.resultClass, 0);
  EXPECT_FALSE(file_exists(restored()));
}

TEST_F(Pipe, ACodeTableTranslatesOnTheWayInAndOut) {
  // A table that swaps 'a' and 'b' and keeps every other byte.
  std::string table;
  // The table is text with one number per line, line i giving the new value of byte i. The swap is
  // its own inverse, so the same table serves both ways: "abba cab" becomes "baab cba" and then
  // "abba cab" again.
  for (int i = 0; i < 256; ++i) table += std::to_string(i == 'a' ? 'b' : i == 'b' ? 'a' : i) + "\n";
  const std::string table_path = a_.dir.file("swap.tab");
  write_file(table_path, table);
  write_file(in(), "abba cab");
  KocsConvParams conv{};
  conv.formatCode = CS_FF_UNSTRUCTURED;
  conv.variant = CS_VAR_RECORD_FILE;
  // The block stores a pointer and not the text, so table_path has to live as long as conv is
  // used.
  conv.codeTable = table_path.c_str();
  KocsCryptParams s = seal_block(true);
  ASSERT_EQ(koCSDoCryptExtended(KOCS_CMD_COMPRESS | KOCS_CMD_CODE_TABLE, &s, &conv, 0), 0) << s.resultText;
  use(b_);
  KocsCryptParams r = restore_block(true);
  ASSERT_EQ(koCSDoRestore(&r, nullptr), 0) << r.resultText;
  EXPECT_EQ(read_file(restored()), "baab cba") << "restored without a table";
  KocsConvParams back{};
  back.variant = CS_VAR_RECORD_FILE;
  back.codeTable = table_path.c_str();
  ASSERT_EQ(koCSDoRestoreExtended(&r, &back, nullptr), 0) << r.resultText;
  EXPECT_EQ(read_file(restored()), "abba cab");
  // Without bit 15 the table is not used when sealing.
  ASSERT_EQ(koCSDoCryptExtended(KOCS_CMD_COMPRESS, &s, &conv, 0), 0) << s.resultText;
  ASSERT_EQ(koCSDoRestore(&r, nullptr), 0) << r.resultText;
  EXPECT_EQ(read_file(restored()), "abba cab");
  // A table that cannot be read stops the pipeline with the kit's error.
  conv.codeTable = "/nonexistent/zyn/table";
  EXPECT_EQ(koCSDoCryptExtended(KOCS_CMD_COMPRESS | KOCS_CMD_CODE_TABLE, &s, &conv, 0), KOCS_CSAPI_FAILED);
  EXPECT_EQ(s.resultClass, CS_CLASS_IO);
}

int g_sec_calls = 0;
int g_comp_calls = 0;
// Callbacks are plain function pointers without room for a context, so the counters are globals.
// Both return a non-zero count, and the sealing below must still succeed: such a result does not
// stop it.
int sec_progress(int32_t, int32_t, int32_t, int32_t) { return ++g_sec_calls; }
int comp_progress(int32_t, int32_t, int32_t, int32_t) { return ++g_comp_calls; }

TEST_F(Pipe, TheProgressCallbacksAreCalledAndTheCipherFlagRoundTrips) {
  write_file(in(), random_bytes(200000, 8));
  KocsConvParams conv{};
  conv.formatCode = CS_FF_UNSTRUCTURED;
  conv.variant = CS_VAR_RECORD_FILE;
  conv.securityCallback = sec_progress;
  conv.compressionCallback = comp_progress;
  KocsCryptParams s = seal_block(true);
  ASSERT_EQ(koCSDoCryptExtended(KOCS_CMD_COMPRESS | KOCS_CMD_ENCRYPT, &s, &conv, KOCS_SEC_IDEA), 0) << s.resultText;
  EXPECT_GT(g_sec_calls, 0);
  EXPECT_GT(g_comp_calls, 0);
  // The last argument picked this cipher; PipeFlags passes 0 there and expects a different one.
  // The restore below is not told the cipher and has to take it from the file.
  EXPECT_EQ(sealed_cipher(read_file(sealed())), CS_CIPHER_IDEA);
  use(b_);
  KocsCryptParams r = restore_block(true);
  ASSERT_EQ(koCSDoRestore(&r, nullptr), 0) << r.resultText;
  EXPECT_EQ(read_file(restored()), read_file(in()));
}

TEST_F(Pipe, TheHeaderCallsReadPrintAndVersionTheHeader) {
  write_file(in(), "header data");
  ASSERT_EQ(koCSSetFileHeaderVersion(2), 0);
  KocsCryptParams s = seal_block(true);
  ASSERT_EQ(koCSDoCrypt(KOCS_CMD_COMPRESS | KOCS_CMD_ENCRYPT, &s, 0), 0) << s.resultText;
  CsFileHeaderInfo h{};
  ASSERT_EQ(kocsGetCSFileHeader(sealed().c_str(), &h), 0);
  EXPECT_EQ(h.version, 2);
  CsKeyInfo a{}, b{};
  ASSERT_EQ(readKeyFileInfo(a_pub_.c_str(), &a).errClass, 0);
  ASSERT_EQ(readKeyFileInfo(b_pub_.c_str(), &b).errClass, 0);
  // The sender signs with its own key, so the signing id is A's. The data is sealed for the
  // receiver's public key, so the encryption id is B's. koCSGetKeyIdFromCryptedFile returns the
  // same two, the encryption id first.
  EXPECT_EQ(h.signKeyId, a.keyPairId);
  EXPECT_EQ(h.encKeyId, b.keyPairId);
  uint32_t enc = 0, sign = 0;
  ASSERT_EQ(koCSGetKeyIdFromCryptedFile(sealed().c_str(), &enc, &sign), 0);
  EXPECT_EQ(enc, b.keyPairId);
  EXPECT_EQ(sign, a.keyPairId);
  EXPECT_EQ(koCSSetFileHeaderVersion(3), KOCS_HEADER_VERSION);
  // The refusals fall into three kinds: an empty path or a null output is a wrong command, a path
  // without a file has its own code, and a file without a header is a failure of the kit.
  EXPECT_EQ(kocsGetCSFileHeader("", &h), KOCS_WRONG_COMMAND);
  EXPECT_EQ(kocsGetCSFileHeader(sealed().c_str(), nullptr), KOCS_WRONG_COMMAND);
  EXPECT_EQ(kocsGetCSFileHeader(a_.dir.file("none").c_str(), &h), KOCS_NO_INPUT_FILE);
  EXPECT_EQ(kocsGetCSFileHeader(in().c_str(), &h), KOCS_CSAPI_FAILED);
  // The header is printed through the given callback; the installed one
  // is back afterwards.
  DiagCapture capture(0);
  // A lambda without captures converts to a function pointer, and it can reach printed because
  // that is static. Its initializer runs only once, so the assignment resets the count if the test
  // is repeated.
  static int printed = 0;
  printed = 0;
  auto counter = [](int, int32_t, const char*, int, const char*, int, int) { return ++printed; };
  ASSERT_EQ(kocsPrintCSFileHeader(sealed().c_str(), counter), 0);
  EXPECT_GT(printed, 3);
  EXPECT_TRUE(DiagCapture::lines().empty());
  CsDiagCallback now = nullptr;
  (void)getCurDiagCallback(&now);
  // This line reaches the capture only if its callback is installed again. Texts from the header
  // would show up here as well, had they gone to it and not to counter.
  koCSDiagOutput(0, "after printing");
  EXPECT_EQ(DiagCapture::texts(), (std::vector<std::string>{"after printing"}));
  EXPECT_EQ(kocsPrintCSFileHeader(a_.dir.file("none").c_str(), counter), KOCS_NO_INPUT_FILE);
}

}  // namespace
}  // namespace zyn::test

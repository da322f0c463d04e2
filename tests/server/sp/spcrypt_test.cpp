// The encryption worker: a file encrypted for the partner and decrypted with
// the partner's key is the original byte for byte; a wrong key gives the
// library's text with "AutoRetryPossible" "No" and exit code 0; a to-do that
// is neither and an incomplete section are reported; in PKI mode the key
// choice of the key directory's zynpki.dat decides, and its failures end
// the step with their codes before anything is encrypted.
#include "server/sp/spcrypt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "security/zyncs/zfilecrypt.h"
#include "security/zyncs/zsecunit.h"
#include "server/sp/spcodes.h"
#include "server/sp/sppki.h"
#include "tests/server/sp/sp_abort.h"
#include "tests/server/sp/sp_job_fixture.h"
#include "tests/server/sp/sp_keys.h"

namespace {

using zyn::test::read_file;
using zyn::test::SpKeys;
using zyn::test::write_file;

// Runs the encryption worker on jobs with chosen keys and reads the outcome from the returned job,
// the output file and the trace. global() and section() build the two sections, crypt() runs
// DoEncryption() in a child and hands back its code. No gateway connection is opened here, so the
// operators' messages are seen by the trace lines about messages that could not be sent.
class SpEncryption : public zyn::test::SpJobTest {
 protected:
  void SetUp() override {
    (void)SpKeys::get();  // the pairs are made before the installation
    SpJobTest::SetUp();
    input_ = in_ + "/send.dat";
    output_ = files_ + "/0000000123.y";
    // 70000 equal bytes, 50001 random ones and 4 closing characters make 120005 bytes. The run of
    // x lets a test look for plain text in the output, and the length leaves 5 bytes over the
    // 8-byte blocks of DES3, so a badly cut end would show in the comparison.
    original_ = std::string(70000, 'x') + zyn::test::random_bytes(50001) + "end\n";
    write_file(input_, original_);
  }
  // HeaderVersion has to stay the last key: the test of the refused version replaces back().
  static std::vector<std::string> global(const char* direction, const std::string& value_file) {
    return {"Version=001", std::string("Direction=") + direction, "ValueFile=" + value_file, "Format=U",
            "VFType=S",    "MaxRecl=0",                        "HeaderVersion=1"};
  }
  // An Encryption section with the keys given (own private key, partner's
  // public key) and further keys.
  std::vector<std::string> section(const char* todo, const std::string& own, const std::string& partner,
                                   const char* pki = "No") const {
    // The order counts: the test of the incomplete section removes index 4, which is OdetteID.
    return {std::string("ToDo=") + todo, "Method=DES3", "OwnPrivKey=" + own, "PartnerPublicKey=" + partner,
            "OdetteID=O0013PARTNER",     std::string("PKI=") + pki, "Output=" + output_};
  }
  int crypt() const {
    return run([&] {
      SpOptions o = options(SPACTION_CRYPT);
      return DoEncryption(&o, o.jobFile);
    });
  }
  // The diagnostic files of encryption workers left in FILES.
  std::vector<std::string> diag_files() const {
    std::vector<std::string> out;
    // The length is checked before compare(), because size() - 4 is unsigned and would wrap round
    // for a name shorter than 4 characters. The result holds bare names, not paths.
    for (const std::string& e : zyn::test::dir_entries(files_))
      if (e.find("_y") != std::string::npos && e.size() > 4 && e.compare(e.size() - 4, 4, ".log") == 0)
        out.push_back(e);
    return out;
  }
  std::string input_, output_, original_;
};

TEST_F(SpEncryption, EncryptedForThePartnerAndDecryptedByItGivesTheOriginal) {
  SpKeys& k = SpKeys::get();
  // Encrypting takes the sender's private key and the partner's public key; the way back below
  // swaps the roles, with the partner's private key and the sender's public key.
  write_job({{"Global", global("send", input_)}, {"Encryption", section("Encrypt", k.priv("own"), k.pub("partner"))}});
  EXPECT_EQ(crypt(), 0);
  EXPECT_EQ(key("Encryption", "Result"), "OK");
  EXPECT_EQ(key("Encryption", "AutoRetryPossible"), "No");
  EXPECT_EQ(read_file(input_), original_) << "the job's own file stays";
  const std::string crypted = read_file(output_);
  EXPECT_GT(crypted.size(), 0u);
  EXPECT_EQ(crypted.find(std::string(100, 'x')), std::string::npos) << "the plain text is not in the output";
  EXPECT_TRUE(diag_files().empty());
  EXPECT_TRUE(traced("zynsp: couldn't send message 'CRYPT_FILE' to log writer."));
  EXPECT_TRUE(traced("zynsp: couldn't send message 'CRYPT_READY' to log writer."));

  next_job();
  const std::string received = in_ + "/recv.dat";
  // Moving the file makes it the received input and frees output_, so what is read there
  // afterwards was written by the decryption.
  ASSERT_EQ(std::rename(output_.c_str(), received.c_str()), 0);
  write_job({{"Global", global("receive", received)},
             {"Encryption", section("Decrypt", k.priv("partner"), k.pub("own"))}});
  EXPECT_EQ(crypt(), 0);
  EXPECT_EQ(key("Encryption", "Result"), "OK");
  EXPECT_EQ(key("Encryption", "AutoRetryPossible"), "No");
  // EXPECT_TRUE on the comparison keeps 120005 bytes of mostly unreadable data out of a failure
  // report.
  EXPECT_TRUE(read_file(output_) == original_);
  EXPECT_TRUE(traced("zynsp: couldn't send message 'DECRYPT_READY' to log writer."));
}

TEST_F(SpEncryption, AWrongKeyGivesTheLibrarysTextWithoutAutomaticRetry) {
  SpKeys& k = SpKeys::get();
  const std::string crypted = tmp_.file("crypted.dat");
  // The file for the partner, and the library's own answer when a third
  // key tries to open it.
  std::string expected;
  // The library is called directly with the same keys as the worker below, so its own text becomes
  // the expected value. The text goes through a file because the child's memory is lost, and an
  // empty one ends the test before the worker runs.
  zyn::test::in_child([&] {
    ASSERT_EQ(initSecurity().errClass, 0);
    CsPrivateKeyRecord own{}, wrong{};
    CsPublicKeyRecord partner{}, ownPub{};
    ASSERT_EQ(readPrivateKeyFile(k.priv("own").c_str(), &own, nullptr).errClass, 0);
    ASSERT_EQ(readPublicKeyFile(k.pub("partner").c_str(), &partner, nullptr).errClass, 0);
    // The pair "long" belongs neither to the sender nor to the partner, so its private key can't
    // open the file.
    ASSERT_EQ(readPrivateKeyFile(k.priv("long").c_str(), &wrong, nullptr).errClass, 0);
    ASSERT_EQ(readPublicKeyFile(k.pub("own").c_str(), &ownPub, nullptr).errClass, 0);
    CsError rc{};
    ASSERT_EQ(fileEncrypt(input_.c_str(), crypted.c_str(), &own, &partner, &rc).errClass, 0);
    const CsError bad = fileDecrypt(crypted.c_str(), tmp_.file("never").c_str(), &wrong, &ownPub, &rc);
    ASSERT_NE(bad.errClass, 0);
    write_file(tmp_.file("expected"), createErrorMessage(bad));
  });
  expected = read_file(tmp_.file("expected"));
  ASSERT_FALSE(expected.empty());

  write_job({{"Global", global("receive", crypted)}, {"Encryption", section("Decrypt", k.priv("long"), k.pub("own"))}});
  EXPECT_EQ(crypt(), 0) << "only the library failed";
  EXPECT_EQ(key("Encryption", "Result"), expected);
  EXPECT_EQ(key("Encryption", "AutoRetryPossible"), "No");
  EXPECT_EQ(key("Encryption", "Info"), "<none>");
  EXPECT_FALSE(exists(output_));
  EXPECT_EQ(diag_files().size(), 1u) << "a failure keeps the diagnostic file";
  EXPECT_TRUE(traced("zynsp: couldn't send message 'DECRYPT_ERROR' to log writer."));
}

TEST_F(SpEncryption, AMissingFileIsTheLibrarysFailureWithoutAutomaticRetry) {
  SpKeys& k = SpKeys::get();
  struct Row {
    const char* name;
    std::string input, own, partner;
    const char* text;  // a part of the library's message
  };
  // A row takes away one of the three files and leaves the other two in place, so the part named
  // in the message shows which file was missed.
  for (const Row& r : {Row{"private key", input_, tmp_.file("none.pri"), k.pub("partner"), "private key"},
                       Row{"public key", input_, k.priv("own"), tmp_.file("none.pub"), "public key"},
                       Row{"input", in_ + "/none.dat", k.priv("own"), k.pub("partner"), "input"}}) {
    SCOPED_TRACE(r.name);
    write_job({{"Global", global("send", r.input)}, {"Encryption", section("Encrypt", r.own, r.partner)}});
    EXPECT_EQ(crypt(), 0) << "only the library failed";
    const std::string result = key("Encryption", "Result");
    EXPECT_NE(result.find("IO-Error"), std::string::npos) << result;
    EXPECT_NE(result.find(r.text), std::string::npos) << result;
    EXPECT_EQ(key("Encryption", "AutoRetryPossible"), "No");
    EXPECT_FALSE(exists(output_));
    next_job();
  }
}

TEST_F(SpEncryption, AToDoThatIsNeitherIsReportedAsNothingDemanded) {
  SpKeys& k = SpKeys::get();
  write_job({{"Global", global("send", input_)}, {"Encryption", section("Seal", k.priv("own"), k.pub("partner"))}});
  // A demand that is neither word is no parameter error: the step ends with 0 and says so in
  // "Result". Its message is DECRYPT_ERROR, although the job sends.
  EXPECT_EQ(crypt(), 0);
  EXPECT_EQ(key("Encryption", "Result"), "SP: neither encryption nor decryption demanded");
  EXPECT_EQ(key("Encryption", "AutoRetryPossible"), "No");
  EXPECT_FALSE(exists(output_));
  EXPECT_TRUE(traced("zynsp: couldn't send message 'DECRYPT_ERROR' to log writer."));
}

TEST_F(SpEncryption, AnIncompleteSectionOrARefusedHeaderVersionEndsWithTheParameterCode) {
  SpKeys& k = SpKeys::get();
  std::vector<std::string> no_odette = section("Encrypt", k.priv("own"), k.pub("partner"));
  no_odette.erase(no_odette.begin() + 4);
  std::vector<std::string> version = global("send", input_);
  version.back() = "HeaderVersion=9";
  struct Row {
    const char* name;
    std::vector<std::string> global, section;
    const char* result;
  };
  const std::vector<Row> rows = {
      {"no OdetteID", global("send", input_), no_odette, "SP: cryption (or global) section of job file isn't complete"},
      {"header version 9", version, section("Encrypt", k.priv("own"), k.pub("partner")), "Wrong header version"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    write_job({{"Global", r.global}, {"Encryption", r.section}});
    // Both rows share one exit code, and the text in "Result" tells the causes apart.
    EXPECT_EQ(crypt(), SP_ERR_CRYPT_PARAMS);
    EXPECT_EQ(key("Encryption", "Result"), r.result);
    EXPECT_EQ(key("Encryption", "AutoRetryPossible"), "No");
    EXPECT_FALSE(exists(output_));
    next_job();
  }
}

TEST_F(SpEncryption, AStopRequestInterruptsWithoutResultAndTheNextRunCompletes) {
  SpKeys& k = SpKeys::get();
  // Large enough that the stop lands while the output grows.
  std::string big(16u << 20, '\0');
  // i * 131 alone would repeat after 256 bytes; i / 4093 shifts the pattern by one every 4093
  // bytes. For i = 2 the byte is 262 & 0xff = 6, for i = 4093 it is 120.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
  write_file(input_, big);
  write_job({{"Global", global("send", input_)}, {"Encryption", section("Encrypt", k.priv("own"), k.pub("partner"))}});
  // Set up before crypt(), which comes back only after the child has ended; the stop has to come
  // from beside it while the output grows.
  zyn::test::AbortWhenGrowing stop(dbdir_, output_);
  const int rc = crypt();
  stop.join();
  EXPECT_EQ(rc, 0);
  // An interruption is no outcome: "Result" and "AutoRetryPossible" stay out of the job and the
  // library's text goes to "Info". The wrong-key test has it the other way round, with a "Result"
  // and no "Info".
  EXPECT_EQ(key("Encryption", "Result"), "<none>");
  EXPECT_EQ(key("Encryption", "AutoRetryPossible"), "<none>");
  EXPECT_NE(key("Encryption", "Info").find("Security-Error"), std::string::npos) << key("Encryption", "Info");
  EXPECT_FALSE(exists(output_)) << "the unit removes what it wrote";
  EXPECT_TRUE(diag_files().empty()) << "an interruption deletes the diagnostic file";
  EXPECT_FALSE(traced("CRYPT_READY"));
  EXPECT_FALSE(traced("CRYPT_ERROR"));
  EXPECT_TRUE(traced("crypt stop!"));

  stop.reset();
  // mkdir succeeds only when the first run has removed its work directory. The job handed back is
  // then moved into place again, so the second run works on the same job with the "Info" left by
  // the first, not on a fresh one.
  ASSERT_EQ(::mkdir(work_.c_str(), 0770), 0);
  ASSERT_EQ(std::rename(back_.c_str(), job_.c_str()), 0);
  EXPECT_EQ(crypt(), 0);
  EXPECT_EQ(key("Encryption", "Result"), "OK");
  EXPECT_EQ(key("Encryption", "AutoRetryPossible"), "No");
  EXPECT_TRUE(traced("CRYPT_READY"));
}

// PKI mode: the section's keys are not used; zynpki.dat of the key
// directory decides, and every way it ends is the step's code and text.
struct PkiRow {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  const char* todo;
  bool key_dir;          // KEYDIR set in the environment file
  const char* drop;      // a parameter left out of zynpki.dat
  const char* key;       // PrivateKey.01: a pair of SpKeys
  int code;
};

class SpEncryptionPki : public SpEncryption, public ::testing::WithParamInterface<PkiRow> {};

TEST_P(SpEncryptionPki, TheKeyChoiceEndsTheStepWithItsCode) {
  const PkiRow& row = GetParam();
  SpKeys& k = SpKeys::get();
  const std::string keys = tmp_.dir("keys");
  // A complete configuration, from which a row can drop one entry by its name. The host names lie
  // in the reserved .test domain, so no directory server answers and the complete row ends with
  // SP_ERR_LDAP.
  std::map<std::string, std::string> values = {
      {"DirectoryServer", "ldap.example.test"}, {"DirectoryServerUser", "cn=zyn"}, {"DirectoryServerPw", "pw-9"},
      {"OCSPServerURL", "http://ocsp.example.test/"}, {"PKIStr1", "a"}, {"PKIStr2", "b"},
      {"LDAPSearchBase", "o=example"}, {"LDAPFilterPart1", "(cn="}, {"PrivateKey.01", k.priv(row.key)}};
  if (row.drop != nullptr) values.erase(row.drop);
  std::string text = "[PKI]\r\n";
  for (const auto& [name, value] : values) text += name + "=" + value + "\r\n";
  write_file(keys + "/zynpki.dat", text);
  // Without KEYDIR the file written above exists, but the worker is not told where.
  if (row.key_dir) environment("KEYDIR = '" + keys + "'\n");
  // The section names keys that would work: PKI mode must not use them.
  write_job({{"Global", global(std::string(row.todo) == "Encrypt" ? "send" : "receive", input_)},
             {"Encryption", section(row.todo, k.priv("own"), k.pub("partner"), "yes")}});
  EXPECT_EQ(crypt(), row.code);
  char expected[SP_EXIT_TEXT_SIZE];
  EXPECT_EQ(key("Encryption", "Result"), GetExitText(row.code, expected));
  EXPECT_EQ(key("Encryption", "AutoRetryPossible"), "No");
  EXPECT_FALSE(exists(output_)) << "nothing is encrypted without the key choice";
}

// The rows end at different stages. A missing entry or a missing KEYDIR gives SP_ERR_PKI_CONF, an
// expired private key SP_ERR_PRIVKEY_CONF, and a configuration without gaps gets as far as the
// directory server. The Decrypt row has the same configuration, but its input is the plain file
// from SetUp, so it ends with SP_ERR_CRYPTED_CORRUPT.
const PkiRow kPkiRows[] = {
    {"NoLDAPFilterPart1", "Encrypt", true, "LDAPFilterPart1", "long", SP_ERR_PKI_CONF},
    {"NoKeyDirectory", "Encrypt", false, nullptr, "long", SP_ERR_PKI_CONF},
    {"NoUsablePrivateKey", "Encrypt", true, nullptr, "expired", SP_ERR_PRIVKEY_CONF},
    {"CompleteConfigurationNeedsTheDirectoryServer", "Encrypt", true, nullptr, "long", SP_ERR_LDAP},
    {"DecryptingAFileWithoutKeyIds", "Decrypt", true, nullptr, "long", SP_ERR_CRYPTED_CORRUPT},
};

INSTANTIATE_TEST_SUITE_P(Rows, SpEncryptionPki, ::testing::ValuesIn(kPkiRows),
                         [](const ::testing::TestParamInfo<PkiRow>& i) { return std::string(i.param.name); });

}  // namespace

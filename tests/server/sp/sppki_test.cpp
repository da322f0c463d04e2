// The key choice of the encryption worker: zynpki.dat's name and its
// section PKI, the private key chosen by validity (encryption) or by key
// pair id (decryption), the PKI step's failures and the test worker's three
// lines.
#include "server/sp/sppki.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "server/sp/spcodes.h"
#include "server/sp/spopts.h"
#include "tests/server/sp/sp_keys.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"

namespace {

using zyn::test::SpKeys;

// The complete section PKI of a usable configuration.
std::map<std::string, std::string> complete_conf() {
  // These eight text parameters are the required ones; Options, TestMode and the private keys are
  // left out on purpose. The map is built anew on each call, so a test may add or erase entries
  // freely.
  return {{"DirectoryServer", "ldap.example.test"}, {"DirectoryServerUser", "cn=zyn"},
          {"DirectoryServerPw", "s3cret-pw-77"},    {"OCSPServerURL", "http://ocsp.example.test/"},
          {"PKIStr1", "one"},                       {"PKIStr2", "two"},
          {"LDAPSearchBase", "o=example"},          {"LDAPFilterPart1", "(cn="}};
}

// The map is sorted by name, so the file lists its parameters alphabetically, whatever order a
// test added them in: PrivateKey.01 stands before PrivateKey.02.
void write_pki(const std::string& path, const std::map<std::string, std::string>& values) {
  std::string text = "[PKI]\r\n";
  for (const auto& [k, v] : values) text += k + "=" + v + "\r\n";
  zyn::test::write_file(path, text);
}

class SpPki : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)SpKeys::get();  // the pairs are made before any case runs
    // This fixes the path and writes nothing; a test that wants a configuration calls write_pki
    // itself, and one that doesn't runs without zynpki.dat.
    conf_ = tmp_.file(SP_PKI_CONF_FILE);
  }
  // An encryption record whose zynpki.dat is conf_.
  SpCryptParams params(int flag) const {
    // Zeroed, so szPrivKeyFile starts empty and ulWantedKeyId is 0 until a decryption case sets
    // it.
    SpCryptParams p{};
    p.iFlagCrypt = flag;
    std::snprintf(p.szPkiPath, sizeof p.szPkiPath, "%s", conf_.c_str());
    return p;
  }
  zyn::test::TempDir tmp_;
  std::string conf_;
};

TEST(SpPkiConfName, IsZynpkiDatInTheDirectoryOfThePath) {
  struct Row {
    const char* path;
    const char* name;
  };
  // The last path component is replaced: any.pri gives way to zynpki.dat. A path ending in a slash
  // keeps its whole directory, and a relative path stays relative.
  for (const Row& r : {Row{"/keys/zynpki.dat", "/keys/zynpki.dat"}, Row{"/keys/any.pri", "/keys/zynpki.dat"},
                       Row{"/opt/zyn/keys/", "/opt/zyn/keys/zynpki.dat"}, Row{"rel/x", "rel/zynpki.dat"}}) {
    char buffer[SP_PATH_SIZE];
    EXPECT_STREQ(GetPKIConfName(r.path, buffer, sizeof buffer), r.name) << r.path;
  }
  // Filled beforehand, so that a buffer returned untouched would not pass for the empty name.
  char buffer[SP_PATH_SIZE] = "x";
  EXPECT_STREQ(GetPKIConfName("", buffer, sizeof buffer), "") << "no directory named, no file";
  // The full name takes 16 characters and a terminator, 17 bytes against 12 here. The result must
  // be empty, since a shortened name would point to another file.
  char small[12];
  EXPECT_STREQ(GetPKIConfName("/keys/zynpki.dat", small, sizeof small), "") << "a name that does not fit is none";
}

TEST_F(SpPki, CompleteConfigurationIsReadWithDefaultsForTheNumbers) {
  auto values = complete_conf();
  write_pki(conf_, values);
  SpCryptParams p = params(50);
  SpPkiConf c{};
  // Values other than 0 show that the reader itself sets the default when the parameter is absent,
  // and does not just leave the field alone.
  c.options = c.testMode = 9;
  ASSERT_EQ(GetPKIConf(&p, &c), 0);
  EXPECT_STREQ(c.directoryServer, "ldap.example.test");
  EXPECT_STREQ(c.directoryServerPw, "s3cret-pw-77");
  EXPECT_STREQ(c.ocspServerUrl, "http://ocsp.example.test/");
  EXPECT_STREQ(c.ldapFilterPart1, "(cn=");
  EXPECT_EQ(c.options, 0);
  EXPECT_EQ(c.testMode, 0);

  values["Options"] = "3";
  values["TestMode"] = "1";
  write_pki(conf_, values);
  ASSERT_EQ(GetPKIConf(&p, &c), 0);
  EXPECT_EQ(c.options, 3);
  EXPECT_EQ(c.testMode, 1);
  // The record holds the directory server's password in plain text, so clearing must empty that
  // field.
  SpClearPKIConf(&c);
  EXPECT_STREQ(c.directoryServerPw, "");
}

TEST_F(SpPki, EachMissingTextParameterMakesTheConfigurationWrong) {
  SpCryptParams p = params(50);
  SpPkiConf c{};
  for (const auto& [key, value] : complete_conf()) {
    auto values = complete_conf();
    // Each round drops one of the eight names from a fresh copy. The record c is shared by all
    // rounds, so a value left in it by an earlier round must not make up for the one now absent.
    values.erase(key);
    write_pki(conf_, values);
    EXPECT_EQ(GetPKIConf(&p, &c), -1) << "without " << key;
  }
  ::unlink(conf_.c_str());
  EXPECT_EQ(GetPKIConf(&p, &c), -1) << "no file";
}

// One case of the key choice: the parameters of zynpki.dat (a key name in
// braces is that pair's private key file), the wanted pair (decryption) and
// the chosen key (empty: none).
struct ChoiceRow {
  // Becomes the suffix of the test's name, so it must be unique among the rows and made of
  // letters, digits or underscores.
  const char* name;
  // 50 chooses the encryption rule, 51 the decryption rule.
  int flag;
  // Laid over the complete configuration, so a row can fail by its keys but not by a lacking text
  // parameter.
  std::map<std::string, std::string> keys;
  // Null for encryption, where no id is set.
  const char* wanted;
  // Must not be null, even when no key is expected, because file_of builds a string from it.
  const char* chosen;
};

class SpKeyChoice : public SpPki, public ::testing::WithParamInterface<ChoiceRow> {
 protected:
  std::string file_of(const std::string& v) const {
    // For "{long}" the size is 6, so substr(1, 4) gives the pair name "long". The size test comes
    // first, since front() must not be called on the empty text that stands for no key.
    return v.size() > 2 && v.front() == '{' ? SpKeys::get().priv(v.substr(1, v.size() - 2)) : v;
  }
};

TEST_P(SpKeyChoice, ChoosesThePrivateKey) {
  const ChoiceRow& row = GetParam();
  std::map<std::string, std::string> values = complete_conf();
  for (const auto& [k, v] : row.keys) values[k] = file_of(v);
  write_pki(conf_, values);
  SpCryptParams p = params(row.flag);
  if (row.wanted != nullptr) p.ulWantedKeyId = SpKeys::get().id(row.wanted);
  const std::string chosen = file_of(row.chosen);
  EXPECT_EQ(GetPrivKeyFilename(&p), chosen.empty() ? -1 : 0);
  // On failure the return value -1 is the whole check; the content of szPrivKeyFile is left open
  // here.
  if (!chosen.empty()) {
    EXPECT_EQ(std::string(p.szPrivKeyFile), chosen);
  }
}

// The gap rows place the key that would otherwise win behind the gap: with .01 short and .03 long,
// the search stops at the absent .02 and short is chosen. For encryption a plain PrivateKey wins
// without being read, so even a path to no file is accepted. For decryption the pair id decides
// and validity is ignored, which is why an expired key can be chosen.
const ChoiceRow kChoices[] = {
    {"EncryptTheLaterEndWins", 50, {{"PrivateKey.01", "{short}"}, {"PrivateKey.02", "{long}"}}, nullptr, "{long}"},
    {"EncryptTheLaterEndWinsInAnyOrder", 50, {{"PrivateKey.01", "{long}"}, {"PrivateKey.02", "{short}"}}, nullptr,
     "{long}"},
    {"EncryptEqualEndsKeepTheFirst", 50, {{"PrivateKey.01", "{long2}"}, {"PrivateKey.02", "{long}"}}, nullptr,
     "{long2}"},
    {"EncryptAGapEndsTheList", 50, {{"PrivateKey.01", "{short}"}, {"PrivateKey.03", "{long}"}}, nullptr, "{short}"},
    {"EncryptPrivateKeyIsTakenAsItStands", 50, {{"PrivateKey", "/no/such/key.pri"}, {"PrivateKey.01", "{long}"}},
     nullptr, "/no/such/key.pri"},
    {"EncryptKeysOutsideTheirWindowAreSkipped", 50,
     {{"PrivateKey.01", "{expired}"}, {"PrivateKey.02", "{future}"}, {"PrivateKey.03", "{short}"}}, nullptr,
     "{short}"},
    {"EncryptAnUnreadableKeyFileIsSkipped", 50,
     {{"PrivateKey.01", "/no/such/key.pri"}, {"PrivateKey.02", "{short}"}}, nullptr, "{short}"},
    {"EncryptNothingValidNow", 50, {{"PrivateKey.01", "{expired}"}, {"PrivateKey.02", "{future}"}}, nullptr, ""},
    {"EncryptNoKeyAtAll", 50, {}, nullptr, ""},
    {"DecryptByIdEvenWhenExpired", 51, {{"PrivateKey.01", "{long}"}, {"PrivateKey.02", "{expired}"}}, "expired",
     "{expired}"},
    {"DecryptPrivateKeyIsACandidateToo", 51, {{"PrivateKey", "{future}"}, {"PrivateKey.01", "{long}"}}, "future",
     "{future}"},
    {"DecryptAGapEndsTheList", 51, {{"PrivateKey.01", "{long}"}, {"PrivateKey.03", "{short}"}}, "short", ""},
    {"DecryptNoKeyOfTheWantedPair", 51, {{"PrivateKey.01", "{long}"}, {"PrivateKey.02", "{short}"}}, "partner", ""},
};

// Without this function the cases would be named by their index; with it a failure shows the row's
// own name.
INSTANTIATE_TEST_SUITE_P(Rows, SpKeyChoice, ::testing::ValuesIn(kChoices),
                         [](const ::testing::TestParamInfo<ChoiceRow>& i) { return std::string(i.param.name); });

TEST_F(SpPki, WithoutZynpkiDatNoKeyIsChosen) {
  SpCryptParams p = params(50);
  EXPECT_EQ(GetPrivKeyFilename(&p), -1);
  EXPECT_STREQ(p.szPrivKeyFile, "");
}

// The PKI step: its failure code and text, and the stage names it made.
struct StepRow {
  const char* name;
  // Null keeps the configuration complete.
  const char* drop;     // a parameter left out of the complete configuration
  bool write_file;      // false: no zynpki.dat
  bool usable_key;      // PrivateKey.01 valid now (else expired)
  int code;
};

class SpPkiStep : public SpPki, public ::testing::WithParamInterface<StepRow> {};

// The step stops at its first failure: configuration, then private key, then directory server.
// Without zynpki.dat there is no key either, yet the configuration's code is reported. A row that
// passes the first two checks ends at the directory server.
TEST_P(SpPkiStep, FailsWithTheStepsCodeAndText) {
  const StepRow& row = GetParam();
  auto values = complete_conf();
  if (row.drop != nullptr) values.erase(row.drop);
  values["PrivateKey.01"] = SpKeys::get().priv(row.usable_key ? "long" : "expired");
  if (row.write_file) write_pki(conf_, values);
  SpOptions o{};
  std::snprintf(o.filesDir, sizeof o.filesDir, "%s", tmp_.path().c_str());
  SpCryptParams p = params(50);
  std::snprintf(p.szPubKeyFile, sizeof p.szPubKeyFile, "%s", "/job/partner.pub");
  char text[1024] = {};
  EXPECT_EQ(PKIGetPubPriKeys(&o, "/in/j0000000123/0000000123.job", text, sizeof text, &p), row.code);
  char expected[SP_EXIT_TEXT_SIZE];
  EXPECT_STREQ(text, GetExitText(row.code, expected));
  // The stage name is the files directory, the job's file name without its extension, "_y" and the
  // process id: process 4711 gives 0000000123_y4711.pub. The names are expected in every row, so
  // they are set even when the configuration fails.
  const std::string stage = tmp_.path() + "/0000000123_y" + std::to_string(::getpid());
  EXPECT_EQ(std::string(p.szPubKeyFile), stage + ".pub") << "the job's partner key is never used in PKI mode";
  EXPECT_EQ(std::string(p.szCertFile), stage + ".cer");
  EXPECT_EQ(std::string(p.szOcspRespFile), stage + ".oresp");

  // Without a files directory there are no stage names.
  o.filesDir[0] = '\0';
  // The same record is passed again and still holds the names of the first call, so the step must
  // empty them and not merely skip setting them.
  EXPECT_EQ(PKIGetPubPriKeys(&o, "/in/j0000000123/0000000123.job", text, sizeof text, &p), row.code);
  EXPECT_STREQ(p.szPubKeyFile, "");
  EXPECT_STREQ(p.szCertFile, "");
  EXPECT_STREQ(p.szOcspRespFile, "");
}

const StepRow kSteps[] = {
    {"NoLDAPFilterPart1IsAWrongConfiguration", "LDAPFilterPart1", true, true, SP_ERR_PKI_CONF},
    {"NoFileIsAWrongConfiguration", nullptr, false, true, SP_ERR_PKI_CONF},
    {"NoUsableKeyIsAWrongKeyConfiguration", nullptr, true, false, SP_ERR_PRIVKEY_CONF},
    {"ACompleteConfigurationMeetsTheMissingDirectoryServer", nullptr, true, true, SP_ERR_LDAP},
};

INSTANTIATE_TEST_SUITE_P(Rows, SpPkiStep, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<StepRow>& i) { return std::string(i.param.name); });

TEST_F(SpPki, DirectoryServerLookUpIsNotProvided) {
  SpOptions o{};
  SpCryptParams p = params(50);
  SpPkiConf c{};
  char text[64] = {};
  EXPECT_EQ(LDAPGetPubKeyCert(&o, &p, &c, text, sizeof text), SP_ERR_LDAP);
  EXPECT_STREQ(text, "SP: LDAP access failed");
}

TEST_F(SpPki, TestWorkerPrintsItsThreeLines) {
  auto values = complete_conf();
  values["PrivateKey.01"] = SpKeys::get().priv("short");
  write_pki(conf_, values);
  SpOptions o{};
  // The test worker takes its input from option fields with other names: inputDir carries the ODID
  // it prints and statusDir the path of zynpki.dat.
  std::snprintf(o.inputDir, sizeof o.inputDir, "%s", "O0013PARTNER");
  std::snprintf(o.statusDir, sizeof o.statusDir, "%s", conf_.c_str());
  std::snprintf(o.filesDir, sizeof o.filesDir, "%s", tmp_.path().c_str());
  int rc = -1;
  zyn::test::CaptureFd out(1);
  rc = DoTest(&o, "/in/0000000777.job");
  // The job name appears exactly as passed in, and the step's code is printed in decimal with its
  // text.
  EXPECT_EQ(out.text(),
            "DoTest(): Test PKIGetPubPriKeys(), job '/in/0000000777.job'\n"
            "DoTest(): ODID 'O0013PARTNER'\n"
            "PKIGetPubPriKeys() returned 24008100, err 'SP: LDAP access failed'\n");
  // The failed step shows in the printed line alone; the return value does not carry it.
  EXPECT_EQ(rc, 0);

  ::unlink(conf_.c_str());
  zyn::test::CaptureFd again(1);
  EXPECT_EQ(DoTest(&o, "/in/0000000777.job"), 0) << "the test worker's result is always 0";
  EXPECT_NE(again.text().find("PKIGetPubPriKeys() returned 24008000, err 'SP: Wrong PKI configuration'\n"),
            std::string::npos);
}

// With the whole trace on, the configuration's values are traced, its
// password never.
class SpPkiTrace : public zyn::test::FullInstallation {};

TEST_F(SpPkiTrace, ThePasswordIsNeverTraced) {
  zyn::test::TempDir keys;
  auto values = complete_conf();
  // A plain PrivateKey is accepted without a look at the file, so the step gets past the key
  // choice and traces the send key, with no real key file needed.
  values["PrivateKey"] = "/keys/own.pri";
  const std::string conf = keys.file(SP_PKI_CONF_FILE);
  write_pki(conf, values);
  zyn::test::in_child([&] {
    ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
    SpCryptParams p{};
    p.iFlagCrypt = 50;
    std::snprintf(p.szPkiPath, sizeof p.szPkiPath, "%s", conf.c_str());
    SpOptions o{};
    char text[1024] = {};
    EXPECT_EQ(PKIGetPubPriKeys(&o, "/in/0000000001.job", text, sizeof text, &p), SP_ERR_LDAP);
    (void)rpdsql("CLOSE DB", nullptr);  // the child ends anyway
  });
  // These two lines must be found first: they prove that tracing was on, without which the
  // password checks below would pass on an empty trace.
  EXPECT_TRUE(traced("GetPKIConf(): Parameter 'DirectoryServerUser' is  'cn=zyn'"));
  EXPECT_TRUE(traced("the send key is '/keys/own.pri'"));
  EXPECT_FALSE(traced("s3cret-pw-77"));
  // Looks for the parameter's name as well, so a line that hides or shortens the value would also
  // fail.
  EXPECT_FALSE(traced("Parameter 'DirectoryServerPw'"));
}

TEST_F(SpPkiTrace, TheProgramsTestWorkerPrintsItsThreeLinesAndEndsWithZero) {
  zyn::test::TempDir keys;
  auto values = complete_conf();
  values["PrivateKey.01"] = SpKeys::get().priv("long");
  const std::string conf = keys.file(SP_PKI_CONF_FILE);
  write_pki(conf, values);
  // The test never writes this file; the worker needs its name for the output.
  const std::string job = tmp_.file("0000000042.job");
  const std::string out = tmp_.file("out.txt");
  const std::string program = ZYN_BIN_DIR "/zynsp";
  // -i and -r carry the ODID and the path of zynpki.dat, as inputDir and statusDir do in the
  // direct call of DoTest.
  const pid_t pid = zyn::test::start_program(
      program, {program, "-T", "-j", job, "-i", "O0013PARTNER", "-r", conf, "-a", keys.path()}, [out] {
        // Sends the started program's standard output to the file, leaving the test's own output
        // as it is.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) (void)::dup2(fd, 1);
      });
  // The wait comes before the file is read, so the program has ended and its output is complete.
  EXPECT_EQ(zyn::test::wait_child(pid, 20000), 0);
  EXPECT_EQ(zyn::test::read_file(out), "DoTest(): Test PKIGetPubPriKeys(), job '" + job +
                                           "'\n"
                                           "DoTest(): ODID 'O0013PARTNER'\n"
                                           "PKIGetPubPriKeys() returned 24008100, err 'SP: LDAP access failed'\n");
}

}  // namespace

// Job files: the record's defaults and setters, the written form with its
// section orders, and reading back with the rules of each section.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "util/koxutil.h"

namespace fs = std::filesystem;

namespace {

// The section name as the job file carries it between the brackets. The section lists compare
// against it, while the written-form and service-result tests spell the same text out, so a change
// has to be made in those places too.
constexpr const char* kConv = "Character and File Format Conversion";

// Gives each test its own temporary directory, a job file path inside it that does not exist yet,
// and a job record set to its defaults. Tests change job_ through the setters, write it to file_,
// and then look at the raw text, the section list or a second record read back.
class JobFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[32];
    // The precision pads the number with zeros to ten digits, so 4711 gives "0000004711.job". That
    // is 14 characters and a NUL, well inside the 32 bytes.
    std::snprintf(name, sizeof name, "%.10lu.job", 4711ul);
    file_ = dir_ + "/" + name;
    // job_ has no initialiser of its own, so its fields are indeterminate until this call. Tests
    // that set one or two parts rely on the others being marked as unused here.
    initJobInfo(&job_);
  }
  static std::string read_file(const std::string& p) { return zyn::test::read_file(p); }
  void write_file(const std::string& text) const { zyn::test::write_file(file_, text); }

  // The section names of the job file, in file order.
  std::vector<std::string> sections() const {
    CnfFile* h = nullptr;
    std::vector<std::string> names;
    // A file that cannot be opened yields a made-up name instead of an empty list, so a comparison
    // fails with a readable reason.
    if (kox_OpenCnfFile(file_.c_str(), &h) != 0) return {"<unreadable>"};
    char out[128];
    // A null name asks for the first section, and after that the last name found asks for its
    // successor until a non-zero result ends the walk. The name is passed from the vector and not
    // from out, because out is the buffer that the same call fills.
    for (int rc = kox_GetNextSection(h, nullptr, out); rc == 0;
         rc = kox_GetNextSection(h, names.back().c_str(), out))
      names.push_back(out);
    (void)kox_CloseCnfFile(h, 0);
    return names;
  }

  // A job with every part in use.
  void fill_all(int32_t direction) {
    // ASSERT macros return from the function they stand in, so this helper has to be void, and a
    // failure here ends the helper but not the calling test. The direction goes into the record
    // alone; the section order comes from the argument of writeJobFile.
    ASSERT_EQ(setGlobalInfo(&job_, "001", direction, "/data/in/file.txt", 'V', 'T', 512, 1), 0);
    ASSERT_EQ(setConversionInfo(&job_, JOB_CONV_TABLE, "ascii2ebcdic", JOB_FMT_T2V, 80, 0,
                                "/work/conv.out"),
              0);
    ASSERT_EQ(setCompressionInfo(&job_, JOB_COMPRESS, JOB_ZIP, 0, "/work/zip.out"), 0);
    ASSERT_EQ(setCryptInfo(&job_, JOB_ENCRYPT, JOB_DES3, "/keys/own.key", "/keys/partner.pub", 0,
                           0, "/work/enc.out", "O0013000000ZYN", "1"),
              0);
    ASSERT_EQ(setDeliveryInfo(&job_, 1, "/home/user/target.dat", 1, "0640", 0, JOB_SUFFIX_6DC,
                              JOB_DLV_TABLE, "mytable", 0),
              0);
  }

  // Members are initialised in the order of declaration and dir_ asks tmp_ for its path, so tmp_
  // has to stay in front of dir_.
  zyn::test::TempDir tmp_;
  const std::string dir_ = tmp_.path();
  std::string file_;
  JobInfo job_;
};

TEST_F(JobFileTest, DefaultsOfANewRecord) {
  JobInfo j;
  // Fills the record with a non-zero pattern first, so that a checked field which initJobInfo left
  // untouched would show up as 0x5a bytes instead of its default.
  std::memset(&j, 0x5a, sizeof j);
  EXPECT_EQ(initJobInfo(&j), 0);
  EXPECT_STREQ(j.global.version, "001");
  EXPECT_EQ(j.global.direction, JOB_NONE);
  EXPECT_STREQ(j.global.valueFile, "");
  EXPECT_EQ(j.global.format, '\0');
  EXPECT_EQ(j.global.headerVersion, 1);
  EXPECT_EQ(j.conversion.charConv, 0);
  EXPECT_EQ(j.conversion.formatConv, 0);
  EXPECT_STREQ(j.conversion.output, "");
  EXPECT_EQ(j.compression.toDo, 0);
  EXPECT_EQ(j.compression.method, JOB_ZIP);
  EXPECT_EQ(j.crypt.toDo, 0);
  EXPECT_EQ(j.crypt.method, JOB_IDEA);
  EXPECT_STREQ(j.crypt.odetteId, "");
  EXPECT_EQ(j.crypt.autoRetry, 0);
  EXPECT_EQ(j.delivery.toDo, 0);
  EXPECT_EQ(j.delivery.nameSuffix, JOB_SUFFIX_TIME);
  EXPECT_EQ(j.delivery.charConv, JOB_DLV_NONE);
  EXPECT_STREQ(j.delivery.table, "");
  EXPECT_EQ(dumpJobInfo(j), 0);
  EXPECT_EQ(dumpGlobalInfo(&j) + dumpConversionInfo(&j) + dumpCompressionInfo(&j) +
                dumpCryptInfo(&j) + dumpDeliveryInfo(&j),
            0);
}

TEST_F(JobFileTest, SendJobWithEverySectionIsWrittenAndReadBack) {
  fill_all(JOB_SEND);
  ASSERT_EQ(writeJobFile(file_.c_str(), job_, JOB_SEND), 0);
  // The whole file is compared byte for byte: lines end in CR LF, and an empty line stands before
  // each section, the first one included. The setters were given a result of 0, yet no Result line
  // is written, which is why the record read back below shows the values for a missing key.
  EXPECT_EQ(read_file(file_),
            "\r\n[Global]\r\nVersion=001\r\nDirection=send\r\nValueFile=/data/in/file.txt\r\n"
            "Format=V\r\nVFType=T\r\nMaxRecl=512\r\nHeaderVersion=1\r\n"
            "\r\n[Character and File Format Conversion]\r\nCharacterConversion=T\r\n"
            "Table=ascii2ebcdic\r\nFormatConversion=T2V\r\nRecordLength=80\r\n"
            "Output=/work/conv.out\r\n"
            "\r\n[Compression]\r\nToDo=Compress\r\nMethod=ZIP\r\nOutput=/work/zip.out\r\n"
            "\r\n[Encryption]\r\nToDo=Encrypt\r\nMethod=DES3\r\nOwnPrivKey=/keys/own.key\r\n"
            "PartnerPublicKey=/keys/partner.pub\r\nOdetteID=O0013000000ZYN\r\nPKI=1\r\n"
            "Output=/work/enc.out\r\n"
            "\r\n[Delivery]\r\nOutput=/home/user/target.dat\r\nTimestamp=Yes\r\n"
            "Permissions=0640\r\nReplace=No\r\nNameSuffix=6dc\r\nCharacterConversion=Table\r\n"
            "Table=mytable\r\nFType=unknown\r\n");

  // Left uninitialised on purpose of the check: readJobFile puts the defaults in before it reads.
  JobInfo back;
  ASSERT_EQ(readJobFile(file_.c_str(), &back), 0);
  EXPECT_STREQ(back.global.version, "001");
  EXPECT_EQ(back.global.direction, JOB_SEND);
  EXPECT_STREQ(back.global.valueFile, "/data/in/file.txt");
  EXPECT_EQ(back.global.format, 'V');
  EXPECT_EQ(back.global.vfType, 'T');
  EXPECT_EQ(back.global.maxRecl, 512);
  EXPECT_EQ(back.global.headerVersion, 1);
  EXPECT_EQ(back.conversion.charConv, JOB_CONV_TABLE);
  EXPECT_STREQ(back.conversion.table, "ascii2ebcdic");
  EXPECT_EQ(back.conversion.formatConv, JOB_FMT_T2V);
  EXPECT_EQ(back.conversion.recordLength, 80);
  EXPECT_EQ(back.conversion.result, 0);  // no Result key yet: ok
  EXPECT_STREQ(back.conversion.output, "/work/conv.out");
  EXPECT_EQ(back.compression.toDo, JOB_COMPRESS);
  EXPECT_EQ(back.compression.method, JOB_ZIP);
  EXPECT_EQ(back.compression.result, 0);
  EXPECT_STREQ(back.compression.output, "/work/zip.out");
  EXPECT_EQ(back.crypt.toDo, JOB_ENCRYPT);
  EXPECT_EQ(back.crypt.method, JOB_DES3);
  EXPECT_STREQ(back.crypt.ownPrivKey, "/keys/own.key");
  EXPECT_STREQ(back.crypt.partnerPublicKey, "/keys/partner.pub");
  EXPECT_STREQ(back.crypt.odetteId, "O0013000000ZYN");
  EXPECT_STREQ(back.crypt.pki, "1");
  EXPECT_NE(back.crypt.result, 0);  // without Result an encryption counts as not done
  EXPECT_EQ(back.crypt.autoRetry, 0);
  EXPECT_STREQ(back.crypt.output, "/work/enc.out");
  EXPECT_EQ(back.delivery.toDo, 1);
  EXPECT_STREQ(back.delivery.output, "/home/user/target.dat");
  EXPECT_EQ(back.delivery.timestamp, 1);
  EXPECT_STREQ(back.delivery.permissions, "0640");
  EXPECT_EQ(back.delivery.replace, 0);
  EXPECT_EQ(back.delivery.nameSuffix, JOB_SUFFIX_6DC);
  EXPECT_EQ(back.delivery.charConv, JOB_DLV_TABLE);
  EXPECT_STREQ(back.delivery.table, "mytable");
  EXPECT_EQ(back.delivery.result, -1);  // no Result key yet
}

// Writes one record four times to the same path, so each shorter list also shows that the earlier
// file was replaced. The record keeps JOB_SEND throughout; the last argument of writeJobFile picks
// the sections. Receiving undoes the sender's steps, so its three processing sections come in
// reverse order.
TEST_F(JobFileTest, SectionOrderFollowsTheDirection) {
  fill_all(JOB_SEND);
  ASSERT_EQ(writeJobFile(file_.c_str(), job_, JOB_SEND), 0);
  EXPECT_EQ(sections(),
            (std::vector<std::string>{"Global", kConv, "Compression", "Encryption", "Delivery"}));

  ASSERT_EQ(writeJobFile(file_.c_str(), job_, JOB_RECEIVE), 0);  // no Delivery on receipt
  EXPECT_EQ(sections(), (std::vector<std::string>{"Global", "Encryption", "Compression", kConv}));

  // A direction that is neither send nor receive, such as 0 or 12, is no error. The file then
  // holds Global alone, although the other parts of the record are in use.
  ASSERT_EQ(writeJobFile(file_.c_str(), job_, 0), 0);
  EXPECT_EQ(sections(), (std::vector<std::string>{"Global"}));
  ASSERT_EQ(writeJobFile(file_.c_str(), job_, 12), 0);
  EXPECT_EQ(sections(), (std::vector<std::string>{"Global"}));
}

TEST_F(JobFileTest, UnusedPartsWriteNoSection) {
  // Character conversion "T" alone does not make a conversion section.
  ASSERT_EQ(setConversionInfo(&job_, JOB_CONV_TABLE, "tab", 0, 0, 0, "out"), 0);
  ASSERT_EQ(setCryptInfo(&job_, JOB_DECRYPT, JOB_RSA, "a", "b", 0, 0, "o", "id", "p"), 0);
  ASSERT_EQ(writeJobFile(file_.c_str(), job_, JOB_SEND), 0);
  EXPECT_EQ(sections(), (std::vector<std::string>{"Global", "Encryption"}));
}

TEST_F(JobFileTest, DeliveryTableOnlyWithTableConversion) {
  // The record is given the table name "unused", but the E2A conversion needs no table, so the
  // text below has no Table line and the name reads back as empty. Empty permissions are
  // different: their key is still written, with nothing behind the equals sign.
  ASSERT_EQ(setDeliveryInfo(&job_, 1, "/t", 0, "", 1, JOB_SUFFIX_DATE, JOB_DLV_E2A, "unused", 0),
            0);
  ASSERT_EQ(writeJobFile(file_.c_str(), job_, JOB_SEND), 0);
  std::string text = read_file(file_);
  EXPECT_NE(text.find("\r\n[Delivery]\r\nOutput=/t\r\nTimestamp=No\r\nPermissions=\r\n"
                      "Replace=Yes\r\nNameSuffix=Date\r\nCharacterConversion=E2A\r\n"
                      "FType=unknown\r\n"),
            std::string::npos)
      << text;
  JobInfo back;
  ASSERT_EQ(readJobFile(file_.c_str(), &back), 0);
  EXPECT_EQ(back.delivery.charConv, JOB_DLV_E2A);
  EXPECT_STREQ(back.delivery.table, "");
  EXPECT_EQ(back.delivery.nameSuffix, JOB_SUFFIX_DATE);
  EXPECT_EQ(back.delivery.replace, 1);
  EXPECT_EQ(back.delivery.timestamp, 0);

  // With table conversion the Table key is written even when there is no name. The null pointer is
  // accepted by the setter and comes out as an empty value.
  ASSERT_EQ(setDeliveryInfo(&job_, 1, "/t", 0, "", 1, 0, JOB_DLV_TABLE, nullptr, 0), 0);
  ASSERT_EQ(writeJobFile(file_.c_str(), job_, JOB_SEND), 0);
  EXPECT_NE(read_file(file_).find("CharacterConversion=Table\r\nTable=\r\n"), std::string::npos);
}

// One row of the code-to-word tables: code goes into the setter, and word is the text expected
// behind the equals sign in the file.
struct WordCase {
  const char* name;
  int32_t code;
  const char* word;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WordCase. The quotes make an empty word visible in a failure message.
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.code << " \"" << c.word << "\""; }

// Takes the parameter through WithParamInterface, because JobFileTest already derives from Test
// and TestWithParam would bring in a second Test base.
class FormatConversionTest : public JobFileTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(FormatConversionTest, WordsAndRecordLength) {
  const WordCase& c = GetParam();
  // The length 133 is non-zero so that a RecordLength which was read can be told from one that was
  // skipped and is expected as 0.
  ASSERT_EQ(setConversionInfo(&job_, JOB_CONV_UNICODE, "", c.code, 133, 0, "o"), 0);
  ASSERT_EQ(writeJobFile(file_.c_str(), job_, JOB_SEND), 0);
  // The line end belongs to the search text. For the empty word it proves that the key stands
  // there with no value; without it, "FormatConversion=" would match in front of any word.
  EXPECT_NE(read_file(file_).find("\r\nFormatConversion=" + std::string(c.word) + "\r\n"),
            std::string::npos);
  JobInfo back;
  ASSERT_EQ(readJobFile(file_.c_str(), &back), 0);
  EXPECT_EQ(back.conversion.charConv, JOB_CONV_UNICODE);
  // Unknown words read as 0; only the conversions to V and F formats read RecordLength.
  int32_t code = c.code >= JOB_FMT_T2V && c.code <= JOB_FMT_F2U ? c.code : 0;
  EXPECT_EQ(back.conversion.formatConv, code);
  // Both range checks depend on the numeric order of the JOB_FMT codes, with the conversions to V
  // and F in front of those to T and U. T2V therefore expects 133 back and V2T expects 0. A new
  // code placed between them changes what the test demands.
  bool with_length = code >= JOB_FMT_T2V && code <= JOB_FMT_U2F;
  EXPECT_EQ(back.conversion.recordLength, with_length ? 133 : 0);
}

// The last two rows share the empty word: a code without a word, such as 99, is written as an
// empty value and does not make the write fail.
INSTANTIATE_TEST_SUITE_P(
    Codes, FormatConversionTest,
    ::testing::Values(WordCase{"T2V", JOB_FMT_T2V, "T2V"}, WordCase{"T2F", JOB_FMT_T2F, "T2F"},
                      WordCase{"U2V", JOB_FMT_U2V, "U2V"}, WordCase{"U2F", JOB_FMT_U2F, "U2F"},
                      WordCase{"V2T", JOB_FMT_V2T, "V2T"}, WordCase{"V2U", JOB_FMT_V2U, "V2U"},
                      WordCase{"F2T", JOB_FMT_F2T, "F2T"}, WordCase{"F2U", JOB_FMT_F2U, "F2U"},
                      WordCase{"NotGiven", JOB_FMT_NOT_GIVEN, ""}, WordCase{"Unknown", 99, ""}),
    zyn::test::NamedCase());

class CryptMethodTest : public JobFileTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(CryptMethodTest, MethodWordRoundTrip) {
  ASSERT_EQ(setCryptInfo(&job_, JOB_DECRYPT, GetParam().code, "k1", "k2", 0, 1, "o", "id", "p"), 0);
  ASSERT_EQ(writeJobFile(file_.c_str(), job_, JOB_RECEIVE), 0);
  // The closing line end keeps "DES" from matching inside "DES3". Compression is unused in this
  // record, so the Method line found can only be that of the Encryption section.
  EXPECT_NE(read_file(file_).find("\r\nMethod=" + std::string(GetParam().word) + "\r\n"),
            std::string::npos);
  JobInfo back;
  ASSERT_EQ(readJobFile(file_.c_str(), &back), 0);
  EXPECT_EQ(back.crypt.toDo, JOB_DECRYPT);
  // Code 99 is written as IDEA, so the unknown number is lost in the file and JOB_IDEA comes back.
  EXPECT_EQ(back.crypt.method, GetParam().code == 99 ? JOB_IDEA : GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Codes, CryptMethodTest,
                         ::testing::Values(WordCase{"IDEA", JOB_IDEA, "IDEA"}, WordCase{"DES", JOB_DES, "DES"},
                                           WordCase{"DES3", JOB_DES3, "DES3"}, WordCase{"RSA", JOB_RSA, "RSA"},
                                           WordCase{"UnknownReadsAsIdea", 99, "IDEA"}),
                         zyn::test::NamedCase());

// A complete Global section to which tests append others. It uses bare LF line ends and no leading
// empty line, so it also shows that the reader does not depend on the writer's layout. Direction
// and HeaderVersion differ from the defaults, which makes values that were really read
// recognisable.
constexpr const char* kGlobalText =
    "[Global]\nVersion=001\nDirection=receive\nValueFile=vf\nFormat=F\nVFType=B\nMaxRecl=80\n"
    "HeaderVersion=2\n";

TEST_F(JobFileTest, FileWithoutOptionalSectionsReadsWithResultZero) {
  write_file(kGlobalText);
  JobInfo back;
  // Absent sections other than Global do not count as errors here; their parts stay marked as
  // unused.
  ASSERT_EQ(readJobFile(file_.c_str(), &back), 0);
  EXPECT_EQ(back.global.direction, JOB_RECEIVE);
  EXPECT_EQ(back.global.format, 'F');
  EXPECT_EQ(back.global.headerVersion, 2);
  EXPECT_EQ(back.delivery.toDo, 0);
  EXPECT_EQ(back.crypt.toDo, 0);
  EXPECT_EQ(back.conversion.formatConv, 0);
}

TEST_F(JobFileTest, ResultsAndRetryFlagWrittenByTheService) {
  // Key order differs from the writer's in Encryption, and Delivery has no FType, yet the file
  // reads without error. The odd values probe the fallbacks: a Result of "failed" becomes -1, and
  // the unknown suffix "odd" becomes JOB_SUFFIX_TIME.
  write_file(std::string(kGlobalText) +
             "[Character and File Format Conversion]\nCharacterConversion=NONE\nResult=failed\n"
             "Output=c\n"
             "[Compression]\nToDo=DeCompress\nMethod=anything at all\nResult=OK\nOutput=z\n"
             "[Encryption]\nToDo=Decrypt\nMethod=RSA\nOwnPrivKey=a\nPartnerPublicKey=b\n"
             "Result=OK\nAutoRetryPossible=Yes\nOutput=e\nPKI=p\nOdetteID=id\n"
             "[Delivery]\nOutput=d\nTimestamp=maybe\nPermissions=\nReplace=No\nNameSuffix=odd\n"
             "CharacterConversion=A2E\nResult=OK\n");
  JobInfo back;
  ASSERT_EQ(readJobFile(file_.c_str(), &back), 0);
  EXPECT_EQ(back.conversion.charConv, 0);
  EXPECT_EQ(back.conversion.formatConv, JOB_FMT_NOT_GIVEN);  // key missing
  EXPECT_EQ(back.conversion.result, -1);
  EXPECT_EQ(back.compression.toDo, JOB_DECOMPRESS);
  EXPECT_EQ(back.compression.method, JOB_ZIP);  // any method text
  EXPECT_EQ(back.compression.result, 0);
  EXPECT_EQ(back.crypt.method, JOB_RSA);
  EXPECT_EQ(back.crypt.result, 0);
  EXPECT_EQ(back.crypt.autoRetry, 1);
  EXPECT_EQ(back.delivery.toDo, 1);
  EXPECT_EQ(back.delivery.timestamp, 1);  // anything but "No" sets the flag
  EXPECT_EQ(back.delivery.replace, 0);
  EXPECT_EQ(back.delivery.nameSuffix, JOB_SUFFIX_TIME);
  EXPECT_EQ(back.delivery.charConv, JOB_DLV_A2E);
  EXPECT_EQ(back.delivery.result, 0);
}

TEST_F(JobFileTest, EncryptionToDoNoneReadsNoKeys) {
  write_file(std::string(kGlobalText) + "[Encryption]\nToDo=NONE\nOutput=e\nPKI=p\nOdetteID=id\n");
  JobInfo back;
  ASSERT_EQ(readJobFile(file_.c_str(), &back), 0);
  EXPECT_EQ(back.crypt.toDo, 0);
  // The section sets the method even though there is nothing to do: a new record has JOB_IDEA
  // here.
  EXPECT_EQ(back.crypt.method, JOB_ZIP);
  EXPECT_STREQ(back.crypt.odetteId, "id");
}

TEST_F(JobFileTest, MissingGlobalKeyIsTheResultEvenWhenLaterSectionsAreMissing) {
  // HeaderVersion alone is missing. The six keys in front of it are good but are not taken over,
  // because a section is stored as a whole or not at all. The absent later sections do not replace
  // the error.
  write_file("[Global]\nVersion=001\nDirection=send\nValueFile=v\nFormat=F\nVFType=B\nMaxRecl=1\n");
  JobInfo back;
  EXPECT_EQ(readJobFile(file_.c_str(), &back), KOX_CNF_ERR_NOPARAM);
  EXPECT_EQ(back.global.direction, JOB_NONE);  // the part keeps its defaults
  EXPECT_STREQ(back.global.valueFile, "");
  EXPECT_EQ(back.global.headerVersion, 1);
}

TEST_F(JobFileTest, FirstErrorIsTheResult) {
  // Compression and Delivery are both incomplete, and Encryption behind them is complete. One
  // failing section does not stop the reading of the others, so a caller can get an error together
  // with a partly filled record.
  write_file(std::string(kGlobalText) +
             "[Compression]\nToDo=Compress\nOutput=z\n"             // Method missing
             "[Delivery]\nOutput=d\nTimestamp=No\nPermissions=x\n"  // much missing
             "[Encryption]\nToDo=Encrypt\nMethod=DES\nOwnPrivKey=a\nPartnerPublicKey=b\n"
             "Output=e\nPKI=p\nOdetteID=id\n");
  JobInfo back;
  EXPECT_EQ(readJobFile(file_.c_str(), &back), KOX_CNF_ERR_NOPARAM);
  EXPECT_EQ(back.compression.toDo, 0);  // not set: a required key was missing
  EXPECT_EQ(back.crypt.toDo, JOB_ENCRYPT);  // read on its own
  EXPECT_EQ(back.delivery.toDo, 0);
  EXPECT_STREQ(back.delivery.output, "");  // reset to its defaults
  EXPECT_EQ(back.delivery.charConv, JOB_DLV_NONE);
}

TEST_F(JobFileTest, BadIntegerInGlobal) {
  // The text behind the digits spoils the entire value: "80 bytes" is refused and not cut down to
  // 80.
  write_file("[Global]\nVersion=001\nDirection=send\nValueFile=v\nFormat=F\nVFType=B\n"
             "MaxRecl=80 bytes\nHeaderVersion=1\n");
  JobInfo back;
  EXPECT_EQ(readJobFile(file_.c_str(), &back), KOX_CNF_ERR_NOTINT);
}

TEST_F(JobFileTest, DeliveryWithTableButNoTableKeyIsReset) {
  CnfFile* h = nullptr;
  ASSERT_EQ(kox_CreateCnfFile(file_.c_str(), &h), 0);
  // The first element has to be spelled as std::pair, since it fixes the element type of the list;
  // the bare braces behind it have no type of their own to deduce from.
  for (auto [k, v] : {std::pair{"Output", "d"}, {"Timestamp", "Yes"}, {"Permissions", ""},
                      {"Replace", "Yes"}, {"NameSuffix", "3dc"}, {"CharacterConversion", "Table"}})
    ASSERT_EQ(kox_WriteStringValue(&h, "Delivery", k, v), 0);
  // Puts an older delivery into the record, so that the checks below can tell a reset to the
  // defaults from fields merely left alone.
  ASSERT_EQ(setDeliveryInfo(&job_, 1, "previous", 1, "7", 1, 0, 0, "t", 0), 0);
  EXPECT_EQ(readDeliverySection(h, &job_), KOX_CNF_ERR_NOPARAM);
  EXPECT_EQ(job_.delivery.toDo, 0);
  EXPECT_STREQ(job_.delivery.output, "");
  EXPECT_EQ(job_.delivery.nameSuffix, JOB_SUFFIX_TIME);
  // The handle holds nothing but Delivery. Called directly, a section reader reports the missing
  // section to its caller.
  EXPECT_EQ(readGlobalSection(h, &job_), KOX_CNF_ERR_NOSECTION);
  (void)kox_CloseCnfFile(h, 0);
}

TEST_F(JobFileTest, MissingAndUnreadableFiles) {
  JobInfo back;
  // The errno value is added to the base code, so a caller can get the cause back by subtracting
  // KOX_CNF_ERR_OPEN.
  EXPECT_EQ(readJobFile((dir_ + "/absent.job").c_str(), &back), KOX_CNF_ERR_OPEN + ENOENT);
  EXPECT_STREQ(back.global.version, "001");  // defaults set before
  write_file("Version=001\n[Global]\n");     // parameter before any section
  EXPECT_EQ(readJobFile(file_.c_str(), &back), KOX_CNF_ERR_NOSECTIONS);
  write_file("");
  EXPECT_EQ(readJobFile(file_.c_str(), &back), KOX_CNF_ERR_NOSECTIONS);
  EXPECT_EQ(writeJobFile((dir_ + "/no/dir/1.job").c_str(), job_, JOB_SEND),
            KOX_CNF_ERR_OPEN + ENOENT);
}

TEST_F(JobFileTest, TextLongerThanItsFieldIsRefused) {
  // Both texts are too long for their fields: 300 characters for ValueFile, and 27 for OdetteID,
  // one more than the 26 that the setter accepts.
  write_file("[Global]\nVersion=001\nDirection=send\nValueFile=" + std::string(300, 'v') +
             "\nFormat=F\nVFType=B\nMaxRecl=80\nHeaderVersion=1\n"
             "[Encryption]\nToDo=NONE\nOutput=e\nPKI=p\nOdetteID=" +
             std::string(27, 'O') + "\n");
  JobInfo back;
  EXPECT_EQ(readJobFile(file_.c_str(), &back), KOX_JOB_ERR_TOOLONG);
  EXPECT_STREQ(back.global.valueFile, "");
  EXPECT_STREQ(back.crypt.odetteId, "");
  EXPECT_STREQ(back.crypt.output, "");  // the part is not set at all
}

TEST_F(JobFileTest, SettersRefuseTextsThatDoNotFit) {
  fill_all(JOB_SEND);
  // The copy is the yardstick for all the refused calls below. Their other arguments differ from
  // what fill_all stored, so a setter that copied some fields before finding the long one would be
  // noticed by memcmp.
  JobInfo before = job_;
  EXPECT_EQ(setCryptInfo(&job_, JOB_DECRYPT, JOB_DES, "k", "k", 0, 0, "o", "id", "ABCD"),
            KOX_JOB_ERR_TOOLONG);  // PKI holds 3 characters
  EXPECT_EQ(std::memcmp(&before.crypt, &job_.crypt, sizeof job_.crypt), 0);
  EXPECT_EQ(setGlobalInfo(&job_, "0001", JOB_RECEIVE, "", 'F', 'T', 1, 1), KOX_JOB_ERR_TOOLONG);
  EXPECT_EQ(setDeliveryInfo(&job_, 1, "o", 0, std::string(16, '7').c_str(), 0, 0, 0, "", 0),
            KOX_JOB_ERR_TOOLONG);
  EXPECT_EQ(setCompressionInfo(&job_, 40, 45, 0, std::string(256, 'x').c_str()),
            KOX_JOB_ERR_TOOLONG);
  EXPECT_EQ(setConversionInfo(&job_, 25, std::string(256, 't').c_str(), 27, 1, 0, ""),
            KOX_JOB_ERR_TOOLONG);
  EXPECT_EQ(std::memcmp(&before, &job_, sizeof job_), 0);
  // The counterpart at the limit: 26 characters for the Odette ID and 3 for PKI just fit. Null
  // texts are accepted and empty the field, replacing the key path that fill_all had stored.
  EXPECT_EQ(setCryptInfo(&job_, JOB_DECRYPT, JOB_DES, nullptr, nullptr, 0, 0, nullptr,
                         std::string(26, 'O').c_str(), "ABC"),
            0);
  EXPECT_STREQ(job_.crypt.pki, "ABC");
  EXPECT_STREQ(job_.crypt.ownPrivKey, "");
}

TEST_F(JobFileTest, UnterminatedRecordTextIsNotReadPastItsField) {
  std::memset(job_.global.valueFile, 'x', sizeof job_.global.valueFile);  // no NUL
  ASSERT_EQ(writeJobFile(file_.c_str(), job_, JOB_NONE), 0);
  // The writer stops at the end of the field, so the 256 characters are followed directly by the
  // Format line. Read back, the same text is refused, because it leaves no room for the NUL.
  EXPECT_NE(read_file(file_).find("ValueFile=" + std::string(256, 'x') + "\r\nFormat="),
            std::string::npos);
  JobInfo back;
  EXPECT_EQ(readJobFile(file_.c_str(), &back), KOX_JOB_ERR_TOOLONG);
}

TEST_F(JobFileTest, FailedWriteLeavesNoFile) {
  fill_all(JOB_SEND);
  // Runs in a child process because the file size limit and the signal setting apply to a whole
  // process and would disturb the tests that follow.
  const pid_t pid = zyn::test::spawn([&] {
    // By default SIGXFSZ kills the process that exceeds the limit. When it is ignored, the write
    // fails with an error instead, and writeJobFile gets to clean up and return its code.
    signal(SIGXFSZ, SIG_IGN);
    // The Global section alone passes 100 bytes: it reaches 90 after the VFType line and 103 after
    // MaxRecl.
    struct rlimit lim{100, 100};  // a job file is far longer
    setrlimit(RLIMIT_FSIZE, &lim);
    return writeJobFile(file_.c_str(), job_, JOB_SEND) == KOX_CNF_ERR_WRPARAM ? 0 : 1;
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(zyn::test::wait_child(pid, 20000), 0);
  // Counts every entry of the directory and not just file_, so a leftover under another name would
  // fail the test as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

TEST_F(JobFileTest, SectionFunctionsWithoutHandle) {
  // Writers take the address of the handle and readers the handle itself. A null address, a null
  // handle behind a good address and a null reader handle all give the same code.
  EXPECT_EQ(writeGlobalSection(nullptr, job_), KOX_CNF_ERR_NOMEM);
  CnfFile* none = nullptr;
  EXPECT_EQ(writeDeliverySection(&none, job_), KOX_CNF_ERR_NOMEM);
  EXPECT_EQ(readGlobalSection(nullptr, &job_), KOX_CNF_ERR_NOMEM);
  EXPECT_EQ(readCryptSection(nullptr, &job_), KOX_CNF_ERR_NOMEM);
}

TEST_F(JobFileTest, SectionWritersBuildTheirSectionsInAnyHandle) {
  CnfFile* h = nullptr;
  ASSERT_EQ(kox_CreateCnfFile(file_.c_str(), &h), 0);
  fill_all(JOB_SEND);
  // Called singly, the section writers put their sections in the order of the calls, here
  // Compression before conversion, which is neither the send nor the receive pattern's full
  // layout.
  EXPECT_EQ(writeCompressionSection(&h, job_), 0);
  EXPECT_EQ(writeConversionSection(&h, job_), 0);
  JobInfo back;
  // readJobFile sets the defaults itself, but here the section readers are called on their own, so
  // the record is prepared by hand.
  initJobInfo(&back);
  EXPECT_EQ(readConversionSection(h, &back), 0);
  EXPECT_EQ(readCompressionSection(h, &back), 0);
  EXPECT_EQ(readCryptSection(h, &back), KOX_CNF_ERR_NOSECTION);
  EXPECT_EQ(back.conversion.recordLength, 80);
  EXPECT_STREQ(back.compression.output, "/work/zip.out");
  // The flushing close has to come before sections(), which opens the file again by its path.
  ASSERT_EQ(kox_CloseCnfFile(h, KOX_CNF_FLUSH), 0);
  EXPECT_EQ(sections(), (std::vector<std::string>{"Compression", kConv}));
}

}  // namespace

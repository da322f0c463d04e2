// The conversion worker: the formats it hands to the conversion unit, the
// way back for a received file, the refused VF type and header version,
// library failures as "Result" with exit code 0, the input of a second step
// deleted unless -k, the diagnostic file (0600, kept only after a failure
// or with -k) and the operators' messages at the log gateway.
#include "server/sp/spconv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/lgwclient.h"
#include "security/zyncs/zyncs.h"
#include "server/sp/spcodes.h"
#include "platform/named/named.h"
#include "server/sp/splog.h"
#include "tests/server/sp/sp_job_fixture.h"
#include "tests/support/log_gateway.h"

namespace {

using zyn::test::LogGateway;
using zyn::test::read_file;
using zyn::test::write_file;

using Keys = std::vector<std::string>;

// Drives the conversion worker and judges it by what it leaves behind. A test writes a job with
// write_job(), convert() runs the worker in a child process, and the checks read the keys of the
// returned job with key(), the header of the output, the files in FILES and the messages at the
// gateway. The child has its own memory, so a value a check needs must come back through the exit
// code, a file, the trace or the gateway.
class SpConversion : public zyn::test::SpJobTest {
 protected:
  void SetUp() override {
    SpJobTest::SetUp();
    // The gateway must be up before the environment file is written, because its port goes into
    // it. A fatal failure in SetUp also keeps the test body from running.
    ASSERT_TRUE(gw_.ok());
    // LOGINDB 1: the gateway takes the messages.
    std::string lines = env_lines();
    const size_t at = lines.find("LOGINDB = '2'");
    ASSERT_NE(at, std::string::npos);
    // 13 is the length of LOGINDB = '2' (7 + 3 + 3 characters). The new text is just as long, so
    // the rest of the environment file keeps its place.
    lines.replace(at, 13, "LOGINDB = '1'");
    write_env(lines + "SERVER = '127.0.0.1'\nPORT = '" + std::to_string(gw_.port()) + "'\n");
    input_ = in_ + "/send.txt";
    output_ = files_ + "/0000000123.c";
    write_file(input_, "first line\nsecond line\n");
  }
  Keys global(const char* direction, const char* format, const char* vftype, const char* header = "1") const {
    return {"Version=001",
            std::string("Direction=") + direction,
            "ValueFile=" + input_,
            std::string("Format=") + format,
            std::string("VFType=") + vftype,
            "MaxRecl=80",
            std::string("HeaderVersion=") + header};
  }
  Keys conversion(const Keys& extra = {}) const {
    Keys k = {"CharacterConversion=U", "Output=" + output_};
    k.insert(k.end(), extra.begin(), extra.end());
    return k;
  }
  // The worker in a child with the gateway connection, as zynsp runs it.
  int convert(bool keep = false, int debug = -1) {
    return run([&] {
      gw_.forget_in_child();
      SpOptions o = options(SPACTION_CFCONV, keep);
      o.debugLevel = debug;
      // A failed connection does not end the run: logConnected becomes 0 and the worker is called
      // all the same.
      o.logConnected = rpwopq(1, nullptr, 0, SP_LOG_SENDER) == 0 ? 1 : 0;
      const int rc = DoCharFileConversion(&o, o.jobFile);
      if (o.logConnected == 1) (void)rpwcl_close();  // the child ends anyway
      return rc;
    });
  }
  std::vector<std::string> messages() {
    // Settling comes before reading, since a message still under way would be missed by an exact
    // count or by a check that nothing was sent. The bytes cover the whole test so far, not just
    // the last conversion.
    gw_.settle();
    std::vector<std::string> out;
    for (const auto& f : zyn::test::gateway_frames(gw_.all_bytes())) out.push_back(f.payload);
    return out;
  }
  // The diagnostic file of the worker, whatever its process id.
  std::vector<std::string> diag_files() const {
    std::vector<std::string> out;
    // rfind with position 0 is a starts-with test. 0000000123_c77.log would be taken, while the
    // output 0000000123.c fails at the character after the number.
    for (const auto& n : zyn::test::dir_entries(files_))
      if (n.rfind("0000000123_c", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".log") == 0)
        out.push_back(files_ + "/" + n);
    return out;
  }
  // Gives -1 when the header can't be read or is not marked valid, so a missing or damaged output
  // fails the comparison with the expected format.
  static int header_format(const std::string& path) {
    CsFileHeaderInfo info{};
    uint16_t len = 0;
    const CsError rc = readFileHeader(path.c_str(), &info, &len);
    return rc.errClass == 0 && info.valid == 1 ? info.fileFormat : -1;
  }
  static bool has(const std::vector<std::string>& all, const std::string& part) {
    for (const auto& m : all)
      if (m.find(part) != std::string::npos) return true;
    return false;
  }

  LogGateway gw_;
  std::string input_, output_;
};

// Sending: the local format follows "Format", the net format follows
// "FormatConversion" or, without it, the local format.
TEST_F(SpConversion, TheFormatsOfASendFollowFormatAndFormatConversion) {
  // local and net are the numbers the worker writes to its trace. Without FormatConversion both
  // are equal, as in the first row with 4 and 4; T2V leaves the local format at 4 and makes the
  // net format 2, T2F makes it 1.
  struct Case {
    const char* format;
    Keys extra;
    int local;
    int net;
    int header;  // the unit's record format of text records in that net format
  } cases[] = {
      {"T", {}, 4, 4, CS_FF_TEXT},
      {"U", {}, 3, 3, CS_FF_UNSTRUCTURED},
      {"T", {"FormatConversion=T2V", "RecordLength=80"}, 4, 2, CS_FF_VAR_TEXT},
      {"T", {"FormatConversion=T2F", "RecordLength=12"}, 4, 1, CS_FF_FIXED_TEXT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + (c.extra.empty() ? "" : " " + c.extra[0]));
    write_job({{"Global", global("send", c.format, "T")}, {"Character and File Format Conversion", conversion(c.extra)}});
    // The trace goes on from row to row, and three of the four rows have local format 4, so the
    // check is on the growth by one and not on the total. The full stop ends the number, which
    // keeps 4 from matching a longer number that begins with 4.
    const int before_local = trace_count("DoCharFileConversion (): local format " + std::to_string(c.local) + ".");
    const int before_net = trace_count("DoCharFileConversion (): net file format " + std::to_string(c.net) + ".");
    EXPECT_EQ(convert(), 0) << trace();
    EXPECT_EQ(key("Character and File Format Conversion", "Result"), "OK");
    EXPECT_EQ(header_format(output_), c.header);
    EXPECT_EQ(trace_count("DoCharFileConversion (): local format " + std::to_string(c.local) + "."), before_local + 1);
    EXPECT_EQ(trace_count("DoCharFileConversion (): net file format " + std::to_string(c.net) + "."), before_net + 1);
    EXPECT_EQ(read_file(input_), "first line\nsecond line\n") << "the job's own file is kept";
    EXPECT_EQ(key("Character and File Format Conversion", "DeletedFile"), "<none>");
    EXPECT_TRUE(diag_files().empty()) << "a success without -k leaves no diagnostic file";
    next_job();
  }
  const auto got = messages();
  EXPECT_TRUE(has(got, "<CONVERT_FILE") && has(got, input_));
  EXPECT_TRUE(has(got, "<CONVERT_READY") && has(got, output_));
}

TEST_F(SpConversion, AReceivedFileIsConvertedBackIntoItsLocalForm) {
  write_job({{"Global", global("send", "T", "T")}, {"Character and File Format Conversion", conversion()}});
  // A failure here ends the test, since the second job takes this output as its input.
  ASSERT_EQ(convert(), 0) << trace();
  next_job();
  const std::string local = in_ + "/local.txt";
  // The received stream is the job's own file here.
  write_job({{"Global",
              {"Version=001", "Direction=receive", "ValueFile=" + output_, "Format=T", "VFType=T", "MaxRecl=80",
               "HeaderVersion=1"}},
             {"Character and File Format Conversion", {"CharacterConversion=U", "Output=" + local}}});
  EXPECT_EQ(convert(), 0) << trace();
  EXPECT_EQ(key("Character and File Format Conversion", "Result"), "OK");
  std::string back = read_file(local);
  std::erase(back, '\r');  // the unit writes text lines with its own line end
  EXPECT_EQ(back, "first line\nsecond line\n");
  const auto got = messages();
  EXPECT_TRUE(has(got, "<CONVERT_RCV_FILE"));
  EXPECT_TRUE(has(got, "<CONVERT_RCV_READY") && has(got, local));
}

TEST_F(SpConversion, AnUnknownVfTypeIsRefusedWithItsTextAndTheErrorMessage) {
  // The refusal comes from the worker itself, so it has an exit code of its own, unlike a library
  // failure, which ends with 0. The same text has to stand in "Result" and in the message to the
  // operators.
  write_job({{"Global", global("send", "T", "X")}, {"Character and File Format Conversion", conversion()}});
  EXPECT_EQ(convert(), SP_ERR_CONV_VFTYPE);
  const std::string text = "SP: VFTYPE not supported by external feature, use zynut2fv instead of";
  EXPECT_EQ(key("Character and File Format Conversion", "Result"), text);
  EXPECT_FALSE(exists(output_));
  const auto got = messages();
  EXPECT_TRUE(has(got, "<CONVERT_ERROR") && has(got, input_) && has(got, text)) << (got.empty() ? "" : got.back());
  EXPECT_FALSE(has(got, "<CONVERT_FILE")) << "no conversion was started";
  const auto diag = diag_files();
  ASSERT_EQ(diag.size(), 1u) << "a failure keeps the diagnostic file";
  EXPECT_EQ(mode_of(diag[0]), 0600);
}

TEST_F(SpConversion, ALibraryFailureIsTheResultTextWithExitCodeZeroAndKeepsTheDiagnostics) {
  // With the input gone the worker still accepts the job, and the failure comes from the library.
  // The errno in the text shows that the system's reason is passed on; ENOENT is 2 on Linux, which
  // gives "errno=2".
  ASSERT_EQ(::unlink(input_.c_str()), 0);
  write_job({{"Global", global("send", "T", "T")}, {"Character and File Format Conversion", conversion()}});
  EXPECT_EQ(convert(), 0);
  const std::string result = key("Character and File Format Conversion", "Result");
  EXPECT_NE(result, "OK");
  EXPECT_NE(result.find("errno=" + std::to_string(ENOENT)), std::string::npos) << result;
  const auto got = messages();
  EXPECT_TRUE(has(got, "<CONVERT_ERROR") && has(got, result));
  const auto diag = diag_files();
  ASSERT_EQ(diag.size(), 1u);
  EXPECT_EQ(mode_of(diag[0]), 0600);
  for (const auto& line : zyn::test::lines_of(read_file(diag[0]))) EXPECT_LE(line.size(), 127u) << line;
}

// A second step reads the first one's output, deletes it after a success
// and says so; -k keeps it and the diagnostic file.
TEST_F(SpConversion, TheIntermediateInputOfASecondStepIsDeletedUnlessKept) {
  const std::string step_out = files_ + "/0000000123.p";
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "-k" : "no -k");
    // Written anew in each pass, because the pass without -k deletes it. The Compression section
    // with "Result=OK" makes its output the input of the conversion, in place of ValueFile.
    write_file(step_out, "decompressed\n");
    write_job({{"Global", global("send", "T", "T")},
               {"Compression", {"ToDo=DeCompress", "Method=ZIP", "Output=" + step_out, "Result=OK"}},
               {"Character and File Format Conversion", conversion()}});
    EXPECT_EQ(convert(keep), 0) << trace();
    EXPECT_EQ(key("Character and File Format Conversion", "Result"), "OK");
    EXPECT_EQ(exists(step_out), keep);
    EXPECT_EQ(key("Character and File Format Conversion", "DeletedFile"), keep ? "<none>" : step_out);
    EXPECT_EQ(read_file(input_), "first line\nsecond line\n");
    const auto diag = diag_files();
    // The pass without -k runs first and leaves no diagnostic file, so the one counted in the
    // second pass is its own. In the other order a kept file could be counted in the wrong pass.
    EXPECT_EQ(diag.size(), keep ? 1u : 0u);
    if (!diag.empty()) {
      EXPECT_EQ(mode_of(diag[0]), 0600);
    }
    next_job();
  }
}

TEST_F(SpConversion, ARefusedHeaderVersionAndAnIncompleteSectionAreNotConverted) {
  // A refused header version and a section without "Output" share the exit code; the text in
  // "Result" tells them apart.
  write_job({{"Global", global("send", "T", "T", "7")}, {"Character and File Format Conversion", conversion()}});
  EXPECT_EQ(convert(), SP_ERR_CONV_PARAMS);
  EXPECT_EQ(key("Character and File Format Conversion", "Result"), "Wrong header version");
  EXPECT_FALSE(exists(output_));
  next_job();

  write_job({{"Global", global("send", "T", "T")}, {"Character and File Format Conversion", {"CharacterConversion=U"}}});
  EXPECT_EQ(convert(), SP_ERR_CONV_PARAMS);
  EXPECT_EQ(key("Character and File Format Conversion", "Result"),
            "SP: conversion (or global) section of job file isn't complete");
  const auto got = messages();
  // Both jobs of the test have been run by now. The incomplete one adds no message, so the count
  // stays at one.
  EXPECT_EQ(got.size(), 1u) << "only the refused header version's error, nothing for the unusable job";
  EXPECT_TRUE(has(got, "<CONVERT_ERROR") && has(got, "Wrong header version"));
}

// An abort set before the worker began stops the conversion: the unit's
// start does not swallow it.
TEST_F(SpConversion, AnAbortBeforeTheStartStopsTheConversion) {
  zyn::named::NamedEvent abort_event;
  bool created = false;
  // The event is found by its name and directory, so the worker in the child meets the same one
  // the test sets here. It must be set before convert(), which returns only when the child has
  // ended.
  ASSERT_EQ(abort_event.open_or_create(dbdir_, SP_ABORT_EVENT, &created), zyn::named::kNamedOk);
  ASSERT_EQ(abort_event.set(), zyn::named::kNamedOk);
  write_job({{"Global", global("send", "T", "T")}, {"Character and File Format Conversion", conversion()}});
  EXPECT_EQ(convert(), 0) << trace();
  const std::string result = key("Character and File Format Conversion", "Result");
  EXPECT_NE(result.find("conversion stopped"), std::string::npos) << result;
  EXPECT_FALSE(exists(output_)) << "the unit removes what it began";
  EXPECT_EQ(read_file(input_), "first line\nsecond line\n");
  const auto got = messages();
  EXPECT_TRUE(has(got, "<CONVERT_ERROR") && has(got, "conversion stopped"));
}

// No unit gets a level at which it dumps data into the diagnostic file.
TEST_F(SpConversion, AHighDebugLevelIsCappedBelowTheLibrarysDumps) {
  write_file(input_, "PAYLOAD-PAYLOAD-PAYLOAD\n");
  write_job({{"Global", global("send", "T", "T")}, {"Character and File Format Conversion", conversion()}});
  int levels = -1;
  const int rc = run([&] {
    SpOptions o = options(SPACTION_CFCONV, true);
    o.debugLevel = 99;
    const int code = DoCharFileConversion(&o, o.jobFile);
    // Two decimal places per unit: three levels of 6 give 6 * 10000 + 6 * 100 + 6 = 60606. The
    // levels live in the child's memory, so they must be read after the worker in the same process
    // and go back through a file; the variable in the test keeps -1.
    levels = getConvDebugLevel() * 10000 + getCompDebugLevel() * 100 + getSecDebugLevel();
    write_file(tmp_.file("levels"), std::to_string(levels));
    return code;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(read_file(tmp_.file("levels")), "60606");
  const auto diag = diag_files();
  ASSERT_EQ(diag.size(), 1u);
  const std::string text = read_file(diag[0]);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find("PAYLOAD"), std::string::npos);
  // The bytes 50 41 59 are "PAY" in hexadecimal, the start of the input, so a dump in hex is
  // noticed as well as plain text.
  EXPECT_EQ(text.find("50 41 59"), std::string::npos) << "no dump of the bytes";
  EXPECT_EQ(text.find("HEX-DUMP"), std::string::npos) << "no dump of the bytes";
}

TEST_F(SpConversion, WithoutAFilesDirectoryTheDiagnosticLinesAreDropped) {
  write_job({{"Global", global("send", "T", "X")}, {"Character and File Format Conversion", conversion()}});
  const int rc = run([&] {
    SpOptions o = options(SPACTION_CFCONV, true);
    o.filesDir[0] = '\0';
    return DoCharFileConversion(&o, o.jobFile);
  });
  EXPECT_EQ(rc, SP_ERR_CONV_VFTYPE) << "a failure and -k: a diagnostic file would stay";
  EXPECT_EQ(trace_count("use diag output file"), 0);
  // The root is searched because an empty directory name joined with "/" and the file name would
  // give a path there.
  for (const auto& n : zyn::test::dir_entries("/")) EXPECT_NE(n.rfind("0000000123_c", 0), 0u) << n;
  EXPECT_TRUE(diag_files().empty());
}

TEST(SpConvFormats, LocalNetAndVariantCodes) {
  EXPECT_EQ(SpConvLocalFormat(SP_FMT_TEXT), CS_FF_TEXT);
  EXPECT_EQ(SpConvLocalFormat(SP_FMT_FIXED), CS_FF_FIXED);
  EXPECT_EQ(SpConvLocalFormat(SP_FMT_VARIABLE), CS_FF_VARIABLE);
  EXPECT_EQ(SpConvLocalFormat(SP_FMT_UNDEF), CS_FF_UNSTRUCTURED);
  // Conversion codes come in pairs with one net format: 27 and 29 give 2, 28 and 30 give 1, 31 and
  // 33 give 4, 32 and 34 give 3. The codes 35 and 0 give 4 with text passed as the local format.
  struct Net {
    int conv;
    int net;
  } nets[] = {{27, 2}, {29, 2}, {28, 1}, {30, 1}, {31, 4}, {33, 4}, {32, 3}, {34, 3}, {35, 4}, {0, 4}};
  for (const Net& n : nets) EXPECT_EQ(SpConvNetFormat(n.conv, CS_FF_TEXT), n.net) << n.conv;
  // Upper and lower case give the same variant. -1 marks a letter without one, such as the "X"
  // that the worker refuses as VFType; the zero character gives -1 too.
  const struct {
    char letter;
    int variant;
  } variants[] = {{'S', 3}, {'s', 3}, {'T', 1}, {'t', 1}, {'V', 4}, {'v', 4}, {'X', -1}, {'U', -1}, {'\0', -1}};
  for (const auto& v : variants) EXPECT_EQ(SpConvVariant(v.letter), v.variant) << v.letter;
}

}  // namespace

// The compression worker: a compressed job, decompressed and delivered in a
// second job, gives the original byte for byte; a to-do that is neither
// compression nor decompression and an incomplete section are reported in
// "Result"; a stop request (ZYNSP_SIGABRT) during a large compression is an
// interruption ("Info", no "Result", no message, the job back in IN), and the
// next run into the same "Output" completes.
#include "server/sp/spcompr.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "security/zyncs/zcompress.h"
#include "server/sp/spcodes.h"
#include "server/sp/spdeliver.h"
#include "tests/server/sp/sp_abort.h"
#include "tests/server/sp/sp_job_fixture.h"

namespace {

using zyn::test::read_file;
using zyn::test::write_file;

// Bytes that compress to about half: a cheap generator's values over a
// small alphabet, so that the compressor has work and the output grows
// steadily.
std::string sample(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed | 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>('A' + (x & 15));
  }
  return s;
}

// The processed file (header and record stream) of the bytes, as a
// conversion step before the compression makes it.
std::string processed(const std::string& data, const std::string& dir) {
  const std::string raw = dir + "/raw.dat", out = dir + "/processed.dat";
  write_file(raw, data);
  const CsError rc = convertFileToUNI(raw.c_str(), out.c_str(), CS_FF_UNSTRUCTURED, CS_VAR_BINARY, nullptr, nullptr,
                                      nullptr);
  EXPECT_EQ(rc.errClass, 0) << createErrorMessage(rc);
  std::string text = read_file(out);
  (void)::unlink(raw.c_str());
  (void)::unlink(out.c_str());
  return text;
}

// The bytes that a processed file stands for (the conversion back).
std::string from_processed(const std::string& path) {
  const std::string out = path + ".raw";
  const CsError rc = convertFileFromUNI(path.c_str(), out.c_str(), nullptr, CS_VAR_BINARY);
  EXPECT_EQ(rc.errClass, 0) << createErrorMessage(rc);
  std::string text = read_file(out);
  (void)::unlink(out.c_str());
  return text;
}

// The data behind the processed-file header of a file's bytes.
std::string behind_header(const std::string& bytes) {
  CsFileHeaderInfo info{};
  uint32_t length = 0;
  const CsError rc = getFileHeaderFromBuffer(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             static_cast<uint32_t>(bytes.size()), &length, &info);
  EXPECT_EQ(rc.errClass, 0) << createErrorMessage(rc);
  EXPECT_EQ(info.compression, 0) << "a restored file is marked uncompressed";
  return bytes.substr(std::min<size_t>(length, bytes.size()));
}

// The offset of the first byte in which two texts differ (their shorter
// length when one is the start of the other).
size_t first_difference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

off_t size_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class SpCompression : public zyn::test::SpJobTest {
 protected:
  void SetUp() override {
    SpJobTest::SetUp();
    input_ = in_ + "/send.dat";
    output_ = files_ + "/0000000123.p";
  }
  std::vector<std::string> global(const char* direction, const std::string& value_file) const {
    return {"Version=001", std::string("Direction=") + direction, "ValueFile=" + value_file, "Format=U",
            "VFType=S",    "MaxRecl=0",                        "HeaderVersion=1"};
  }
  int compress(bool keep = false) const {
    return run([&] {
      SpOptions o = options(SPACTION_CMPR, keep);
      return DoCompression(&o, o.jobFile);
    });
  }
  // The diagnostic files of compression workers left in FILES.
  std::vector<std::string> diag_files() const {
    std::vector<std::string> out;
    for (const std::string& e : zyn::test::dir_entries(files_))
      if (e.find("_p") != std::string::npos && e.size() > 4 && e.compare(e.size() - 4, 4, ".log") == 0)
        out.push_back(e);
    return out;
  }
  // Puts the job handed back into the work directory again, as the
  // dispatcher does for the next step.
  void claim_again() const {
    ASSERT_EQ(::mkdir(work_.c_str(), 0770), 0);
    ASSERT_EQ(std::rename(back_.c_str(), job_.c_str()), 0);
  }
  std::string input_, output_;
};

TEST_F(SpCompression, CompressedThenDecompressedAndDeliveredGivesTheOriginal) {
  const std::string raw = sample(300000, 7) + std::string(1000, '\0') + "\r\nend of file\n";
  const std::string original = processed(raw, tmp_.path());
  write_file(input_, original);
  write_job({{"Global", global("send", input_)},
             {"Compression", {"ToDo=Compress", "Method=ZIP", "Output=" + output_}}});
  EXPECT_EQ(compress(), 0);
  EXPECT_EQ(key("Compression", "Result"), "OK");
  EXPECT_EQ(key("Compression", "Info"), "<none>");
  EXPECT_EQ(key("Compression", "DeletedFile"), "<none>") << "the job's own file is never deleted";
  EXPECT_EQ(read_file(input_), original);
  ASSERT_TRUE(exists(output_));
  EXPECT_LT(size_of(output_), static_cast<off_t>(original.size()));
  EXPECT_TRUE(diag_files().empty()) << "a clean success deletes the diagnostic file";
  EXPECT_TRUE(traced("zynsp: couldn't send message 'COMPRESS_FILE' to log writer."));
  EXPECT_TRUE(traced("zynsp: couldn't send message 'COMPRESS_READY' to log writer."));

  // The receiving side: the compressed file is the job's own file, the
  // decompression's output the delivery's input.
  next_job();
  const std::string received = in_ + "/recv.dat";
  ASSERT_EQ(std::rename(output_.c_str(), received.c_str()), 0);
  const std::string plain = files_ + "/0000000123.p2";
  const std::string target = tmp_.dir("OUT") + "/target.dat";
  write_job({{"Global", global("receive", received)},
             {"Compression", {"ToDo=DeCompress", "Method=ZIP", "Output=" + plain}},
             {"Delivery",
              {"Output=" + target, "Timestamp=No", "Permissions=0640", "Replace=Yes", "NameSuffix=Time",
               "CharacterConversion=None"}}});
  EXPECT_EQ(compress(), 0);
  EXPECT_EQ(key("Compression", "Result"), "OK");
  EXPECT_TRUE(traced("zynsp: couldn't send message 'DECOMPRESS_READY' to log writer."));
  claim_again();
  EXPECT_EQ(run([&] {
              SpOptions o = options(SPACTION_DELIVER);
              return DoDelivery(&o, o.jobFile);
            }),
            0);
  EXPECT_EQ(key("Delivery", "Result"), "OK");
  // The delivered file is the compression's input again (its header also
  // records the compressed size now), and stands for the original bytes.
  const std::string delivered = read_file(target);
  ASSERT_EQ(delivered.size(), original.size());
  EXPECT_TRUE(behind_header(delivered) == behind_header(original))
      << "first difference at " << first_difference(delivered, original);
  const std::string back = from_processed(target);
  EXPECT_TRUE(back == raw) << "first difference at " << first_difference(back, raw);
  EXPECT_FALSE(exists(plain)) << "the intermediate file goes after the delivery";
}

TEST_F(SpCompression, AnIntermediateInputIsDeletedAfterSuccessUnlessKept) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "with -k" : "without -k");
    const std::string previous = files_ + "/0000000123.c";
    write_file(previous, processed(sample(5000, 3), tmp_.path()));
    write_job({{"Global", global("send", input_)},
               {"Character and File Format Conversion", {"CharacterConversion=N", "Output=" + previous}},
               {"Compression", {"ToDo=Compress", "Method=ZIP", "Output=" + output_}}});
    EXPECT_EQ(compress(keep), 0);
    EXPECT_EQ(key("Compression", "Result"), "OK");
    EXPECT_EQ(exists(previous), keep);
    EXPECT_EQ(key("Compression", "DeletedFile"), keep ? "<none>" : previous);
    next_job();
  }
}

TEST_F(SpCompression, AToDoThatIsNeitherIsReportedAsNothingDemanded) {
  write_file(input_, "data");
  for (const char* todo : {"Squeeze", "compress", ""}) {
    SCOPED_TRACE(todo);
    write_job({{"Global", global("send", input_)},
               {"Compression", {std::string("ToDo=") + todo, "Method=ZIP", "Output=" + output_}}});
    EXPECT_EQ(compress(), 0);
    EXPECT_EQ(key("Compression", "Result"), "SP: neither compression nor decompression demanded");
    EXPECT_FALSE(exists(output_));
    next_job();
  }
  EXPECT_TRUE(traced("zynsp: couldn't send message 'DECOMPRESS_ERROR' to log writer."));
  EXPECT_FALSE(traced("'COMPRESS_FILE'"));
}

TEST_F(SpCompression, AnIncompleteSectionIsNotUseableAndSendsNoMessage) {
  write_file(input_, "data");
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::vector<std::string>>> job;
  };
  const std::vector<Row> rows = {
      {"no Output", {{"Global", global("send", input_)}, {"Compression", {"ToDo=Compress", "Method=ZIP"}}}},
      {"no ToDo", {{"Global", global("send", input_)}, {"Compression", {"Method=ZIP", "Output=" + output_}}}},
      {"no Global",
       {{"Other", {"Output=" + input_}}, {"Compression", {"ToDo=Compress", "Method=ZIP", "Output=" + output_}}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    write_job(r.job);
    EXPECT_EQ(compress(), SP_ERR_CMPR_PARAMS);
    EXPECT_EQ(key("Compression", "Result"), "SP: compression (or global) section of job file isn't complete");
    EXPECT_FALSE(exists(output_));
    next_job();
  }
  EXPECT_FALSE(traced("COMPRESS_ERROR"));
  EXPECT_FALSE(traced("COMPRESS_FILE"));
}

TEST_F(SpCompression, ARefusedHeaderVersionIsAParameterFailure) {
  write_file(input_, "data");
  std::vector<std::string> g = global("send", input_);
  g.back() = "HeaderVersion=7";
  write_job({{"Global", g}, {"Compression", {"ToDo=Compress", "Method=ZIP", "Output=" + output_}}});
  EXPECT_EQ(compress(), SP_ERR_CMPR_PARAMS);
  EXPECT_EQ(key("Compression", "Result"), "Wrong header version");
  EXPECT_FALSE(exists(output_));
}

TEST_F(SpCompression, TheLibrarysMessageIsTheResultOfAFailedCall) {
  write_job({{"Global", global("receive", input_)},
             {"Compression", {"ToDo=DeCompress", "Method=ZIP", "Output=" + output_}}});
  write_file(input_, "this is no compressed file at all, just text");
  EXPECT_EQ(compress(), 0) << "only the library failed";
  const std::string result = key("Compression", "Result");
  EXPECT_NE(result, "OK");
  EXPECT_NE(result, "<none>");
  EXPECT_EQ(key("Compression", "Info"), "<none>");
  EXPECT_FALSE(exists(output_));
  EXPECT_EQ(diag_files().size(), 1u) << "a failure keeps the diagnostic file";
  EXPECT_TRUE(traced("zynsp: couldn't send message 'DECOMPRESS_ERROR' to log writer."));
}

TEST_F(SpCompression, AStopRequestInterruptsAndTheNextRunCompletesIntoTheSameOutput) {
  // Large enough that the stop lands while the output grows.
  const std::string raw = sample(64u << 20, 11);
  const std::string original = processed(raw, tmp_.path());
  write_file(input_, original);
  write_job({{"Global", global("send", input_)},
             {"Compression", {"ToDo=Compress", "Method=ZIP", "Output=" + output_}}});
  zyn::test::AbortWhenGrowing stop(dbdir_, output_);
  const int rc = compress();
  stop.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(key("Compression", "Result"), "<none>");
  EXPECT_NE(key("Compression", "Info"), "<none>");
  EXPECT_EQ(key("Compression", "Output"), output_);
  EXPECT_TRUE(exists(back_)) << "the job is back in IN";
  EXPECT_TRUE(diag_files().empty()) << "an interruption deletes the diagnostic file";
  EXPECT_FALSE(traced("COMPRESS_READY"));
  EXPECT_FALSE(traced("COMPRESS_ERROR"));

  stop.reset();
  claim_again();
  EXPECT_EQ(compress(), 0);
  EXPECT_EQ(key("Compression", "Result"), "OK");
  EXPECT_TRUE(traced("COMPRESS_READY"));
  // The output is whole: it decompresses to the original.
  const std::string back = files_ + "/check.dat";
  zyn::test::in_child([&] {
    ASSERT_EQ(initCompression().errClass, 0);
    ASSERT_EQ(setCompressionMode(CS_COMP_MODE_RAW).errClass, 0);
    CsError rc{};
    uint32_t crc = 0;
    EXPECT_EQ(fileDecompress(output_.c_str(), back.c_str(), &crc, &rc).errClass, 0) << createErrorMessage(rc);
  });
  const std::string restored = from_processed(back);
  EXPECT_TRUE(restored == raw) << "first difference at " << first_difference(restored, raw);
}

}  // namespace

// The delivery worker: the target name (as given, time-stamped, or a new
// unique one beside a target it must not replace), the copy with its code
// conversion and permissions, the input deleted after a success unless -k,
// "Result" and "DeliveredAs" in the job handed back; and every failure
// leaves the old target and no temporary file, with the failure text and
// the exit code.
#include "server/sp/spdeliver.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/sp/spcodes.h"
#include "tests/server/sp/sp_job_fixture.h"
#include "tests/support/faultfs.h"

namespace {

using zyn::test::read_file;
using zyn::test::write_file;

// Runs the delivery worker and checks the target, the input and the job handed back. job() writes
// a job from defaults that deliver, with the keys a test changes; deliver() runs DoDelivery() in a
// child and gives its exit code; no_temporary_file() looks in OUT for what a copy may have left.
// The directory OUT belongs to the test, so the files found there come from the test or from the
// worker.
class SpDelivery : public zyn::test::SpJobTest {
 protected:
  void SetUp() override {
    SpJobTest::SetUp();
    out_ = tmp_.dir("OUT");
    input_ = in_ + "/recv.dat";
    target_ = out_ + "/target.dat";
    write_file(input_, "ABC");
  }
  // A job whose Delivery section follows Global, with the keys changed.
  void job(const std::vector<std::string>& delivery) const {
    std::vector<std::string> keys = {"Output=" + target_, "Timestamp=No",  "Permissions=0640",
                                     "Replace=Yes",       "NameSuffix=Time", "CharacterConversion=None"};
    for (const auto& k : delivery) {
      // The name is taken with its "=", so "Replace=No" looks for "Replace=" and takes the place
      // of "Replace=Yes". A key without a default, such as "Table=", is added at the end.
      const std::string name = k.substr(0, k.find('=') + 1);
      bool replaced = false;
      for (auto& have : keys)
        if (have.compare(0, name.size(), name) == 0) have = k, replaced = true;
      if (!replaced) keys.push_back(k);
    }
    // A key given as "Name=" without value is dropped.
    std::vector<std::string> kept;
    // An empty value removes the key: "Permissions=" first replaces "Permissions=0640" and is then
    // left out, which gives the incomplete section. A value ending in "=" would be dropped too.
    for (const auto& k : keys)
      if (k.back() != '=') kept.push_back(k);
    write_job({{"Global",
                {"Version=001", "Direction=receive", "ValueFile=" + input_, "Format=U", "VFType=S", "MaxRecl=0",
                 "HeaderVersion=1"}},
               {"Delivery", kept}});
  }
  int deliver(bool keep = false) {
    return run([&] {
      SpOptions o = options(SPACTION_DELIVER, keep);
      return DoDelivery(&o, o.jobFile);
    });
  }
  // No temporary file of a copy is left in OUT.
  bool no_temporary_file() const {
    DIR* d = ::opendir(out_.c_str());
    // A directory that can't be read counts as a failed check, not as an empty one.
    if (d == nullptr) return false;
    bool none = true;
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name).find(".dlv") != std::string::npos) none = false;
    ::closedir(d);
    return none;
  }

  std::string out_, input_, target_;
};

TEST_F(SpDelivery, ReplaceOverwritesTheTargetSetsItsModeAndDeletesTheJobsOwnFile) {
  // The old text is longer than the new one, 12 characters against 3, so a copy that left its tail
  // behind would not equal "ABC".
  write_file(target_, "old contents");
  job({});
  EXPECT_EQ(deliver(), 0) << trace();
  EXPECT_EQ(read_file(target_), "ABC");
  EXPECT_EQ(mode_of(target_), 0640);
  EXPECT_EQ(key("Delivery", "Result"), "OK");
  EXPECT_EQ(key("Delivery", "DeliveredAs"), target_);
  EXPECT_EQ(key("Delivery", "DeletedFile"), input_) << "the Global's ValueFile is deleted too";
  EXPECT_FALSE(exists(input_));
  EXPECT_FALSE(exists(work_)) << "the job went back to IN and its work directory is gone";
  EXPECT_TRUE(no_temporary_file());
}

TEST_F(SpDelivery, WithoutReplaceAnExistingTargetStaysAndTheNewNameIsReported) {
  write_file(target_, "old contents");
  job({"Replace=No"});
  EXPECT_EQ(deliver(), 0) << trace();
  EXPECT_EQ(read_file(target_), "old contents");
  const std::string as = key("Delivery", "DeliveredAs");
  EXPECT_NE(as, target_);
  // The new name begins with the whole target name and differs from it, so something is added at
  // its end.
  EXPECT_EQ(as.compare(0, target_.size(), target_), 0) << as;
  EXPECT_EQ(read_file(as), "ABC");
  EXPECT_EQ(key("Delivery", "Result"), "OK");
}

TEST_F(SpDelivery, ATimeStampedNameIsUsedAndAbsentTargetsAreNotRenamed) {
  job({"Timestamp=Yes"});
  EXPECT_EQ(deliver(), 0) << trace();
  const std::string as = key("Delivery", "DeliveredAs");
  EXPECT_NE(as, target_);
  // The compared length counts the slash, which ties the name to OUT and rules out a neighbour
  // such as OUT2.
  EXPECT_EQ(as.compare(0, out_.size() + 1, out_ + "/"), 0) << as;
  EXPECT_EQ(read_file(as), "ABC");
  EXPECT_FALSE(exists(target_));
}

TEST_F(SpDelivery, KeepLeavesTheInputAndWritesNoDeletedFile) {
  job({});
  EXPECT_EQ(deliver(true), 0) << trace();
  EXPECT_EQ(read_file(input_), "ABC");
  EXPECT_EQ(key("Delivery", "DeletedFile"), "<none>");
  EXPECT_EQ(read_file(target_), "ABC");
}

TEST_F(SpDelivery, TheInputOfAPreviousStepIsItsOutputAndIsDeletedAfterwards) {
  const std::string step_out = files_ + "/0000000123.p";
  write_file(step_out, "XYZ");
  write_job({{"Global",
              {"Version=001", "Direction=receive", "ValueFile=" + input_, "Format=U", "VFType=S", "MaxRecl=0",
               "HeaderVersion=1"}},
             {"Compression", {"ToDo=DeCompress", "Method=ZIP", "Output=" + step_out, "Result=OK"}},
             {"Delivery",
              {"Output=" + target_, "Timestamp=No", "Permissions=0600", "Replace=Yes", "NameSuffix=Time",
               "CharacterConversion=None"}}});
  EXPECT_EQ(deliver(), 0) << trace();
  // Compression with "Result=OK" makes its output the input here, so the target holds "XYZ" and
  // not the "ABC" of ValueFile.
  EXPECT_EQ(read_file(target_), "XYZ");
  EXPECT_EQ(mode_of(target_), 0600);
  EXPECT_EQ(key("Delivery", "DeletedFile"), step_out);
  EXPECT_FALSE(exists(step_out));
  EXPECT_EQ(read_file(input_), "ABC") << "the job's own file is not the input of this step";
}

// The code conversion of the copy: A2E to EBCDIC, E2A back, a code table of
// the section, and none for any other value.
TEST_F(SpDelivery, TheCharacterConversionOfTheSectionIsTheCopysConversion) {
  std::string table;
  // One line per byte value, holding the value it becomes: the line for 65 (A) says 90 (Z), the
  // others name themselves. "ABA" therefore becomes "ZBZ".
  for (int i = 0; i < 256; ++i) table += std::to_string(i == 'A' ? 'Z' : i) + "\n";
  const std::string table_file = tmp_.file("upper.tab");
  write_file(table_file, table);
  struct Case {
    const char* conversion;
    std::string extra;
    std::string input;
    std::string expected;
  } cases[] = {
      {"A2E", "", "AB", "\xC1\xC2"},
      {"E2A", "", "\xC1\xC2", "AB"},
      {"Table", "Table=T" + table_file, "ABA", "ZBZ"},
      {"Other", "", "AB", "AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conversion);
    // Written again for each case, because a successful delivery deletes its input.
    write_file(input_, c.input);
    std::vector<std::string> keys = {std::string("CharacterConversion=") + c.conversion};
    if (!c.extra.empty()) keys.push_back(c.extra);
    job(keys);
    EXPECT_EQ(deliver(), 0) << trace();
    EXPECT_EQ(read_file(target_), c.expected);
    next_job();
  }
}

TEST_F(SpDelivery, AFailedCopyKeepsTheOldTargetAndTheInputAndReportsTheError) {
  write_file(target_, "old contents");
  // A code table that is not there fails the copy after it began writing.
  job({"CharacterConversion=Table", "Table=T" + tmp_.file("missing.tab")});
  EXPECT_EQ(deliver(), SP_ERR_DLV_COPY) << trace();
  const std::string result = key("Delivery", "Result");
  // The start of the text is compared in full; the number after it isn't fixed, it just has to be
  // above 0. The table's name shows with the T it has in the job.
  const std::string head = "SP: could not copy '" + input_ + "' as 'U' to '" + target_ + "', VFT 'S', cnv 'T" +
                           tmp_.file("missing.tab") + "', error ";
  EXPECT_EQ(result.compare(0, head.size(), head), 0) << result;
  EXPECT_GT(std::stoi(result.substr(head.size())), 0) << result;
  EXPECT_EQ(read_file(target_), "old contents");
  EXPECT_EQ(read_file(input_), "ABC");
  EXPECT_EQ(key("Delivery", "DeletedFile"), "<none>");
  EXPECT_EQ(key("Delivery", "DeliveredAs"), target_);
  EXPECT_TRUE(no_temporary_file());
}

TEST_F(SpDelivery, AMissingInputIsACopyFailureWithoutConversionNamedNonecnv) {
  ASSERT_EQ(::unlink(input_.c_str()), 0);
  job({});
  EXPECT_EQ(deliver(), SP_ERR_DLV_COPY);
  const std::string result = key("Delivery", "Result");
  // With "CharacterConversion=None" the text names the conversion nonecnv, where the missing-table
  // test has T and the path.
  const std::string head = "SP: could not copy '" + input_ + "' as 'U' to '" + target_ + "', VFT 'S', cnv 'nonecnv', error ";
  EXPECT_EQ(result.compare(0, head.size(), head), 0) << result;
  EXPECT_FALSE(exists(target_));
  EXPECT_TRUE(no_temporary_file());
}

TEST_F(SpDelivery, AnUnwritableTargetDirectoryLeavesTheOldTargetAndNoPartialFile) {
  write_file(target_, "old contents");
  job({});
  const std::string dir = out_ + "/";
  const int rc = run([&] {
    zyn::test::FaultFs fs;
    // Picks out the opening of files in OUT and not that of the input, since dir ends in a slash
    // and the input lies in IN. The faults are set inside the child, where the worker opens its
    // files. Taking away the directory's write permission would not do the same, as root may write
    // there anyway.
    const int w = fs.watch(zyn::test::FsOp::kOpen, [dir](const zyn::test::FsCall& c) {
      return c.path != nullptr && std::string(c.path).compare(0, dir.size(), dir) == 0;
    });
    fs.fail_at(w, 1, EACCES, true);
    SpOptions o = options(SPACTION_DELIVER);
    const int code = DoDelivery(&o, o.jobFile);
    fs.disarm();
    return code;
  });
  EXPECT_EQ(rc, SP_ERR_DLV_COPY);
  const std::string result = key("Delivery", "Result");
  EXPECT_NE(result.find("error " + std::to_string(EACCES)), std::string::npos) << result;
  EXPECT_EQ(read_file(target_), "old contents");
  EXPECT_EQ(read_file(input_), "ABC");
  EXPECT_TRUE(no_temporary_file());
}

TEST_F(SpDelivery, APermissionTextThatIsNoNumberIsRefusedAndTheOldTargetStays) {
  write_file(target_, "old contents");
  // No number at all, a number with a letter after it, and a negative number. Error 22 is EINVAL
  // on Linux. The input need not be written again between passes, since a failure keeps it.
  for (const char* perm : {"rw-r-----", "0640x", "-1"}) {
    SCOPED_TRACE(perm);
    job({std::string("Permissions=") + perm});
    EXPECT_EQ(deliver(), SP_ERR_DLV_PERM);
    EXPECT_EQ(key("Delivery", "Result"),
              "SP: could not set file permissions for '" + target_ + "' to '" + perm + "', error 22");
    EXPECT_EQ(read_file(target_), "old contents");
    EXPECT_EQ(read_file(input_), "ABC");
    EXPECT_TRUE(no_temporary_file());
    next_job();
  }
}

TEST_F(SpDelivery, AnIncompleteSectionIsNotUseableAndDeliversNothing) {
  job({"Permissions="});
  EXPECT_EQ(deliver(), SP_ERR_DLV_PARAMS);
  EXPECT_EQ(key("Delivery", "Result"), "SP: delivery (or global) section of job file isn't complete");
  EXPECT_EQ(key("Delivery", "DeliveredAs"), "");
  EXPECT_FALSE(exists(target_));
  EXPECT_EQ(read_file(input_), "ABC");
}

}  // namespace

// The job-start record: defaults and setter limits, the 436-byte
// call-interface record both ways, and create, read, change and delete
// through the build's version adapter on a real database (a comment with
// umlauts round-trips).
#include "gui/shared/jobstart.h"

#include <cstring>
#include <fstream>

#include "tests/gui/shared/db_fixture.h"
#include "tests/support/case_name.h"

namespace zyn::gui {
namespace {

using zyn::gui::test::GuiDbTest;

// The umlauts are UTF-8 bytes. The literal is split after \xBC because a hex escape takes in all
// hex digits that follow, and the "b" of the next word is one.
constexpr const char* kUmlauts = "Sp\xC3\xA4tschicht \xC3\xBC" "berweisung";

TEST(CJobStart, NewEntryHoldsTheDefaults) {
  CJobStart js;
  EXPECT_EQ(js.GetVDSN(), "*");
  EXPECT_EQ(js.GetUIDSender(), "*");
  EXPECT_EQ(js.GetSIDSender(), "*");
  EXPECT_EQ(js.GetSIDReceiver(), "*");
  EXPECT_EQ(js.GetCntSendAtt(), 1);
  EXPECT_EQ(js.GetCN(), 0);
  EXPECT_EQ(js.GetBatchJob(), "");
  EXPECT_EQ(js.GetCommentJS(), "");
}

struct LimitCase {
  const char* name;
  // Pointers to a setter and its getter let one test body check all the text fields.
  int (CJobStart::*set)(const std::string&);
  std::string (CJobStart::*get)() const;
  // The longest accepted length in bytes, without the terminator; the field in the record is one
  // byte larger.
  size_t max;
};

class CJobStartLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CJobStartLimit, LongestValueFitsAndOneMoreIsRefused) {
  const LimitCase& c = GetParam();
  CJobStart js;
  const std::string longest(c.max, 'A');
  // The longest value goes in first, so that the getter can show afterwards that the refused one
  // did not replace it or get cut to fit.
  EXPECT_EQ((js.*c.set)(longest), 0);
  EXPECT_EQ((js.*c.set)(longest + "B"), 110);
  EXPECT_EQ((js.*c.get)(), longest);  // the old value stays
}

// The limits agree with the offsets of the record test. VDSN runs from 0 to 27, which is 26
// characters and a terminator; BATCHJOB runs from 88 to 343, which is 254 and a terminator.
INSTANTIATE_TEST_SUITE_P(
    Fields, CJobStartLimit,
    ::testing::Values(LimitCase{"VDSN", &CJobStart::SetVDSN, &CJobStart::GetVDSN, 26},
                      LimitCase{"UIDSENDER", &CJobStart::SetUIDSender, &CJobStart::GetUIDSender, 20},
                      LimitCase{"SIDSender", &CJobStart::SetSIDSender, &CJobStart::GetSIDSender, 16},
                      LimitCase{"SIDReceiver", &CJobStart::SetSIDReceiver, &CJobStart::GetSIDReceiver, 16},
                      LimitCase{"BATCHJOB", &CJobStart::SetBatchJob, &CJobStart::GetBatchJob, 254},
                      LimitCase{"COMMENTJS", &CJobStart::SetCommentJS, &CJobStart::GetCommentJS, 50},
                      LimitCase{"DTLASTUSED", &CJobStart::SetDTLastUsed, &CJobStart::GetDTLastUsed, 19}),
    zyn::test::NamedCase());

TEST(CJobStart, RecordCarriesEveryFieldAtItsOffset) {
  CJobStart js;
  ASSERT_EQ(js.SetVDSN("PAYROLL"), 0);
  ASSERT_EQ(js.SetUIDSender("alice"), 0);
  ASSERT_EQ(js.SetSIDSender("LOCAL1"), 0);
  ASSERT_EQ(js.SetSIDReceiver("PART1"), 0);
  ASSERT_EQ(js.SetCntSendAtt(3), 0);
  ASSERT_EQ(js.SetBatchJob("/opt/jobs/run.sh"), 0);
  ASSERT_EQ(js.SetUIDCreator("bob"), 0);
  ASSERT_EQ(js.SetCommentJS(kUmlauts), 0);
  ASSERT_EQ(js.SetDTLastUsed("2026/12/28 04:00:00"), 0);
  const ZynCalJobStartEntry record = js.ToRecord();
  // The last text starts at 415 and takes 20 bytes, which ends at 435; one byte of padding brings
  // the size to a multiple of four.
  ASSERT_EQ(sizeof record, 436u);
  unsigned char bytes[436];
  // The raw bytes are checked instead of the members, so a field that moves is noticed even when
  // the struct and the code using it still agree.
  std::memcpy(bytes, &record, sizeof bytes);
  // Reads up to the first zero byte, so it also relies on each text being terminated within its
  // field.
  auto text_at = [&](size_t offset) { return std::string(reinterpret_cast<const char*>(bytes + offset)); };
  EXPECT_EQ(text_at(0), "PAYROLL");
  EXPECT_EQ(text_at(27), "alice");
  EXPECT_EQ(text_at(48), "LOCAL1");
  EXPECT_EQ(text_at(65), "PART1");
  int32_t attempts = 0;
  // The receiver's 17 bytes from 65 end at 82, and the integer is aligned to 84. Copying it out
  // avoids reading an int32_t through a byte pointer.
  std::memcpy(&attempts, bytes + 84, sizeof attempts);
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(text_at(88), "/opt/jobs/run.sh");
  EXPECT_EQ(text_at(343), "bob");
  EXPECT_EQ(text_at(364), kUmlauts);
  EXPECT_EQ(text_at(415), "2026/12/28 04:00:00");

  CJobStart back;
  back.FromRecord(record);
  EXPECT_EQ(back.GetVDSN(), "PAYROLL");
  EXPECT_EQ(back.GetSIDReceiver(), "PART1");
  EXPECT_EQ(back.GetCntSendAtt(), 3);
  EXPECT_EQ(back.GetCommentJS(), kUmlauts);
  EXPECT_EQ(back.GetDTLastUsed(), "2026/12/28 04:00:00");
}

TEST(CJobStart, UnterminatedRecordTextIsCutToItsField) {
  ZynCalJobStartEntry record{};
  // All 27 bytes are filled and the field after it is zero, so a plain string copy would run one
  // byte over and return 27 characters. The reader must stop at 26.
  std::memset(record.vdsn, 'V', sizeof record.vdsn);  // no terminator
  CJobStart js;
  js.FromRecord(record);
  EXPECT_EQ(js.GetVDSN(), std::string(26, 'V'));
}

class CJobStartDb : public GuiDbTest {
 protected:
  void SetUp() override {
    GuiDbTest::SetUp();
    if (HasFatalFailure()) return;
    job_ = tmp_.file("job.sh");
    std::ofstream(job_) << "#!/bin/sh\n";
    // The stations have to exist before an entry names them as sender or receiver; the last test
    // shows the refusal of one that does not.
    as_user("A", [] {
      zyn::caltest::add_station("LOCAL1");
      zyn::caltest::add_station("PART1");
    });
  }
  std::string job_;
};

TEST_F(CJobStartDb, CreateReadChangeDelete) {
  const std::string job = job_;
  with_adapter([&] {
    CJobStart js;
    ASSERT_EQ(js.SetVDSN("PAYROLL"), 0);
    ASSERT_EQ(js.SetSIDSender("LOCAL1"), 0);
    ASSERT_EQ(js.SetSIDReceiver("PART1"), 0);
    ASSERT_EQ(js.SetCntSendAtt(2), 0);
    ASSERT_EQ(js.SetBatchJob(job), 0);
    ASSERT_EQ(js.SetCommentJS(kUmlauts), 0);
    ASSERT_EQ(js.CreateJobStartEntryDB(), 0);
    EXPECT_EQ(js.GetCN(), 0);  // creating fills in no number

    CJobStart read;
    int32_t cn = 0;
    // Creating leaves CN at 0, so this is how the number of the new entry is learned: a search
    // that starts from 0 gives the first one there is.
    ASSERT_EQ(read.GetNextJS(&cn), 0);
    ASSERT_EQ(read.SetCN(cn), 0);
    // The entry is looked up by CN alone, so SetCN must come before this call.
    ASSERT_EQ(read.GetJobStartEntryDB(), 0);
    EXPECT_EQ(read.GetVDSN(), "PAYROLL");
    EXPECT_EQ(read.GetSIDReceiver(), "PART1");
    EXPECT_EQ(read.GetCntSendAtt(), 2);
    EXPECT_EQ(read.GetBatchJob(), job);
    EXPECT_EQ(read.GetCommentJS(), kUmlauts);

    ASSERT_EQ(read.SetCommentJS("changed"), 0);
    ASSERT_EQ(read.UpdateJobStartEntryDB(), 0);
    // A new object reads the entry back, so the changed comment can only have come from the
    // database.
    CJobStart changed;
    int32_t next = 0;
    ASSERT_EQ(changed.GetNextJS(&next), 0);
    ASSERT_EQ(changed.SetCN(next), 0);
    ASSERT_EQ(changed.GetJobStartEntryDB(), 0);
    EXPECT_EQ(changed.GetCommentJS(), "changed");

    ASSERT_EQ(changed.DeleteJobStartEntryDB(), 0);
    int32_t none = 0;
    // With the only entry deleted, the search that starts from 0 finds nothing. The end of the
    // entries is recorded in ErrorList like a failure, with the method as function and the failing
    // call as explanation.
    EXPECT_EQ(changed.GetNextJS(&none), -1);
    const int last = ErrorList().GetCount() - 1;
    EXPECT_EQ(ErrorList().GetFunction(last), "CJobStart::GetNextJS");
    EXPECT_EQ(ErrorList().GetExplanation(last), "m_pzynGetNextJS");
    EXPECT_EQ(ErrorList().GetCode(last), -1);

    CJobStart gone;
    ASSERT_EQ(gone.SetCN(next), 0);
    // The number of the deleted entry is no longer found. The object still has its default VDSN
    // afterwards, so fields are filled only after a successful read.
    EXPECT_EQ(gone.GetJobStartEntryDB(), 30);
    EXPECT_EQ(gone.GetVDSN(), "*");  // a failed read changes nothing
  });
}

TEST_F(CJobStartDb, UnknownStationIsRefused) {
  const std::string job = job_;
  with_adapter([&] {
    CJobStart js;
    ASSERT_EQ(js.SetVDSN("PAYROLL"), 0);
    ASSERT_EQ(js.SetSIDSender("LOCAL1"), 0);
    ASSERT_EQ(js.SetSIDReceiver("NOSUCH"), 0);
    ASSERT_EQ(js.SetBatchJob(job), 0);
    EXPECT_EQ(js.CreateJobStartEntryDB(), 13);
    int32_t cn = 0;
    // The refused creation left no entry behind, not even a partial one.
    EXPECT_EQ(js.GetNextJS(&cn), -1);
  });
}

}  // namespace
}  // namespace zyn::gui

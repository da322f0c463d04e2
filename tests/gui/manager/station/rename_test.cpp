// The rename of a station on a real display and a real database through
// the build's adapter: the new id asked for until it is free, the station
// written under it with everything that named the old id, a failing write
// undone with the old station (and LID and LocSID) as they were.
#include "gui/manager/renamedlg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "gui/common/errorlist.h"
#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/manager/mgrstrings.h"
#include "gui/shared/jobstart.h"
#include "gui/shared/opercmd.h"
#include "gui/shared/resentry.h"
#include "core/db/rpdsql.h"
#include "platform/registry/registry.h"
#include "tests/core/cmd/cal_fixture.h"
#include "tests/gui/manager/station/station_steps.h"
#include "tests/gui/shared/records_fixture.h"
#include "tests/support/case_name.h"

namespace zyn::gui::manager {
namespace {

using zyn::gui::test::RecordsTest;
using namespace zyn::gui::manager::test;  // NOLINT: the shared steps

namespace reg = zyn::registry;
// The tests seed LocSID under this key and read it back from there, so both sides have to use the
// same path.
constexpr const char* kParametersKey = "SOFTWARE\\morvel\\zyn\\5.07.16\\parameters";

// Texts answers the prompts for the new id in order, and an empty text counts as Cancel. The
// result is 1 after a rename and 0 if nothing was changed. The default fault is empty, so no write
// is made to fail.
int RunRename(Display& d, COperatorConsoleDoc& doc, const CStation& station, std::vector<std::string> texts,
              const RenameFault& fault = {}) {
  // A named object, so that it stays alive until RenameStation has returned and can answer each
  // prompt.
  RenameRuns runs(&d.screen, std::move(texts));
  std::string renamed;
  return RenameStation(d.owner, doc, station, &renamed, fault);
}

// Rows of table whose text column equals value.
int RowsNaming(const char* table, const char* column, const std::string& value) {
  const std::string decl = std::string("DECLARE NAMECUR CURSOR FOR SELECT ") + column + " FROM " + table +
                           " WHERE " + column + " = '" + value + "'";
  char buf[2048];
  int n = 0;
  // The DECLARE already delivers the first row, so the loop counts before it fetches. With two
  // matching rows the calls return 0, 0 and then RPDSQL_NO_ROW, which gives n = 2.
  int rc = rpdsql(decl.c_str(), nullptr, nullptr, lpdbi_char(buf), nullptr);
  while (rc == 0) {
    ++n;
    rc = rpdsql("FETCH NAMECUR", nullptr, lpdbi_char(buf), nullptr);
  }
  // Running out of rows is the only good end. Any other code fails the test, so a database error
  // cannot pass for a count of 0.
  EXPECT_EQ(rc, RPDSQL_NO_ROW) << table;
  (void)rpdsql("CLOSE NAMECUR", nullptr);
  return n;
}

CResEntry ReceiveEntry(const char* sender, const char* vdsn) {
  CResEntry entry;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a function that returns an entry.
  EXPECT_EQ(entry.SetVDSN(vdsn), 0);
  EXPECT_EQ(entry.SetSIDSender(sender), 0);
  EXPECT_EQ(entry.SetReplace("R"), 0);
  EXPECT_EQ(entry.SetDisp("D"), 0);
  return entry;
}

// The machine keys (LID's twin LocSID) of a registry of the test's own.
class RenameTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it has to be asked for here
    // before tmp_ is used.
    if (HasFatalFailure()) return;
    ::setenv("ZYNREGISTRY", tmp_.dir("registry").c_str(), 1);
  }
  // The variable is removed before the base cleans up, so later tests in this process do not
  // inherit the registry path.
  void TearDown() override {
    ::unsetenv("ZYNREGISTRY");
    RecordsTest::TearDown();
  }
};

class StationRename : public RenameTest {
 protected:
  void SetUp() override {
    RenameTest::SetUp();
    if (HasFatalFailure()) return;
    job_ = tmp_.file("job.sh");
    // The stream is a temporary and is closed at the end of the statement, so the script is on
    // disk before a job start names it.
    std::ofstream(job_) << "#!/bin/sh\n";
  }
  std::string job_;
};

TEST_F(StationRename, APartnerIsRenamedWithItsEntriesJobStartsAndRoutes) {
  // A local copy lets the lambda capture the path by value instead of capturing the fixture.
  const std::string job = job_;
  in_gui([job] {
    ASSERT_EQ(DirectTcp("P1", "O1", 1).UpdateStationDB(), 0);
    // A second partner routed through P1. Its row belongs to another station, yet the rename has
    // to change its neighbour as well.
    CStation via = DirectTcp("PR", "OR", 1);
    (void)via.SetNeighbourSID("P1");
    ASSERT_EQ(via.UpdateStationDB(), 0);
    CResEntry entry = ReceiveEntry("P1", "ORDERS");
    ASSERT_EQ(entry.CreateReceiveEntryDB(), 0);
    CJobStart js;
    ASSERT_EQ(js.SetVDSN("PAYROLL"), 0);
    // The sender is the wildcard, so the receiver is the only place where this job start names P1.
    ASSERT_EQ(js.SetSIDSender("*"), 0);
    ASSERT_EQ(js.SetSIDReceiver("P1"), 0);
    ASSERT_EQ(js.SetCntSendAtt(1), 0);
    ASSERT_EQ(js.SetBatchJob(job), 0);
    ASSERT_EQ(js.CreateJobStartEntryDB(), 0);
    Display d;
    COperatorConsoleDoc doc("/nonexistent");
    doc.LoadStations();
    // The unchanged id is taken; then a new one.
    d.screen.AnswerBoxes({kAnswerOk});
    // "P1" is refused with the queued box and the prompt comes again. Then "p2" is accepted and
    // stored in upper case as P2.
    EXPECT_EQ(RunRename(d, doc, doc.Stations().at("P1"), {"P1", "p2"}), 1);
    ASSERT_EQ(d.screen.Boxes().size(), 1u);
    EXPECT_EQ(d.screen.Boxes()[0].text, "Stationname already exists.");
    EXPECT_FALSE(Exists("P1"));
    const CStation p2 = Read("P2");
    EXPECT_EQ(p2.GetOdetteID(), "O1");
    EXPECT_EQ(p2.GetST().GetNETID(), "P2");
    EXPECT_EQ(p2.GetRT().GetSIDNEIGHB(), "P2");
    ASSERT_EQ(p2.GetTCMap().size(), 1u);
    EXPECT_EQ(Read("PR").GetRT().GetSIDNEIGHB(), "P2");
    // The document's own station map must have followed the rename without being loaded again.
    EXPECT_EQ(doc.Stations().count("P1"), 0u);
    EXPECT_EQ(doc.Stations().count("P2"), 1u);
    // The entries as the call interface lists them (a deleted one may keep
    // an inactive row).
    COperatorConsoleDoc fresh("/nonexistent");
    fresh.LoadResEntries();
    fresh.LoadJobStarts();
    ASSERT_EQ(fresh.ResEntries().size(), 1u);
    EXPECT_EQ(fresh.ResEntries().begin()->second.GetSIDSender(), "P2");
    EXPECT_EQ(fresh.ResEntries().begin()->second.GetVDSN(), "ORDERS");
    ASSERT_EQ(fresh.JobStarts().size(), 1u);
    EXPECT_EQ(fresh.JobStarts().begin()->second.GetSIDReceiver(), "P2");
    EXPECT_EQ(fresh.JobStarts().begin()->second.GetBatchJob(), job);
  });
  in_db([] {
    for (const char* table : {"ST", "OP", "NK", "TC"}) {
      EXPECT_EQ(RowsNaming(table, "SID", "P1"), 0) << table;
      EXPECT_EQ(RowsNaming(table, "SID", "P2"), 1) << table;
    }
    EXPECT_EQ(RowsNaming("RT", "SIDDEST", "P1"), 0);
    EXPECT_EQ(RowsNaming("RT", "SIDNEIGHB", "P1"), 0);
    // Two rows are expected: P2's own route, which names itself as neighbour, and the route of PR.
    EXPECT_EQ(RowsNaming("RT", "SIDNEIGHB", "P2"), 2);
    EXPECT_EQ(RowsNaming("OP", "ODETTEID", "O1"), 1);
    // The placeholder Odette id must not remain in any OP row, while "O1" is there exactly once.
    EXPECT_EQ(RowsNaming("OP", "ODETTEID", kRenamePlaceholderOdetteId), 0);
  });
}

// A write of the rename failing: the old station stays as it was.
struct FaultCase {
  const char* name;
  bool local;
  // Counts the writes of one rename from 1. The fault callback returns 77 for this number and 0
  // for the others.
  int failing_write;
};

class StationRenameFault : public RenameTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(StationRenameFault, LeavesTheOldStationAndTheLocalIdsAsTheyWere) {
  const FaultCase c = GetParam();
  in_gui([c] {
    std::string sid = "P1";
    if (c.local) {
      sid = CStation().GetLocalSID();
      ASSERT_FALSE(sid.empty());
      // The test's registry is its own, so LocSID has to be seeded here for the check at the end
      // to have a value to compare with.
      ASSERT_EQ(reg::set_string(reg::Hive::kMachine, kParametersKey, "LocSID", sid), 0);
    }
    CStation station = DirectTcp(sid.c_str(), "O1", 1);
    if (c.local) {
      station.GetTCMap().clear();
      CTableTC tc;
      tc.SetN(1);
      tc.SetPORT(3305);
      station.GetTCMap()[1] = tc;
      CTableNK nk = station.GetNK();
      nk.m_TCReceive = 1;
      station.SetNK(nk);
    }
    ASSERT_EQ(station.UpdateStationDB(), 0);
    Display d;
    COperatorConsoleDoc doc("/nonexistent");
    doc.LoadStations();
    d.screen.AnswerBoxes({kAnswerOk});
    const auto fault = [c](int write) { return write == c.failing_write ? 77 : 0; };
    EXPECT_EQ(RunRename(d, doc, doc.Stations().at(sid), {"P2"}, fault), 0);
    ASSERT_FALSE(d.screen.Boxes().empty());
    // The last box must carry both the injected code and the old id, which shows that the error
    // reached the user unchanged.
    EXPECT_NE(d.screen.Boxes().back().text.find("Error 77 occured while renaming station " + sid + "."),
              std::string::npos)
        << d.screen.Boxes().back().text;
    EXPECT_FALSE(Exists("P2"));
    const CStation back = Read(sid.c_str());
    EXPECT_EQ(back.GetOdetteID(), "O1");
    EXPECT_EQ(back.GetRT().GetSIDNEIGHB(), sid);
    EXPECT_EQ(back.GetTCMap().size(), 1u);
    if (c.local) {
      EXPECT_EQ(CStation().GetLocalSID(), sid);
      std::string locsid;
      EXPECT_EQ(reg::get_string(reg::Hive::kMachine, kParametersKey, "LocSID", locsid), 0);
      EXPECT_EQ(locsid, sid);
    }
  });
}

// A local rename writes LID and LocSID first, so its station writes come two later than a
// partner's: the add moves from 1 to 3 and the rewrite from 3 to 5.
INSTANTIATE_TEST_SUITE_P(Writes, StationRenameFault,
                         ::testing::Values(FaultCase{"partner_add", false, 1}, FaultCase{"partner_delete", false, 2},
                                           FaultCase{"partner_rewrite", false, 3}, FaultCase{"local_lid", true, 1},
                                           FaultCase{"local_locsid", true, 2}, FaultCase{"local_add", true, 3},
                                           FaultCase{"local_rewrite", true, 5}),
                         zyn::test::NamedCase());

// The station is cancelled first and renamed afterwards with the same document, so the second run
// also shows that Cancel left the document usable. LID, LocSID and the station row must agree on
// the new id at the end.
TEST_F(StationRename, TheLocalStationTakesLidAndLocSidAlong) {
  in_gui([] {
    const std::string lid = CStation().GetLocalSID();
    ASSERT_FALSE(lid.empty());
    ASSERT_EQ(reg::set_string(reg::Hive::kMachine, kParametersKey, "LocSID", lid), 0);
    CStation local = DirectTcp(lid.c_str(), "OLOCAL", 1);
    local.GetTCMap().clear();
    CTableTC tc;
    tc.SetN(1);
    tc.SetPORT(3305);
    local.GetTCMap()[1] = tc;
    CTableNK nk = local.GetNK();
    nk.m_TCReceive = 1;
    local.SetNK(nk);
    ASSERT_EQ(local.UpdateStationDB(), 0);
    Display d;
    COperatorConsoleDoc doc("/nonexistent");
    doc.LoadStations();
    // Cancel changes nothing.
    EXPECT_EQ(RunRename(d, doc, doc.Stations().at(lid), {""}), 0);
    EXPECT_EQ(CStation().GetLocalSID(), lid);
    EXPECT_EQ(RunRename(d, doc, doc.Stations().at(lid), {"NEWLOCAL"}), 1);
    EXPECT_TRUE(d.screen.Boxes().empty());
    EXPECT_EQ(CStation().GetLocalSID(), "NEWLOCAL");
    std::string locsid;
    EXPECT_EQ(reg::get_string(reg::Hive::kMachine, kParametersKey, "LocSID", locsid), 0);
    EXPECT_EQ(locsid, "NEWLOCAL");
    EXPECT_FALSE(Exists(lid.c_str()));
    EXPECT_EQ(Read("NEWLOCAL").GetOdetteID(), "OLOCAL");
  });
}

}  // namespace
}  // namespace zyn::gui::manager

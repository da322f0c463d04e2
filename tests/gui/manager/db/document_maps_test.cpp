// The document's record maps on a real installation through the version
// adapter: loads walk every table, changes reach the map only after the
// database took them, and a load that fails reports its message with the
// code and keeps what it had read.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "gui/common/strings.h"
#include "gui/manager/document.h"
#include "gui/manager/mgrstrings.h"
#include "tests/core/cmd/cal_fixture.h"
#include "tests/gui/shared/records_fixture.h"
#include "tests/gui/shared/station_builder.h"
#include "tests/support/case_name.h"

namespace zyn::gui::manager {
namespace {

using zyn::gui::test::RecordsTest;

// A document whose loading messages are collected instead of shown.
struct Doc {
  // The reporter holds this, so a Doc must stay where it was built: after a copy or move, doc
  // would still append to the first object's reports.
  Doc() : doc("/nonexistent") {
    AddManagerStrings();
    doc.SetLoadReporter([this](const std::string& text, int code) { reports.emplace_back(text, code); });
  }
  // Declared before reports and so destroyed after it; nothing may report a load while the
  // document is being destroyed.
  COperatorConsoleDoc doc;
  // Text and code of each message in the order reported. Nothing clears it, so an empty vector at
  // the end of a test covers every load made on the way.
  std::vector<std::pair<std::string, int>> reports;
};

class DocumentMaps : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function; without this check the
    // stations would be added to an installation that was not set up.
    if (HasFatalFailure()) return;
    job_ = tmp_.file("job.sh");
    // The stream is a temporary and closes at the end of the statement, so the script is complete
    // before a job start names it.
    std::ofstream(job_) << "#!/bin/sh\n";
    in_db([] {
      zyn::caltest::add_station("ALPHA", "OALPHA");
      zyn::caltest::add_station("PART1");
    });
  }
  // Path of the script which the job start test gives as its batch job.
  std::string job_;
};

// Builds an entry in memory only, with no number set. The checks are EXPECT because a fatal ASSERT
// cannot be used in a function that returns a value.
CResEntry Receive(const char* vdsn, const char* sender) {
  CResEntry e;
  EXPECT_EQ(e.SetVDSN(vdsn), 0);
  EXPECT_EQ(e.SetSIDSender(sender), 0);
  return e;
}

TEST_F(DocumentMaps, StationsLoadAndChangeOnlyAfterTheDatabase) {
  in_gui([] {
    Doc d;
    d.doc.LoadStations();
    EXPECT_TRUE(d.reports.empty());
    ASSERT_EQ(d.doc.Stations().count("ALPHA"), 1u);
    EXPECT_EQ(d.doc.Stations().at("ALPHA").GetOdetteID(), "OALPHA");
    // Later sizes are compared with this count, so the test does not depend on how many stations
    // the fixture creates.
    const std::size_t before = d.doc.Stations().size();

    ASSERT_EQ(d.doc.AddStation(test::FullPartner("FULL")), 0);
    ASSERT_EQ(d.doc.Stations().count("FULL"), 1u);
    EXPECT_EQ(d.doc.Stations().at("FULL").GetStationName(), "O'Brien");

    // A station the check refuses is not written and not mapped.
    CStation bad = test::FullPartner("BAD");
    // Emptying both maps is what makes the otherwise complete partner fail the check.
    bad.GetTCMap().clear();
    bad.GetXPMap().clear();
    EXPECT_NE(d.doc.ModifyStation(bad), 0);
    EXPECT_EQ(d.doc.Stations().count("BAD"), 0u);

    ASSERT_EQ(d.doc.RemoveStation(d.doc.Stations().at("FULL")), 0);
    EXPECT_EQ(d.doc.Stations().count("FULL"), 0u);
    EXPECT_EQ(d.doc.Stations().size(), before);

    // The reload reads what the database holds, not the old map.
    ASSERT_EQ(test::FullPartner("LATER").UpdateStationDB(), 0);
    // LATER was written past the document, so the map lacks it until now. Exactly one more than
    // before also shows that the reload neither drops nor keeps stale entries.
    d.doc.ReloadStations();
    EXPECT_EQ(d.doc.Stations().size(), before + 1);
    EXPECT_EQ(d.doc.Stations().count("LATER"), 1u);
    EXPECT_TRUE(d.reports.empty());
  });
}

TEST_F(DocumentMaps, UsersLoadAndAFailedChangeKeepsTheMap) {
  in_gui([] {
    Doc d;
    d.doc.LoadUsers();
    EXPECT_TRUE(d.reports.empty());
    ASSERT_EQ(d.doc.Users().size(), 1u);  // the calling administrator

    CUser bob;
    ASSERT_EQ(bob.SetUID("bob"), 0);
    ASSERT_EQ(bob.SetNameUsr("Bob"), 0);
    ASSERT_EQ(d.doc.AddUser(bob), 0);
    ASSERT_EQ(d.doc.Users().count("bob"), 1u);

    // Only the local object changes here. The refused add must leave "Bob" in the map, and
    // "Robert" may appear only after the modify has succeeded.
    ASSERT_EQ(bob.SetNameUsr("Robert"), 0);
    EXPECT_NE(d.doc.AddUser(bob), 0);  // a duplicate
    EXPECT_EQ(d.doc.Users().at("bob").GetNameUsr(), "Bob");
    ASSERT_EQ(d.doc.ModifyUser(bob), 0);
    EXPECT_EQ(d.doc.Users().at("bob").GetNameUsr(), "Robert");

    // This user was never added, so the change has no record to work on, and the failure must not
    // leave a new map entry behind.
    CUser ghost;
    ASSERT_EQ(ghost.SetUID("ghost"), 0);
    EXPECT_NE(d.doc.ModifyUser(ghost), 0);
    EXPECT_EQ(d.doc.Users().count("ghost"), 0u);

    ASSERT_EQ(d.doc.RemoveUser(bob), 0);
    EXPECT_EQ(d.doc.Users().count("bob"), 0u);
    EXPECT_EQ(d.doc.Users().size(), 1u);
  });
}

TEST_F(DocumentMaps, ReceiveEntriesAreMappedByTheNumbersTheDatabaseGave) {
  in_gui([] {
    Doc d;
    d.doc.LoadResEntries();
    EXPECT_TRUE(d.doc.ResEntries().empty());
    ASSERT_EQ(d.doc.AddResEntry(Receive("INVOICES", "PART1")), 0);
    ASSERT_EQ(d.doc.AddResEntry(Receive("ORDERS", "PART1")), 0);
    ASSERT_EQ(d.doc.ResEntries().size(), 2u);
    // Receive sets no number, so a positive key equal to the entry's own GetCN shows that both
    // were filled in by the add.
    for (const auto& [cn, entry] : d.doc.ResEntries()) {
      EXPECT_GT(cn, 0);
      EXPECT_EQ(entry.GetCN(), cn);
    }
    EXPECT_EQ(d.doc.AddResEntry(Receive("ORDERS", "PART1")), 19);  // one active entry per file and station
    EXPECT_EQ(d.doc.ResEntries().size(), 2u);

    // A change numbers the entry anew: the old number leaves the map.
    CResEntry orders = d.doc.ResEntries().rbegin()->second;
    // Noted before the change, since afterwards the entry can no longer be found under this
    // number.
    const int32_t old_cn = orders.GetCN();
    ASSERT_EQ(orders.SetCommentRE("changed"), 0);
    ASSERT_EQ(d.doc.ModifyResEntry(orders), 0);
    ASSERT_EQ(d.doc.ResEntries().size(), 2u);
    EXPECT_EQ(d.doc.ResEntries().count(old_cn), 0u);
    // The new number is not known to the test, so the entry is looked up at the end of the map,
    // where the highest number stands.
    const CResEntry& renewed = d.doc.ResEntries().rbegin()->second;
    EXPECT_EQ(renewed.GetCommentRE(), "changed");

    ASSERT_EQ(d.doc.RemoveResEntry(renewed), 0);
    ASSERT_EQ(d.doc.ResEntries().size(), 1u);
    // That INVOICES is left confirms that both lookups at the end of the map met the ORDERS entry.
    EXPECT_EQ(d.doc.ResEntries().begin()->second.GetVDSN(), "INVOICES");
    EXPECT_TRUE(d.reports.empty());
  });
}

TEST_F(DocumentMaps, JobStartsAreMappedByTheNumbersTheDatabaseGave) {
  const std::string job = job_;
  in_gui([&] {
    Doc d;
    CJobStart js;
    ASSERT_EQ(js.SetVDSN("payroll"), 0);
    ASSERT_EQ(js.SetSIDSender("ALPHA"), 0);
    ASSERT_EQ(js.SetSIDReceiver("PART1"), 0);
    ASSERT_EQ(js.SetBatchJob(job), 0);
    ASSERT_EQ(d.doc.AddJobStart(js), 0);
    ASSERT_EQ(d.doc.JobStarts().size(), 1u);
    const auto& [cn, stored] = *d.doc.JobStarts().begin();
    EXPECT_GT(cn, 0);
    EXPECT_EQ(stored.GetVDSN(), "PAYROLL");  // as the database keeps it

    // A copy is needed because stored is a const view of the entry and cannot be edited.
    CJobStart changed = stored;
    ASSERT_EQ(changed.SetCommentJS("night run"), 0);
    ASSERT_EQ(d.doc.ModifyJobStart(changed), 0);
    ASSERT_EQ(d.doc.JobStarts().size(), 1u);
    EXPECT_EQ(d.doc.JobStarts().begin()->second.GetCommentJS(), "night run");

    // Read from the map again, as the modify may have given the job start another number than the
    // one in changed.
    ASSERT_EQ(d.doc.RemoveJobStart(d.doc.JobStarts().begin()->second), 0);
    EXPECT_TRUE(d.doc.JobStarts().empty());
    EXPECT_NE(d.doc.RemoveJobStart(changed), 0);  // gone already
    EXPECT_TRUE(d.reports.empty());
  });
}

struct LoadFailCase {
  const char* name;
  // The member function under test, called through the pointer on a fresh document.
  void (COperatorConsoleDoc::*load)();
  // Id of the table's own message; the expected text is this string formatted with the code 101.
  int message;
};

class DocumentMapsWithoutAdapter : public ::testing::TestWithParam<LoadFailCase> {};

// Without a call interface every listing fails with 101: the table's
// message with that code, an empty map, and the next load tries again.
TEST_P(DocumentMapsWithoutAdapter, ListingFailureShowsTheTableMessage) {
  const LoadFailCase& c = GetParam();
  // The library path is a setting of the whole process, so it is changed in a child and the other
  // tests keep their binding.
  zyn::test::in_child([&] {
    Czyndll::SetLibraryPath("/nonexistent/libzyncal.so");
    Doc d;
    (d.doc.*c.load)();
    (d.doc.*c.load)();
    // Two loads give two reports; a single one would mean that the first failure had been taken
    // for a finished load.
    ASSERT_EQ(d.reports.size(), 2u);
    EXPECT_EQ(d.reports[0].first, StrF(c.message, 101));
    EXPECT_EQ(d.reports[0].second, 101);
    EXPECT_TRUE(d.doc.Stations().empty() && d.doc.Users().empty() && d.doc.ResEntries().empty() &&
                d.doc.JobStarts().empty());
  });
}

// Each row pairs a loader with the message of its own table. A further table needs a row here and
// its map in the emptiness check above.
INSTANTIATE_TEST_SUITE_P(
    Tables, DocumentMapsWithoutAdapter,
    ::testing::Values(LoadFailCase{"stations", &COperatorConsoleDoc::LoadStations, kStrLoadStationTable},
                      LoadFailCase{"users", &COperatorConsoleDoc::LoadUsers, kStrLoadUserTable},
                      LoadFailCase{"receive_entries", &COperatorConsoleDoc::LoadResEntries, kStrLoadResTable},
                      LoadFailCase{"job_starts", &COperatorConsoleDoc::LoadJobStarts, kStrLoadJobStartTable}),
    zyn::test::NamedCase());

}  // namespace
}  // namespace zyn::gui::manager

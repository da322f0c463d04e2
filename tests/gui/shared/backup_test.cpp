// The station export file: the statements of a full station and of the
// virtual variants against golden files, the file's mode and modes of
// writing, and every file loaded back through the station loader of MODST
// giving the same station.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "core/admin/stationfile.h"
#include "core/cmd/cal_fixture.h"
#include "gui/shared/station.h"
#include "tests/gui/shared/records_fixture.h"
#include "tests/gui/shared/station_builder.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"

namespace zyn::gui::test {
namespace {

// Checks the export of a station as text, both byte for byte and by its effect. A station built in
// memory is written with Backup, compared with a stored file, loaded into the database with rpdist
// and read back into a second station, whose own export must equal the first. Further tests cover
// appending, replacing, a path that cannot be opened and the quoting of values. The steps of the
// round trip depend on each other: the load needs the written file, and the read needs the loaded
// rows.
std::string golden(const std::string& name) {
  return zyn::test::read_file(std::string(ZYN_SOURCE_DIR) + "/tests/gui/shared/golden/" + name);
}

// The sid must be the one that make builds, since the station is read back under it. As make is a
// plain function pointer, the lambdas given for it cannot capture anything.
struct ExportCase {
  const char* name;
  const char* sid;
  CStation (*make)();
  const char* golden;
};

class Export : public RecordsTest, public ::testing::WithParamInterface<ExportCase> {};

// Drops the loader's messages, so a load is judged by rpdist's return value alone.
int ignore_report(const char*) { return 0; }

// The file as golden, and what the loader makes of it reads back as the
// same station: the same statements, the extension parameters' lengths.
TEST_P(Export, WritesTheGoldenFileThatLoadsAsTheSameStation) {
  const ExportCase c = GetParam();
  const std::string file = tmp_.file("export.dat");
  // An ASSERT that fails in here leaves only the lambda; the test body goes on after it.
  in_gui([&] {
    const CStation s = c.make();
    ASSERT_EQ(s.Backup(file.c_str(), 1), 0);
  });
  const std::string text = zyn::test::read_file(file);
  EXPECT_EQ(text, golden(c.golden));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  in_db([&] { ASSERT_EQ(rpdist(file.c_str(), ignore_report), 0); });
  in_gui([&] {
    BuildStationList();
    // Starts with nothing but the id, so what BackupText gives below comes from the database.
    CStation back(c.sid);
    ASSERT_EQ(back.GetStationEntriesDB(), 0);
    EXPECT_EQ(back.BackupText(), text);
    const CStation made = c.make();
    // Equal sizes are asserted first because the loop indexes both lists by the same i.
    ASSERT_EQ(back.GetLXRows().size(), made.GetLXRows().size());
    for (size_t i = 0; i < made.GetLXRows().size(); ++i) {
      EXPECT_EQ(back.GetLXRows()[i].GetNAME(), made.GetLXRows()[i].GetNAME());
      EXPECT_EQ(back.GetLXRows()[i].GetLEN(), made.GetLXRows()[i].GetLEN());
    }
    for (const auto& [n, tc] : back.GetTCMap()) EXPECT_EQ(tc.GetPROTOCOL(), "T");
  });
}

INSTANTIATE_TEST_SUITE_P(
    Stations, Export,
    ::testing::Values(ExportCase{"full partner", "GOLD", [] { return FullPartner("GOLD"); }, "full.dat"},
                      ExportCase{"virtual without a route", "VGOLD", [] { return Virtual("VGOLD", " "); },
                                 "virtual.dat"},
                      ExportCase{"virtual with its route", "VHUB", [] { return Virtual("VHUB", "HUB"); },
                                 "virtual_route.dat"}),
    zyn::test::NamedCase{});

class Backup : public RecordsTest {};

TEST_F(Backup, AppendsOrReplacesAndIsReadableByItsOwnerOnly) {
  const std::string file = tmp_.file("append.dat");
  zyn::test::write_file(file, "* kept\n");
  // Starts from a wider mode on purpose: a mode passed when opening applies only to a file being
  // created, so the 0600 checked at the end shows that Backup also narrows an existing file.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  in_gui([&] {
    const CStation s = Virtual("VAPP", " ");
    // The second argument 0 appends and 1 replaces: the kept line is followed by one copy, then
    // two, and at last a single copy stands alone.
    ASSERT_EQ(s.Backup(file.c_str(), 0), 0);
    EXPECT_EQ(zyn::test::read_file(file), "* kept\n" + s.BackupText());
    ASSERT_EQ(s.Backup(file.c_str(), 0), 0);
    EXPECT_EQ(zyn::test::read_file(file), "* kept\n" + s.BackupText() + s.BackupText());
    ASSERT_EQ(s.Backup(file.c_str(), 1), 0);
    EXPECT_EQ(zyn::test::read_file(file), s.BackupText());
  });
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Backup, AFileThatCannotBeOpenedGives179) {
  // The parent directories do not exist, so even the replacing mode cannot create the file, and
  // the system's ENOENT is kept as the last code.
  const std::string file = tmp_.file("no/such/dir/x.dat");
  in_gui([&] {
    const int before = ErrorList().GetCount();
    EXPECT_EQ(Virtual("VNO", " ").Backup(file.c_str(), 1), kGuiExportFile);
    EXPECT_EQ(ErrorsSince(before), 1);
    EXPECT_EQ(LastFunction(), "CStation::Backup");
    EXPECT_EQ(LastExplanation(), "open file: " + file);
    EXPECT_EQ(ErrorList().GetLastCode(), ENOENT);
  });
}

TEST(BackupText, QuotesAreDoubledInEveryQuotedValue) {
  zyn::test::in_child([] {
    CStation s = FullPartner("QUOTE");
    // This is a copy; the changed name reaches the station only through SetLU.
    CTableLU lu = s.GetLU();
    ASSERT_EQ(lu.SetTPNAME("tp'x"), 0);
    s.SetLU(lu);
    const std::string text = s.BackupText();
    EXPECT_NE(text.find("STATNAME='O''Brien'"), std::string::npos);
    EXPECT_NE(text.find("USERFIELD='it''s'"), std::string::npos);
    EXPECT_NE(text.find("TPNAME='tp''x'"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);  // LF line ends
  });
}

}  // namespace
}  // namespace zyn::gui::test

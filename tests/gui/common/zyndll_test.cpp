// The call-interface binding against the real adapter and stand-ins of it,
// and the printable copies.
#include "gui/common/zyndll.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "gui/common/errorlist.h"
#include "tests/support/case_name.h"

namespace zyn::gui {
namespace {

// Checks how a Czyndll binding opens an adapter library, fills its function members from the table
// chosen for the program, releases them and reports failures, and then checks two copy functions
// for printable strings. Library path and program table are static settings of Czyndll, so a test
// sets them before it constructs a binding, and the fixture puts them back afterwards. Failures
// are read from the global error list, counted from the start of the test. The copy cases need no
// library: every row runs through both copy functions.
const std::string kLibDir = ZYN_LIB_DIR;

std::string standin(const char* kind) { return kLibDir + "/libzyngui_standin_" + kind + ".so"; }

// The members of a binding in declaration order, for checks over all.
std::vector<const void*> members(const Czyndll& b) {
  std::vector<const void*> out;
// Expanded once for each entry of ZYN_GUI_CAL_MEMBERS, so a member added to that list is checked
// here without a change. The exported name is ignored; only the pointer held by the member counts.
#define ZYN_GUI_CAL_COLLECT(member, name) out.push_back(reinterpret_cast<const void*>(b.member));
  ZYN_GUI_CAL_MEMBERS(ZYN_GUI_CAL_COLLECT)
#undef ZYN_GUI_CAL_COLLECT
  return out;
}

int bound_count(const Czyndll& b) {
  int n = 0;
  for (const void* p : members(b)) n += p != nullptr;
  return n;
}

class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorList() = CErrorList();  // a fresh history for every case of the program
    // Zero fits because the history has just been replaced by an empty one.
    errors_before_ = 0;
    Czyndll::SetProgramTable(CalTable::kManager);
  }
  void TearDown() override {
    Czyndll::SetLibraryPath(kLibDir + "/libzyncal.so");
    Czyndll::SetProgramTable(CalTable::kManager);
  }
  // Entries this test added (the history holds at most 20).
  int NewErrors() const { return ErrorList().GetCount() - errors_before_; }
  int errors_before_ = 0;
};

TEST_F(Binding, RealAdapterBindsTheManagersTable) {
  // SetUp does not touch the path. Run first, this case sees the path the binding starts with; run
  // later, the one TearDown put back.
  EXPECT_EQ(Czyndll::LibraryPath(), kLibDir + "/libzyncal.so");  // beside the program's bin directory
  Czyndll binding;
  ASSERT_NE(binding.m_hzyncal, nullptr);
  EXPECT_EQ(NewErrors(), 0);
  EXPECT_EQ(bound_count(binding), 33);
  EXPECT_NE(binding.m_pzyncalInit, nullptr);
  EXPECT_NE(binding.m_pzynGetStationEntries, nullptr);  // bound to zynGetStation
  EXPECT_EQ(binding.m_pzynGetNextRcvEntry, nullptr);    // the send-entry dialog's only
}

TEST_F(Binding, TablesOfTheOtherPrograms) {
  EXPECT_EQ(CalTableSize(CalTable::kManager), 33);
  EXPECT_EQ(CalTableSize(CalTable::kDatabasePrograms), 31);
  EXPECT_EQ(CalTableSize(CalTable::kSendEntry), 40);
  // The table is read when a binding is constructed, so it must be set before each of the two
  // declarations. The send binding is still open while the second one binds, and neither disturbs
  // the other.
  Czyndll::SetProgramTable(CalTable::kSendEntry);
  Czyndll send;
  EXPECT_EQ(bound_count(send), 40);
  Czyndll::SetProgramTable(CalTable::kDatabasePrograms);
  Czyndll database;
  EXPECT_EQ(bound_count(database), 31);
  // The 31 entries are not simply the manager's table cut short: this function and zyncalInit are
  // left out, while zynDumpRU is bound.
  EXPECT_EQ(database.m_pzynFreeStationEntries, nullptr);
  EXPECT_EQ(database.m_pzyncalInit, nullptr);
  EXPECT_NE(database.m_pzynDumpRU, nullptr);
  EXPECT_EQ(NewErrors(), 0);
}

TEST_F(Binding, MissingLibraryLeavesOneEntryAndNothingBound) {
  Czyndll::SetLibraryPath(kLibDir + "/libzyncal_not_there.so");
  Czyndll binding;
  EXPECT_EQ(binding.m_hzyncal, nullptr);
  EXPECT_EQ(bound_count(binding), 0);
  // Fatal on purpose: with no entry, the index GetCount() - 1 used below would be -1.
  ASSERT_EQ(NewErrors(), 1);  // GetFuncPointer was not called
  EXPECT_EQ(ErrorList().GetFunction(ErrorList().GetCount() - 1), "Czyndll::Load");
  EXPECT_EQ(ErrorList().GetExplanation(ErrorList().GetCount() - 1), "LoadLibrary");
  EXPECT_EQ(ErrorList().GetLastCode(), 700126);
  // Without a handle the answer is kGuiNoLibrary; a loaded library that lacks an export gives
  // kGuiNoFunction instead, as the case with the missing export shows.
  EXPECT_EQ(binding.GetFuncPointer(), kGuiNoLibrary);
}

TEST_F(Binding, LibraryWithoutInitIsReleasedAndCountsAsMissing) {
  Czyndll::SetLibraryPath(standin("noinit"));
  Czyndll binding;
  EXPECT_EQ(binding.m_hzyncal, nullptr);
  EXPECT_EQ(bound_count(binding), 0);
  ASSERT_EQ(NewErrors(), 1);
  EXPECT_EQ(ErrorList().GetExplanation(ErrorList().GetCount() - 1), "LoadLibrary");
  // The code differs from the 700126 of a library file that does not exist, although both cases
  // carry the explanation "LoadLibrary".
  EXPECT_EQ(ErrorList().GetLastCode(), 700127);
  // RTLD_NOLOAD never loads anything: it gives a handle only when the library is already in the
  // process. Null therefore proves that the binding gave back its reference after the export was
  // not found.
  EXPECT_EQ(::dlopen(standin("noinit").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);  // not kept loaded
}

TEST_F(Binding, MissingExportStopsTheTableThere) {
  Czyndll::SetLibraryPath(standin("nodbversion"));
  Czyndll binding;
  // The library stays open although its table is incomplete, so a handle alone does not mean that
  // every member may be called.
  ASSERT_NE(binding.m_hzyncal, nullptr);
  ASSERT_EQ(NewErrors(), 1);
  EXPECT_EQ(ErrorList().GetFunction(ErrorList().GetCount() - 1), "Czyndll::GetFuncPointer");
  // The explanation carries the name of the export at which the binding stopped.
  EXPECT_EQ(ErrorList().GetExplanation(ErrorList().GetCount() - 1), "GetProcAddress zynGetDBVersion");
  EXPECT_EQ(ErrorList().GetLastCode(), 700127);
  // Steps 1 to 25 are bound, 26 to 33 are not: zyncalInit cannot be called.
  EXPECT_EQ(bound_count(binding), 25);
  EXPECT_NE(binding.m_pzynUser, nullptr);  // step 25
  EXPECT_EQ(binding.m_pzynGetDBVersion, nullptr);
  EXPECT_EQ(binding.m_pzynDumpStations, nullptr);
  EXPECT_EQ(binding.m_pzyncalInit, nullptr);
  EXPECT_EQ(binding.GetFuncPointer(), kGuiNoFunction);
}

TEST_F(Binding, DeclaresRecordVersion207) {
  Czyndll::SetLibraryPath(standin("full"));
  Czyndll binding;
  ASSERT_NE(binding.m_hzyncal, nullptr);
  // Looked up through the binding's own handle, which also keeps the library in memory while the
  // function runs.
  auto version = reinterpret_cast<int (*)()>(::dlsym(binding.m_hzyncal, "zyngui_standin_version"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 207);
}

TEST_F(Binding, FreeTwiceAndUnboundReturnZeroAndAddNothing) {
  Czyndll binding;
  ASSERT_NE(binding.m_hzyncal, nullptr);
  EXPECT_EQ(binding.FreeDLL(), 0);
  EXPECT_EQ(binding.m_hzyncal, nullptr);
  EXPECT_EQ(bound_count(binding), 0);  // every member reads null
  // The first call cleared the handle, so the second finds nothing to release and still answers 0.
  EXPECT_EQ(binding.FreeDLL(), 0);
  EXPECT_EQ(NewErrors(), 0);
}

TEST_F(Binding, CopiesBindAndReleaseAlone) {
  Czyndll::SetLibraryPath(standin("full"));
  Czyndll original;
  Czyndll copy(original);
  Czyndll assigned;
  // Assignment goes to a binding that is already bound, unlike the copy construction above; both
  // must end with a full table of 33.
  assigned = original;
  ASSERT_NE(copy.m_hzyncal, nullptr);
  EXPECT_EQ(bound_count(copy), 33);
  EXPECT_EQ(bound_count(assigned), 33);
  EXPECT_EQ(original.FreeDLL(), 0);
  EXPECT_EQ(bound_count(original), 0);
  // The copies hold references of their own: their functions still run.
  ASSERT_NE(copy.m_pzynWakeMonitor, nullptr);
  const int first = copy.m_pzynWakeMonitor();
  EXPECT_EQ(assigned.m_pzynWakeMonitor(), first + 1);
  EXPECT_EQ(copy.FreeDLL(), 0);
  EXPECT_EQ(assigned.m_pzynWakeMonitor(), first + 2);
  EXPECT_EQ(assigned.FreeDLL(), 0);
  EXPECT_EQ(NewErrors(), 0);
}

TEST_F(Binding, CallsFollowOnePatternIntoTheErrorList) {
  const CErrorList& errors = ErrorList();
  Czyndll::SetLibraryPath(kLibDir + "/libzyncal_not_there.so");
  Czyndll unbound;
  Czyndll::SetLibraryPath(standin("nodbversion"));
  Czyndll partial;
  // Taken after both bindings are made, because each of them has already added an entry of its own
  // for its failed load or lookup.
  const int before = errors.GetCount();
  // 101 stands for a binding without a library. The third argument is the name under which the
  // failure is entered, not the function that is called.
  EXPECT_EQ(ZYN_CAL_CALL(unbound, m_pzynWakeMonitor, "COperCmd::WriteOperCmdIntoDB"), 101);
  EXPECT_EQ(errors.GetFunction(errors.GetCount() - 1), "COperCmd::WriteOperCmdIntoDB");
  EXPECT_EQ(errors.GetExplanation(errors.GetCount() - 1), "m_hzyncal == 0");
  EXPECT_EQ(errors.GetLastCode(), 0);
  char version[32] = "";
  // Here the library is loaded but this member is null, which gives 102 and names the member in
  // the explanation.
  EXPECT_EQ(ZYN_CAL_CALL(partial, m_pzynGetDBVersion, "CzynDB::GetDBVersion", version), 102);
  EXPECT_EQ(errors.GetExplanation(errors.GetCount() - 1), "m_pzynGetDBVersion == NULL");
  // The stand-in's zynWakeMonitor answers its call count: a failure code.
  const int rc = ZYN_CAL_CALL(partial, m_pzynWakeMonitor, "CParms::WakeMonitor");
  EXPECT_GT(rc, 0);
  EXPECT_EQ(errors.GetExplanation(errors.GetCount() - 1), "m_pzynWakeMonitor");
  EXPECT_EQ(errors.GetLastCode(), rc);
  EXPECT_EQ(ZYN_CAL_CALL(partial, m_pzynFreeStationEntries, "CStation::Free", nullptr), 0);  // no result
  EXPECT_EQ(ZYN_CAL_CALL(partial, m_pzynStoreOK, "COperCmd::WriteOperCmdIntoDB", "ACTIVATE"), 0);
  EXPECT_EQ(errors.GetCount() - before, 3);  // successes add nothing
}

struct CopyCase {
  const char* name;
  const char* source;  // null: a null source
  // Size of the destination with its terminating null: at 17, a text of 16 bytes fits and one of
  // 17 is refused.
  int limit;
  int result;
  // Differs from result only in the two rows with a line feed, which CopyPrintableText accepts and
  // CopyPrintableString refuses.
  int text_result;  // CopyPrintableText
};

class PrintableCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(PrintableCopy, AcceptsOrKeepsTheDestination) {
  const CopyCase& c = GetParam();
  for (const bool text : {false, true}) {
    char dest[64];
    std::memset(dest, 0, sizeof dest);
    // Known contents make a partial write visible: a refusal must leave this text as it was.
    std::strcpy(dest, "old contents");
    const int result = text ? CopyPrintableText(dest, c.source, c.limit) : CopyPrintableString(dest, c.source, c.limit);
    EXPECT_EQ(result, text ? c.text_result : c.result) << (text ? "CopyPrintableText" : "CopyPrintableString");
    if (result == 0)
      EXPECT_STREQ(dest, c.source);
    else
      EXPECT_STREQ(dest, "old contents");  // untouched on refusal
  }
}

// Length is counted in bytes, not characters: nine umlauts of two bytes each make 18, which leaves
// no room for the null at limit 18. The refused byte sequences are not valid UTF-8 or stand for
// control characters; C2 85, for one, is well formed but encodes U+0085.
INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableCopy,
    ::testing::Values(CopyCase{"16 bytes at limit 17", "ABCDEFGHIJKLMNOP", 17, 0, 0},
                      CopyCase{"17 bytes at limit 17", "ABCDEFGHIJKLMNOPQ", 17, 110, 110},
                      CopyCase{"empty", "", 17, 0, 0},
                      CopyCase{"empty at limit 1", "", 1, 0, 0},
                      CopyCase{"null source", nullptr, 17, 110, 110},
                      CopyCase{"limit 0", "A", 0, 110, 110},
                      CopyCase{"negative limit", "A", -3, 110, 110},
                      CopyCase{"tab", "A\tB", 17, 110, 110},
                      CopyCase{"line feed", "A\nB", 17, 110, 0},
                      CopyCase{"carriage return and line feed", "A\r\nB", 17, 110, 0},
                      CopyCase{"umlaut", "M\xC3\xBCller", 17, 0, 0},
                      CopyCase{"umlaut counts its bytes", "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
                                                          "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", 18, 110, 110},
                      CopyCase{"cut UTF-8 sequence", "M\xC3", 17, 110, 110},
                      CopyCase{"stray continuation byte", "M\xBC", 17, 110, 110},
                      CopyCase{"overlong slash", "\xC0\xAF", 17, 110, 110},
                      CopyCase{"delete character", "A\x7F", 17, 110, 110},
                      CopyCase{"C1 control", "A\xC2\x85", 17, 110, 110}),
    zyn::test::NamedCase{});

}  // namespace
}  // namespace zyn::gui

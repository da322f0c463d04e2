// The database maintenance worker: its run through the progress pipe with a
// stand-in of the adapter that plays scripts, without any adapter, and its
// refusals and limits.
#include "gui/shared/zyndb.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui/common/errorlist.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace zyn::gui {
namespace {

const std::string kLibDir = ZYN_LIB_DIR;
const std::string kStandin = kLibDir + "/libzyndb_standin.so";

class Worker : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorList() = CErrorList();
    Czyndll::SetProgramTable(CalTable::kDatabasePrograms);
    db_ = tmp_.dir("db");
    env_ = tmp_.path() + "/zynenv.dat";
    zyn::test::write_file(env_, "DB = '" + db_ + "'\nLANGUAGE = 'E'\n");
    ::setenv("ZYNENV", env_.c_str(), 1);
    Czyndll::SetLibraryPath(kStandin);
  }
  void TearDown() override {
    Czyndll::SetLibraryPath(kLibDir + "/libzyncal.so");
    Czyndll::SetProgramTable(CalTable::kManager);
  }
  // A script for the stand-in's zynDumpDB, given to the worker as its file.
  void Script(CzynDB& w, const std::string& lines) {
    const std::string path = tmp_.path() + "/script.txt";
    zyn::test::write_file(path, "DIR " + db_ + "\n" + lines);
    ASSERT_EQ(w.SetDumpFile(path), 0);
  }
  // Reads until the end: the codes other than 178, and the texts of those 0.
  static void ReadAll(CzynDB& w, std::vector<int>* codes, std::vector<std::string>* texts) {
    for (int i = 0; i < 1000; ++i) {
      const int rc = w.Read();
      if (rc == kDbNothingYet) continue;
      codes->push_back(rc);
      if (rc == 0) texts->push_back(w.GetReadText());
      if (rc == kDbRunEnded || rc == kGuiInternal) return;
    }
    ADD_FAILURE() << "no end";
  }
  bool HasEntry(const std::string& explanation, int code) const {
    for (int i = 0; i < ErrorList().GetCount(); ++i)
      if (ErrorList().GetExplanation(i) == explanation && ErrorList().GetCode(i) == code) return true;
    return false;
  }

  zyn::test::TempDir tmp_;
  std::string db_, env_;
};

TEST_F(Worker, WithoutAdapterTheRunEndsWithEndAndResult101) {
  Czyndll::SetLibraryPath(kLibDir + "/libzyncal_not_there.so");
  CzynDB w;
  ASSERT_EQ(w.Create_DumpDB(), 0);
  int rc = kDbNothingYet;
  while (rc == kDbNothingYet) rc = w.Read();
  EXPECT_EQ(rc, kDbRunEnded);
  EXPECT_EQ(w.GetReadText(), "END");
  EXPECT_EQ(w.GetResult(), 101);
  EXPECT_TRUE(HasEntry("Database Thread", 101));
}

TEST_F(Worker, MessagesInOrderThenEndAndTheJoinedResult) {
  CzynDB w;
  Script(w, "I: first message\nW: second message\nRC 7\nEND\n");
  ASSERT_EQ(w.Create_DumpDB(), 0);
  std::vector<int> codes;
  std::vector<std::string> texts;
  ReadAll(w, &codes, &texts);
  EXPECT_EQ(codes, (std::vector<int>{0, 0, kDbRunEnded}));
  EXPECT_EQ(texts, (std::vector<std::string>{"I: first message", "W: second message"}));
  EXPECT_EQ(w.GetResult(), 7);
  EXPECT_TRUE(HasEntry("Database Thread", 7));
  // Joined: a second wait finds the result standing.
  EXPECT_EQ(w.WaitOnThread(0), 0);
  EXPECT_EQ(w.GetResult(), 7);
}

TEST_F(Worker, ReadToEndShowsEveryMessageAndTheEnd) {
  CzynDB w;
  Script(w, "I: one\nI: two\nEND\n");
  ASSERT_EQ(w.Create_DumpDB(), 0);
  std::vector<std::string> shown;
  int idles = 0;
  EXPECT_EQ(ReadToEnd(w, [&](const std::string& t) { shown.push_back(t); }, [&] { ++idles; }), kDbRunEnded);
  EXPECT_EQ(shown, (std::vector<std::string>{"I: one", "I: two", "END"}));
  EXPECT_GE(idles, 3);
  EXPECT_EQ(w.GetResult(), 0);
}

TEST_F(Worker, AWriterThatLeavesWithoutEndIsFollowedByTheWorkersEndMarker) {
  CzynDB w;
  Script(w, "I: only\n");  // no END: the worker's own marker ends the run
  ASSERT_EQ(w.Create_DumpDB(), 0);
  std::vector<int> codes;
  std::vector<std::string> texts;
  ReadAll(w, &codes, &texts);
  EXPECT_EQ(texts, std::vector<std::string>{"I: only"});
  EXPECT_EQ(codes.back(), kDbRunEnded);
  EXPECT_EQ(w.GetResult(), 0);
}

struct Refused {
  const char* name;
  const char* line;
};

class RefusedMessage : public Worker, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedMessage, GivesValueRefusedAndKeepsThePreviousText) {
  CzynDB w;
  Script(w, std::string("I: before\n") + GetParam().line + "\nI: after\nEND\n");
  ASSERT_EQ(w.Create_DumpDB(), 0);
  std::vector<int> codes;
  std::vector<std::string> texts;
  ReadAll(w, &codes, &texts);
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], kGuiValueRefused);
  EXPECT_EQ(texts.front(), "I: before");
  EXPECT_EQ(texts.back(), "I: after");  // the reading goes on behind the refusal
  EXPECT_EQ(codes.back(), kDbRunEnded);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedMessage,
                         ::testing::Values(Refused{"tab", "I: a\\tb"}, Refused{"over_2000_bytes", "LONG 2001"}),
                         zyn::test::NamedCase());

TEST_F(Worker, ATextOf2000BytesIsTaken) {
  CzynDB w;
  Script(w, "LONG 2000\nEND\n");
  ASSERT_EQ(w.Create_DumpDB(), 0);
  std::vector<int> codes;
  std::vector<std::string> texts;
  ReadAll(w, &codes, &texts);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].size(), 2000u);
}

TEST_F(Worker, SilenceBeyondTheReadLimitGivesTimeoutWhileTheWorkerRuns) {
  CzynDB w;
  w.SetLimits(200, 100);
  Script(w, "SLEEP 1500\nEND\n");
  ASSERT_EQ(w.Create_DumpDB(), 0);
  EXPECT_EQ(w.Read(), kDbTimeout);
  EXPECT_TRUE(HasEntry("WaitForSingleObject", kDbTimeout));
  EXPECT_EQ(w.WaitOnThread(10000), 0);  // the caller may still wait for it
  EXPECT_EQ(w.GetResult(), 0);
}

TEST_F(Worker, WaitWithoutWorker) {
  CzynDB w;
  EXPECT_EQ(w.WaitOnThread(0), 99);
  EXPECT_EQ(w.GetResult(), 99);
  EXPECT_TRUE(HasEntry("m_hdbThread == NULL", 0));
}

TEST_F(Worker, OnlyTheManagersWorkerReopensTheCallInterface) {
  void* lib = ::dlopen(kStandin.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  auto reopens = reinterpret_cast<int (*)()>(::dlsym(lib, "zyndbstandin_reopens"));
  ASSERT_NE(reopens, nullptr);
  for (const CalTable table : {CalTable::kDatabasePrograms, CalTable::kManager}) {
    Czyndll::SetProgramTable(table);
    CzynDB w;
    Script(w, "END\n");
    ASSERT_EQ(w.Create_DumpDB(), 0);
    std::vector<int> codes;
    std::vector<std::string> texts;
    ReadAll(w, &codes, &texts);
  }
  EXPECT_EQ(reopens(), 1);
  (void)::dlclose(lib);
}

TEST_F(Worker, ExportMissingInTheAdapterGives102) {
  CzynDB w;
  ASSERT_EQ(w.Create_InitializeDB(), 0);  // the stand-in has no zynInitDB
  int rc = kDbNothingYet;
  while (rc == kDbNothingYet) rc = w.Read();
  EXPECT_EQ(rc, kDbRunEnded);
  EXPECT_EQ(w.GetResult(), 102);
}

TEST_F(Worker, WithoutDatabaseDirectoryNoPipeAndNoWorker) {
  zyn::test::write_file(env_, "LANGUAGE = 'E'\n");
  CzynDB w;
  EXPECT_EQ(w.Create_DumpDB(), kDbPipeFailed);
  EXPECT_TRUE(HasEntry("CreateNamedPipe", kGuiSystemBase + 2));
  EXPECT_EQ(w.WaitOnThread(0), 99);
}

TEST_F(Worker, RefusedSettingsKeepTheOldValues) {
  CzynDB w;
  ASSERT_EQ(w.SetLocalSID("ABCDEFGHIJKLMNOP"), 0);  // 16 characters fit
  EXPECT_EQ(w.SetLocalSID("ABCDEFGHIJKLMNOPQ"), 110);
  EXPECT_EQ(w.GetLocalSID(), "ABCDEFGHIJKLMNOP");
  ASSERT_EQ(w.SetDumpFile("/tmp/a.dbd"), 0);
  EXPECT_EQ(w.SetDumpFile("/tmp/\tb.dbd"), 110);
  EXPECT_EQ(w.SetEnvFile(std::string(255, 'e')), 110);
  EXPECT_EQ(w.GetDumpFile(), "/tmp/a.dbd");
  EXPECT_EQ(w.GetEnvFile(), "");
}

TEST_F(Worker, SingleDumpsWithoutTheirExportGive99) {
  CzynDB w;  // the stand-in binds none of the dump exports
  EXPECT_EQ(w.DumpStations(tmp_.path() + "/s.dbd"), 99);
  EXPECT_EQ(w.DumpParameter(tmp_.path() + "/s.dbd"), 99);
  EXPECT_EQ(w.DumpRU(nullptr, (tmp_.path() + "/s.dbd").c_str(), 2), 99);
}

}  // namespace
}  // namespace zyn::gui

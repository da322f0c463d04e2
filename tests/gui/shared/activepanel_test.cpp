// The Active Panel binding on the test's display: the build's back end
// against a stand-in gateway (refresh requests reaching the window on its
// own thread, the window reading lines inside them, the gateway's close
// reported, the window's close ending the back end), a missing library and
// the real back end built without closeq (no thread, the frame closed).
#include "gui/shared/activepanel.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/common/errorlist.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/case_name.h"
#include "tests/panel/panel_server.h"

namespace zyn::gui {

// A window that serves a panel: counts the refreshes, reads every line of
// the table in each (as a view does) and keeps the errors posted to it.
class PanelOwner : public FXFrame {
  FXDECLARE(PanelOwner)
 protected:
  PanelOwner() = default;

 public:
  explicit PanelOwner(FXComposite* parent) : FXFrame(parent, LAYOUT_FILL_X | LAYOUT_FILL_Y) {}
  long onRefresh(FXObject*, FXSelector, void*) {
    ++refreshes;
    ui_thread = ui_thread && std::this_thread::get_id() == owner_thread;
    if (panel != nullptr) {
      int highest = -1;
      (void)panel->preparelines(0, 20, 0, &highest);
      for (int slot = 0; slot <= highest; ++slot) {
        ActiveLine line{};
        if (panel->lineget(slot, 1, &line) == 1) seen.push_back(zyn::test::panel_field_text(line.stationId));
      }
    }
    return 1;
  }
  long onRegistered(FXObject*, FXSelector sel, void* ptr) {
    if (static_cast<int>(FXSELID(sel)) == ApErrorMessage()) errors.push_back(static_cast<int>(reinterpret_cast<intptr_t>(ptr)));
    return 1;
  }
  CActivePanel* panel = nullptr;
  int refreshes = 0;
  bool ui_thread = true;
  std::thread::id owner_thread = std::this_thread::get_id();
  std::vector<std::string> seen;
  std::vector<int> errors;
};

FXDEFMAP(PanelOwner) kPanelOwnerMap[] = {
    FXMAPFUNC(SEL_COMMAND, ZYNAP_REFRESH_COMMAND, PanelOwner::onRefresh),
    FXMAPFUNCS(SEL_COMMAND, kRegisteredFirst, kRegisteredLast, PanelOwner::onRegistered)};
FXIMPLEMENT(PanelOwner, FXFrame, kPanelOwnerMap, ARRAYNUMBER(kPanelOwnerMap))

namespace {

const std::string kLibDir = ZYN_LIB_DIR;

// The number of threads of this process.  A first thread is started and
// joined before, so that a sanitizer's own thread is counted already.
int ThreadCount() {
  static const bool warm = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warm;
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

class ActivePanelTest : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ::unsetenv("ZYNENV");
    ::setenv("SERVER", "127.0.0.1", 1);
    ::setenv("PORT", server_.port_text().c_str(), 1);
    ::setenv("AP_DISPLAY_INTERVAL", "100", 1);
    main_ = new FXMainWindow(app(), "panel", nullptr, nullptr, DECOR_ALL, 0, 0, 500, 300);
    client_ = new FXMDIClient(main_, LAYOUT_FILL_X | LAYOUT_FILL_Y);
    child_ = new FXMDIChild(client_, "Active Panel", nullptr, nullptr, MDI_NORMAL, 0, 0, 400, 250);
    owner_ = new PanelOwner(child_);
    main_->create();
    main_->show();
    errors_before_ = ErrorList().GetCount();
  }
  void TearDown() override {
    CActivePanel::SetLibraryPath(kLibDir + "/libzynapcore.so");
    ::unsetenv("SERVER");
    ::unsetenv("PORT");
    ::unsetenv("AP_DISPLAY_INTERVAL");
    GuiTest::TearDown();
  }
  bool ChildOpen() const { return client_->getFirst() != nullptr; }
  // The newest entry of the error list.
  static std::string LastExplanation() {
    const CErrorList& list = ErrorList();
    return list.GetCount() == 0 ? "" : list.GetExplanation(list.GetCount() - 1);
  }
  static std::string LastFunction() {
    const CErrorList& list = ErrorList();
    return list.GetCount() == 0 ? "" : list.GetFunction(list.GetCount() - 1);
  }

  zyn::test::PanelServer server_;
  FXMainWindow* main_ = nullptr;
  FXMDIClient* client_ = nullptr;
  FXMDIChild* child_ = nullptr;
  PanelOwner* owner_ = nullptr;
  int errors_before_ = 0;
};

TEST_F(ActivePanelTest, RefreshesReachTheWindowOnItsThreadAndItReadsTheLines) {
  CActivePanel::SetLibraryPath(kLibDir + "/libzynapcore.so");
  const int threads = ThreadCount();
  auto panel = std::make_unique<CActivePanel>(owner_);
  ASSERT_TRUE(panel->Bound());
  owner_->panel = panel.get();
  EXPECT_TRUE(panel->Running());
  ASSERT_TRUE(server_.accept_client());
  EXPECT_EQ(server_.hello().size(), static_cast<std::size_t>(PANEL_HELLO_SIZE));
  ASSERT_TRUE(RunUntil([&] { return owner_->refreshes >= 2; }));
  ASSERT_TRUE(server_.send(zyn::test::panel_frame(zyn::test::panel_line('H', 4711, 1700000000, "ALPHA"))));
  ASSERT_TRUE(RunUntil([&] {
    return std::find(owner_->seen.begin(), owner_->seen.end(), "ALPHA") != owner_->seen.end();
  }));
  EXPECT_TRUE(owner_->ui_thread);
  // Closing the window while connected: the back end ends, the thread is
  // joined before the destructor returns, and nothing was reported.
  EXPECT_GT(ThreadCount(), threads);
  panel.reset();
  owner_->panel = nullptr;
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_TRUE(server_.ended(5000));
  EXPECT_TRUE(owner_->errors.empty());
  EXPECT_EQ(ErrorList().GetCount(), errors_before_);
  EXPECT_TRUE(ChildOpen());
  // Nothing arrives after the end.
  const int refreshes = owner_->refreshes;
  (void)RunUntil([] { return false; }, 300);
  EXPECT_EQ(owner_->refreshes, refreshes);
}

TEST_F(ActivePanelTest, TheGatewayClosingIsPostedToTheWindowAndTheThreadEnds) {
  CActivePanel::SetLibraryPath(kLibDir + "/libzynapcore.so");
  CActivePanel panel(owner_);
  ASSERT_TRUE(panel.Bound());
  ASSERT_TRUE(server_.accept_client());
  ASSERT_TRUE(RunUntil([&] { return owner_->refreshes >= 1; }));
  server_.close_client();
  ASSERT_TRUE(RunUntil([&] { return !owner_->errors.empty(); }));
  EXPECT_EQ(owner_->errors, std::vector<int>{RPA_ERR_CLOSED});
  EXPECT_TRUE(RunUntil([&] { return !panel.Running(); }));
}

// A library that cannot be bound: one entry naming the step, the library
// unloaded, no thread, and the window holding the panel closed.
struct BindCase {
  std::string name;
  std::string library;  // below the library directory
  std::string step;
  int code;
};

class ActivePanelBindTest : public ActivePanelTest, public ::testing::WithParamInterface<BindCase> {};

TEST_P(ActivePanelBindTest, FailureIsListedNoThreadRunsAndTheWindowCloses) {
  const BindCase& c = GetParam();
  const std::string path = kLibDir + "/" + c.library;
  CActivePanel::SetLibraryPath(path);
  const int threads = ThreadCount();
  CActivePanel panel(owner_);
  EXPECT_FALSE(panel.Bound());
  EXPECT_FALSE(panel.Running());
  EXPECT_FALSE(panel.m_hThread.joinable());
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(panel.main_fce, nullptr);
  EXPECT_EQ(panel.closeq, nullptr);
  ASSERT_EQ(ErrorList().GetCount(), errors_before_ + 1);
  EXPECT_EQ(LastFunction(), "CActivePanel::CActivePanel");
  EXPECT_EQ(LastExplanation(), c.step);
  EXPECT_EQ(ErrorList().GetLastCode(), c.code);
  // Unloaded again: the library is not in the process any more.
  void* still = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(still, nullptr);
  if (still != nullptr) (void)::dlclose(still);
  // No gateway connection was tried.
  EXPECT_FALSE(server_.accept_client(300));
  EXPECT_EQ(owner_->refreshes, 0);
  // The close request closes the frame (with the owner in it).
  EXPECT_TRUE(RunUntil([&] { return !ChildOpen(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, ActivePanelBindTest,
    ::testing::Values(BindCase{"missing library", "libzynapcore_missing.so", "LoadLibrary(AP_DLL)", 700126},
                      BindCase{"without closeq", "libzynapcore_nocloseq.so", "GetProcAddress(closeq)", 700127}),
    zyn::test::NamedCase());

TEST(ApErrorMessage, OneIdPerNameAndTheSameIdAgain) {
  const int id = ApErrorMessage();
  EXPECT_GE(id, kRegisteredFirst);
  EXPECT_LE(id, kRegisteredLast);
  EXPECT_EQ(RegisterWindowMessage("APERRORMESSAGE"), id);
  const int other = RegisterWindowMessage("ANOTHERMESSAGE");
  EXPECT_NE(other, id);
  EXPECT_EQ(RegisterWindowMessage("ANOTHERMESSAGE"), other);
}

}  // namespace
}  // namespace zyn::gui

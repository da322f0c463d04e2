// The panel back end in window mode and page mode, loaded as its hosts load
// it, beside a stand-in gateway: refreshes counted on a clock the test
// steps, the host reading the table inside the refresh, the end by closeq,
// the errors posted to the host, the filter and the page.  These tests run
// threads against each other (label "threads").
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/panel/apcore_host.h"
#include "tests/panel/panel_server.h"
#include "tests/support/eventually.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

const std::string kCorePath = std::string(ZYN_LIB_DIR) + "/libzynapcore.so";

// The clock of the refresh thread: each pause waits for one step.
struct StepClock {
  std::mutex m;
  std::condition_variable cv;
  int steps = 0;
  bool stopped = false;
  std::vector<int> intervals;

  static void pause(void* ctx, int ms) {
    auto* c = static_cast<StepClock*>(ctx);
    std::unique_lock<std::mutex> lk(c->m);
    c->intervals.push_back(ms);
    c->cv.wait(lk, [c] { return c->steps > 0 || c->stopped; });
    if (c->steps > 0) --c->steps;
  }
  void step() {
    {
      std::lock_guard<std::mutex> lk(m);
      ++steps;
    }
    cv.notify_all();
  }
  void stop() {
    {
      std::lock_guard<std::mutex> lk(m);
      stopped = true;
    }
    cv.notify_all();
  }
};

// A window: counts the refreshes, reads the table in each like a panel view
// (preparelines, then lineget of every slot with consume) and keeps what it
// saw and what was posted to it.
struct TestWindow {
  PanelCore* core = nullptr;
  ZynApHost rec{this, &TestWindow::on_send, &TestWindow::on_post};
  std::mutex m;
  int refreshes = 0;
  std::vector<int> timeouts;
  std::vector<int> posts;
  std::vector<std::string> seen;  // "station type" per line read
  std::atomic<int> hang_ms{0};    // a window that does not answer for that long

  static int on_send(void* ctx, int command, int timeout_ms) {
    auto* w = static_cast<TestWindow*>(ctx);
    if (command != ZYNAP_REFRESH_COMMAND) return 1;
    if (w->hang_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int>(w->hang_ms, timeout_ms)));
      std::lock_guard<std::mutex> lk(w->m);
      ++w->refreshes;
      w->timeouts.push_back(timeout_ms);
      return 1;
    }
    int highest = -1;
    (void)w->core->preparelines(0, 20, 1, &highest);
    std::vector<std::string> lines;
    for (int slot = 0; slot <= highest; ++slot) {
      ActiveLine l{};
      if (w->core->lineget(slot, 1, &l) == 1)
        lines.push_back(panel_field_text(l.stationId) + " " + std::string(1, l.recordType));
    }
    std::lock_guard<std::mutex> lk(w->m);
    ++w->refreshes;
    w->timeouts.push_back(timeout_ms);
    w->seen.insert(w->seen.end(), lines.begin(), lines.end());
    return 0;
  }
  static void on_post(void* ctx, int code) {
    auto* w = static_cast<TestWindow*>(ctx);
    std::lock_guard<std::mutex> lk(w->m);
    w->posts.push_back(code);
  }
  int refresh_count() {
    std::lock_guard<std::mutex> lk(m);
    return refreshes;
  }
  bool saw(const std::string& what) {
    std::lock_guard<std::mutex> lk(m);
    return std::find(seen.begin(), seen.end(), what) != seen.end();
  }
};

class PanelCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core_.ok()) << dlerror();
    ::unsetenv("ZYNENV");
    ::setenv("SERVER", "127.0.0.1", 1);
    ::setenv("PORT", server_.port_text().c_str(), 1);
    ::setenv("AP_DISPLAY_INTERVAL", "500", 1);
    window_.core = &core_;
    core_.set_pause(&StepClock::pause, &clock_);
  }
  void TearDown() override {
    clock_.stop();
    if (run_.valid()) {
      core_.closeq(0);
      run_.wait();
    }
    core_.set_pause(nullptr, nullptr);
    ::unsetenv("SERVER");
    ::unsetenv("PORT");
    ::unsetenv("AP_DISPLAY_INTERVAL");
  }
  void start_window() {
    run_ = std::async(std::launch::async, [this] {
      char name[] = "panel";
      char* argv[] = {name, nullptr};
      return core_.main_fce(&window_.rec, 1, argv);
    });
  }
  int finish() {
    clock_.stop();
    return run_.wait_for(std::chrono::seconds(15)) == std::future_status::ready ? run_.get() : -99;
  }
  // Steps the clock until the window saw the line (bounded).
  bool see(const std::string& what) {
    return eventually([&] {
      if (window_.saw(what)) return true;
      clock_.step();
      return false;
    }, 10000, 20);
  }

  PanelCore core_{kCorePath};
  PanelServer server_;
  StepClock clock_;
  TestWindow window_;
  std::future<int> run_;
};

TEST_F(PanelCoreTest, OneRefreshPerIntervalReadsTheTableAndCloseqEndsQuietly) {
  start_window();
  ASSERT_TRUE(server_.accept_client());
  ASSERT_TRUE(eventually([&] { return window_.refresh_count() == 1; }, 10000, 10));  // the first one at once
  for (int n = 2; n <= 4; ++n) {
    clock_.step();
    ASSERT_TRUE(eventually([&] { return window_.refresh_count() >= n; }, 10000, 10));
    EXPECT_EQ(window_.refresh_count(), n);
  }
  ActiveLine start = panel_line('H', 7, 100, "ALPHA");
  ActiveLine progress = panel_line('D', 7, 100, "ALPHA");
  ActiveLine end = panel_line('T', 7, 100, "ALPHA");
  ASSERT_TRUE(server_.send(panel_frame(start)));
  EXPECT_TRUE(see("ALPHA H"));
  ASSERT_TRUE(server_.send(panel_frame(progress)));
  EXPECT_TRUE(see("ALPHA D"));
  ASSERT_TRUE(server_.send(panel_frame(end)));
  EXPECT_TRUE(see("ALPHA T"));
  // The ended line was shown once and left the table.
  EXPECT_TRUE(eventually([&] { return core_.numlines() == -1; }, 5000, 10));
  {
    std::lock_guard<std::mutex> lk(clock_.m);
    for (const int ms : clock_.intervals) EXPECT_EQ(ms, 500);
  }
  core_.closeq(0);
  EXPECT_EQ(finish(), 0);
  std::lock_guard<std::mutex> lk(window_.m);
  EXPECT_TRUE(window_.posts.empty());
  for (const int t : window_.timeouts) EXPECT_EQ(t, ZYNAP_REFRESH_TIMEOUT_MS);
}

TEST_F(PanelCoreTest, NoGatewayPostsTheConnectErrorThenEnds) {
  ::setenv("PORT", std::to_string(panel_unused_port()).c_str(), 1);
  start_window();
  EXPECT_EQ(finish(), 0);
  std::lock_guard<std::mutex> lk(window_.m);
  EXPECT_EQ(window_.posts, std::vector<int>{RPA_ERR_CONNECT_TIME});
}

TEST_F(PanelCoreTest, ClosedGatewayIsPostedOnce) {
  start_window();
  ASSERT_TRUE(server_.accept_client());
  server_.close_client();
  EXPECT_EQ(finish(), 0);
  std::lock_guard<std::mutex> lk(window_.m);
  EXPECT_EQ(window_.posts, std::vector<int>{RPA_ERR_CLOSED});
}

TEST_F(PanelCoreTest, HungWindowDelaysARefreshByTheLimitOnly) {
  window_.hang_ms = 60000;
  start_window();
  ASSERT_TRUE(server_.accept_client());
  const auto t0 = std::chrono::steady_clock::now();
  clock_.step();
  ASSERT_TRUE(eventually([&] { return window_.refresh_count() >= 2; }, 10000, 10));
  // Two refreshes of a window that did not answer, each given up after the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  std::lock_guard<std::mutex> lk(window_.m);
  for (const int t : window_.timeouts) EXPECT_EQ(t, 1000);
}

TEST_F(PanelCoreTest, HostCallsOutsideARefreshLockForThemselves) {
  start_window();
  ASSERT_TRUE(server_.accept_client());
  // A second host thread reads and consumes the table while records arrive,
  // the processor applies them and the refreshes read it too.
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done) {
      int highest = -1;
      (void)core_.preparelines(0, 1, 0, &highest);
      for (int slot = 0; slot <= highest; ++slot) {
        ActiveLine l{};
        (void)core_.lineget(slot, 1, &l);
      }
      (void)core_.numlines();
    }
  });
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(server_.send(panel_frame(panel_line('H', 1000 + i % 40, i, "S" + std::to_string(i)))));
    if (i % 20 == 0) clock_.step();
  }
  ASSERT_TRUE(server_.send(panel_frame(panel_line('H', 1, 1, "LAST"))));
  const bool last_read = eventually([&] {
    clock_.step();
    return core_.numlines() == -1 || window_.saw("LAST H");
  }, 10000, 20);
  done = true;
  other.join();
  EXPECT_TRUE(last_read);
  core_.closeq(0);
  EXPECT_EQ(finish(), 0);
}

// A window that answers at once and reads the table from its own thread
// afterwards: calls that come while the refresh still holds the table count
// on it (the refresh waits for them to leave), later ones lock for
// themselves; either way the processor never changes the table under them.
struct HandingWindow {
  PanelCore* core = nullptr;
  ZynApHost rec{this, &HandingWindow::on_send, nullptr};
  std::mutex m;
  std::vector<std::thread> readers;
  std::atomic<int> lines_read{0};

  static int on_send(void* ctx, int, int) {
    auto* w = static_cast<HandingWindow*>(ctx);
    std::lock_guard<std::mutex> lk(w->m);
    w->readers.emplace_back([w] {
      int highest = -1;
      (void)w->core->preparelines(0, 4, 1, &highest);
      for (int slot = 0; slot <= highest; ++slot) {
        ActiveLine l{};
        if (w->core->lineget(slot, 1, &l) == 1) ++w->lines_read;
      }
    });
    return 0;
  }
  void join() {
    std::lock_guard<std::mutex> lk(m);
    for (auto& t : readers) t.join();
    readers.clear();
  }
};

TEST_F(PanelCoreTest, ReadsHandedToAnotherThreadStayLocked) {
  HandingWindow window;
  window.core = &core_;
  run_ = std::async(std::launch::async, [&] {
    char name[] = "panel";
    char* argv[] = {name, nullptr};
    return core_.main_fce(&window.rec, 1, argv);
  });
  ASSERT_TRUE(server_.accept_client());
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(server_.send(panel_frame(panel_line(i % 3 == 0 ? 'T' : 'H', 2000 + i % 10, i / 10, "H"))));
    clock_.step();
  }
  EXPECT_TRUE(eventually([&] {
    clock_.step();
    return window.lines_read > 0;
  }, 10000, 20));
  core_.closeq(0);
  EXPECT_EQ(finish(), 0);
  window.join();
}

TEST_F(PanelCoreTest, SetfilterEmptiesThePanelAndFiltersRecords) {
  start_window();
  ASSERT_TRUE(server_.accept_client());
  ASSERT_TRUE(server_.send(panel_frame(panel_line('D', 1, 1, "XYZ"))));
  ASSERT_TRUE(eventually([&] { return core_.numlines() == 0; }, 10000, 10));
  core_.setfilter("ab*", "TCPIP");
  EXPECT_EQ(core_.numlines(), -1);
  ActiveLine isdn = panel_line('D', 2, 1, "ABISDN");
  isdn.lineType = 'I';
  ASSERT_TRUE(server_.send(panel_frame(panel_line('D', 3, 1, "XYZ")) + panel_frame(isdn) +
                           panel_frame(panel_line('D', 4, 1, "ABC")) + panel_frame(panel_line('D', 5, 1, "A"))));
  EXPECT_TRUE(see("ABC D"));
  ASSERT_TRUE(server_.send(panel_frame(panel_line('D', 6, 1, "ABEND"))));
  EXPECT_TRUE(see("ABEND D"));
  EXPECT_FALSE(window_.saw("ABISDN D"));
  EXPECT_FALSE(window_.saw("A D"));
  // An unknown type name keeps the type, the new pattern takes over.
  core_.setfilter("*", "PIGEON");
  ASSERT_TRUE(server_.send(panel_frame(isdn) + panel_frame(panel_line('D', 7, 1, "ZZTOP"))));
  EXPECT_TRUE(see("ZZTOP D"));
  EXPECT_FALSE(window_.saw("ABISDN D"));
}

TEST_F(PanelCoreTest, PageModeWritesThePageAndASyntaxErrorEndsAtOnce) {
  TempDir dir;
  const std::string page = dir.file("page.html");
  auto page_mode = [&](std::vector<std::string> args) {
    return std::async(std::launch::async, [this, args]() mutable {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      return core_.main_fce(nullptr, static_cast<int>(argv.size() - 1), argv.data());
    });
  };
  // An unknown argument: the panel ends without connecting.
  auto bad = page_mode({"zynap", "-o", page, "-q"});
  ASSERT_EQ(bad.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(bad.get(), 0);
  EXPECT_FALSE(server_.accept_client(200));
  struct stat st {};
  EXPECT_NE(::stat(page.c_str(), &st), 0);

  write_file(dir.file("t.ini"), "zynap_table_begin BORDER=2\n");
  run_ = page_mode({"zynap", "-o" + page, "-f", dir.file("t.ini")});
  ASSERT_TRUE(server_.accept_client());
  ASSERT_TRUE(server_.send(panel_frame(panel_line('D', 9, 1, "PAGED"))));
  EXPECT_TRUE(eventually([&] {
    clock_.step();
    return read_file(page).find(">PAGED</TD>") != std::string::npos;
  }, 10000, 20));
  const std::string text = read_file(page);
  EXPECT_NE(text.find("<TABLE BORDER=2>"), std::string::npos);
  EXPECT_NE(text.find("Content=\"1\""), std::string::npos);
  core_.closeq(0);
  EXPECT_EQ(finish(), 0);
}

TEST_F(PanelCoreTest, UnwritablePageEndsThePanelWithOne) {
  TempDir dir;
  std::string args[] = {"zynap", "-o", dir.file("gone/page.html")};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), nullptr};
  run_ = std::async(std::launch::async, [this, &argv] { return core_.main_fce(nullptr, 3, argv); });
  EXPECT_EQ(finish(), 1);
}

TEST(PanelCoreLoad, MissingZynapGivesMinusOneAtOnce) {
  TempDir dir;
  const std::string copy = dir.file("libzynapcore.so");
  write_file(copy, read_file(kCorePath));
  PanelCore core(copy);
  ASSERT_TRUE(core.ok()) << dlerror();
  char name[] = "panel";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(core.main_fce(nullptr, 1, argv), -1);
  EXPECT_EQ(core.numlines(), -1);
}

}  // namespace
}  // namespace zyn::test

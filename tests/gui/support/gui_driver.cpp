// The graphical test driver.  Xvfb reports the display it chose through
// -displayfd, so parallel tests never race for a number; it is stopped with
// SIGTERM (bounded wait) when the test ends.  Widget steps are sent in
// process as the events and commands FOX itself would send, so the
// programs' own handlers (verification of typed text, accelerators, focus)
// run; modal loops are scripted from a chore that runs inside them.
#include "tests/gui/support/gui_driver.h"

#include <FXPNGImage.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "gui/common/drawtools.h"
#include "gui/common/ids.h"
#include "gui/common/strings.h"
#include "tests/support/child.h"

namespace zyn::test::gui {
namespace {

// Runs one function from a chore of the loop that is running.
class ChoreRunner : public FXObject {
  FXDECLARE(ChoreRunner)
 public:
  enum { ID_RUN = 1 };
  ChoreRunner() = default;
  explicit ChoreRunner(std::function<void()> fn) : fn_(std::move(fn)) {}
  long onRun(FXObject*, FXSelector, void*) {
    if (fn_) fn_();
    return 1;
  }

 private:
  std::function<void()> fn_;
};

FXDEFMAP(ChoreRunner) kChoreRunnerMap[] = {
    FXMAPFUNC(SEL_CHORE, ChoreRunner::ID_RUN, ChoreRunner::onRun),
    FXMAPFUNC(SEL_TIMEOUT, ChoreRunner::ID_RUN, ChoreRunner::onRun),
};
FXIMPLEMENT(ChoreRunner, FXObject, kChoreRunnerMap, ARRAYNUMBER(kChoreRunnerMap))

std::string artifact_name(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string base = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "gui";
  for (char& c : base)
    if (c == '/') c = '_';
  return base + "-" + name + ".png";
}

}  // namespace

Xvfb::Xvfb() {
  int fds[2];
  if (::pipe(fds) != 0) return;
  const std::string fd_text = std::to_string(fds[1]);
  pid_ = start_program("/usr/bin/Xvfb",
                       {"Xvfb", "-displayfd", fd_text, "-nolisten", "tcp", "-screen", "0", "1024x768x24", "-nocursor"},
                       [&] {
                         ::close(fds[0]);
                         if (FILE* null = std::fopen("/dev/null", "w")) {
                           ::dup2(fileno(null), 2);
                           ::dup2(fileno(null), 1);
                         }
                       });
  ::close(fds[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char c;
    if (::read(fds[0], &c, 1) != 1) break;
    if (c == '\n') {
      display_ = ":" + number;
      break;
    }
    number += c;
  }
  ::close(fds[0]);
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (wait_child(pid_, 10000) == -1) ::kill(pid_, SIGKILL);
}

void GuiTest::SetUp() {
  ::setenv("HOME", temp_.path().c_str(), 1);
  xvfb_ = std::make_unique<Xvfb>();
  ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
  ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
  zyn::gui::SetLanguage(zyn::gui::Language::kEnglish);
  app_ = std::make_unique<FXApp>("zyntest", "morvel");
  // FOX keeps the argument vector (a top window hands it to the X server).
  args_ = {"zyntest", "-display", xvfb_->display()};
  argv_.clear();
  for (std::string& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  int argc = 3;
  app_->init(argc, argv_.data());
  app_->create();
  zyn::gui::SetBoxObserver([this](const zyn::gui::BoxInfo& info) { OnBox(info); });
}

void GuiTest::TearDown() {
  zyn::gui::SetBoxObserver(nullptr);
  EXPECT_TRUE(answers_.empty()) << answers_.size() << " box answers left unused";
  app_.reset();
  xvfb_.reset();
}

void GuiTest::Settle() {
  for (int round = 0; round < 3; ++round) {
    app_->flush(TRUE);
    app_->runWhileEvents();
    app_->repaint();
    app_->flush(TRUE);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    app_->runWhileEvents();
  }
}

bool GuiTest::RunUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    app_->runWhileEvents();
    if (done()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

FXWindow* GuiTest::Find(FXWindow* root, int id) {
  FXWindow* w = zyn::gui::FindById(root, id);
  EXPECT_NE(w, nullptr) << "no widget with id " << id;
  return w;
}

void GuiTest::Type(FXWindow* root, int id, const std::string& text) {
  FXWindow* w = Find(root, id);
  if (w == nullptr) return;
  w->setFocus();
  FXWindow* shell = w->getShell();
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    FXEvent ev{};
    ev.type = SEL_KEYPRESS;
    ev.time = static_cast<FXuint>(i * 50 + 1);
    ev.code = n == 1 ? c : 0;
    ev.text = FXString(text.c_str() + i, static_cast<FXint>(n));
    shell->handle(shell, FXSEL(SEL_KEYPRESS, 0), &ev);
    ev.type = SEL_KEYRELEASE;
    shell->handle(shell, FXSEL(SEL_KEYRELEASE, 0), &ev);
    i += n;
  }
  Settle();
}

void GuiTest::Press(FXWindow* root, int id) {
  FXWindow* w = Find(root, id);
  if (w == nullptr) return;
  ASSERT_TRUE(w->isEnabled()) << "widget " << id << " is disabled";
  ASSERT_NE(w->getTarget(), nullptr);
  w->getTarget()->handle(w, FXSEL(SEL_COMMAND, w->getSelector()), reinterpret_cast<void*>(1));
}

bool GuiTest::XdotoolKeys(FXWindow* window, const std::string& keys) {
  Settle();
  const std::string xid = std::to_string(static_cast<unsigned long>(window->id()));
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"xdotool", "windowfocus", "--sync", xid},
        std::vector<std::string>{"xdotool", "key", "--clearmodifiers", keys}}) {
    const pid_t pid = start_program("/usr/bin/xdotool", argv);
    if (pid <= 0 || wait_child(pid, 10000) != 0) return false;
  }
  // The server's events reach the loop.
  RunUntil([] { return false; }, 200);
  Settle();
  return true;
}

void GuiTest::DoubleClick(FXWindow* root, int id, int index) {
  auto* list = dynamic_cast<FXList*>(Find(root, id));
  ASSERT_NE(list, nullptr) << "widget " << id << " is no list";
  ASSERT_LT(index, list->getNumItems());
  list->setCurrentItem(index);
  list->selectItem(index);
  list->getTarget()->handle(list, FXSEL(SEL_DOUBLECLICKED, list->getSelector()),
                            reinterpret_cast<void*>(static_cast<FXival>(index)));
}

void GuiTest::AnswerBoxes(std::vector<int> answers) { answers_.insert(answers_.end(), answers.begin(), answers.end()); }

void GuiTest::OnBox(const zyn::gui::BoxInfo& info) {
  (void)Screenshot(info.box, "box" + std::to_string(seen_.size() + 1));
  int answer;
  if (answers_.empty()) {
    ADD_FAILURE() << "unexpected box: " << info.text;
    answer = info.buttons == zyn::gui::BoxButtons::kOk ? zyn::gui::kAnswerOk : zyn::gui::kAnswerCancel;
  } else {
    answer = answers_.front();
    answers_.pop_front();
  }
  seen_.push_back(SeenBox{info.title, info.text, info.icon, answer});
  zyn::gui::AnswerBox(info.box, answer);
}

int GuiTest::RunModal(const std::function<int()>& run, const std::function<void()>& script) {
  FXApp* application = app_.get();
  ChoreRunner runner([&, application] {
    FXWindow* modal = application->getModalWindow();
    Settle();
    script();
    Settle();
    if (modal != nullptr && modal->shown()) {
      ADD_FAILURE() << "the script left the modal window open";
      application->stopModal(modal, 0);
    }
  });
  application->addChore(&runner, ChoreRunner::ID_RUN);
  const int result = run();
  application->removeChore(&runner, ChoreRunner::ID_RUN);
  return result;
}

std::unique_ptr<FXImage> GuiTest::Screenshot(FXWindow* window, const std::string& name) {
  Settle();
  FXint x = 0, y = 0;
  window->translateCoordinatesTo(x, y, app_->getRootWindow(), 0, 0);
  auto image = zyn::gui::CopyScreen(app_.get(), FXRectangle(static_cast<FXshort>(x), static_cast<FXshort>(y),
                                                            static_cast<FXshort>(window->getWidth()),
                                                            static_cast<FXshort>(window->getHeight())));
  if (image == nullptr) {
    ADD_FAILURE() << "no screenshot of " << name;
    return nullptr;
  }
  const std::filesystem::path dir = ZYN_ARTIFACT_DIR;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string path = (dir / artifact_name(name)).string();
  FXFileStream out;
  if (out.open(path.c_str(), FXStreamSave)) {
    (void)FX::fxsavePNG(out, image->getData(), image->getWidth(), image->getHeight());  // checked by the caller's eyes
    out.close();
  }
  ++shots_;
  return image;
}

FXColor GuiTest::PixelAt(const FXImage& image, FXint x, FXint y) { return image.getPixel(x, y); }

}  // namespace zyn::test::gui

// The key manager's test fixtures: the main window on a display of its own
// and a real installation with a key directory and key pairs to put in it.
#ifndef ZYN_TESTS_GUI_KEYMGR_KEYMGR_SITE_H
#define ZYN_TESTS_GUI_KEYMGR_KEYMGR_SITE_H

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/keymgr/keyframe.h"
#include "gui/keymgr/mainwindow.h"
#include "gui/common/filedlg.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/online_keys.h"
#include "tests/support/site.h"

namespace zyn::keymgr::test {

using zyn::gui::kAnswerNo;
using zyn::gui::kAnswerOk;
using zyn::gui::kAnswerYes;
using zyn::test::read_file;
using zyn::test::write_file;

std::string hex(uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%8.8X", id);
  return buf;
}

class KeyManagerWindow : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    KeyFrame::setExitHandler([this](int code) { exit_code_ = code; });
  }
  void TearDown() override {
    delete main_;
    main_ = nullptr;
    KeyFrame::setExitHandler(nullptr);
    zyn::gui::SetFileDialogObserver(nullptr);
    ::unsetenv("ZYNENV");
    GuiTest::TearDown();
  }
  // Creates the main window; the standard output it wrote meanwhile.
  std::string start() {
    zyn::test::CaptureFd out(1);
    main_ = new MainWindow(app());
    main_->create();
    Settle();
    std::fflush(stdout);
    return out.text();
  }
  KeyFrame& frame() { return *main_->keyFrame(); }
  FXTreeList& tree() { return *frame().tree(); }
  FXLabel* field(int id) { return static_cast<FXLabel*>(Find(main_, id)); }
  std::string text(int id) { return field(id)->getText().text(); }
  bool red(int id) { return field(id)->getTextColor() == FXRGB(255, 0, 0); }
  bool enabled(int id) { return main_->toolBar()->button(id)->isEnabled(); }
  // The child item labelled label below parent (top level when null).
  FXTreeItem* child(FXTreeItem* parent, const std::string& label) {
    for (FXTreeItem* i = parent != nullptr ? parent->getFirst() : tree().getFirstItem(); i != nullptr; i = i->getNext())
      if (label == i->getText().text()) return i;
    return nullptr;
  }
  FXTreeItem* station(const std::string& sid) { return child(tree().getFirstItem(), sid); }
  void pick(FXTreeItem* item) {
    tree().setCurrentItem(item, TRUE);
    Settle();
  }

  MainWindow* main_ = nullptr;
  int exit_code_ = -1;
};

class KeyManagerSite : public KeyManagerWindow {
 protected:
  void SetUp() override {
    KeyManagerWindow::SetUp();
    keydir_ = site_.dir() + "/keys";
    ASSERT_EQ(::mkdir(keydir_.c_str(), 0700), 0);
    site_.add_env("KEYDIR = '" + keydir_ + "'\n");
    for (const char* sid : {"PARTNER", "EMPTY"}) {
      zyn::test::SitePartner p;
      p.sid = sid;
      p.odette_id = std::string("O") + sid;
      site_.add_partner(p);
    }
    ::setenv("ZYNENV", site_.env_file().c_str(), 1);
  }
  // A key row of station sid for the key pair made for pair (its file
  // copied into the key directory as name, or pointing to file as given).
  int32_t put_key(const std::string& sid, const std::string& pair, bool is_public, std::string file = "") {
    const std::string from = is_public ? keys_.public_file(pair) : keys_.private_file(pair);
    if (file.empty()) {
      file = keydir_ + "/" + pair + (is_public ? ".pub" : ".pri");
      write_file(file, read_file(from));
    }
    const auto id = static_cast<int32_t>(keys_.key_pair_id(pair));
    site_.in_db([&] { ASSERT_EQ(zyn::test::OnlineKeys::add_file_row(id, sid, file, is_public), 0); });
    return id;
  }

  zyn::test::OnlineKeys keys_;
  zyn::test::Site site_{"LOCAL1"};
  std::string keydir_;
};

}  // namespace zyn::keymgr::test

#endif

/*
 * Starts the send-entry dialog and holds its windows together. InitInstance runs a chain of
 * checks, adapter, user, complete binding, and each failure shows one box, sets the exit code to 1
 * and returns false before any main window exists. Only then are the document, the frame and the
 * view built, in that order, since frame and view work on the document. Menu commands and the
 * view's help requests both end in OnHelp, which shares one help window.
 */
#include "gui/diant/app.h"

#include <cstring>
#include <iterator>

#include "gui/common/errorlist.h"
#include "gui/common/help.h"
#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/profile.h"
#include "gui/common/strings.h"
#include "gui/shared/user.h"
#include "gui/diant/diastrings.h"

namespace zyn::gui::diant {
namespace {

const StringRow kAppStrings[] = {
    {kStrNotAuthorized, "User is not authorized to execute this function",
     "Benutzer ist nicht berechtigt, diese Funktion auszuf\xC3\xBChren"},
    {57344, "zyndiant", "zyndiant"},
};

}  // namespace

std::string BuildYear(const char* date) {
  const size_t n = date == nullptr ? 0 : std::strlen(date);
  // "Dec 28 2026" has 11 characters, so the copy starts at index 7 and gives "2026"; null or fewer
  // than four characters give an empty text.
  return n >= 4 ? std::string(date + n - 4) : std::string();
}

std::string BindingFailure(Czyndll& binding) {
  if (binding.Load() != 0) return kNoAdapterText;
  // The functions are looked up only after the adapter was loaded; the first failing step gives
  // the text.
  if (binding.GetFuncPointer() != 0) return kNoFunctionText;
  return "";
}

FXIMPLEMENT(CAboutDlg, FXDialogBox, nullptr, 0)

CAboutDlg::CAboutDlg(FXWindow* owner) : FXDialogBox(owner, "About Zyntra Dialog", DECOR_TITLE | DECOR_BORDER) {
  auto* body = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  new FXLabel(body, "Zyntra Dialog ");
  auto* version = new FXLabel(body, kVersionText);
  version->setSelector(SelectorOf(kAboutVersionId));
  const std::string line = "Copyright (C) " + BuildYear(__DATE__);
  auto* copyright = new FXLabel(body, line.c_str());
  copyright->setSelector(SelectorOf(kAboutLineId));
  new FXButton(body, "OK", nullptr, this, FXDialogBox::ID_ACCEPT,
               BUTTON_INITIAL | BUTTON_DEFAULT | FRAME_RAISED | LAYOUT_CENTER_X);
}

CDiaApp::~CDiaApp() {
  // View and help window were built with frame_ as their parent or owner, so they go before it;
  // document_ is a member and outlives all three.
  view_.reset();
  help_.reset();
  delete frame_;
  frame_ = nullptr;
}

bool CDiaApp::InitInstance(const std::vector<std::string>& args) {
  AddDiaStrings();
  AddStrings(std::span<const StringRow>(kAppStrings, std::size(kAppStrings)));
  Czyndll::SetProgramTable(CalTable::kSendEntry);
  {
    // The call interface is opened once; its result is not looked at.  No
    // user can be checked without the adapter: that failure ends first.
    Czyndll binding;
    if (binding.m_hzyncal == nullptr) {
      MessageBox(kNoAdapterText, BoxIcon::kNone, BoxButtons::kOk, Str(57344));
      exit_code_ = 1;
      return false;
    }
    if (binding.m_pzyncalInit != nullptr) (void)binding.m_pzyncalInit();
  }
  CUser user;
  if (!user.IsUserAuthorized()) {
    MessageBox(Str(kStrNotAuthorized), BoxIcon::kExclamation, BoxButtons::kOk, Str(57344));
    exit_code_ = 1;
    return false;
  }
  const Language language = LanguageOfUser(user.GetLanguage());
  // The refusal above appears before this line, thus not yet in the language of the user; from
  // here on boxes and error list follow it, and any language but German gives the error list
  // English.
  SetLanguage(language);
  ErrorList().SetLanguage(language == Language::kGerman ? "Deutsch" : "English");
  {
    // The job list's binding: all 40 functions, or the program ends.
    CDiaDll binding;
    const std::string failure = BindingFailure(binding);
    if (!failure.empty()) {
      MessageBox(failure, BoxIcon::kNone, BoxButtons::kOk, Str(57344));
      exit_code_ = 1;
      return false;
    }
  }
  document_ = std::make_unique<CDiaDoc>();
  CProfile profile(app_);
  // The profile is needed only during this call: the document reads VDSN, SID and STATUS at once
  // and does not keep the reader, so the reference to the local object is enough.
  document_->OnNewDocument(args.empty() ? "" : args[0], EffectiveUserName(),
                           [&profile](const std::string& section, const std::string& key) {
                             return profile.GetProfileString(section, key);
                           });
  frame_ = new CMainFrame(app_, document_.get());
  frame_->Commands().OnCommand(kCmdAbout, [this] { OnAppAbout(); });
  // F1 and the topics show the contents, Shift+F1 the main window's page;
  // the dialogs show their own.
  frame_->Commands().OnCommand(kCmdHelpContents, [this] { OnHelp(0); });
  frame_->Commands().OnCommand(kCmdHelpTopics, [this] { OnHelp(0); });
  frame_->Commands().OnCommand(kCmdContextHelp, [this] { OnHelp(kHelpDialogBase + kMainWindowId); });
  view_ = std::make_unique<CSeDialogView>(frame_, document_.get());
  view_->SetHelpHandler([this](int context) { OnHelp(context); });
  frame_->create();
  view_->OnInitialUpdate();
  frame_->show(PLACEMENT_DEFAULT);
  return true;
}

void CDiaApp::OnHelp(int context) {
  if (!help_) {
    help_ = std::make_unique<CHelpWindow>(frame_, DefaultHelpRoot(), "zyndiant");
    help_->create();
  }
  // A context without a page of its own shows the contents.
  if (!help_->ShowContext(context)) help_->ShowContext(0);
  help_->show(PLACEMENT_OWNER);
}

void CDiaApp::OnAppAbout() {
  CAboutDlg about(frame_);
  about.execute(PLACEMENT_OWNER);
}

}  // namespace zyn::gui::diant

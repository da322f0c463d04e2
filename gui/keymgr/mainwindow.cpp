/*
 * Assembles the main window of the key manager and connects its parts through one Notifier.
 * Menubar and ToolBar turn widget commands into posted events, KeyFrame acts on them and posts
 * button states back, and ToolBar applies those states. MainWindow itself handles the request for
 * the key directory view. The notifier and the database must exist before the child widgets are
 * built and subscribed, and create comes after that, because it starts the KeyFrame's checks and
 * loading.
 */
#include "gui/keymgr/mainwindow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "gui/common/msgbox.h"
#include "gui/keymgr/keyframe.h"

namespace zyn::keymgr {

// The map covers the whole id range from ID_RELOAD to ID_INFO, so a new menu id must lie inside it
// to reach onCommand.
FXDEFMAP(Menubar) MenubarMap[] = {
    FXMAPFUNCS(SEL_COMMAND, Menubar::ID_RELOAD, Menubar::ID_INFO, Menubar::onCommand),
};
FXIMPLEMENT(Menubar, FXMenuBar, MenubarMap, ARRAYNUMBER(MenubarMap))

FXDEFMAP(ToolBar) ToolBarMap[] = {
    FXMAPFUNCS(SEL_COMMAND, ToolBar::ID_IMPORT, ToolBar::ID_GENERATE, ToolBar::onCommand),
};
FXIMPLEMENT(ToolBar, FXHorizontalFrame, ToolBarMap, ARRAYNUMBER(ToolBarMap))

FXIMPLEMENT(MainWindow, FXMainWindow, nullptr, 0)

namespace {

KeyDirectoryFactory& directory_factory() {
  static KeyDirectoryFactory factory;
  return factory;
}

}  // namespace

// Counts quarter hours since the epoch, less a fixed offset. Takes the forms of __DATE__ and
// __TIME__. "Jan  1 2024" and "12:00:00" in a UTC zone give 1704110400 / 900 = 1893456, and less
// 1101450 that is 792006. Two builds within the same quarter hour share a number.
int BuildNumber(const char* date, const char* time) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm tm {};
  for (int m = 0; m < 12; ++m)
    if (std::strncmp(date, kMonths[m], 3) == 0) {
      tm.tm_mon = m;
      break;
    }
  // The fixed columns of "Mmm dd yyyy" put the day at 4 and the year at 7. atoi skips the blank
  // that pads a one-digit day and stops at the next blank or colon.
  tm.tm_mday = std::atoi(date + 4);
  tm.tm_year = std::atoi(date + 7) - 1900;
  tm.tm_hour = std::atoi(time);
  tm.tm_min = std::atoi(time + 3);
  tm.tm_sec = std::atoi(time + 6);
  // A negative value lets mktime work out whether daylight saving time applied on that date.
  tm.tm_isdst = -1;
  const time_t t = std::mktime(&tm);
  return static_cast<int>(t / 900) - 1101450;
}

std::string AboutText(int build) {
  char head[64];
  std::snprintf(head, sizeof head, "zynkey %d.%d - %4.4d\n", 1, 0, build);
  char fox[80];
  // fxversion is a variable of the FOX library itself, so the text names the library in use, not
  // the headers.
  std::snprintf(fox, sizeof fox, "Using the FOX C++ GUI Library - %d.%d.%d\n", fxversion[0], fxversion[1], fxversion[2]);
  return std::string(head) + "Key manager of zyn, made by morvel\n\n" + fox +
         "FOX is written by Jeroen van der Zijp and its contributors,\n" +
         "and distributed under the GNU Lesser General Public License.\n?";
}

// The build number comes from the moment this source file was compiled, so it changes only when
// this file is compiled again. The panes are children of shell, not of the menu bar, and are kept
// in panes_ for the destructor.
Menubar::Menubar(FXComposite* parent, FXWindow* shell)
    : FXMenuBar(parent, LAYOUT_SIDE_TOP | LAYOUT_FILL_X | FRAME_RAISED), build_(BuildNumber(__DATE__, __TIME__)) {
  auto* file = new FXMenuPane(shell);
  new FXMenuCommand(file, "&Reload...\tCtl-F\treload keyentries from database", nullptr, this, ID_RELOAD);
  // Quit goes straight to the application and does not pass through onCommand or the notifier.
  new FXMenuCommand(file, "&Quit\tCtl-Q", nullptr, getApp(), FXApp::ID_QUIT);
  new FXMenuTitle(this, "&File", nullptr, file);
  auto* tools = new FXMenuPane(shell);
  new FXMenuCommand(tools, "&Keyfile directory...\tCtl-F\tDisplay the files in the keyfile directory", nullptr, this,
                    ID_KEYDIR);
  new FXMenuTitle(this, "&Tools", nullptr, tools);
  auto* help = new FXMenuPane(shell);
  new FXMenuCommand(help, "&Info\t\tDisplay zynkey about panel.", nullptr, this, ID_INFO);
  new FXMenuTitle(this, "&Help", nullptr, help, LAYOUT_RIGHT);
  panes_ = {file, tools, help};
}

Menubar::~Menubar() {
  // The panes must still be alive here, so the menu bar has to be deleted before shell destroys
  // its children.
  for (FXMenuPane* pane : panes_) delete pane;
}

long Menubar::onCommand(FXObject*, FXSelector sel, void*) {
  switch (FXSELID(sel)) {
    case ID_RELOAD:
      post(EV_RELOAD);
      break;
    case ID_KEYDIR:
      post(EV_SHOW_KEY_DIRECTORY);
      break;
    case ID_INFO:
      (void)zyn::gui::MessageBox(AboutText(build_), zyn::gui::BoxIcon::kInformation, zyn::gui::BoxButtons::kOk,
                                 "About zynkey", this);
      break;
    default:
      break;
  }
  return 1;
}

ToolBar::ToolBar(FXComposite* parent) : FXHorizontalFrame(parent, LAYOUT_SIDE_TOP | LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0) {
  auto* frame = new FXHorizontalFrame(this, FRAME_RAISED | PACK_UNIFORM_WIDTH | LAYOUT_FILL_X);
  const FXuint style = BUTTON_TOOLBAR | ICON_ABOVE_TEXT | FRAME_RAISED | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT;
  auto make = [&](const char* label, IconKind kind, FXSelector id) {
    // The button gets a raw pointer while icons_ owns the icon. Growth of the vector moves the
    // owning pointers, not the icons, so earlier buttons stay valid.
    icons_.push_back(MakeIcon(getApp(), kind, 24));
    return new FXButton(frame, label, icons_.back().get(), this, id, style, 0, 0, 60, 60, 2, 2, 2, 2);
  };
  import_ = make("Import\timport key\timport a new key entry", IconKind::kImport, ID_IMPORT);
  delete_ = make("Delete\tdelete key\tdelete the current key entry", IconKind::kDelete, ID_DELETE);
  generate_ = make("Generate\tgenerate keys\tgenerate a new key pair", IconKind::kGenerate, ID_GENERATE);
  // Import and Delete start disabled until KeyFrame posts its first states; Generate needs no
  // selection and stays enabled.
  import_->disable();
  delete_->disable();
}

void ToolBar::create() {
  FXHorizontalFrame::create();
  for (auto& icon : icons_) icon->create();
}

FXButton* ToolBar::button(int id) const {
  return id == kIdImport ? import_ : id == kIdDelete ? delete_ : id == kIdGenerate ? generate_ : nullptr;
}

// A nonzero p1 enables the button and 0 disables it; events other than the two states are ignored.
void ToolBar::onEvent(const NotifyEvent& event) {
  FXButton* b = event.id == EV_DELETE_STATE ? delete_ : event.id == EV_IMPORT_STATE ? import_ : nullptr;
  if (b == nullptr) return;
  if (event.p1 != 0)
    b->enable();
  else
    b->disable();
}

long ToolBar::onCommand(FXObject*, FXSelector sel, void*) {
  switch (FXSELID(sel)) {
    case ID_IMPORT:
      post(EV_IMPORT_KEY);
      break;
    case ID_DELETE:
      post(EV_DELETE_KEY);
      break;
    case ID_GENERATE:
      post(EV_GENERATE_KEYS);
      break;
    default:
      break;
  }
  return 1;
}

void MainWindow::setKeyDirectoryFactory(KeyDirectoryFactory factory) { directory_factory() = std::move(factory); }

MainWindow::MainWindow(FXApp* app) : FXMainWindow(app, "zynkey", nullptr, nullptr, DECOR_ALL, 0, 0, 560, 465) {
  // An id of 0 means the font has not been created on the display yet, so its description can
  // still be changed to normal weight.
  if (FXFont* font = app->getNormalFont(); font != nullptr && font->getWeight() != FXFont::Normal && font->id() == 0) {
    FXFontDesc desc;
    font->getFontDesc(desc);
    desc.weight = FXFont::Normal;
    font->setFontDesc(desc);
  }
  bigIcon_ = MakeIcon(app, IconKind::kProgram, 32);
  smallIcon_ = MakeIcon(app, IconKind::kProgram, 16);
  setIcon(bigIcon_.get());
  setMiniIcon(smallIcon_.get());
  notifier_ = std::make_unique<Notifier>(this);
  database_ = std::make_unique<KeyDatabase>();
  tooltip_ = new FXToolTip(app);
  statusBar_ = new FXStatusBar(this, LAYOUT_SIDE_BOTTOM | LAYOUT_FILL_X | STATUSBAR_WITH_DRAGCORNER, 0, 0, 0, 0, 3, 3, 2,
                               2, 4, 4);
  notifier_->subscribe(this, kEventMask);
  menubar_ = new Menubar(this, this);
  notifier_->subscribe(menubar_, kEventMask);
  toolBar_ = new ToolBar(this);
  notifier_->subscribe(toolBar_, kEventMask);
  keyFrame_ = new KeyFrame(this, database_.get());
  notifier_->subscribe(keyFrame_, kEventMask);
}

MainWindow::~MainWindow() {
  // The menu panes go before the window that owns them.
  delete menubar_;
  // A deleted FOX child unlinks itself from its parent, so the base destructor does not delete the
  // menu bar again.
  menubar_ = nullptr;
  delete tooltip_;
}

void MainWindow::create() {
  // Creates the children too, so KeyFrame's start-up checks run here and can end the program
  // before the window is shown.
  FXMainWindow::create();
  bigIcon_->create();
  smallIcon_->create();
  show(PLACEMENT_SCREEN);
}

void MainWindow::onEvent(const NotifyEvent& event) {
  if (event.id != EV_SHOW_KEY_DIRECTORY || fileView_ != nullptr) return;
  KeyDirectoryFactory& factory = directory_factory();
  if (!factory) {
    (void)zyn::gui::MessageBox("The key-file directory dialog is not part of this build.", zyn::gui::BoxIcon::kInformation,
                               zyn::gui::BoxButtons::kOk, "Keyfile directory...", this);
    return;
  }
  // A null result leaves fileView_ empty, so the next request asks the factory again; while a view
  // is held, further requests are ignored.
  fileView_ = factory(*this, *database_);
  if (fileView_ != nullptr) notifier_->subscribe(fileView_, kEventMask);
}

}  // namespace zyn::keymgr

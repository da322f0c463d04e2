/*
 * Builds the main window from tables: one gives each command its text ids and key, the other the
 * texts in both languages. The constructor loads the tables first, then creates menus, tool bar,
 * status line and client area from lists of command ids. Tool bar pictures are computed pixel by
 * pixel instead of being loaded. Once the window is created, a one-second timeout that rearms
 * itself keeps the clock current. The status bar is also published through a file-wide pointer,
 * which the destructor clears.
 */
#include "gui/diant/mainframe.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <iterator>

#include "gui/common/strings.h"
#include "gui/diant/diastrings.h"

namespace zyn::gui::diant {
namespace {

// Set at the end of the frame's constructor and cleared by its destructor; not owned here.
FXStatusBar* g_status = nullptr;

// Menu texts are the command's id plus kMenuTextBase; prompts the id itself.
constexpr int kMenuTextBase = 100000;
// The menu bar's titles, left to right.
constexpr int kMenuTitleBase = 99990;

// Each command needs two rows in kFrameStrings: kCmdNew, 32771, has its menu text at 132771 and
// its prompt at 32771. The offset keeps the menu texts clear of the command ids and of the titles
// from 99990 on. A changed key has to be changed in the menu text as well.
const CommandRow kCommands[] = {
    {kCmdExit, kMenuTextBase + kCmdExit, nullptr, kCmdExit},
    {kCmdNew, kMenuTextBase + kCmdNew, "F2", kCmdNew},
    {kCmdChange, kMenuTextBase + kCmdChange, "F3", kCmdChange},
    {kCmdDelete, kMenuTextBase + kCmdDelete, "Del", kCmdDelete},
    {kCmdHold, kMenuTextBase + kCmdHold, "F4", kCmdHold},
    {kCmdRelease, kMenuTextBase + kCmdRelease, "F6", kCmdRelease},
    {kCmdReleaseEerp, kMenuTextBase + kCmdReleaseEerp, nullptr, kCmdReleaseEerp},
    {kCmdDeleteEerp, kMenuTextBase + kCmdDeleteEerp, nullptr, kCmdDeleteEerp},
    {kCmdModeSend, kMenuTextBase + kCmdModeSend, nullptr, kCmdModeSend},
    {kCmdModeReceive, kMenuTextBase + kCmdModeReceive, nullptr, kCmdModeReceive},
    {kCmdModeSent, kMenuTextBase + kCmdModeSent, nullptr, kCmdModeSent},
    {kCmdModeReceived, kMenuTextBase + kCmdModeReceived, nullptr, kCmdModeReceived},
    {kCmdSelect, kMenuTextBase + kCmdSelect, "F7", kCmdSelect},
    {kCmdRefresh, kMenuTextBase + kCmdRefresh, "F5", kCmdRefresh},
    {kCmdHelpContents, kMenuTextBase + kCmdHelpContents, "F1", kCmdHelpContents},
    {kCmdContextHelp, kMenuTextBase + kCmdContextHelp, "Shift+F1", kCmdContextHelp},
    {kCmdHelpTopics, kMenuTextBase + kCmdHelpTopics, nullptr, kCmdHelpTopics},
    {kCmdAbout, kMenuTextBase + kCmdAbout, nullptr, kCmdAbout},
    {kCmdPrint, kMenuTextBase + kCmdPrint, nullptr, kCmdPrint},
};

// Rows are id, English, German. In a prompt the part before the line break is for the status line
// and the part after it for the tool tip. The literal is split before "ber" because b would
// otherwise be read as part of the hex escape.
const StringRow kFrameStrings[] = {
    {kMenuTextBase + kCmdExit, "&Exit\tAlt+F4", "&Beenden\tAlt+F4"},
    {kMenuTextBase + kCmdNew, "&New Send Entry...\tF2", "&Neuer Sendeauftrag...\tF2"},
    {kMenuTextBase + kCmdChange, "&Change\tF3", "\xC3\x84&ndern\tF3"},
    {kMenuTextBase + kCmdDelete, "&Delete\tEntf", "&L\xC3\xB6schen\tEntf"},
    {kMenuTextBase + kCmdHold, "&Hold\tF4", "&Anhalten\tF4"},
    {kMenuTextBase + kCmdRelease, "&Release\tF6", "&Freigeben\tF6"},
    {kMenuTextBase + kCmdReleaseEerp, "Release EERP", "EERP freigeben"},
    {kMenuTextBase + kCmdDeleteEerp, "Delete EERP", "EERP l\xC3\xB6schen"},
    {kMenuTextBase + kCmdModeSend, "&Send", "&Senden"},
    {kMenuTextBase + kCmdModeReceive, "&Receive", "&Empfangen"},
    {kMenuTextBase + kCmdModeSent, "Completely sent", "Vollst\xC3\xA4ndig gesendet"},
    {kMenuTextBase + kCmdModeReceived, "Completely received", "Vollst\xC3\xA4ndig empfangen"},
    {kMenuTextBase + kCmdSelect, "S&elect\tF7", "&Auswahl\tF7"},
    {kMenuTextBase + kCmdRefresh, "Refresh\tF5", "Aktualisieren\tF5"},
    {kMenuTextBase + kCmdHelpContents, "Contens\tF1", "Inhalt\tF1"},
    {kMenuTextBase + kCmdContextHelp, "Help about Function ...\tUmschalt+F1", "Hilfe zur Funktion ...\tUmschalt+F1"},
    {kMenuTextBase + kCmdHelpTopics, "&Help Topics", "&Hilfethemen"},
    {kMenuTextBase + kCmdAbout, "&About Zyntra Dialog...", "&Info \xC3\xBC" "ber Zyntra Dialog..."},
    {kMenuTextBase + kCmdPrint, "Print", "Drucken"},
    {kCmdExit, "Quit the application", "Programm beenden"},
    {kCmdNew, "create a new send entry\nnew entry", "neuen Sendeauftrag anlegen\nneuer Auftrag"},
    {kCmdChange, "change the send entry\nchange", "Sendeauftrag \xC3\xA4ndern\n\xC3\x84ndern"},
    {kCmdDelete, "delete the entry\ndelete", "Auftrag l\xC3\xB6schen\nL\xC3\xB6schen"},
    {kCmdHold, "hold the entry\nhold", "Auftrag anhalten\nAnhalten"},
    {kCmdRelease, "release the entry\nrelease", "Auftrag freigeben\nFreigeben"},
    {kCmdReleaseEerp, "release the end-to-end response", "Quittung freigeben"},
    {kCmdDeleteEerp, "delete the end-to-end response", "Quittung l\xC3\xB6schen"},
    {kCmdModeSend, "show the send entries", "Sendeauftr\xC3\xA4ge zeigen"},
    {kCmdModeReceive, "show the received files", "Empfangene Dateien zeigen"},
    {kCmdModeSent, "show what was completely sent", "Vollst\xC3\xA4ndig Gesendetes zeigen"},
    {kCmdModeReceived, "show what was completely received", "Vollst\xC3\xA4ndig Empfangenes zeigen"},
    {kCmdSelect, "select the entries shown\nselect", "Auswahl der Auftr\xC3\xA4ge\nAuswahl"},
    {kCmdRefresh, "read the list again\nrefresh", "Liste neu lesen\nAktualisieren"},
    {kCmdHelpContents, "help contents", "Hilfe-Inhalt"},
    {kCmdContextHelp, "help about a function\nhelp", "Hilfe zu einer Funktion\nHilfe"},
    {kCmdHelpTopics, "help topics", "Hilfethemen"},
    {kCmdAbout, "program information", "Programminformation"},
    {kCmdPrint, "print\nprint", "drucken\nDrucken"},
    {128, "Zyntra Dialog", "Zyntra Dialog"},
    {kMenuTitleBase + 0, "&File", "&Datei"},
    {kMenuTitleBase + 1, "&Edit", "&Bearbeiten"},
    {kMenuTitleBase + 2, "&View", "&Ansicht"},
    {kMenuTitleBase + 3, "&Help", "&Hilfe"},
};

// The tool bar's pictures, 16 by 15 pixels on the transparent light grey.
constexpr FXColor kIconBack = FXRGB(192, 192, 192);

// Doubling the coordinates keeps the middle, (7.5, 7), in whole numbers, so inner and outer are
// radii in half pixels, both inclusive. With 6 and 12, pixel (7, 2) has d = 1 + 100 = 101, between
// 36 and 144, and is in the ring; (7, 7) has d = 1 and is in the hole.
bool InRing(int x, int y, int inner, int outer) {
  const int dx = 2 * x - 15, dy = 2 * y - 14;  // doubled distance from the middle
  const int d = dx * dx + dy * dy;
  return d >= inner * inner && d <= outer * outer;
}

// The page covers columns 3 to 12 and rows 1 to 13, its one-pixel edge included.
bool PageAt(int x, int y) { return x >= 3 && x <= 12 && y >= 1 && y <= 13; }
bool PageEdge(int x, int y) { return PageAt(x, y) && (x == 3 || x == 12 || y == 1 || y == 13); }

}  // namespace

// Depends on its arguments alone, so a picture can be computed without a display. An id without a
// picture gives the background everywhere, which makes a fully transparent icon.
FXColor ToolIconPixel(int id, int x, int y) {
  switch (id) {
    case kCmdRefresh:  // a green ring, open at the top right
      return InRing(x, y, 6, 12) && !(x > 8 && y < 5) ? FXRGB(0, 150, 0) : kIconBack;
    case kCmdNew:  // a white page
      return PageEdge(x, y) ? FXRGB(0, 0, 0) : PageAt(x, y) ? FXRGB(255, 255, 255) : kIconBack;
    case kCmdChange:  // a page with a blue pen across it
      // The pen is tested before the page so that it covers the page's edge. It is two pixels
      // wide: in row 7 it takes columns 7 and 8.
      if (x + y >= 14 && x + y <= 15 && x >= 2) return FXRGB(0, 0, 200);
      return PageEdge(x, y) ? FXRGB(0, 0, 0) : PageAt(x, y) ? FXRGB(255, 255, 255) : kIconBack;
    case kCmdDelete:  // a red cross
      // Each arm is three pixels wide. In row 7 one takes columns 7 to 9 and the other 6 to 8, so
      // they merge at the crossing.
      return x >= 2 && x <= 13 && (std::abs(x - y - 1) <= 1 || std::abs(x + y - 14) <= 1) ? FXRGB(200, 0, 0)
                                                                                           : kIconBack;
    case kCmdHold:  // two bars
      return y >= 2 && y <= 12 && ((x >= 4 && x <= 6) || (x >= 9 && x <= 11)) ? FXRGB(0, 0, 128) : kIconBack;
    case kCmdRelease:  // a green triangle pointing right
      // Half the height shrinks from 6 at x = 4 (rows 1 to 13) over 3 at x = 8 to 0 at the tip, x
      // = 12. The multiplication has to come first: in integers (12 - x) / 8 is already 0 from x =
      // 5 on.
      return x >= 4 && x <= 12 && std::abs(y - 7) <= (12 - x) * 6 / 8 ? FXRGB(0, 170, 0) : kIconBack;
    case kCmdPrint:  // a printer: paper over a grey body
      // The body is tested before the paper; its outermost pixels are black, the rest grey.
      if (y >= 6 && y <= 11 && x >= 1 && x <= 14) return y == 6 || y == 11 || x == 1 || x == 14 ? FXRGB(0, 0, 0)
                                                                                            : FXRGB(128, 128, 128);
      return y >= 1 && y <= 5 && x >= 4 && x <= 11 ? FXRGB(255, 255, 255) : kIconBack;
    case kCmdContextHelp:  // an arrow beside a blue question dot
      if (x <= 5 && y <= 9 && x <= y && y - x <= 4) return FXRGB(0, 0, 0);
      return InRing(x + 3, y, 0, 9) && x >= 7 ? FXRGB(0, 0, 220) : kIconBack;
    default: return kIconBack;
  }
}

std::unique_ptr<FXIcon> MakeToolIcon(FXApp* app, int id) {
  // Given no pixels, IMAGE_OWNED makes the icon allocate its own buffer, which setPixel fills
  // below. IMAGE_KEEP retains that buffer after create, and IMAGE_ALPHACOLOR makes kIconBack
  // transparent. The loop limits have to match the 16 by 15 given here.
  auto icon = std::make_unique<FXIcon>(app, nullptr, kIconBack, IMAGE_OWNED | IMAGE_KEEP | IMAGE_ALPHACOLOR, 16, 15);
  for (FXint y = 0; y < 15; ++y)
    for (FXint x = 0; x < 16; ++x) icon->setPixel(x, y, ToolIconPixel(id, x, y));
  return icon;
}

// 9 and 5 give "9:05", 0 and 13 give "0:13".
std::string ClockText(int hour, int minute) {
  char text[16];
  std::snprintf(text, sizeof text, "%i:%02i", hour, minute);
  return text;
}

FXStatusBar* MainStatusBar() { return g_status; }

FXDEFMAP(CMainFrame) kFrameMap[] = {FXMAPFUNC(SEL_TIMEOUT, CMainFrame::ID_CLOCK, CMainFrame::onClock)};
FXIMPLEMENT(CMainFrame, FXMainWindow, kFrameMap, ARRAYNUMBER(kFrameMap))

CMainFrame::CMainFrame(FXApp* app, CDiaDoc* document)
    : FXMainWindow(app, "Zyntra Dialog", nullptr, nullptr, DECOR_ALL, 10, 20, 755, 645), document_(document) {
  // Has to come before the first Str call below, because the title, the menu texts and the tool
  // tips are all looked up in these rows.
  AddStrings(std::span<const StringRow>(kFrameStrings, std::size(kFrameStrings)));
  setTitle(Str(128).c_str());
  // Menu items and tool buttons are requested by id alone, so the rows have to be in place before
  // them.
  commands_.SetRows(std::span<const CommandRow>(kCommands, std::size(kCommands)));
  menubar_ = new FXMenuBar(this, LAYOUT_SIDE_TOP | LAYOUT_FILL_X);
  // Pane i belongs to the title kMenuTitleBase + i; the fixed indices used below rely on this
  // order.
  for (int i = 0; i < 4; ++i) {
    panes_[i] = new FXMenuPane(this);
    new FXMenuTitle(menubar_, Str(kMenuTitleBase + i).c_str(), nullptr, panes_[i]);
  }
  commands_.AddMenuItem(panes_[0], kCmdExit);
  // 0 stands for a separator, as no command has that id. The list type is spelled out because
  // enumerators mixed with a plain 0 would not deduce to one type.
  for (int id : std::initializer_list<int>{kCmdNew, kCmdChange, 0, kCmdDelete, kCmdHold, kCmdRelease, 0, kCmdReleaseEerp, kCmdDeleteEerp}) {
    if (id == 0)
      new FXMenuSeparator(panes_[1]);
    else
      commands_.AddMenuItem(panes_[1], id);
  }
  for (int id : std::initializer_list<int>{kCmdModeSend, kCmdModeReceive, kCmdModeSent, kCmdModeReceived, 0, kCmdSelect, 0, kCmdRefresh}) {
    if (id == 0)
      new FXMenuSeparator(panes_[2]);
    else
      commands_.AddMenuItem(panes_[2], id);
  }
  for (int id : std::initializer_list<int>{kCmdHelpContents, kCmdContextHelp, kCmdHelpTopics, 0, kCmdAbout}) {
    if (id == 0)
      new FXMenuSeparator(panes_[3]);
    else
      commands_.AddMenuItem(panes_[3], id);
  }
  toolbar_ = new FXToolBar(this, LAYOUT_SIDE_TOP | LAYOUT_FILL_X | FRAME_RAISED);
  // kCmdPrint appears here and in none of the menus.
  for (int id : std::initializer_list<int>{kCmdRefresh, kCmdNew, 0, kCmdChange, 0, kCmdDelete, kCmdHold, kCmdRelease, 0, kCmdPrint, 0,
                 kCmdContextHelp}) {
    if (id == 0)
      new FXSeparator(toolbar_, SEPARATOR_GROOVE | LAYOUT_FILL_Y);
    else
      AddToolButton(id);
  }
  // The print button has no handler: always disabled.
  commands_.OnUpdate(kCmdPrint, [] { return false; });
  commands_.OnCommand(kCmdExit, [app] { app->exit(0); });
  status_ = new FXStatusBar(this, LAYOUT_SIDE_BOTTOM | LAYOUT_FILL_X | FRAME_RAISED);
  clock_ = new FXLabel(status_, "00:13", nullptr, LAYOUT_RIGHT | FRAME_SUNKEN | JUSTIFY_RIGHT);
  // Created last because the frame lays out its children in order: the bars take their edges first
  // and this area fills what is left.
  client_ = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
  commands_.InstallAccelerators(this);
  g_status = status_;
  // Replaces the label's initial text at once, as the first timeout comes a second after create.
  UpdateClock();
}

CMainFrame::~CMainFrame() {
  // Without this the application would later send the clock message to a destroyed frame.
  getApp()->removeTimeout(this, ID_CLOCK);
  // Clears the pointer just when it is still this frame's bar, so a frame built later keeps its
  // own.
  if (g_status == status_) g_status = nullptr;
  // FOX menu panes are popup windows that the frame owns but does not hold as children, so its
  // base class does not delete them.
  for (FXMenuPane*& pane : panes_) {
    delete pane;
    pane = nullptr;
  }
}

// icons_ owns the picture and the button merely points to it. Holding the icons by unique_ptr
// keeps their addresses fixed while the vector grows.
void CMainFrame::AddToolButton(int id) {
  icons_.push_back(MakeToolIcon(getApp(), id));
  FXButton* button = commands_.AddToolButton(toolbar_, id, icons_.back().get());
  // The prompt's part after the line break is the tip, the part before it
  // the status line's text.
  const std::string prompt = Str(id);
  // "create a new send entry\nnew entry" gives the tip "new entry" and the status text "create a
  // new send entry". Without a line break both show the whole prompt.
  const size_t nl = prompt.find('\n');
  button->setTipText((nl == std::string::npos ? prompt : prompt.substr(nl + 1)).c_str());
  button->setHelpText(prompt.substr(0, nl).c_str());
  // The tool bar owns the button; the list keeps plain pointers in the order of the calls.
  tool_buttons_.push_back(button);
}

void CMainFrame::create() {
  FXMainWindow::create();
  for (auto& icon : icons_) icon->create();
  // Starts the chain of clock timeouts, which onClock continues and the destructor ends.
  getApp()->addTimeout(this, ID_CLOCK, 1000);
}

void CMainFrame::UpdateClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's structure instead of the library's shared one.
  localtime_r(&now, &local);
  clock_->setText(ClockText(local.tm_hour, local.tm_min).c_str());
  clock_->enable();
}

long CMainFrame::onClock(FXObject*, FXSelector, void*) {
  UpdateClock();
  // FOX timeouts fire once; without rearming, the clock would stop after its first update.
  getApp()->addTimeout(this, ID_CLOCK, 1000);
  return 1;
}

}  // namespace zyn::gui::diant

/*
 * Gives menus a flat look in the frames that are switched on, while other frames keep FOX's own
 * measuring and painting. Opening a pane fixes its style, refreshes the icon and label tables from
 * the frame's toolbars, and saves the screen beneath it for the shadow before the pane appears.
 * Items then collect their state in LookOf and draw it through PaintItem. An open title records
 * its screen rectangle, which the pane below reads to leave its top border open towards the title.
 * These tables and the rectangle are shared by all menus without locking, so one thread must use
 * them.
 */
#include "gui/common/menuxp.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_map>

#include "gui/common/syscolors.h"
#include "gui/common/winver.h"

namespace zyn::gui {
namespace {

// Keys are bare window pointers that are not owned here; SwitchOn(frame, false) is what takes one
// out.
std::set<FXWindow*>& SwitchedOn() {
  static std::set<FXWindow*> frames;
  return frames;
}
// Images set by SetCommandImage, for all frames. The icons are borrowed and null is never stored.
std::unordered_map<FXSelector, FXIcon*>& Images() {
  static std::unordered_map<FXSelector, FXIcon*> images;
  return images;
}
// Icons of toolbar buttons, by frame: they live as long as the frame.
std::unordered_map<FXWindow*, std::unordered_map<FXSelector, FXIcon*>>& ToolbarImages() {
  static std::unordered_map<FXWindow*, std::unordered_map<FXSelector, FXIcon*>> images;
  return images;
}
// Raw labels by command, written by InitPopup: a command has no text here until a pane holding it
// has opened in a switched-on frame.
std::unordered_map<FXSelector, std::string>& Texts() {
  static std::unordered_map<FXSelector, std::string> texts;
  return texts;
}
// In root window coordinates; a width of 0 means that no title is open.
FXRectangle g_open_item(0, 0, 0, 0);
unsigned g_draws = 0;

// The columns of the icon column and where labels start.
constexpr FXint kIconColumn = 22;
// Separator lines start here too, so they line up with the labels.
constexpr FXint kLabelX = 30;
constexpr FXint kAccelGap = 12;
// The 30 pixels before the label and the 12 after the accelerator. A label of 100 and an
// accelerator of 40 make 182, and the accelerator then starts at 182 - 12 - 40 = 130, where that
// label ends.
constexpr FXint kExtraWidth = 42;
// Must equal the number of entries in both kShade tables, which are indexed by the distance into
// the shadow.
constexpr FXint kShadow = 4;
// One dark line and two light ones, drawn as three nested rectangles in CMenuPaneXP::onPaint.
constexpr FXint kFlatBorder = 3;
constexpr FXint kTitleGap = 12;

FXFont* MenuFont(FXWindow* w) { return w->getApp()->getNormalFont(); }

// The raw label of one of our items, or null.
const std::string* RawTextOf(FXWindow* w) {
  // The raw label still has its '&' marks and the accelerator after the tab, which the caption
  // text no longer shows. Separators and FOX's own items give null, and callers skip them.
  if (auto* c = dynamic_cast<CMenuCommandXP*>(w)) return &c->RawText();
  if (auto* c = dynamic_cast<CMenuCheckXP*>(w)) return &c->RawText();
  if (auto* c = dynamic_cast<CMenuRadioXP*>(w)) return &c->RawText();
  if (auto* c = dynamic_cast<CMenuCascadeXP*>(w)) return &c->RawText();
  return nullptr;
}

// The widest label and accelerator of the pane an item is in.
struct Widths {
  FXint label = 0;
  FXint accel = 0;
};
// The two maxima may come from different items, and hidden items count as well.
Widths WidestOf(FXWindow* pane, FXFont* font) {
  Widths widths;
  for (FXWindow* w = pane->getFirst(); w != nullptr; w = w->getNext()) {
    auto* caption = dynamic_cast<FXMenuCaption*>(w);
    if (caption == nullptr || dynamic_cast<FXMenuSeparator*>(w) != nullptr) continue;
    widths.label = std::max(widths.label, font->getTextWidth(caption->getText()));
    if (auto* item = dynamic_cast<FXMenuCommand*>(w)) {
      widths.accel = std::max(widths.accel, font->getTextWidth(item->getAccelText()));
    }
  }
  return widths;
}

// Looks at the whole pane, so its flat items all ask for the same width and their accelerators end
// in one column.
FXint FlatItemWidth(FXWindow* item) {
  const Widths widths = WidestOf(item->getParent(), MenuFont(item));
  return widths.label + widths.accel + kExtraWidth;
}

// Everything that decides how an item looks.
struct ItemLook {
  FXString label;
  // Byte offset of the underlined letter in label, or -1 for none.
  FXint hot = -1;
  FXString accel;
  FXIcon* image = nullptr;
  bool selected = false;
  bool disabled = false;
  bool checked = false;
  bool radio = false;
  bool is_default = false;
  bool cascade = false;
};

void DrawShape(FXDC& dc, FXIcon* image, FXint x, FXint y, ColorRef color) {
  // The image's opaque pixels in one colour; an image without kept pixels
  // has no shape to give.
  if (image->getData() == nullptr) return;
  const FXColor clear = image->getTransparentColor();
  CPenSelector pen(dc, color);
  // Only the top left 16 by 16 pixels give a shape, which keeps it inside the icon column.
  const FXint w = std::min(image->getWidth(), 16);
  const FXint h = std::min(image->getHeight(), 16);
  for (FXint j = 0; j < h; ++j) {
    for (FXint i = 0; i < w; ++i) {
      if (image->getPixel(i, j) != clear) dc.drawPoint(x + i, y + j);
    }
  }
}

// Draws in layers, each over the last: background, check box, image or mark, label, accelerator,
// arrow. Changing the order would hide the earlier parts.
void PaintItem(FXWindow* item, const ItemLook& look) {
  const SystemColors sys = SystemColorsOf(item->getApp());
  CMemDC mem(item);
  FXDC& dc = mem.dc();
  const FXint w = item->getWidth();
  const FXint h = item->getHeight();
  if (look.selected) {
    // A selected row has one colour from edge to edge; an unselected one is split at the icon
    // column.
    CBrushSelector fill(dc, look.disabled ? AdjustColor(sys.face, 73, 0) : AdjustColor(sys.highlight, 70, -57));
    fill.FillRect(0, 0, w, h);
    CPenSelector pen(dc, sys.highlight);
    dc.drawRectangle(0, 0, w - 1, h - 1);
  } else {
    CBrushSelector fill(dc, AdjustColor(sys.face, 20, 0));
    fill.FillRect(0, 0, kIconColumn, h);
    fill.SetColor(AdjustColor(sys.face, 75, 0));
    fill.FillRect(kIconColumn, 0, w - kIconColumn, h);
  }
  if (look.checked) {
    ColorRef inside = AdjustColor(sys.highlight, 70, -57);
    if (look.disabled) {
      inside = AdjustColor(sys.face, 73, 0);
    } else if (look.selected) {
      inside = AdjustColor(sys.highlight, 50, -50);
    }
    CBrushSelector fill(dc, inside);
    // Fill and outline cover the same square: 20 pixels from x = 1, and an outline of size 19,
    // which also ends at x = 20. That leaves the last pixel of the 22-pixel icon column free.
    fill.FillRect(1, 1, 20, h - 2);
    CPenSelector pen(dc, sys.highlight);
    dc.drawRectangle(1, 1, 19, h - 3);
  }
  const FXint image_y = (h - 16) / 2;
  if (look.image != nullptr) {
    // The shape is the whole picture for a disabled item, and a shadow for a selected one: the
    // shadow goes to x = 4 and the icon to x = 2, so the icon seems raised. A checked item lies
    // flat in its box without a shadow.
    if (look.disabled || (look.selected && !look.checked)) {
      const FXint off = look.selected ? 4 : 3;
      DrawShape(dc, look.image, off, image_y + off - 3,
                look.selected && !look.disabled ? AdjustColor(sys.highlight, 50, -66) : AdjustColor(sys.face, -27, 0));
    }
    if (!look.disabled) {
      // An offset of 3 is the resting place; 2 moves the icon one pixel up and left, since the
      // same offset enters both coordinates.
      const FXint off = look.selected && !look.checked ? 2 : 3;
      dc.drawIcon(look.image, off, image_y + off - 3);
    }
  } else if (look.checked && look.radio) {
    CBrushSelector dot(dc, look.disabled ? AdjustColor(sys.face, -27, 0) : sys.text);
    // fillArc paints with the foreground colour, so the brush's colour is copied there. FOX counts
    // angles in 64ths of a degree, which makes 360 * 64 the full circle.
    dc.setForeground(ToFox(dot.GetColor()));
    dc.fillArc(9, h / 2 - 3, 7, 7, 0, 360 * 64);
  } else if (look.checked) {
    // The check mark: a tick two pixels thick.
    CPenSelector pen(dc, look.disabled ? AdjustColor(sys.face, -27, 0) : sys.text);
    const FXint x = 5;
    const FXint y = (h - 13) / 2 + 3;
    // The second pass repeats both strokes one pixel lower, which gives the thickness. With h =
    // 22, y is 7 and the tick runs from (8, 10) down to (10, 12) and up to (15, 7).
    for (FXint t = 0; t < 2; ++t) {
      dc.drawLine(x + 3, y + 3 + t, x + 5, y + 5 + t);
      dc.drawLine(x + 5, y + 5 + t, x + 10, y + t);
    }
  }
  FXFont* font = MenuFont(item);
  CFontSelector text(dc, font, look.disabled ? AdjustColor(sys.face, -18, 0) : sys.text);
  CBoldSelector bold(dc, look.is_default);
  // Read back from the dc after the bold selector has acted, so that the baseline, underline and
  // right alignment are measured in the font that is drawn.
  FXFont* used = dc.getFont();
  const FXint baseline = (h - used->getFontHeight()) / 2 + used->getFontAscent();
  dc.drawText(kLabelX, baseline, look.label);
  if (look.hot >= 0 && look.hot < look.label.length()) {
    const FXint ux = kLabelX + used->getTextWidth(look.label.text(), look.hot);
    // inc steps to the next whole UTF-8 character, so a letter of several bytes is underlined over
    // its full width.
    const FXint uw = used->getTextWidth(&look.label[look.hot], look.label.inc(look.hot) - look.hot);
    dc.fillRectangle(ux, baseline + 1, uw, 1);
  }
  if (!look.accel.empty()) {
    dc.drawText(w - kAccelGap - used->getTextWidth(look.accel), baseline, look.accel);
  }
  if (look.cascade) {
    // A small arrow pointing right, 12 pixels before the right edge.
    const FXint ax = w - kAccelGap;
    // Four columns of 7, 5, 3 and 1 pixels, each starting one pixel lower, form the triangle.
    for (FXint i = 0; i < 4; ++i) dc.fillRectangle(ax + i, h / 2 - 3 + i, 1, 7 - 2 * i);
  }
  CMenuXP::CountDraw();
}

// Overload resolution picks the variant in LookOf: commands, checks and radios have an accelerator
// text, while a cascade is only a caption and gets an empty one.
FXString AccelOf(FXMenuCommand* item) { return item->getAccelText(); }
FXString AccelOf(FXMenuCaption*) { return FXString(); }

// Fills what the item kinds have in common. The checked, radio, default and cascade flags stay
// false until the calling onPaint sets them.
template <class Item>
ItemLook LookOf(Item* item) {
  ItemLook look;
  look.label = item->getText();
  look.accel = AccelOf(item);
  // The item's own icon wins over one registered for its command or found on a toolbar.
  look.image = item->getIcon() != nullptr ? item->getIcon()
                                           : CMenuXP::ImageFor(CMenuXP::FrameOf(item), item->getSelector());
  look.selected = item->isActive() || item->hasFocus();
  look.disabled = !item->isEnabled();
  // FOX keeps the offset of the underlined letter in the caption.
  const std::string* raw = RawTextOf(item);
  if (raw != nullptr) {
    // The accelerator part is cut off first, so an ampersand there cannot count. "E&xit\tAlt+F4"
    // becomes "E&xit", and the offset is 1, that of the x in "Exit".
    const std::string label = raw->substr(0, raw->find('\t'));
    const FXString stripped(label.c_str());
    look.hot = FX::findHotKey(stripped);
  }
  return look;
}

}  // namespace

void CMenuXP::SwitchOn(FXWindow* frame, bool on) {
  if (on) {
    SwitchedOn().insert(frame);
  } else {
    SwitchedOn().erase(frame);
    // Icons set with SetCommandImage stay, as they belong to no single frame.
    ToolbarImages().erase(frame);
  }
}

bool CMenuXP::IsSwitchedOn(FXWindow* frame) { return frame != nullptr && SwitchedOn().count(frame) != 0; }

// Climbs from an item to its main window, or returns null when the chain ends without one.
FXWindow* CMenuXP::FrameOf(FXWindow* window) {
  FXWindow* w = window;
  while (w != nullptr) {
    // A popup's parent is the root window, so the way to its frame is through the owner. A
    // floating toolbar's shell is itself a top window and must be caught before the next test, or
    // it would be taken for the frame.
    if (w->isMemberOf(FXMETACLASS(FXPopup)) || w->isMemberOf(FXMETACLASS(FXToolBarShell))) {
      w = w->getOwner();
    } else if (w->isMemberOf(FXMETACLASS(FXTopWindow))) {
      return w;
    } else {
      w = w->getParent();
    }
  }
  return nullptr;
}

// Null removes the entry, after which ImageFor falls back to the frame's toolbar icon. The icon is
// not copied, so it must outlive its registration.
void CMenuXP::SetCommandImage(FXSelector id, FXIcon* image) {
  if (image == nullptr) {
    Images().erase(id);
  } else {
    Images()[id] = image;
  }
}

FXIcon* CMenuXP::CommandImage(FXSelector id) {
  const auto it = Images().find(id);
  return it == Images().end() ? nullptr : it->second;
}

FXIcon* CMenuXP::ImageFor(FXWindow* frame, FXSelector id) {
  if (FXIcon* image = CommandImage(id)) return image;
  const auto found = ToolbarImages().find(frame);
  if (found == ToolbarImages().end()) return nullptr;
  const auto it = found->second.find(id);
  return it == found->second.end() ? nullptr : it->second;
}

std::string CMenuXP::CommandText(FXSelector id) {
  const auto it = Texts().find(id);
  return it == Texts().end() ? std::string() : it->second;
}

// Leaves room for a 16-pixel image with 2 pixels above and below. A font 12 high gives 16 + 4 =
// 20, one 15 high gives 17 + 4 = 21.
FXint CMenuXP::ItemHeight(FXFont* font) { return std::max(font->getFontHeight() + 2, 16) + 4; }

FXint CMenuXP::SeparatorHeight(FXFont* font) { return font->getFontHeight() / 2 + 2; }

bool CMenuXP::MenuCharMatches(const std::string& label, FXwchar ch) {
  const std::string text = label.substr(0, label.find('\t'));
  // Other characters take several bytes in UTF-8, and the comparison below works byte by byte.
  if (ch == 0 || ch > 0x7F) return false;
  const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Stops before index 0, because a first letter has no '&' before it.
  for (size_t i = text.size(); i-- > 1;) {
    if (static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))) != wanted) continue;
    if (text[i - 1] != '&') continue;
    // A doubled '&' is a literal ampersand: in "R&&D" the D is not a menu letter.
    if (i >= 2 && text[i - 2] == '&') continue;
    return true;
  }
  return false;
}

namespace {

// The icon of a button with this command id on one of the frame's
// toolbars (the menu bar is a toolbar too, but has no buttons).
FXIcon* ToolbarImage(FXWindow* root, FXSelector id) {
  // Depth first, and the first button with an icon wins. The recursion also reaches toolbars that
  // sit inside docking sites or other containers.
  for (FXWindow* w = root->getFirst(); w != nullptr; w = w->getNext()) {
    if (w->isMemberOf(FXMETACLASS(FXToolBar))) {
      for (FXWindow* b = w->getFirst(); b != nullptr; b = b->getNext()) {
        auto* button = dynamic_cast<FXLabel*>(b);
        if (button != nullptr && b->getSelector() == id && button->getIcon() != nullptr) return button->getIcon();
      }
    }
    if (FXIcon* found = ToolbarImage(w, id)) return found;
  }
  return nullptr;
}

}  // namespace

void CMenuXP::InitPopup(FXWindow* frame, FXComposite* pane) {
  if (!IsSwitchedOn(frame)) return;
  for (FXWindow* w = pane->getFirst(); w != nullptr; w = w->getNext()) {
    const std::string* raw = RawTextOf(w);
    // Items without a raw label, and those with selector 0, have no command to file anything
    // under.
    if (raw == nullptr || w->getSelector() == 0) continue;
    Texts()[w->getSelector()] = *raw;
    // Looked up again at every opening: toolbars change.
    FXIcon* icon = ToolbarImage(frame, w->getSelector());
    if (icon != nullptr) {
      ToolbarImages()[frame][w->getSelector()] = icon;
    } else {
      // Drops the pointer from an earlier opening, whose button may be gone by now.
      ToolbarImages()[frame].erase(w->getSelector());
    }
  }
}

FXRectangle CMenuXP::OpenItemRect() { return g_open_item; }
void CMenuXP::SetOpenItemRect(FXRectangle rect) { g_open_item = rect; }
unsigned CMenuXP::DrawCount() { return g_draws; }
void CMenuXP::CountDraw() { ++g_draws; }

// ---- items

FXDEFMAP(CMenuCommandXP) CMenuCommandXPMap[] = {FXMAPFUNC(SEL_PAINT, 0, CMenuCommandXP::onPaint)};
FXIMPLEMENT(CMenuCommandXP, FXMenuCommand, CMenuCommandXPMap, ARRAYNUMBER(CMenuCommandXPMap))

CMenuCommandXP::CMenuCommandXP(FXComposite* parent, const FXString& text, FXIcon* icon, FXObject* target,
                               FXSelector sel, FXuint opts)
    : FXMenuCommand(parent, text, icon, target, sel, opts), raw_(text.text()) {}

// Size and paint both ask for the style at the time of the call, so a pane measured in one style
// must not be painted in the other.
FXint CMenuCommandXP::getDefaultWidth() {
  return CMenuXP::IsFlat(this) ? FlatItemWidth(this) : FXMenuCommand::getDefaultWidth();
}
FXint CMenuCommandXP::getDefaultHeight() {
  return CMenuXP::IsFlat(this) ? CMenuXP::ItemHeight(MenuFont(this)) : FXMenuCommand::getDefaultHeight();
}
long CMenuCommandXP::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (!CMenuXP::IsFlat(this)) return FXMenuCommand::onPaint(sender, sel, ptr);
  ItemLook look = LookOf(this);
  look.is_default = default_;
  PaintItem(this, look);
  return 1;
}

FXDEFMAP(CMenuCheckXP) CMenuCheckXPMap[] = {FXMAPFUNC(SEL_PAINT, 0, CMenuCheckXP::onPaint)};
FXIMPLEMENT(CMenuCheckXP, FXMenuCheck, CMenuCheckXPMap, ARRAYNUMBER(CMenuCheckXPMap))

CMenuCheckXP::CMenuCheckXP(FXComposite* parent, const FXString& text, FXObject* target, FXSelector sel, FXuint opts)
    : FXMenuCheck(parent, text, target, sel, opts), raw_(text.text()) {}

FXint CMenuCheckXP::getDefaultWidth() {
  return CMenuXP::IsFlat(this) ? FlatItemWidth(this) : FXMenuCheck::getDefaultWidth();
}
FXint CMenuCheckXP::getDefaultHeight() {
  return CMenuXP::IsFlat(this) ? CMenuXP::ItemHeight(MenuFont(this)) : FXMenuCheck::getDefaultHeight();
}
long CMenuCheckXP::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (!CMenuXP::IsFlat(this)) return FXMenuCheck::onPaint(sender, sel, ptr);
  ItemLook look = LookOf(this);
  // A check in FOX's third state, MAYBE, is drawn as unchecked.
  look.checked = getCheck() == TRUE;
  PaintItem(this, look);
  return 1;
}

FXDEFMAP(CMenuRadioXP) CMenuRadioXPMap[] = {FXMAPFUNC(SEL_PAINT, 0, CMenuRadioXP::onPaint)};
FXIMPLEMENT(CMenuRadioXP, FXMenuRadio, CMenuRadioXPMap, ARRAYNUMBER(CMenuRadioXPMap))

CMenuRadioXP::CMenuRadioXP(FXComposite* parent, const FXString& text, FXObject* target, FXSelector sel, FXuint opts)
    : FXMenuRadio(parent, text, target, sel, opts), raw_(text.text()) {}

FXint CMenuRadioXP::getDefaultWidth() {
  return CMenuXP::IsFlat(this) ? FlatItemWidth(this) : FXMenuRadio::getDefaultWidth();
}
FXint CMenuRadioXP::getDefaultHeight() {
  return CMenuXP::IsFlat(this) ? CMenuXP::ItemHeight(MenuFont(this)) : FXMenuRadio::getDefaultHeight();
}
long CMenuRadioXP::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (!CMenuXP::IsFlat(this)) return FXMenuRadio::onPaint(sender, sel, ptr);
  ItemLook look = LookOf(this);
  look.checked = getCheck() == TRUE;
  // The dot appears only without an image; a checked radio item that has one shows it in the check
  // box instead.
  look.radio = true;
  PaintItem(this, look);
  return 1;
}

FXDEFMAP(CMenuCascadeXP) CMenuCascadeXPMap[] = {FXMAPFUNC(SEL_PAINT, 0, CMenuCascadeXP::onPaint)};
FXIMPLEMENT(CMenuCascadeXP, FXMenuCascade, CMenuCascadeXPMap, ARRAYNUMBER(CMenuCascadeXPMap))

CMenuCascadeXP::CMenuCascadeXP(FXComposite* parent, const FXString& text, FXIcon* icon, FXPopup* pane, FXuint opts)
    : FXMenuCascade(parent, text, icon, pane, opts), raw_(text.text()) {}

FXint CMenuCascadeXP::getDefaultWidth() {
  return CMenuXP::IsFlat(this) ? FlatItemWidth(this) : FXMenuCascade::getDefaultWidth();
}
FXint CMenuCascadeXP::getDefaultHeight() {
  return CMenuXP::IsFlat(this) ? CMenuXP::ItemHeight(MenuFont(this)) : FXMenuCascade::getDefaultHeight();
}
long CMenuCascadeXP::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (!CMenuXP::IsFlat(this)) return FXMenuCascade::onPaint(sender, sel, ptr);
  ItemLook look = LookOf(this);
  look.cascade = true;
  PaintItem(this, look);
  return 1;
}

FXDEFMAP(CMenuSeparatorXP) CMenuSeparatorXPMap[] = {FXMAPFUNC(SEL_PAINT, 0, CMenuSeparatorXP::onPaint)};
FXIMPLEMENT(CMenuSeparatorXP, FXMenuSeparator, CMenuSeparatorXPMap, ARRAYNUMBER(CMenuSeparatorXPMap))

CMenuSeparatorXP::CMenuSeparatorXP(FXComposite* parent, FXuint opts) : FXMenuSeparator(parent, opts) {}

FXint CMenuSeparatorXP::getDefaultWidth() {
  // Asks for just enough to reach the start of its line; the pane's layout stretches it to the
  // width of the items.
  return CMenuXP::IsFlat(this) ? kLabelX + 1 : FXMenuSeparator::getDefaultWidth();
}
FXint CMenuSeparatorXP::getDefaultHeight() {
  return CMenuXP::IsFlat(this) ? CMenuXP::SeparatorHeight(MenuFont(this)) : FXMenuSeparator::getDefaultHeight();
}
long CMenuSeparatorXP::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (!CMenuXP::IsFlat(this)) return FXMenuSeparator::onPaint(sender, sel, ptr);
  const SystemColors sys = SystemColorsOf(getApp());
  CMemDC mem(this);
  FXDC& dc = mem.dc();
  CBrushSelector fill(dc, AdjustColor(sys.face, 20, 0));
  // The same two background colours as an unselected item, so the icon column runs through the
  // separator without a break.
  fill.FillRect(0, 0, kIconColumn, height);
  fill.SetColor(AdjustColor(sys.face, 75, 0));
  fill.FillRect(kIconColumn, 0, width - kIconColumn, height);
  CPenSelector pen(dc, AdjustColor(sys.face, -18, 0));
  dc.drawLine(kLabelX, height / 2, width - 2, height / 2);
  CMenuXP::CountDraw();
  return 1;
}

// ---- titles

FXDEFMAP(CMenuTitleXP) CMenuTitleXPMap[] = {FXMAPFUNC(SEL_PAINT, 0, CMenuTitleXP::onPaint)};
FXIMPLEMENT(CMenuTitleXP, FXMenuTitle, CMenuTitleXPMap, ARRAYNUMBER(CMenuTitleXPMap))

CMenuTitleXP::CMenuTitleXP(FXComposite* parent, const FXString& text, FXIcon* icon, FXPopup* pane, FXuint opts)
    : FXMenuTitle(parent, text, icon, pane, opts) {}

FXint CMenuTitleXP::getDefaultWidth() {
  // The label and 4 pixels, and the gap the system leaves between
  // menu-bar items.
  if (!CMenuXP::IsFlat(this)) return FXMenuTitle::getDefaultWidth();
  // A label 40 wide gives 56. The last 4 pixels are kept for the shadow, and the text is centred
  // in the remaining 52, starting at x = 6.
  return MenuFont(this)->getTextWidth(label) + 4 + kTitleGap;
}

long CMenuTitleXP::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (!CMenuXP::IsFlat(this)) return FXMenuTitle::onPaint(sender, sel, ptr);
  const SystemColors sys = SystemColorsOf(getApp());
  CMemDC mem(this);
  FXDC& dc = mem.dc();
  const FXint inner = width - kShadow;
  CBrushSelector fill(dc, sys.face);
  fill.FillRect(0, 0, width, height);
  const bool open = isActive();
  if (open) {
    fill.SetColor(AdjustColor(sys.face, 20, 0));
    fill.FillRect(0, 0, inner, height);
    CPenSelector pen(dc, sys.dark_shadow);
    // With the full height as size, the bottom line falls one row below the window and is clipped,
    // so the title stays open towards its pane.
    dc.drawRectangle(0, 0, inner - 1, height);
    // The shadow beside the open title, from 4 pixels below its top.
    static constexpr int kShade[kShadow] = {78, 83, 88, 93};
    for (FXint i = 0; i < kShadow; ++i) {
      // Each channel is scaled in whole percent: a face value of 200 becomes 156, 166, 176 and 186
      // from the title outwards.
      const ColorRef c = Rgb(RedOf(sys.face) * kShade[i] / 100, GreenOf(sys.face) * kShade[i] / 100,
                             BlueOf(sys.face) * kShade[i] / 100);
      pen.SetColor(c);
      dc.drawLine(inner + i, kShadow, inner + i, height);
    }
    FXint rx = 0, ry = 0;
    // Root coordinates, because the pane compares this rectangle with its own place and is a
    // different top-level window.
    translateCoordinatesTo(rx, ry, getRoot(), 0, 0);
    CMenuXP::SetOpenItemRect(FXRectangle(static_cast<FXshort>(rx), static_cast<FXshort>(ry),
                                         static_cast<FXshort>(inner), static_cast<FXshort>(height)));
  } else if (CMenuXP::OpenItemRect().w != 0 && getMenu() != nullptr && !getMenu()->shown()) {
    FXint rx = 0, ry = 0;
    translateCoordinatesTo(rx, ry, getRoot(), 0, 0);
    // Clears the record only if it is this title's own; otherwise a closed title repainting late
    // would wipe out the one just opened beside it.
    if (CMenuXP::OpenItemRect().x == rx && CMenuXP::OpenItemRect().y == ry) {
      CMenuXP::SetOpenItemRect(FXRectangle(0, 0, 0, 0));
    }
  }
  CFontSelector text(dc, MenuFont(this), isEnabled() ? sys.text : AdjustColor(sys.face, -18, 0));
  FXFont* font = dc.getFont();
  const FXint tw = font->getTextWidth(label);
  const FXint baseline = (height - font->getFontHeight()) / 2 + font->getFontAscent();
  const FXint tx = (inner - tw) / 2;
  dc.drawText(tx, baseline, label);
  if (hotoff >= 0 && hotoff < label.length()) {
    dc.fillRectangle(tx + font->getTextWidth(label.text(), hotoff), baseline + 1,
                     font->getTextWidth(&label[hotoff], label.inc(hotoff) - hotoff), 1);
  }
  CMenuXP::CountDraw();
  return 1;
}

// ---- panes

FXDEFMAP(CMenuPaneXP) CMenuPaneXPMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, CMenuPaneXP::onPaint),
    FXMAPFUNC(SEL_KEYPRESS, 0, CMenuPaneXP::onKeyPress),
};
FXIMPLEMENT(CMenuPaneXP, FXMenuPane, CMenuPaneXPMap, ARRAYNUMBER(CMenuPaneXPMap))

CMenuPaneXP::CMenuPaneXP(FXWindow* owner, FXuint opts) : FXMenuPane(owner, opts), fox_border_(border) {}

FXint CMenuPaneXP::getDefaultWidth() {
  if (!CMenuXP::IsFlat(this)) return FXMenuPane::getDefaultWidth();
  FXint w = 0;
  for (FXWindow* c = getFirst(); c != nullptr; c = c->getNext()) {
    if (c->shown()) w = std::max(w, c->getDefaultWidth());
  }
  return w + 2 * kFlatBorder + kShadow;
}

// Hidden items take no room. Two items of 20 and a separator of 9 give 49, plus 6 for the borders
// and 4 for the shadow: 59.
FXint CMenuPaneXP::getDefaultHeight() {
  if (!CMenuXP::IsFlat(this)) return FXMenuPane::getDefaultHeight();
  FXint h = 0;
  for (FXWindow* c = getFirst(); c != nullptr; c = c->getNext()) {
    if (c->shown()) h += c->getDefaultHeight();
  }
  return h + 2 * kFlatBorder + kShadow;
}

void CMenuPaneXP::layout() {
  if (!CMenuXP::IsFlat(this)) {
    FXMenuPane::layout();
    return;
  }
  // One column of items inside the border, clear of the shadow.
  FXint y = kFlatBorder;
  // Undoes the additions in getDefaultWidth, so at its default width the pane gives its widest
  // item exactly what it asked for.
  const FXint w = width - kShadow - 2 * kFlatBorder;
  for (FXWindow* c = getFirst(); c != nullptr; c = c->getNext()) {
    if (!c->shown()) continue;
    const FXint h = c->getDefaultHeight();
    c->position(kFlatBorder, y, w, h);
    y += h;
  }
  // FXMenuPane::layout is not called on this path, so the pending-layout flag has to be cleared
  // here.
  flags &= ~FLAG_DIRTY;
}

// Everything that affects size or contents comes before the call to FXMenuPane::popup, which shows
// the pane. flat_ holds the style for painting and keys for as long as the pane is open.
void CMenuPaneXP::popup(FXWindow* grabto, FXint x, FXint y, FXint w, FXint h) {
  FXWindow* frame = CMenuXP::FrameOf(this);
  flat_ = CMenuXP::IsSwitchedOn(frame);
  // The constructor kept FOX's border so that a pane whose frame is switched off gets it back.
  border = flat_ ? kFlatBorder : fox_border_;
  shadow_.Release();
  if (flat_) {
    CMenuXP::InitPopup(frame, this);
    y -= 1;  // the top border covers the open title's last row
    // A size of 0 or less means the default size, worked out here only for the capture; the
    // caller's values go on to FOX unchanged.
    const FXint pw = w > 0 ? w : getDefaultWidth();
    const FXint ph = h > 0 ? h : getDefaultHeight();
    if (GetWindowsVersionClass() < kVersionClassDrawsMenuShadows) {
      // Has to be taken before the pane is shown, or the picture would contain the pane itself.
      // Higher version classes draw menu shadows themselves, so there nothing is captured.
      shadow_.Capture(getApp(), x, y, pw + 10, ph + 10);
    }
  }
  FXMenuPane::popup(grabto, x, y, w, h);
}

void CMenuPaneXP::popdown() {
  FXMenuPane::popdown();
  // The saved screen is only good for one opening, since what lies beneath may change while the
  // pane is closed.
  shadow_.Release();
}

// Runs the first enabled, visible item whose marked letter is ch, in child order, so a second item
// with the same letter is not reached from here. Returns false when nothing matches, and the key
// then goes to FOX.
bool CMenuPaneXP::MenuChar(FXwchar ch) {
  for (FXWindow* w = getFirst(); w != nullptr; w = w->getNext()) {
    const std::string* raw = RawTextOf(w);
    if (raw == nullptr || !w->isEnabled() || !w->shown()) continue;
    if (!CMenuXP::MenuCharMatches(*raw, ch)) continue;
    if (dynamic_cast<CMenuCascadeXP*>(w) != nullptr) {
      // A sub-pane item opens its pane with the focus on it.
      w->setFocus();
      w->handle(this, FXSEL(SEL_COMMAND, FXWindow::ID_POST), nullptr);
    } else {
      // The item acts as if its accelerator had been pressed.
      w->handle(this, FXSEL(SEL_COMMAND, FXWindow::ID_ACCEL), nullptr);
    }
    return true;
  }
  return false;
}

long CMenuPaneXP::onKeyPress(FXObject* sender, FXSelector sel, void* ptr) {
  auto* event = static_cast<FXEvent*>(ptr);
  // Keys with Ctrl or Alt are left to FOX, as are those without text.
  if (flat_ && event != nullptr && !event->text.empty() && (event->state & (CONTROLMASK | ALTMASK)) == 0) {
    if (MenuChar(event->text.wc(0))) return 1;
  }
  return FXMenuPane::onKeyPress(sender, sel, ptr);
}

long CMenuPaneXP::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (!flat_) return FXMenuPane::onPaint(sender, sel, ptr);
  const SystemColors sys = SystemColorsOf(getApp());
  CMemDC mem(this);
  FXDC& dc = mem.dc();
  const FXint cw = width - kShadow;
  const FXint ch = height - kShadow;
  {
    CBrushSelector fill(dc, AdjustColor(sys.face, 75, 0));
    fill.FillRect(0, 0, width, height);
    CPenSelector pen(dc, sys.dark_shadow);
    // The pane proper is cw by ch; the last 4 columns and rows belong to the shadow and are
    // painted over further down.
    dc.drawRectangle(0, 0, cw - 1, ch - 1);
    pen.SetColor(AdjustColor(sys.face, 75, 0));
    dc.drawRectangle(1, 1, cw - 3, ch - 3);
    dc.drawRectangle(2, 2, cw - 5, ch - 5);
    // Joined to the open title right above it: no border along the title.
    const FXRectangle open = CMenuXP::OpenItemRect();
    FXint rx = 0, ry = 0;
    translateCoordinatesTo(rx, ry, getRoot(), 0, 0);
    // Holds when the pane's first row lies on the title's last one, as popup arranges by moving up
    // one pixel: a title at y = 100 with height 20 needs a pane at 119. Panes opened elsewhere,
    // such as sub-panes, keep a closed border.
    if (open.w > 0 && ry == open.y + open.h - 1) {
      pen.SetColor(AdjustColor(sys.face, 20, 0));
      // Title edges in pane coordinates, one pixel inside its side lines. A title at x = 50, 60
      // wide, over a pane at 50 opens columns 1 to 58, so the lines at 0 and 59 stay; max and min
      // protect the pane's own corners.
      const FXint from = std::max(1, open.x - rx + 1);
      const FXint to = std::min(cw - 2, open.x + open.w - rx - 2);
      if (to >= from) dc.drawLine(from, 0, to, 0);
    }
  }
  // Comes after the fill, which also covered the shadow strips. Without a captured screen the
  // strips keep the fill colour.
  shadow_.Paint(dc, cw, ch, height);
  CMenuXP::CountDraw();
  return 1;
}

void PopupShadowXP::Capture(FXApp* app, FXint x, FXint y, FXint w, FXint h) {
  under_ = CopyScreen(app, FXRectangle(static_cast<FXshort>(x), static_cast<FXshort>(y), static_cast<FXshort>(w),
                                       static_cast<FXshort>(h)));
}

void PopupShadowXP::Paint(FXDC& dc, FXint cw, FXint ch, FXint height) const {
  // The shadow: the screen under the pane, darker near the pane, lighter at
  // both ends so the corners look rounded; outside the shadow the screen
  // shows through.
  if (under_ == nullptr) return;
  {
    static constexpr int kShade[kShadow] = {78, 83, 88, 93};
    auto shade = [&](FXint x, FXint y, int step) {
      // A pixel beyond the captured picture has no colour to darken and is left as it is.
      if (x >= under_->getWidth() || y >= under_->getHeight()) return;
      const FXColor c = under_->getPixel(x, y);
      // Step 0 is the darkest at 78 percent; from step 4 on the screen pixel is copied unchanged.
      const int pct = step >= kShadow ? 100 : kShade[step];
      dc.setForeground(FXRGB(FXREDVAL(c) * pct / 100, FXGREENVAL(c) * pct / 100, FXBLUEVAL(c) * pct / 100));
      dc.drawPoint(x, y);
    };
    // shade changes the foreground for each point, so the caller's colour is put back at the end.
    const FXColor keep = dc.getForeground();
    for (FXint i = 0; i < kShadow; ++i) {
      for (FXint y = 0; y < height; ++y) {
        // Right strip from 4 pixels below the top; the first rows lighter.
        const int ends = y < kShadow ? kShadow : (y < 2 * kShadow ? 2 * kShadow - 1 - y : 0);
        const int corner = y >= ch ? y - ch : 0;
        // The largest step, and so the lightest shade, wins. Rows 0 to 3 show the bare screen, and
        // rows 4 to 7 fade in with at least steps 3, 2, 1 and 0. Below ch the row adds to the
        // column: two rows down in column 1 gives step 3, or 93 percent.
        shade(cw + i, y, std::max({i, ends, corner + i}));
      }
      // Stops at cw because the loop above has already done the corner square. The left end fades
      // in as the top of the right strip does.
      for (FXint x = 0; x < cw; ++x) {
        const int ends = x < kShadow ? kShadow : (x < 2 * kShadow ? 2 * kShadow - 1 - x : 0);
        shade(x, ch + i, std::max(i, ends));
      }
    }
    dc.setForeground(keep);
  }
}

}  // namespace zyn::gui

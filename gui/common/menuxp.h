// Flat menus: menu items, menu-bar titles, separators and pop-up panes
// that paint a light icon column, a highlighted selected item, the images
// of toolbar buttons beside their commands, a border and a soft shadow, on
// a frame that switched the look on.  On any other frame they are FOX's own
// items and look like them.  User-interface thread only.
#ifndef ZYN_GUI_COMMON_MENUXP_H
#define ZYN_GUI_COMMON_MENUXP_H

#include <fx.h>

#include <memory>
#include <string>

#include "gui/common/drawtools.h"

namespace zyn::gui {

class CMenuXP {
 public:
  // The flag of a frame (a top-level window).  A frame that was switched
  // on switches itself off before it is destroyed; that also forgets the
  // images taken from its toolbars.
  static void SwitchOn(FXWindow* frame, bool on);
  static bool IsSwitchedOn(FXWindow* frame);
  // The frame a menu window belongs to: up through parents, from a pane to
  // its owner, from a floating toolbar to the frame it floats over.
  static FXWindow* FrameOf(FXWindow* window);
  static bool IsFlat(FXWindow* item) { return IsSwitchedOn(FrameOf(item)); }

  // The image beside a command (null: none; a null image removes it).  The
  // caller keeps the icon alive while it is set.
  static void SetCommandImage(FXSelector id, FXIcon* image);
  static FXIcon* CommandImage(FXSelector id);
  // The image an item of the frame shows: the one set for the command, else
  // the icon of the frame's toolbar button with the same id that pop-up
  // initialisation found.
  static FXIcon* ImageFor(FXWindow* frame, FXSelector id);
  // The label as written ("&Print\tCtrl+P"), kept by command id when a pane
  // of a switched-on frame opens; empty when unknown.
  static std::string CommandText(FXSelector id);

  // Item heights with a font: maximum(text height + 2, 16) + 4, and the
  // separator's text height / 2 + 2.
  static FXint ItemHeight(FXFont* font);
  static FXint SeparatorHeight(FXFont* font);
  // Whether a label answers a typed character: a "&" before it (compared in
  // upper case, in the text before the tab) that is not itself after "&".
  static bool MenuCharMatches(const std::string& label, FXwchar ch);

  // Pop-up initialisation: the texts and images of the pane's items.
  static void InitPopup(FXWindow* frame, FXComposite* pane);
  // The root rectangle of the menu-bar title whose pane is open (empty
  // when none), and the number of items painted in the flat look.
  static FXRectangle OpenItemRect();
  static void SetOpenItemRect(FXRectangle rect);
  static unsigned DrawCount();
  static void CountDraw();
};

// Commands, check and radio items.  The raw label keeps its "&" for the
// menu character; the default item's label is bold.
class CMenuCommandXP : public FXMenuCommand {
  FXDECLARE(CMenuCommandXP)

 public:
  CMenuCommandXP(FXComposite* parent, const FXString& text, FXIcon* icon = nullptr, FXObject* target = nullptr,
                 FXSelector sel = 0, FXuint opts = 0);
  void SetDefault(bool is_default) { default_ = is_default; }
  bool IsDefaultItem() const { return default_; }
  const std::string& RawText() const { return raw_; }
  FXint getDefaultWidth() override;
  FXint getDefaultHeight() override;
  long onPaint(FXObject*, FXSelector, void*);

 protected:
  CMenuCommandXP() = default;

 private:
  std::string raw_;
  bool default_ = false;
};

class CMenuCheckXP : public FXMenuCheck {
  FXDECLARE(CMenuCheckXP)

 public:
  CMenuCheckXP(FXComposite* parent, const FXString& text, FXObject* target = nullptr, FXSelector sel = 0,
               FXuint opts = 0);
  const std::string& RawText() const { return raw_; }
  FXint getDefaultWidth() override;
  FXint getDefaultHeight() override;
  long onPaint(FXObject*, FXSelector, void*);

 protected:
  CMenuCheckXP() = default;

 private:
  std::string raw_;
};

class CMenuRadioXP : public FXMenuRadio {
  FXDECLARE(CMenuRadioXP)

 public:
  CMenuRadioXP(FXComposite* parent, const FXString& text, FXObject* target = nullptr, FXSelector sel = 0,
               FXuint opts = 0);
  const std::string& RawText() const { return raw_; }
  FXint getDefaultWidth() override;
  FXint getDefaultHeight() override;
  long onPaint(FXObject*, FXSelector, void*);

 protected:
  CMenuRadioXP() = default;

 private:
  std::string raw_;
};

// An item that opens a sub-pane: painted as a command with an arrow.
class CMenuCascadeXP : public FXMenuCascade {
  FXDECLARE(CMenuCascadeXP)

 public:
  CMenuCascadeXP(FXComposite* parent, const FXString& text, FXIcon* icon = nullptr, FXPopup* pane = nullptr,
                 FXuint opts = 0);
  const std::string& RawText() const { return raw_; }
  FXint getDefaultWidth() override;
  FXint getDefaultHeight() override;
  long onPaint(FXObject*, FXSelector, void*);

 protected:
  CMenuCascadeXP() = default;

 private:
  std::string raw_;
};

class CMenuSeparatorXP : public FXMenuSeparator {
  FXDECLARE(CMenuSeparatorXP)

 public:
  explicit CMenuSeparatorXP(FXComposite* parent, FXuint opts = 0);
  FXint getDefaultWidth() override;
  FXint getDefaultHeight() override;
  long onPaint(FXObject*, FXSelector, void*);

 protected:
  CMenuSeparatorXP() = default;
};

// A menu-bar title: the label centred, the open title outlined and joined
// to its pane.
class CMenuTitleXP : public FXMenuTitle {
  FXDECLARE(CMenuTitleXP)

 public:
  CMenuTitleXP(FXComposite* parent, const FXString& text, FXIcon* icon = nullptr, FXPopup* pane = nullptr,
               FXuint opts = 0);
  FXint getDefaultWidth() override;
  long onPaint(FXObject*, FXSelector, void*);

 protected:
  CMenuTitleXP() = default;
};

// The shadow of a pop-up pane: the screen under it (and 10 pixels more),
// copied before the pane maps, painted darker along its right and bottom
// edges, lighter at both ends so the corners look rounded.
class PopupShadowXP {
 public:
  void Capture(FXApp* app, FXint x, FXint y, FXint w, FXint h);
  void Release() { under_.reset(); }
  bool Captured() const { return under_ != nullptr; }
  // Paints the shadow beside a pane body of cw x ch in a window of the
  // given height.
  void Paint(FXDC& dc, FXint cw, FXint ch, FXint height) const;

 private:
  std::unique_ptr<FXImage> under_;
};

// A pop-up pane: 4 pixels wider and higher for the shadow, drawn from the
// screen copied under it before it maps; a border of three rectangles; the
// menu character executes the first item that answers it.
class CMenuPaneXP : public FXMenuPane {
  FXDECLARE(CMenuPaneXP)

 public:
  explicit CMenuPaneXP(FXWindow* owner, FXuint opts = 0);
  FXint getDefaultWidth() override;
  FXint getDefaultHeight() override;
  void layout() override;
  void popup(FXWindow* grabto, FXint x, FXint y, FXint w = 0, FXint h = 0) override;
  void popdown() override;
  // Executes the first item whose label answers ch; whether one did.
  bool MenuChar(FXwchar ch);
  long onPaint(FXObject*, FXSelector, void*);
  long onKeyPress(FXObject*, FXSelector, void*);

 protected:
  CMenuPaneXP() = default;

 private:
  bool flat_ = false;
  FXint fox_border_ = 0;
  PopupShadowXP shadow_;
};

}  // namespace zyn::gui

#endif

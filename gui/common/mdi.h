// The multiple-document frame of the graphical programs: a main window with
// menu bar, status line and an MDI client; document templates (a resource
// id, its caption's string id and a view factory); child frames that each
// hold one view of a document; documents that tell all their views of a
// change.  User-interface thread only.
#ifndef ZYN_GUI_COMMON_MDI_H
#define ZYN_GUI_COMMON_MDI_H

#include <fx.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zyn::gui {

class CDocument;

// A view of a document inside a child frame; it makes its widget when the
// frame opens and hears of the document's changes.
class CView {
 public:
  virtual ~CView();
  // The view's widget below parent (the child frame).
  virtual FXWindow* CreateWidget(FXComposite* parent) = 0;
  // After the widget exists and the view is attached.
  virtual void OnInitialUpdate() {}
  // The document changed (sender: the view that changed it, or null).
  virtual void OnUpdate(CView* sender, int hint) {}
  // Paints what the view draws itself, within dc's clip rectangle.  Views
  // whose widget paints itself (the report lists) draw nothing here.
  virtual void OnDraw(FXDC& dc) {}
  CDocument* GetDocument() const { return document_; }

 private:
  friend class CDocument;
  CDocument* document_ = nullptr;
};

// A document: data shared by its views.  Owned by the program; it must
// outlive its views' frames or close them first (CloseAllViews).
class CDocument {
 public:
  virtual ~CDocument();
  void AddView(CView* view);
  void RemoveView(CView* view);
  const std::vector<CView*>& Views() const { return views_; }
  // OnUpdate(sender, hint) of every view but sender.
  void UpdateAllViews(CView* sender, int hint = 0);
  void SetTitle(const std::string& title) { title_ = title; }
  const std::string& GetTitle() const { return title_; }
  void SetModifiedFlag(bool modified = true) { modified_ = modified; }
  bool IsModified() const { return modified_; }

 private:
  std::vector<CView*> views_;
  std::string title_;
  bool modified_ = false;
};

struct CDocTemplate {
  int resource_id;
  int caption;  // string id of the child frame's caption
  std::function<std::unique_ptr<CView>()> make_view;
};

// A child frame holding one view; closing it detaches and frees the view.
class CChildFrame : public FXMDIChild {
  FXDECLARE(CChildFrame)
 protected:
  CChildFrame() = default;

 public:
  CChildFrame(FXMDIClient* client, const std::string& caption, int template_id, std::unique_ptr<CView> view,
              CDocument* document);
  ~CChildFrame() override;
  CView* View() const { return view_.get(); }
  int TemplateId() const { return template_id_; }

 private:
  std::unique_ptr<CView> view_;
  int template_id_ = 0;
};

class CMDIFrame : public FXMainWindow {
  FXDECLARE(CMDIFrame)
 protected:
  CMDIFrame() = default;

 public:
  CMDIFrame(FXApp* app, const std::string& title, FXint w = 800, FXint h = 600);
  ~CMDIFrame() override;
  FXMenuBar* MenuBar() const { return menubar_; }
  FXStatusBar* StatusBar() const { return statusbar_; }
  FXMDIClient* Client() const { return client_; }
  // A menu pane of the frame (deleted with it) under a title of the bar.
  FXMenuPane* AddMenu(const std::string& title);

  void AddTemplate(CDocTemplate t) { templates_[t.resource_id] = std::move(t); }
  // The frame of template id showing document, activated; a new one when
  // there is none yet (or always, with again).  Null for an unknown id.
  CChildFrame* OpenView(int template_id, CDocument* document, bool again = false);
  CChildFrame* FindView(int template_id, const CDocument* document) const;
  CChildFrame* ActiveChild() const;
  std::vector<CChildFrame*> Children() const;

 private:
  FXMenuBar* menubar_ = nullptr;
  FXStatusBar* statusbar_ = nullptr;
  FXMDIClient* client_ = nullptr;
  std::vector<FXMenuPane*> panes_;
  std::map<int, CDocTemplate> templates_;
};

}  // namespace zyn::gui

#endif

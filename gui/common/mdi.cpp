// The multiple-document frame.  A child frame owns its view; the view is
// attached to its document while the frame lives, so a document's
// UpdateAllViews reaches exactly the open frames.  The frame deletes its
// menu panes before the window goes (FOX's menus must die before the
// accelerator table of their owner).
#include "gui/common/mdi.h"

#include <algorithm>

#include "gui/common/menuxp.h"
#include "gui/common/strings.h"

namespace zyn::gui {

CView::~CView() {
  if (document_ != nullptr) document_->RemoveView(this);
}

CDocument::~CDocument() {
  for (CView* v : views_) v->document_ = nullptr;
}

void CDocument::AddView(CView* view) {
  if (view->document_ == this) return;
  if (view->document_ != nullptr) view->document_->RemoveView(view);
  views_.push_back(view);
  view->document_ = this;
}

void CDocument::RemoveView(CView* view) {
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
  if (view->document_ == this) view->document_ = nullptr;
}

void CDocument::UpdateAllViews(CView* sender, int hint) {
  const std::vector<CView*> views = views_;  // a view may close itself
  for (CView* v : views)
    if (v != sender) v->OnUpdate(sender, hint);
}

FXIMPLEMENT(CChildFrame, FXMDIChild, nullptr, 0)

CChildFrame::CChildFrame(FXMDIClient* client, const std::string& caption, int template_id,
                         std::unique_ptr<CView> view, CDocument* document)
    : FXMDIChild(client, caption.c_str(), nullptr, nullptr, MDI_NORMAL | MDI_TRACKING, 10, 10, 400, 300),
      view_(std::move(view)),
      template_id_(template_id) {
  if (document != nullptr) document->AddView(view_.get());
  view_->CreateWidget(this);
}

CChildFrame::~CChildFrame() { view_.reset(); }  // detaches from its document

FXIMPLEMENT(CMDIFrame, FXMainWindow, nullptr, 0)

CMDIFrame::CMDIFrame(FXApp* app, const std::string& title, FXint w, FXint h)
    : FXMainWindow(app, title.c_str(), nullptr, nullptr, DECOR_ALL, 0, 0, w, h) {
  menubar_ = new FXMenuBar(this, LAYOUT_SIDE_TOP | LAYOUT_FILL_X);
  statusbar_ = new FXStatusBar(this, LAYOUT_SIDE_BOTTOM | LAYOUT_FILL_X);
  client_ = new FXMDIClient(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
}

CMDIFrame::~CMDIFrame() {
  for (FXMenuPane* pane : panes_) delete pane;
}

FXMenuPane* CMDIFrame::AddMenu(const std::string& title) {
  // The flat-menu classes: FOX's look until the frame is switched on.
  auto* pane = new CMenuPaneXP(this);
  new CMenuTitleXP(menubar_, title.c_str(), nullptr, pane);
  panes_.push_back(pane);
  return pane;
}

std::vector<CChildFrame*> CMDIFrame::Children() const {
  std::vector<CChildFrame*> out;
  for (FXWindow* w = client_->getFirst(); w != nullptr; w = w->getNext())
    if (auto* child = dynamic_cast<CChildFrame*>(w)) out.push_back(child);
  return out;
}

CChildFrame* CMDIFrame::FindView(int template_id, const CDocument* document) const {
  for (CChildFrame* child : Children())
    if (child->TemplateId() == template_id && child->View()->GetDocument() == document) return child;
  return nullptr;
}

CChildFrame* CMDIFrame::OpenView(int template_id, CDocument* document, bool again) {
  const auto t = templates_.find(template_id);
  if (t == templates_.end()) return nullptr;
  CChildFrame* child = again ? nullptr : FindView(template_id, document);
  if (child == nullptr) {
    child = new CChildFrame(client_, Str(t->second.caption), template_id, t->second.make_view(), document);
    if (id() != 0) child->create();
    child->View()->OnInitialUpdate();
  }
  client_->setActiveChild(child);
  child->show();
  return child;
}

CChildFrame* CMDIFrame::ActiveChild() const { return dynamic_cast<CChildFrame*>(client_->getActiveChild()); }

}  // namespace zyn::gui

/*
 * Pairs the constructor's beginWaitCursor with the destructor's endWaitCursor, while a file-wide
 * depth counts the objects alive.
 */
#include "gui/common/waitcursor.h"

namespace zyn::gui {
namespace {
int depth = 0;
}  // namespace

CWaitCursor::CWaitCursor() {
  ++depth;
  if (FXApp* app = FXApp::instance()) app->beginWaitCursor();
}

CWaitCursor::~CWaitCursor() {
  --depth;
  if (FXApp* app = FXApp::instance()) app->endWaitCursor();
}

int CWaitCursor::Depth() { return depth; }

}  // namespace zyn::gui

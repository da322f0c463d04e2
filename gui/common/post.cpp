// Posting from threads.  A post appends to the queue under its mutex and
// writes one byte into the pipe (non-blocking); the loop's input handler
// reads every byte there is and delivers the whole queue, each entry
// outside the lock so that a delivery may post again.
#include "gui/common/post.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace zyn::gui {

FXDEFMAP(CPostQueue) kPostQueueMap[] = {FXMAPFUNC(SEL_IO_READ, CPostQueue::ID_WAKE, CPostQueue::onWake)};
FXIMPLEMENT(CPostQueue, FXObject, kPostQueueMap, ARRAYNUMBER(kPostQueueMap))

CPostQueue::CPostQueue(FXApp* app) : app_(app) {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_[0] = pipe_[1] = -1;
    return;
  }
  app_->addInput(pipe_[0], INPUT_READ, this, ID_WAKE);
}

CPostQueue::~CPostQueue() {
  if (pipe_[0] >= 0) {
    app_->removeInput(pipe_[0], INPUT_READ);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
}

bool CPostQueue::Push(std::function<void()> fn) {
  if (pipe_[1] < 0) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  const char byte = 1;
  // A full pipe already wakes the loop; the entry is queued all the same.
  (void)::write(pipe_[1], &byte, 1);
  return true;
}

bool CPostQueue::Post(FXObject* target, int id, intptr_t value) {
  return Push([this, target, id, value] {
    target->handle(this, FXSEL(SEL_COMMAND, static_cast<FXSelector>(id)), reinterpret_cast<void*>(value));
  });
}

bool CPostQueue::PostCall(std::function<void()> fn) { return Push(std::move(fn)); }

void CPostQueue::Drain() {
  char bytes[256];
  while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
  }
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

long CPostQueue::onWake(FXObject*, FXSelector, void*) {
  Drain();
  return 1;
}

}  // namespace zyn::gui

// Posting from threads to the user-interface thread: a queue drained by the
// FOX loop through a self-pipe registered with FXApp::addInput.  Post and
// PostCall are safe from any thread; delivery happens on the thread that
// runs the application, in the order posted.
#ifndef ZYN_GUI_COMMON_POST_H
#define ZYN_GUI_COMMON_POST_H

#include <fx.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace zyn::gui {

class CPostQueue : public FXObject {
  FXDECLARE(CPostQueue)
 protected:
  CPostQueue() = default;

 public:
  // Registers with app; the queue must outlive the loop's use of it.
  explicit CPostQueue(FXApp* app);
  ~CPostQueue() override;
  CPostQueue(const CPostQueue&) = delete;
  CPostQueue& operator=(const CPostQueue&) = delete;

  // target->handle(queue, FXSEL(SEL_COMMAND, id), value) on the loop's
  // thread.  The target must live until then.  false when the queue is
  // closed or its pipe is full.
  bool Post(FXObject* target, int id, intptr_t value);
  // fn() on the loop's thread.
  bool PostCall(std::function<void()> fn);
  // Delivers what is queued now (the loop calls it).
  void Drain();

  enum { ID_WAKE = 1 };
  long onWake(FXObject*, FXSelector, void*);

 private:
  bool Push(std::function<void()> fn);
  FXApp* app_ = nullptr;
  int pipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace zyn::gui

#endif

/*
 * Events travel from NotifyReceiver::post through Notifier::broadcast straight into the onEvent of
 * the receivers, so a handler has finished before post returns.
 */
#include "gui/keymgr/notifier.h"

#include <cstdio>

namespace zyn::keymgr {

void Notifier::subscribe(NotifyReceiver* receiver, uint32_t mask) {
  receivers_.push_back(receiver);
  receiver->notifier_ = this;
  receiver->attached(owner_);
  // The mask is 0 while attached runs, so an event posted there passes the new receiver by.
  receiver->mask_ = mask;
}

void Notifier::broadcast(const NotifyEvent& event) {
  // By index: a receiver subscribed by a handler is reached as well.
  for (size_t i = 0; i < receivers_.size(); ++i)
    if ((receivers_[i]->mask_ & event.mask) != 0) receivers_[i]->onEvent(event);
}

void NotifyReceiver::onEvent(const NotifyEvent& /*event*/) { std::fputs("no msg handler implemented\n", stderr); }

void NotifyReceiver::post(uint32_t id, int32_t p1) {
  if (notifier_ == nullptr) return;
  NotifyEvent event;
  event.id = id;
  event.sender = this;
  event.p1 = p1;
  notifier_->broadcast(event);
}

}  // namespace zyn::keymgr

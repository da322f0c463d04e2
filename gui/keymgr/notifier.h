// The key manager's small publish/subscribe bus: the main window, the menu
// bar, the tool bar, the key list view and the key-file directory dialog
// post events to every subscribed receiver, synchronously, in subscription
// order.  User-interface thread only.
#ifndef ZYN_GUI_KEYMGR_NOTIFIER_H
#define ZYN_GUI_KEYMGR_NOTIFIER_H

#include <cstdint>
#include <vector>

namespace FX {
class FXWindow;
}

namespace zyn::keymgr {

enum EventId : uint32_t {
  EV_DELETE_KEY = 2,
  EV_IMPORT_KEY = 3,
  EV_GENERATE_KEYS = 4,
  EV_SHOW_KEY_DIRECTORY = 5,
  EV_RELOAD = 6,
  EV_DELETE_STATE = 16,
  EV_IMPORT_STATE = 17,
};

// Every event of the program carries this mask; every receiver subscribes with it.
constexpr uint32_t kEventMask = 1;

class NotifyReceiver;

struct NotifyEvent {
  uint32_t id = 0;
  NotifyReceiver* sender = nullptr;
  int32_t p1 = 0, p2 = 0;
  uint32_t mask = kEventMask;
};

class Notifier {
 public:
  explicit Notifier(FX::FXWindow* owner) : owner_(owner) {}
  // Appends receiver, calls its attached with the owner, then sets its mask.
  void subscribe(NotifyReceiver* receiver, uint32_t mask);
  // onEvent on every receiver whose mask meets the event's, the sender
  // included; one subscribed meanwhile is reached too.
  void broadcast(const NotifyEvent& event);
  int count() const { return static_cast<int>(receivers_.size()); }

 private:
  FX::FXWindow* owner_;
  std::vector<NotifyReceiver*> receivers_;  // not owned
};

class NotifyReceiver {
 public:
  virtual ~NotifyReceiver() = default;
  // Called once, when the receiver is subscribed.
  virtual void attached(FX::FXWindow* /*owner*/) {}
  // Default: "no msg handler implemented" on standard error.
  virtual void onEvent(const NotifyEvent& event);
  // Hands an event of this sender to the notifier; dropped when not subscribed.
  void post(uint32_t id, int32_t p1 = 0);

 private:
  friend class Notifier;
  uint32_t mask_ = 0;
  Notifier* notifier_ = nullptr;
};

}  // namespace zyn::keymgr

#endif

// The panel clients' queues.
//
// The thread of the client that sent a panel record copies the frame into
// every panel slot's queue; each panel client's thread takes its frames and
// sends them outside the lock.  A panel is a live view: a panel that cannot
// keep up loses its oldest frames (counted), so that neither the senders nor
// the other panels wait for it.  One condition variable wakes every panel
// thread at once.
#include "server/lgw/lgwpanel.h"

#include <chrono>
#include <new>

#include "server/lgw/lgwutil.h"

namespace zyn::lgw {

int PanelList::catch_free(int socket, int* slot) {
  std::lock_guard<std::mutex> lk(m_);
  for (int i = 0; i < kPanelSlots; ++i) {
    if (!slots_[i].in_use) {
      slots_[i] = Slot{};
      slots_[i].in_use = true;
      slots_[i].socket = socket;
      *slot = i;
      return 0;
    }
  }
  return LGW_RC_PANEL_FULL;
}

int PanelList::add(const unsigned char* frame, std::size_t n) {
  try {
    std::lock_guard<std::mutex> lk(m_);
    for (Slot& s : slots_) {
      if (!s.in_use) continue;
      if (s.q.size() >= kPanelQueueMax) {
        s.q.pop_front();
        ++s.lost;
      }
      s.q.emplace_back(reinterpret_cast<const char*>(frame), n);
    }
  } catch (const std::bad_alloc&) {
    return LGW_RC_PANEL_QUEUE;
  }
  wake();
  return 0;
}

void PanelList::wake() { cv_.notify_all(); }

int PanelList::take(int slot, std::string* frame) {
  if (slot < 0 || slot >= kPanelSlots) return LGW_RC_PANEL_SLOT;
  std::lock_guard<std::mutex> lk(m_);
  Slot& s = slots_[slot];
  if (s.q.empty()) return LGW_RC_EMPTY;
  *frame = std::move(s.q.front());
  s.q.pop_front();
  if (frame->size() < 2 || static_cast<unsigned char>((*frame)[0]) != 0x7E || (*frame)[1] == 0)
    return LGW_RC_UNUSABLE;
  return 0;
}

bool PanelList::wait(int slot, int timeout_ms) {
  if (slot < 0 || slot >= kPanelSlots) return false;
  std::unique_lock<std::mutex> lk(m_);
  return cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return !slots_[slot].q.empty(); });
}

void PanelList::release(int slot) {
  if (slot < 0 || slot >= kPanelSlots) return;
  std::lock_guard<std::mutex> lk(m_);
  slots_[slot] = Slot{};
}

void PanelList::release_all() {
  std::lock_guard<std::mutex> lk(m_);
  for (Slot& s : slots_) s = Slot{};
}

int PanelList::in_use() {
  std::lock_guard<std::mutex> lk(m_);
  int n = 0;
  for (const Slot& s : slots_) n += s.in_use ? 1 : 0;
  return n;
}

std::size_t PanelList::lost(int slot) {
  if (slot < 0 || slot >= kPanelSlots) return 0;
  std::lock_guard<std::mutex> lk(m_);
  return slots_[slot].lost;
}

PanelList& panels() {
  static PanelList p;
  return p;
}

int InitializeAPList() {
  panels().release_all();
  return 0;
}

int CatchFreeAPList(int* slot, int socket) { return panels().catch_free(socket, slot); }

int AddToAPList(const unsigned char* frame, std::size_t n) { return panels().add(frame, n); }

int DeinitializeAPList(int slot) {
  panels().release(slot);
  return 0;
}

int SetPanelEvent() {
  panels().wake();
  return 0;
}

int CheckPanelEvent(int slot) { return panels().wait(slot, kPanelWaitMs) ? kPanelEventSet : 0; }

}  // namespace zyn::lgw

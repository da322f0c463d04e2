// The log gateway's panel clients: ten slots, each with a bounded queue of
// the panel frames waiting to be sent to it.  Thread-safe.
#ifndef ZYN_SERVER_LGW_LGWPANEL_H
#define ZYN_SERVER_LGW_LGWPANEL_H

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace zyn::lgw {

inline constexpr int kPanelSlots = 10;
inline constexpr std::size_t kPanelQueueMax = 1024;  // frames kept for a slow panel

class PanelList {
 public:
  // Takes the first free slot for socket: 0 with *slot, or 12800000.
  int catch_free(int socket, int* slot);
  // Appends a copy of the frame to the queue of every slot in use (a full
  // queue loses its oldest frame, counted) and wakes the panel threads.  0,
  // or 13400000 when no memory is left.
  int add(const unsigned char* frame, std::size_t n);
  // The oldest frame of the slot: 0 with *frame; 8400000 when the queue is
  // empty; 7900000 when it was unusable (no '~' or length byte 0; dropped).
  int take(int slot, std::string* frame);
  // Waits up to timeout_ms for a frame in the slot's queue: true when one is there.
  bool wait(int slot, int timeout_ms);
  // Frees the queue and the slot.
  void release(int slot);
  // Frees every slot.
  void release_all();
  // Wakes every panel thread that waits.
  void wake();
  int in_use();
  std::size_t lost(int slot);

 private:
  struct Slot {
    bool in_use = false;
    int socket = -1;
    std::deque<std::string> q;
    std::size_t lost = 0;
  };
  std::mutex m_;
  std::condition_variable cv_;
  std::array<Slot, kPanelSlots> slots_{};
};

PanelList& panels();

// The gateway's panel list (panels()) by step: InitializeAPList frees every
// slot (0); CatchFreeAPList takes one (0 or 12800000); AddToAPList queues a
// frame for every panel (0 or 13400000) and sets the panel event;
// DeinitializeAPList frees one slot (0).  CheckPanelEvent waits up to a
// second for a frame in the slot's queue: 92 when one is there, else 0.
inline constexpr int kPanelEventSet = 92;
inline constexpr int kPanelWaitMs = 1000;
int InitializeAPList();
int CatchFreeAPList(int* slot, int socket);
int AddToAPList(const unsigned char* frame, std::size_t n);
int DeinitializeAPList(int slot);
int SetPanelEvent();
int CheckPanelEvent(int slot);

}  // namespace zyn::lgw

#endif

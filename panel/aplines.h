// The active line table of the panel: one line per running transfer, fed by
// panel records, read (and consumed) by the display, compacted and cleared.
// Thread-safe: every change holds the line-table lock; the key index, the
// slot bits and the record queue each have a lock of their own, taken after
// the line-table lock.  A caller that already holds the line-table lock
// (the panel's refresh step) passes its Held guard to the overloads that
// take one.  The calls without a Held take the line-table lock themselves
// (highest, lowest_free and the index's sizes take only their own lock), so
// a thread that holds a Held uses the Held overloads only.
#ifndef ZYN_PANEL_APLINES_H
#define ZYN_PANEL_APLINES_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "panel/zynap.h"

namespace zyn::panel {

// Refusal codes of an update.
inline constexpr int kLineNoMemory = 1;
inline constexpr int kLineStartAgain = 3;     // a start record for a line already started
inline constexpr int kLineEndAgain = 4;       // an end record after the end
inline constexpr int kLineDataAfterEnd = 5;   // a progress record after the end
inline constexpr int kLineDoesNotFit = 6;     // any other record (connect, change of direction ...)

inline constexpr std::size_t kInitialSlots = 2048;
inline constexpr std::size_t kSlotGrowth = 32;
inline constexpr int kLongChain = 5;  // a longer chain lets the key index grow
inline constexpr std::size_t kBucketsPerKey = 16;  // ... while it has fewer buckets than this per key
inline constexpr std::size_t kBucketCounts[] = {139, 277, 547, 1091};

class ActiveLineTable {
 public:
  // The line-table lock, held for a series of calls.
  class Held {
   public:
    explicit Held(ActiveLineTable& t) : lk_(t.table_m_) {}

   private:
    std::lock_guard<std::mutex> lk_;
  };

  ActiveLineTable();
  ActiveLineTable(const ActiveLineTable&) = delete;
  ActiveLineTable& operator=(const ActiveLineTable&) = delete;
  ~ActiveLineTable();

  // Record queue (its own lock).  queue_append: 0, or kLineNoMemory.
  int queue_append(const ActiveLine& r);
  bool queue_take(ActiveLine* r);
  void queue_clear();
  std::size_t queue_size();

  // Applies one record: looks its key up (inserting it with no slot), marks
  // every line of the session for a disconnect record, and updates the key's
  // slot.  The update's result (0 or a refusal code); a refused record drops
  // its key only when the key has no line.
  int apply(const ActiveLine& r);
  // Takes every queued record in arrival order and applies it; how many.
  std::size_t apply_queue();

  // 1 with *out the slot's current line, 0 for a slot outside the table or
  // without a line.  With consume: a start line gives way to its
  // continuation; an ended or disconnected line leaves the table.
  int get(int slot, bool consume, ActiveLine* out);
  int get(const Held&, int slot, bool consume, ActiveLine* out);
  // Moves the lines into slots 0 .. n-1, keeping their keys' slots right.
  void compact();
  void compact(const Held&);
  // The highest occupied slot, -1 when none.
  int highest();
  // The lowest free slot (the slot count when all are taken).
  int lowest_free();
  // Lets the key index grow when its longest chain is longer than 5 and it
  // has fewer than 1091 buckets or 16 per key: 0, or kLineNoMemory.
  int grow_index();
  // Empties the queue, the index and the table, and makes them anew.
  void clear();

  // Sizes and the key lookup, for the display and for the checks.
  std::size_t slot_count();
  std::size_t bucket_count();
  std::size_t key_count();
  int longest_chain();
  // The slot of the key: -1 (key without a line), -2 (no such key).
  int slot_of(int32_t session_id, int32_t file_start_time);
  // Walks the whole state; the first broken invariant, or "" when none.
  std::string check();

 private:
  struct Block {
    ActiveLine line;
    std::unique_ptr<Block> next;  // behind a start line: the transfer's later state
  };
  struct Node {
    int slot;
    int32_t session_id;
    int32_t file_start_time;
  };

  // REQUIRES: table_m_ held (and index_m_ / bits_m_ where named).
  int update(int slot, const ActiveLine& r, int* new_slot);
  int get_locked(int slot, bool consume, ActiveLine* out);
  void compact_locked();
  int highest_bits_locked() const;
  int lowest_free_bits_locked() const;
  void set_bit_locked(std::size_t slot, bool on);
  bool bit_locked(std::size_t slot) const;
  std::size_t bucket_of(int32_t sid, int32_t fst, std::size_t count) const;
  Node* find_locked(int32_t sid, int32_t fst);
  bool insert_locked(int32_t sid, int32_t fst);
  void remove_key_locked(int32_t sid, int32_t fst);
  void reset_locked();

  std::mutex table_m_, index_m_, bits_m_, queue_m_;
  // Line table: one head block per slot.
  std::vector<std::unique_ptr<Block>> slots_;
  // Slot bits: bit i is bit i % 8 of byte i / 8.
  std::vector<std::uint8_t> bits_;
  // Key index: chains by (session id XOR file start time) modulo the count.
  std::vector<std::vector<Node>> buckets_;
  std::size_t size_pos_ = 0;
  std::size_t nodes_ = 0;
  int longest_ = 0;
  std::deque<ActiveLine> queue_;
};

}  // namespace zyn::panel

#endif

// The active line table: the record queue, the key index, the slot bits and
// the line table itself.
//
// A record's key is (session id, file start time).  The key index maps a key
// to the slot that shows its transfer (-1 while the key has no line); its
// buckets are chains appended at the end, chosen by the key's two numbers
// XORed, as an unsigned 32-bit number, modulo the bucket count (139, 277,
// 547, 1091, then doubling; growth skips one size at a time).  The index
// grows only while it has fewer than 1091 buckets or 16 per key: a chain of
// keys with equal XOR values stays a chain at every size, and growing for it
// would only eat memory until the panel ends.  A slot holds a
// head block and, behind a start line ('H'), one continuation with the same
// transfer's later state.  Reading with consume shows a start line once and
// an ended or disconnected line once more before it leaves.
//
// Invariants (check() walks them):
//   1. Bit i of the slot bits is set exactly when slot i holds a line; the
//      bits cover every slot.
//   2. Only a start line has a continuation, and a continuation has none.
//   3. Every key lies in the bucket of its numbers, once; the node count is
//      the number of keys.
//   4. Every line's key (its head's session id and file start time) is in
//      the index with that slot, and a key's slot, when set, holds a line.
//   5. Lock order: the line-table lock, then the key-index or the slot-bit
//      lock; the queue lock is taken alone.
#include "panel/aplines.h"

#include <algorithm>
#include <new>
#include <set>
#include <utility>

namespace zyn::panel {

namespace {

bool is_end(char t) { return t == 'T' || t == 'F'; }

// A disconnect keeps the line's file name and start time.
void mark_disconnected(ActiveLine* target, const ActiveLine& r) {
  const int32_t start = target->fileStartTime;
  char name[PANEL_VDSN_FIELD];
  std::copy(std::begin(target->virtualFileName), std::end(target->virtualFileName), name);
  *target = r;
  target->fileStartTime = start;
  std::copy(std::begin(name), std::end(name), target->virtualFileName);
}

}  // namespace

ActiveLineTable::ActiveLineTable() { clear(); }

ActiveLineTable::~ActiveLineTable() = default;

// --- record queue -----------------------------------------------------------

int ActiveLineTable::queue_append(const ActiveLine& r) {
  std::lock_guard<std::mutex> lk(queue_m_);
  try {
    queue_.push_back(r);
  } catch (const std::bad_alloc&) {
    return kLineNoMemory;
  }
  return 0;
}

bool ActiveLineTable::queue_take(ActiveLine* r) {
  std::lock_guard<std::mutex> lk(queue_m_);
  if (queue_.empty()) return false;
  *r = queue_.front();
  queue_.pop_front();
  return true;
}

void ActiveLineTable::queue_clear() {
  std::lock_guard<std::mutex> lk(queue_m_);
  queue_.clear();
}

std::size_t ActiveLineTable::queue_size() {
  std::lock_guard<std::mutex> lk(queue_m_);
  return queue_.size();
}

// --- key index (REQUIRES: index_m_ held) -------------------------------------

std::size_t ActiveLineTable::bucket_of(int32_t sid, int32_t fst, std::size_t count) const {
  return static_cast<std::size_t>(static_cast<uint32_t>(sid) ^ static_cast<uint32_t>(fst)) % count;
}

ActiveLineTable::Node* ActiveLineTable::find_locked(int32_t sid, int32_t fst) {
  auto& chain = buckets_[bucket_of(sid, fst, buckets_.size())];
  for (Node& n : chain)
    if (n.session_id == sid && n.file_start_time == fst) return &n;
  return nullptr;
}

bool ActiveLineTable::insert_locked(int32_t sid, int32_t fst) {
  auto& chain = buckets_[bucket_of(sid, fst, buckets_.size())];
  try {
    chain.push_back(Node{-1, sid, fst});
  } catch (const std::bad_alloc&) {
    return false;
  }
  ++nodes_;
  longest_ = std::max(longest_, static_cast<int>(chain.size()));
  return true;
}

void ActiveLineTable::remove_key_locked(int32_t sid, int32_t fst) {
  auto& chain = buckets_[bucket_of(sid, fst, buckets_.size())];
  for (auto it = chain.begin(); it != chain.end(); ++it) {
    if (it->session_id == sid && it->file_start_time == fst) {
      chain.erase(it);
      --nodes_;
      return;
    }
  }
}

int ActiveLineTable::grow_index() {
  std::lock_guard<std::mutex> lk(index_m_);
  if (longest_ <= kLongChain) return 0;
  // Keys whose numbers XOR to the same value share a chain at every size:
  // past a few buckets per key, growing cannot shorten the chain any more.
  if (buckets_.size() >= std::max(kBucketCounts[std::size(kBucketCounts) - 1], kBucketsPerKey * nodes_)) return 0;
  const std::size_t pos = size_pos_ + 2;
  const std::size_t count = pos < std::size(kBucketCounts) ? kBucketCounts[pos] : 2 * buckets_.size();
  std::vector<std::vector<Node>> fresh;
  std::size_t nodes = 0;
  int longest = 0;
  try {
    fresh.resize(count);
    for (const auto& chain : buckets_) {
      for (const Node& n : chain) {
        auto& to = fresh[bucket_of(n.session_id, n.file_start_time, count)];
        to.push_back(n);
        ++nodes;
        longest = std::max(longest, static_cast<int>(to.size()));
      }
    }
  } catch (const std::bad_alloc&) {
    return kLineNoMemory;
  }
  buckets_ = std::move(fresh);
  size_pos_ = pos;
  nodes_ = nodes;
  longest_ = longest;
  return 0;
}

// --- slot bits (REQUIRES: bits_m_ held) --------------------------------------

bool ActiveLineTable::bit_locked(std::size_t slot) const { return (bits_[slot / 8] >> (slot % 8)) & 1u; }

void ActiveLineTable::set_bit_locked(std::size_t slot, bool on) {
  const auto mask = static_cast<std::uint8_t>(1u << (slot % 8));
  if (on)
    bits_[slot / 8] |= mask;
  else
    bits_[slot / 8] &= static_cast<std::uint8_t>(~mask);
}

int ActiveLineTable::highest_bits_locked() const {
  for (std::size_t i = bits_.size(); i-- > 0;) {
    if (bits_[i] == 0) continue;
    for (int b = 7; b >= 0; --b)
      if ((bits_[i] >> b) & 1u) return static_cast<int>(i * 8 + static_cast<std::size_t>(b));
  }
  return -1;
}

int ActiveLineTable::lowest_free_bits_locked() const {
  for (std::size_t i = 0; i < bits_.size(); ++i) {
    if (bits_[i] == 0xFF) continue;
    for (int b = 0; b < 8; ++b)
      if (((bits_[i] >> b) & 1u) == 0) return static_cast<int>(i * 8 + static_cast<std::size_t>(b));
  }
  return static_cast<int>(bits_.size() * 8);
}

// --- line table (REQUIRES: table_m_ held) ------------------------------------

int ActiveLineTable::update(int slot, const ActiveLine& r, int* new_slot) {
  const char t = r.recordType;
  if (!(t == 'H' || t == 'D' || t == 'T' || (t == 'F' && slot != -1))) return kLineDoesNotFit;
  try {
    if (slot == -1) {
      std::lock_guard<std::mutex> bl(bits_m_);
      const auto s = static_cast<std::size_t>(lowest_free_bits_locked());
      if (s >= slots_.size()) {
        slots_.resize(slots_.size() + kSlotGrowth);
        bits_.resize((slots_.size() + 7) / 8, 0);
      }
      slots_[s] = std::make_unique<Block>(Block{r, nullptr});
      set_bit_locked(s, true);
      *new_slot = static_cast<int>(s);
      return 0;
    }
    if (slot < 0 || static_cast<std::size_t>(slot) >= slots_.size()) return kLineDoesNotFit;
    auto& head = slots_[static_cast<std::size_t>(slot)];
    if (!head) {
      if (t == 'F') return kLineDoesNotFit;
      head = std::make_unique<Block>(Block{r, nullptr});
      std::lock_guard<std::mutex> bl(bits_m_);
      set_bit_locked(static_cast<std::size_t>(slot), true);
      return 0;
    }
    ActiveLine* target = &head->line;
    if (head->line.recordType == 'H') {
      if (t == 'H') return kLineStartAgain;
      if (!head->next) {
        auto cont = std::make_unique<Block>(Block{head->line, nullptr});
        if (t == 'F') {
          mark_disconnected(&cont->line, r);  // keeps the start line's name and time
        } else {
          cont->line = r;
          cont->line.fileStartTime = head->line.fileStartTime;
        }
        head->next = std::move(cont);
        return 0;
      }
      target = &head->next->line;
    }
    switch (target->recordType) {
      case 'D':
        if (t == 'H') return kLineStartAgain;
        if (t == 'F')
          mark_disconnected(target, r);
        else
          *target = r;
        return 0;
      case 'T':
        if (t == 'H') return kLineStartAgain;
        if (t == 'T') return kLineEndAgain;
        if (t == 'D') return kLineDataAfterEnd;
        return kLineDoesNotFit;
      default:
        return kLineDoesNotFit;
    }
  } catch (const std::bad_alloc&) {
    return kLineNoMemory;
  }
}

int ActiveLineTable::apply(const ActiveLine& r) {
  Held h(*this);
  int slot = -1;
  {
    std::lock_guard<std::mutex> il(index_m_);
    Node* n = find_locked(r.sessionId, r.fileStartTime);
    if (n == nullptr) {
      if (!insert_locked(r.sessionId, r.fileStartTime)) return kLineNoMemory;  // the record is dropped
      n = find_locked(r.sessionId, r.fileStartTime);
      if (n == nullptr) return kLineNoMemory;
    }
    slot = n->slot;
  }
  int rc = -1;
  if (r.recordType == 'F') {
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      if (!slots_[s] || slots_[s]->line.sessionId != r.sessionId) continue;
      const int one = update(static_cast<int>(s), r, nullptr);
      if (static_cast<int>(s) == slot) rc = one;  // the key's own line is marked here
    }
  }
  int new_slot = -1;
  if (rc == -1) rc = update(slot, r, &new_slot);
  std::lock_guard<std::mutex> il(index_m_);
  Node* n = find_locked(r.sessionId, r.fileStartTime);
  if (n == nullptr) return rc;
  if (rc == 0 && slot == -1) n->slot = new_slot;
  if (rc != 0 && (n->slot < 0 || !slots_[static_cast<std::size_t>(n->slot)]))
    remove_key_locked(r.sessionId, r.fileStartTime);
  return rc;
}

std::size_t ActiveLineTable::apply_queue() {
  std::size_t n = 0;
  ActiveLine r;
  while (queue_take(&r)) {
    (void)apply(r);  // a refused record only loses its key; nothing is reported
    ++n;
  }
  return n;
}

int ActiveLineTable::get_locked(int slot, bool consume, ActiveLine* out) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= slots_.size()) return 0;
  auto& head = slots_[static_cast<std::size_t>(slot)];
  if (!head) return 0;
  *out = head->line;
  if (!consume) return 1;
  if (head->line.recordType == 'H' && head->next) {
    head = std::move(head->next);
  } else if (is_end(head->line.recordType)) {
    {
      std::lock_guard<std::mutex> il(index_m_);
      remove_key_locked(out->sessionId, out->fileStartTime);
    }
    head.reset();
    std::lock_guard<std::mutex> bl(bits_m_);
    set_bit_locked(static_cast<std::size_t>(slot), false);
  }
  return 1;
}

int ActiveLineTable::get(int slot, bool consume, ActiveLine* out) {
  Held h(*this);
  return get_locked(slot, consume, out);
}

int ActiveLineTable::get(const Held&, int slot, bool consume, ActiveLine* out) {
  return get_locked(slot, consume, out);
}

void ActiveLineTable::compact_locked() {
  for (;;) {
    int low, high;
    {
      std::lock_guard<std::mutex> bl(bits_m_);
      low = lowest_free_bits_locked();
      high = highest_bits_locked();
    }
    if (low >= high) return;
    auto& from = slots_[static_cast<std::size_t>(high)];
    {
      std::lock_guard<std::mutex> il(index_m_);
      Node* n = find_locked(from->line.sessionId, from->line.fileStartTime);
      if (n != nullptr && n->slot == high) n->slot = low;
    }
    slots_[static_cast<std::size_t>(low)] = std::move(from);
    std::lock_guard<std::mutex> bl(bits_m_);
    set_bit_locked(static_cast<std::size_t>(low), true);
    set_bit_locked(static_cast<std::size_t>(high), false);
  }
}

void ActiveLineTable::compact() {
  Held h(*this);
  compact_locked();
}

void ActiveLineTable::compact(const Held&) { compact_locked(); }

int ActiveLineTable::highest() {
  std::lock_guard<std::mutex> bl(bits_m_);
  return highest_bits_locked();
}

int ActiveLineTable::lowest_free() {
  std::lock_guard<std::mutex> bl(bits_m_);
  return lowest_free_bits_locked();
}

void ActiveLineTable::reset_locked() {
  {
    std::lock_guard<std::mutex> il(index_m_);
    buckets_.assign(kBucketCounts[0], {});
    size_pos_ = 0;
    nodes_ = 0;
    longest_ = 0;
  }
  slots_.clear();
  slots_.resize(kInitialSlots);
  std::lock_guard<std::mutex> bl(bits_m_);
  bits_.assign(kInitialSlots / 8, 0);
}

void ActiveLineTable::clear() {
  queue_clear();
  Held h(*this);
  reset_locked();
}

std::size_t ActiveLineTable::slot_count() {
  Held h(*this);
  return slots_.size();
}

std::size_t ActiveLineTable::bucket_count() {
  std::lock_guard<std::mutex> il(index_m_);
  return buckets_.size();
}

std::size_t ActiveLineTable::key_count() {
  std::lock_guard<std::mutex> il(index_m_);
  return nodes_;
}

int ActiveLineTable::longest_chain() {
  std::lock_guard<std::mutex> il(index_m_);
  return longest_;
}

int ActiveLineTable::slot_of(int32_t session_id, int32_t file_start_time) {
  std::lock_guard<std::mutex> il(index_m_);
  const Node* n = find_locked(session_id, file_start_time);
  return n == nullptr ? -2 : n->slot;
}

std::string ActiveLineTable::check() {
  Held h(*this);
  std::lock_guard<std::mutex> il(index_m_);
  std::lock_guard<std::mutex> bl(bits_m_);
  if (bits_.size() != (slots_.size() + 7) / 8) return "the slot bits do not cover the table";
  for (std::size_t s = 0; s < slots_.size(); ++s) {
    const auto& head = slots_[s];
    if (bit_locked(s) != static_cast<bool>(head)) return "bit " + std::to_string(s) + " disagrees with its slot";
    if (!head) continue;
    if (head->next && head->line.recordType != 'H') return "slot " + std::to_string(s) + ": continuation without start";
    if (head->next && head->next->next) return "slot " + std::to_string(s) + ": a second continuation";
    const Node* n = find_locked(head->line.sessionId, head->line.fileStartTime);
    if (n == nullptr || n->slot != static_cast<int>(s)) return "slot " + std::to_string(s) + ": its key does not name it";
  }
  std::size_t count = 0;
  std::set<std::pair<int32_t, int32_t>> seen;
  for (std::size_t b = 0; b < buckets_.size(); ++b) {
    for (const Node& n : buckets_[b]) {
      ++count;
      if (bucket_of(n.session_id, n.file_start_time, buckets_.size()) != b) return "a key in the wrong bucket";
      if (!seen.emplace(n.session_id, n.file_start_time).second) return "a key twice in the index";
      if (n.slot >= 0 && (static_cast<std::size_t>(n.slot) >= slots_.size() || !slots_[static_cast<std::size_t>(n.slot)]))
        return "a key names an empty slot";
    }
  }
  if (count != nodes_) return "the node count is wrong";
  return "";
}

}  // namespace zyn::panel

/* The data block list of the operator console: copies of data blocks,
   newest at the head, oldest at the tail, walked with a cursor toward older
   or newer blocks.  The console keeps its output lines and its command
   history in two of them. */
#ifndef ZYN_CONSOLE_CNS_CNSLIST_H
#define ZYN_CONSOLE_CNS_CNSLIST_H

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace zyn::cns {

// Results.
constexpr int kListOk = 0;
constexpr int kListEnd = 1;     // a step past the last block
constexpr int kListMemory = 20; // no memory for a copy

class BlockList {
 public:
  // A cursor: empty, or the block it stands on (counted from the head).
  struct Cursor {
    long at = -1;
    bool empty() const { return at < 0; }
  };

  // limit: the most blocks kept; a push beyond it lets the oldest go
  // (0: no limit).
  explicit BlockList(size_t limit = 0) : limit_(limit) {}

  // Inserts a copy of size bytes of data at the head (push) or the tail
  // (append); a size of 0 or less stores an empty block.
  int push(const void *data, long size);
  int append(const void *data, long size);
  // Every block goes.
  void clear() { blocks_.clear(); }
  size_t count() const { return blocks_.size(); }

  // A step toward older blocks: from an empty cursor the head, else the
  // block after the cursor.  kListOk with the block in *data, or kListEnd
  // with the cursor emptied after the last block.
  int step_older(Cursor *cursor, std::string_view *data) const;
  // The same from the tail toward newer blocks.
  int step_newer(Cursor *cursor, std::string_view *data) const;

  // Calls fn(tag, data, size) for every block from the head until it gives
  // a result other than 0: 0 at the end, else that result.
  using WalkFn = std::function<int(const char *tag, const void *data, long size)>;
  int walk(const WalkFn &fn) const;
  // The walk's default function: prints the block's address, size and its
  // first 20 characters on standard output.
  static int print_block(const char *tag, const void *data, long size);

 private:
  size_t limit_;
  std::deque<std::string> blocks_;  // front: the newest
};

}  // namespace zyn::cns

#endif

// The data block list of the operator console.
#include "console/cns/cnslist.h"

#include <cstdio>
#include <new>

namespace zyn::cns {
namespace {

// Null data or a size of zero or less gives an empty string, which the callers still store as a
// block.
std::string copy_of(const void *data, long size) {
  if (data == nullptr || size <= 0) return {};
  return std::string(static_cast<const char *>(data), static_cast<size_t>(size));
}

}  // namespace

int BlockList::push(const void *data, long size) {
  try {
    blocks_.push_front(copy_of(data, size));
    // Index 0 is the newest block, so the oldest leaves at the back: with a limit of 3, a fourth
    // push drops the first. A limit of 0 means no bound.
    if (limit_ > 0 && blocks_.size() > limit_) blocks_.pop_back();
  } catch (const std::bad_alloc &) {
    return kListMemory;
  }
  return kListOk;
}

int BlockList::append(const void *data, long size) {
  try {
    // A full list ignores the block but still reports kListOk.
    if (limit_ > 0 && blocks_.size() >= limit_) return kListOk;  // the list keeps its newest blocks
    blocks_.push_back(copy_of(data, size));
  } catch (const std::bad_alloc &) {
    return kListMemory;
  }
  return kListOk;
}

// The view handed out points into the stored string, so it must not be used after that block is
// dropped.
int BlockList::step_older(Cursor *cursor, std::string_view *data) const {
  const long next = cursor->empty() ? 0 : cursor->at + 1;
  if (next >= static_cast<long>(blocks_.size())) {
    cursor->at = -1;
    return kListEnd;
  }
  cursor->at = next;
  *data = blocks_[static_cast<size_t>(next)];
  return kListOk;
}

int BlockList::step_newer(Cursor *cursor, std::string_view *data) const {
  // An empty cursor starts at the oldest block; on an empty list this gives -1, caught below.
  const long next = cursor->empty() ? static_cast<long>(blocks_.size()) - 1 : cursor->at - 1;
  if (next < 0 || next >= static_cast<long>(blocks_.size())) {
    cursor->at = -1;
    return kListEnd;
  }
  cursor->at = next;
  *data = blocks_[static_cast<size_t>(next)];
  return kListOk;
}

int BlockList::walk(const WalkFn &fn) const {
  for (const std::string &b : blocks_) {
    // The first nonzero result stops the walk and is returned.
    const int rc = fn("", b.data(), static_cast<long>(b.size()));
    if (rc != 0) return rc;
  }
  return 0;
}

int BlockList::print_block(const char * /*tag*/, const void *data, long size) {
  std::printf(">>> p_data = %p ; l_size = %ld <<<\n", data, size);
  const auto *c = static_cast<const unsigned char *>(data);
  // Low byte first: bytes 0x34 0x12 print as 4660.
  const int hd = size >= 2 ? (c[0] | (c[1] << 8)) : 0;
  const long ld = size >= 4 ? static_cast<long>(c[0] | (c[1] << 8) | (c[2] << 16) | (static_cast<long>(c[3]) << 24)) : 0;
  const int shown = size < 20 ? static_cast<int>(size) : 20;
  std::printf("  = (hd) %6d (ld) %12ld (p) %9p (.20s) |%.*s|\n", hd, ld, data, shown, static_cast<const char *>(data));
  return 0;
}

}  // namespace zyn::cns

// The call interface's process-wide lists (keys, stations): elements linked
// both ways under a head that holds the first and the last, and the count
// of the list's users.  C++ only; one thread at a time.
#ifndef ZYN_CORE_CMD_CAL_LIST_H
#define ZYN_CORE_CMD_CAL_LIST_H

#include <cstdint>
#include <type_traits>

namespace zyn::cal {

// Links e into the list of head before at; a null at appends e.
template <class Head, class Elem>
void link_before(Head *head, Elem *e, std::type_identity_t<Elem> *at) {
  if (at == nullptr) {
    e->prev = head->last;
    if (head->last != nullptr) head->last->next = e;
    head->last = e;
    if (head->first == nullptr) head->first = e;
    return;
  }
  e->next = at;
  e->prev = at->prev;
  if (at->prev != nullptr)
    at->prev->next = e;
  else
    head->first = e;
  at->prev = e;
}

// Takes e out of the list of head; e's own links are left as they were.
template <class Head, class Elem>
void unlink(Head *head, Elem *e) {
  if (e->prev != nullptr)
    e->prev->next = e->next;
  else
    head->first = e->next;
  if (e->next != nullptr)
    e->next->prev = e->prev;
  else
    head->last = e->prev;
}

// One user of a list fewer (*uses counts them); the last one frees the
// list with free_list and leaves *uses at 0.
inline void release(int32_t *uses, void (*free_list)()) {
  --*uses;
  if (*uses <= 0) {
    free_list();
    *uses = 0;
  }
}

}  // namespace zyn::cal

#endif

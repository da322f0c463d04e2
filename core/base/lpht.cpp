// Hash tables (LPHT) and lists (LPST) of the static core.
//
// A table is one allocation: the bucket count followed by the chain heads.
// Each entry is one allocation holding its key; its data are a separate copy
// of the caller's bytes followed by a NUL byte (not counted in the size), so
// that text data can be read as C texts.  A key's bucket is the exclusive-or
// of its bytes modulo the bucket count.
//
// Invariants:
//  1. Every chain is sorted strictly ascending by byte-wise key comparison
//     (strcmp on unsigned bytes), so keys are unique.
//  2. p_data is null or owned by its entry; l_size is the size the caller
//     gave (0 .. LP_MAX_DATA_SIZE).
//  3. A list's p_last is null exactly when p_first is null, and l_count is
//     the number of elements.
//
// Memory comes from malloc so that every failure is a return code.  Uses
// lp_fprintf (lpstr) for the default dumps.
#include "core/base/lpht.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base/lpstr.h"

namespace {

bool size_ok(long size) { return size >= 0 && size <= LP_MAX_DATA_SIZE; }

// Frees a chain of table entries or list elements with their data.
template <class E>
void free_chain(E *e) {
  while (e != nullptr) {
    E *next = e->p_next;
    std::free(e->p_data);
    std::free(e);
    e = next;
  }
}

// A private copy of size bytes of data followed by a NUL byte; *out is null
// for null data.  False when no memory is left.
bool copy_data(const void *data, long size, void **out) {
  *out = nullptr;
  if (data == nullptr) return true;
  auto *copy = static_cast<char *>(std::malloc(static_cast<size_t>(size) + 1));
  if (copy == nullptr) return false;
  if (size > 0) std::memcpy(copy, data, static_cast<size_t>(size));
  copy[size] = '\0';
  *out = copy;
  return true;
}

uint32_t bucket_of(const LPHT *table, const char *key) {
  unsigned int x = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key); *p; ++p) x ^= *p;
  return x % static_cast<uint32_t>(table->l_buckets);
}

int key_cmp(const char *a, const char *b) { return std::strcmp(a, b); }

// Finds key in its chain: *link is the link that points at the entry or at
// the place where it would be inserted.
LPHTENTRY *find(LPHT *table, const char *key, LPHTENTRY ***link) {
  LPHTENTRY **l = &table->bucket[bucket_of(table, key)];
  while (*l != nullptr) {
    int c = key_cmp((*l)->key, key);
    if (c == 0) break;
    if (c > 0) {
      *link = l;
      return nullptr;
    }
    l = &(*l)->p_next;
  }
  *link = l;
  return *l;
}

// Makes a new entry for key with a copy of the data, linked in at *link.
int insert_at(LPHTENTRY **link, const char *key, const void *data, long size) {
  size_t klen = std::strlen(key);
  auto *e = static_cast<LPHTENTRY *>(std::malloc(sizeof(LPHTENTRY) + klen + 1));
  if (e == nullptr) return LP_NOMEM;
  std::memcpy(e->key, key, klen + 1);
  if (!copy_data(data, size, &e->p_data)) {
    std::free(e);
    return LP_NOMEM;
  }
  e->l_size = static_cast<int32_t>(size);
  e->p_next = *link;
  *link = e;
  return LP_OK;
}

LPHTENTRY *first_from(const LPHT *table, int32_t bucket, int32_t *found) {
  for (int32_t b = bucket; b < table->l_buckets; ++b) {
    if (table->bucket[b] != nullptr) {
      *found = b;
      return table->bucket[b];
    }
  }
  *found = table->l_buckets;
  return nullptr;
}

// The first four data bytes as a little-endian number; fewer when the copy
// is shorter (the missing bytes count as 0).
uint32_t first_word(const void *data, long size) {
  unsigned char b[4] = {0, 0, 0, 0};
  std::memcpy(b, data, static_cast<size_t>(size < 4 ? size : 4));
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

int default_entry_dump(const char *key, void *data, long size) {
  (void)lp_fprintf(stdout, "%-20s : p_data = %p ; l_size = %ld \n", key, data, size);
  if (data != nullptr) {
    uint32_t w = first_word(data, size);
    (void)lp_fprintf(stdout, "  = (hd) %6d (ld) %12ld (p) %9p (.20s) |%.20s|\n",
                     static_cast<int32_t>(w), static_cast<long>(static_cast<int32_t>(w)),
                     reinterpret_cast<void *>(static_cast<uintptr_t>(w)),
                     static_cast<const char *>(data));
  }
  return 0;
}

int default_elem_dump(void *data, long size) {
  (void)lp_fprintf(stdout, ">>> p_data = %p ; l_size = %ld <<<\n", data, size);
  if (data != nullptr) {
    uint32_t w = first_word(data, size);
    (void)lp_fprintf(stdout, "  = (hd) %6hd (ld) %12ld (p) %9p (.20s) |%.20s|\n",
                     static_cast<short>(w & 0xFFFF), static_cast<long>(static_cast<int32_t>(w)),
                     reinterpret_cast<void *>(static_cast<uintptr_t>(w)),
                     static_cast<const char *>(data));
  }
  return 0;
}

LPSTELEM *new_elem(const void *data, long size) {
  auto *e = static_cast<LPSTELEM *>(std::malloc(sizeof(LPSTELEM)));
  if (e == nullptr) return nullptr;
  if (!copy_data(data, size, &e->p_data)) {
    std::free(e);
    return nullptr;
  }
  e->l_size = static_cast<int32_t>(size);
  e->p_next = nullptr;
  return e;
}

}  // namespace

extern "C" {

int lphtct(long n_buckets, LPHT **out) {
  if (out == nullptr) return LP_NOTABLE;
  *out = nullptr;
  if (n_buckets <= 0 || n_buckets > INT32_MAX) return LP_ERROR;
  auto *t = static_cast<LPHT *>(
      std::calloc(1, sizeof(LPHT) + static_cast<size_t>(n_buckets) * sizeof(LPHTENTRY *)));
  if (t == nullptr) return LP_NOMEM;
  t->l_buckets = static_cast<int32_t>(n_buckets);
  *out = t;
  return LP_OK;
}

int lphtdt(LPHT *table) {
  if (table == nullptr) return LP_NOTABLE;
  for (int32_t b = 0; b < table->l_buckets; ++b) {
    free_chain(table->bucket[b]);
  }
  std::free(table);
  return LP_OK;
}

int lphtce(LPHT *table, const char *key, const void *data, long size) {
  if (table == nullptr || key == nullptr) return LP_NOTABLE;
  if (table->l_buckets <= 0 || !size_ok(size)) return LP_ERROR;
  LPHTENTRY **link;
  if (find(table, key, &link) != nullptr) return LP_EXISTS;
  return insert_at(link, key, data, size);
}

int lpht_put(LPHT *table, const char *key, const void *data, long size) {
  if (table == nullptr || key == nullptr) return LP_NOTABLE;
  if (table->l_buckets <= 0 || !size_ok(size)) return LP_ERROR;
  LPHTENTRY **link;
  LPHTENTRY *e = find(table, key, &link);
  if (e == nullptr) return insert_at(link, key, data, size);
  if (data == nullptr) {
    std::free(e->p_data);
    e->p_data = nullptr;
  } else if (e->p_data != nullptr && e->l_size == size) {
    // The caller may pass the stored copy itself: memmove.
    if (size > 0) std::memmove(e->p_data, data, static_cast<size_t>(size));
  } else {
    void *copy;
    if (!copy_data(data, size, &copy)) return LP_NOMEM;
    std::free(e->p_data);
    e->p_data = copy;
  }
  e->l_size = static_cast<int32_t>(size);
  return LP_OK;
}

int lphtge(LPHT *table, const char *key, void **data, long *size) {
  if (table == nullptr || key == nullptr) return LP_NOTABLE;
  if (table->l_buckets <= 0) return LP_NOTFOUND;
  LPHTENTRY **link;
  LPHTENTRY *e = find(table, key, &link);
  if (e == nullptr) return LP_NOTFOUND;
  if (data != nullptr) *data = e->p_data;
  if (size != nullptr) *size = e->l_size;
  return LP_OK;
}

int lphtde(LPHT *table, const char *key) {
  if (table == nullptr || key == nullptr) return LP_NOTABLE;
  if (table->l_buckets <= 0) return LP_NOTFOUND;
  LPHTENTRY **link;
  LPHTENTRY *e = find(table, key, &link);
  if (e == nullptr) return LP_NOTFOUND;
  *link = e->p_next;
  std::free(e->p_data);
  std::free(e);
  return LP_OK;
}

int lpht_next(LPHT *table, LPHTCURSOR **cursor, char **key, void **data, long *size) {
  if (table == nullptr || cursor == nullptr) return LP_NOTABLE;
  if (*cursor == nullptr) {
    auto *c = static_cast<LPHTCURSOR *>(std::malloc(sizeof(LPHTCURSOR)));
    if (c == nullptr) return LP_NOMEM;
    c->p_next = first_from(table, 0, &c->l_bucket);
    *cursor = c;
  }
  LPHTCURSOR *c = *cursor;
  LPHTENTRY *e = c->p_next;
  if (e == nullptr) {
    std::free(c);
    *cursor = nullptr;
    return LP_END;
  }
  // Step on before handing out, so that the caller may delete this entry.
  if (e->p_next != nullptr)
    c->p_next = e->p_next;
  else
    c->p_next = first_from(table, c->l_bucket + 1, &c->l_bucket);
  if (key != nullptr) *key = e->key;
  if (data != nullptr) *data = e->p_data;
  if (size != nullptr) *size = e->l_size;
  return LP_OK;
}

int lpht_walk(LPHT *table, LPHT_WALK_FN fn) {
  if (table == nullptr) return LP_NOTABLE;
  if (fn == nullptr) fn = default_entry_dump;
  for (int32_t b = 0; b < table->l_buckets; ++b) {
    LPHTENTRY *e = table->bucket[b];
    while (e != nullptr) {
      LPHTENTRY *next = e->p_next;
      int rc = fn(e->key, e->p_data, e->l_size);
      if (rc != 0) return rc;
      e = next;
    }
  }
  return LP_OK;
}

char *lpht_keys(LPHT *table, char *buf, long buf_size) {
  if (table == nullptr || buf == nullptr || buf_size <= 0) return nullptr;
  long used = 0;
  bool any = false;
  for (int32_t b = 0; b < table->l_buckets; ++b) {
    for (LPHTENTRY *e = table->bucket[b]; e != nullptr; e = e->p_next) {
      long klen = static_cast<long>(std::strlen(e->key));
      // Two blanks, the key, and three bytes kept in reserve.
      if (used + 2 + klen + 3 > buf_size) return nullptr;
      buf[used++] = ' ';
      buf[used++] = ' ';
      std::memcpy(buf + used, e->key, static_cast<size_t>(klen));
      used += klen;
      any = true;
    }
  }
  if (!any) return nullptr;
  buf[used] = '\0';
  return buf;
}

int lpstcs(LPST **out) {
  if (out == nullptr) return LP_NOTABLE;
  *out = static_cast<LPST *>(std::calloc(1, sizeof(LPST)));
  return *out == nullptr ? LP_NOMEM : LP_OK;
}

int lpstds(LPST *list) {
  if (list == nullptr) return LP_NOTABLE;
  free_chain(list->p_first);
  std::free(list);
  return LP_OK;
}

int lpstqu(LPST *list, const void *data, long size) {
  if (list == nullptr) return LP_NOTABLE;
  if (!size_ok(size)) return LP_ERROR;
  LPSTELEM *e = new_elem(data, size);
  if (e == nullptr) return LP_NOMEM;
  if (list->p_last == nullptr)
    list->p_first = e;
  else
    list->p_last->p_next = e;
  list->p_last = e;
  ++list->l_count;
  return LP_OK;
}

int lpst_push(LPST *list, const void *data, long size) {
  if (list == nullptr) return LP_NOTABLE;
  if (!size_ok(size)) return LP_ERROR;
  LPSTELEM *e = new_elem(data, size);
  if (e == nullptr) return LP_NOMEM;
  e->p_next = list->p_first;
  list->p_first = e;
  if (list->p_last == nullptr) list->p_last = e;
  ++list->l_count;
  return LP_OK;
}

int lpst_top(LPST *list, void **data, long *size) {
  if (list == nullptr) return LP_NOTABLE;
  if (list->p_first == nullptr) return LP_NOTFOUND;
  if (data != nullptr) *data = list->p_first->p_data;
  if (size != nullptr) *size = list->p_first->l_size;
  return LP_OK;
}

int lpst_pop(LPST *list) {
  if (list == nullptr) return LP_NOTABLE;
  LPSTELEM *e = list->p_first;
  if (e == nullptr) return LP_NOTFOUND;
  list->p_first = e->p_next;
  if (list->p_first == nullptr) list->p_last = nullptr;
  --list->l_count;
  std::free(e->p_data);
  std::free(e);
  return LP_OK;
}

int lpst_next(LPST *list, LPSTELEM **cursor, void **data, long *size) {
  if (list == nullptr || cursor == nullptr) return LP_NOTABLE;
  LPSTELEM *e = *cursor == nullptr ? list->p_first : (*cursor)->p_next;
  if (e == nullptr) return LP_END;
  *cursor = e;
  if (data != nullptr) *data = e->p_data;
  if (size != nullptr) *size = e->l_size;
  return LP_OK;
}

int lpst_walk(LPST *list, LPST_WALK_FN fn) {
  if (list == nullptr) return LP_NOTABLE;
  if (fn == nullptr) fn = default_elem_dump;
  LPSTELEM *e = list->p_first;
  while (e != nullptr) {
    LPSTELEM *next = e->p_next;
    int rc = fn(e->p_data, e->l_size);
    if (rc != 0) return rc;
    e = next;
  }
  return LP_OK;
}

}  // extern "C"

// Private to the ISAM layer (isam*.cpp): the table and index handle records,
// the process state and the B-tree calls the layer makes.  One thread at a
// time, like the layer itself.
#ifndef ZYN_CORE_DB_ISAM_INT_H
#define ZYN_CORE_DB_ISAM_INT_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "core/db/isam.h"
#include "core/db/btree.h"
#include "core/db/fdkeep.h"
#include "core/db/rbjournal.h"

// Index handle.  Number 0 is the table's "Physical Index": no B-tree handle,
// its cursor is the offset of the current record (0 = none).
struct ISAMINDEX {
  int number = 0;                // index number; only its low byte is in a key
  std::string name;              // index name as defined
  CBTREE *bt = nullptr;          // own handle on the index file (index_file_cmp)
  ISAMDB *db = nullptr;          // owning table
  std::vector<int> fields;       // field numbers of the key fields in key order
  std::vector<char> orders;      // per key field: 0 by its text, else the order letter
  int position_status = BOI;     // OK, BOI, EOI
  int32_t offset = 0;            // "Physical Index": offset of the current record
};

// Table handle.
struct ISAMDB {
  std::string dfname;            // normalised data-file name: the table's identity
  int dfd = -1;                  // data-file descriptor, -1 when closed
  uint64_t dev = 0, ino = 0;     // the data file's identity on disk
  int64_t locked_length = -1;    // the data file's length when its lock was taken
  // The data file's status when its lock was taken, saved with the kept
  // descriptor at the close when it vouches for the blocks parked with it.
  bool vouched = false;
  zyn::db::FileState state;
  bool local = false;
  // The open may rest its journal check on the files' status (iopen_db's
  // first try), and the data file showed, locked, the status saved at its
  // last open here (nobody wrote it since).
  bool trust_status = false;
  bool unchanged = false;
  int nfields = 0;               // field count N
  std::vector<char> namearea;    // the L bytes of field names, each with its NUL
  std::vector<const char *> fldnames;  // N + 1 entries into namearea, last null
  int32_t first_off = 0;         // first record offset, L + 8
  std::string ifname;            // normalised index-file name
  bool has_index_file = false;   // the index file was opened
  CBTREE *defs = nullptr;        // definitions handle (index_file_cmp)
  CBTREE *holes = nullptr;       // free-space handle (index_file_cmp)
  int nindex = 0;                // number of index handles
  std::vector<std::unique_ptr<ISAMINDEX>> indexes;  // newest first
  // Index handles whose index a rollback removed (made inside the rolled
  // back transaction): kept until the close so that a caller's pointer
  // stays valid, but no longer one of the table's (error 2).
  std::vector<std::unique_ptr<ISAMINDEX>> retired;
  RBJ *rbj = nullptr;            // the table's rollback journal
  // Slots freed (offset, size) whose free-space entries wait for the next
  // flush or placement of a record (I_enter_freed); they read as holes.
  std::vector<std::pair<int32_t, int32_t>> freed;
  pid_t owner = 0;               // the process that opened the table and holds its lock
  bool shared = false;           // its locks are shared: a read-only statement's open
  // The free-space handle holds no size entry (the last placement found
  // none and nothing was entered since): a record goes to the file's end
  // without a look-up.  Cleared when entries are entered and when the index
  // file is opened again (a rollback).
  bool no_holes = false;
  const void *note = nullptr;    // the layer above's word (isam_set_note)
};

namespace zyn::isam {

// Process state of the layer.
struct State {
  bool initialised = false;      // isaminit ran and isamexit has not
  bool exit_registered = false;  // isamexit registered with atexit
  int byte_order = 0;            // 1 big-endian, 0 little-endian, -1 other
  std::vector<std::unique_ptr<ISAMDB>> tables;  // open tables, newest first
  std::vector<unsigned char> keybuf;            // the one key buffer
  std::vector<const char *> idxnames;           // igetidxnames buffer
  std::vector<const char *> idxfldnames;        // igetidxfldnames buffer
  std::vector<std::string> idxfldspecs;         // igetidxfldspecs texts ...
  std::vector<const char *> idxfldspecp;        // ... and their list
};
State &state();

// True when db is one of the open tables.
bool is_member(const ISAMDB *db);
// Called as a handle leaves the list of open tables (is_member keeps the last one found).
void forget_member(const ISAMDB *db);
// False, with isam_errno 23 and a trace naming fn, when the table is locked
// shared and so may not be changed; else true.
bool writable(const ISAMDB *db, const char *fn);
// True when idx is one of db's index handles.
bool is_index_of(const ISAMDB *db, const ISAMINDEX *idx);
// Checks of every operation on an index: false with isam_errno 1 for a
// table that is not open, 2 for an index that is not the table's.
bool check_handles(const ISAMDB *db, const ISAMINDEX *idx);
// Size of the key buffer (allocated at the first open).
size_t keybuf_size();

// The index definitions an index file held at an open here, kept for the
// next open of the same file: taken again (instead of read from the file)
// only when the file shows, locked, the status it showed then, which
// vouched for it (settled times, a local filesystem), and nothing wrote it
// since.  Counters for tests and the bench: opens that took them, opens
// that read the file.
struct DefsStats {
  long reused = 0;
  long read = 0;
};
DefsStats defs_stats();

// Byte comparison of the free-space handle: unsigned bytes, on equal common
// bytes the shorter key first.  Results exactly -1, 0, 1.
int hole_cmp(const void *k1, int l1, const void *k2, int l2);

// The order of a whole index file, used by every handle on it: free-space
// entries among themselves by hole_cmp, every other pair by the default
// comparison (cb_defcmp, letters without regard to case).
int index_file_cmp(const void *k1, int l1, const void *k2, int l2);

// Case-insensitive equality of two names (ASCII letters).
bool name_eq(const char *a, const char *b);

// A key field as an index definition names it: the field's name, or
// ISAM_ORDER_PREFIX, an order letter and the name (isam.h).  Gives the field
// number and the order (0: by the text); false when the spec names no field
// of db or an unknown order.
bool field_spec(const ISAMDB *db, const char *spec, int *field, char *order);

// The text a key holds for the value v of a key field of this order: v
// itself for order 0 (and for a text that holds no number), else the
// number's fixed-width form in buf (at least kKeyTextSize bytes), whose
// bytes sort as the numbers do.
constexpr size_t kKeyTextSize = 24;
const char *key_text(char order, const char *v, char *buf);

// Builds a record's key for idx from the record's values (N entries, null
// ends the key early) into the key buffer; returns its length, -1 with
// isam_errno 11 when it does not fit.
int mkkey(const ISAMINDEX *idx, const char *const *values);

}  // namespace zyn::isam

#endif

// Protocol trace: the communication process's record of its connection.
//
// Items go into a ring of TRACEMAXITEM slots.  The next slot moves on with
// every item and starts again at slot 0 when it reaches the end of the ring
// or when the items' total size (96 bytes each plus their data) has reached
// TRACEMAXSIZE kilobytes and the ring would grow into an empty slot; from
// then on the ring cycles over the slots it holds.  With TRACEALWAYSTOFILE
// the ring is written out whenever it starts again at slot 0.  Writing appends, under the log file's lock, the used slots in
// slot order to "trace<pid>.log" (the process's first write begins with the
// header line) and empties the ring.
//
// Invariants:
//   1. total is the size of exactly the items the slots hold: the size of an
//      item that is overwritten is taken off, whatever made the ring wrap.
//   2. used is the number of slots holding an item; they are slots
//      0 .. used-1, so a write lists each held item once.
//   3. The data copy of an SSID or SFID never holds its password field.
//
// Uses: the parameter service (prmget), the environment service
// (DSN_TRACE_LOG), the log files (lplgop ... lplgcl), trace points.
#include "core/base/prottrace.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/base/logfile.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/lpsecret.h"
#include "core/base/prmget.h"

namespace {

#define PTTRACE(level, ...) LPDIAG("zynLib", "t", (level), __VA_ARGS__)

struct Trace {
  bool active = false;  // rptraceinit ran without TRACEOFF
  bool always = false;  // TRACEALWAYSTOFILE
  int max_items = TRACE_DEFAULT_ITEMS;
  long max_bytes = TRACE_DEFAULT_ITEMS * 1024L;
  std::vector<TRACEITEM> slots;
  int32_t count = 0;  // items added since the last (re)init
  int next = 0;
  int used = 0;
  long total = 0;
  bool error = false;
  int32_t driver = 0;
  int32_t direction = 0;
  std::string remote = "unknown";
  std::string local = "unknown";
};

Trace& trace() {
  static Trace t;
  return t;
}

bool g_header_pending = true;  // the process's first write starts with the header

long item_size(const TRACEITEM& it) { return TRACE_ITEM_SIZE + (it.data != nullptr ? it.datalen : 0); }

void clear_slot(TRACEITEM& it) {
  std::free(it.data);
  it = TRACEITEM{};
}

void clear_ring(Trace& t) {
  for (auto& it : t.slots) clear_slot(it);
  t.next = 0;
  t.used = 0;
  t.total = 0;
}

int32_t read_param(const char* name, int32_t dflt) {
  int32_t v = dflt;
  if (zyn::base::param_int32(name, &v) != 0) v = dflt;
  return v;
}

// The text of a code in a table of codes and texts; "unknown" for a code it
// does not have.
struct CodeText {
  int32_t code;
  const char* text;
};

template <size_t N>
const char* text_of(const CodeText (&table)[N], int32_t code) {
  for (const CodeText& e : table)
    if (e.code == code) return e.text;
  return "unknown";
}

const char* driver_text(int32_t d) {
  static constexpr CodeText kDrivers[] = {{TRACE_DRIVER_CAPI, "CAPI2.0 over Bianca Brick"},
                                          {TRACE_DRIVER_TCPIP, "TCPIP"},
                                          {TRACE_DRIVER_X25, "X.25 on AIX"}};
  return text_of(kDrivers, d);
}

const char* direction_text(int32_t d) {
  static constexpr CodeText kDirections[] = {{TRACE_DIR_SEND, "send"}, {TRACE_DIR_RECEIVE, "receive"}};
  return text_of(kDirections, d);
}

int32_t first_word(const TRACEITEM& it) {
  unsigned char b[4] = {0, 0, 0, 0};
  if (it.data != nullptr) std::memcpy(b, it.data, it.datalen < 4 ? it.datalen : 4);
  int32_t v;
  std::memcpy(&v, b, 4);
  return v;
}

void write_item(LPLOG* log, const TRACEITEM& it) {
  const unsigned tm = it.time;
  switch (it.key) {
    case TRACE_KEY_FLOW:
    case TRACE_KEY_FLOW2:
      (void)lplog_printf(log, "I'%12d' T'%12u' K'%3d' W'%-30s' T'%d'\n", it.itemnr, tm, it.key, it.text,
                         it.value1);
      break;
    case TRACE_KEY_RESULT:
      (void)lplog_printf(log, "I'%12d' T'%12u' K'%3d' W'%-30s' R'%d' E'%d'\n", it.itemnr, tm, it.key,
                         it.text, it.value1, it.value2);
      break;
    case TRACE_KEY_DATA:
      if (it.datakind == TRACE_DATA_NUMBER)
        (void)lplog_printf(log, "I'%12d' T'%12u' K'%3d' W'%-30s' Di'%d'\n", it.itemnr, tm, it.key,
                           it.text, first_word(it));
      else if (it.datakind == TRACE_DATA_HEX)
        (void)lplog_printf(log, "I'%12d' T'%12u' K'%3d' W'%-30s' Dix'%x'\n", it.itemnr, tm, it.key,
                           it.text, static_cast<unsigned>(first_word(it)));
      else
        (void)lplog_printf(log, "I'%12d' T'%12u' K'%3d' W'%-30s' L'%d' B'%s'\n", it.itemnr, tm, it.key,
                           it.text, it.datalen, "To Be Done : trace DATA");
      break;
    default:
      (void)lplog_printf(log, "unknown key %d\n", it.key);
      break;
  }
}

// Writes the used slots in slot order and empties the ring.
void write_items(Trace& t) {
  const std::string path = zyn::prottrace::trace_file_name(static_cast<unsigned long>(::getpid()));
  if (path.empty()) {
    PTTRACE(1, "rptrace: no trace file name (DSN_TRACE_LOG), %d items dropped", t.used);
    clear_ring(t);
    return;
  }
  if (g_header_pending) {
    LPLOG* log = lplgop(path.c_str(), LPLOG_APPEND);
    if (log == nullptr) {
      PTTRACE(1, "rptrace: trace file '%s' cannot be opened", path.c_str());
      return;  // the items stay for a later write
    }
    (void)lplog_printf(log, "Trace for driver '%s' direction = '%s' remote Adress = '%s' local adress = '%s'\n",
                       driver_text(t.driver), direction_text(t.direction), t.remote.c_str(),
                       t.local.c_str());
    (void)lplgcl(log);
    g_header_pending = false;
  }
  LPLOG* log = lplgop(path.c_str(), LPLOG_APPEND);
  if (log == nullptr) {
    PTTRACE(1, "rptrace: trace file '%s' cannot be opened", path.c_str());
    return;
  }
  for (int i = 0; i < t.used; ++i) write_item(log, t.slots[static_cast<size_t>(i)]);
  if (lplgcl(log) != 0) PTTRACE(1, "rptrace: closing trace file '%s' failed", path.c_str());
  clear_ring(t);
}

void copy_text(char* dst, const char* src) {
  std::snprintf(dst, TRACE_TEXT_MAX + 1, "%s", src != nullptr ? src : "");
}

// Puts an item into the next slot (its text, values and data already set in
// item) and moves on.
void add_item(Trace& t, TRACEITEM item) {
  ++t.count;
  TRACEITEM& slot = t.slots[static_cast<size_t>(t.next)];
  if (slot.itemnr != 0) t.total -= item_size(slot);
  clear_slot(slot);
  item.itemnr = t.count;
  item.time = static_cast<uint32_t>(std::time(nullptr));
  slot = item;
  t.total += item_size(slot);
  ++t.next;
  if (t.next > t.used) t.used = t.next;
  // The ring is full at its last slot, or once the size limit is reached
  // where it would grow into an empty slot; while it overwrites held items it
  // goes on, since each overwrite gives back the size of the item it drops.
  const bool at_end = t.next >= t.max_items;
  const bool at_size = t.total >= t.max_bytes && (at_end || t.slots[static_cast<size_t>(t.next)].itemnr == 0);
  if (at_end || at_size) {
    if (t.always) write_items(t);
    t.next = 0;
  }
}

// A trace item of key with its text (cut to its field).
TRACEITEM item_of(int32_t key, const char* text) {
  TRACEITEM it{};
  it.key = key;
  copy_text(it.text, text);
  return it;
}

}  // namespace

namespace zyn::prottrace {

std::string trace_file_name(unsigned long pid) {
  char pattern[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DSN_TRACE_LOG", pattern) != 0) return {};
  // Only the built-in placeholder is filled; a '%' of the directory comes
  // doubled and stands for itself.
  static const char kPlace[] = "%06lu";
  char num[16];
  std::snprintf(num, sizeof num, "%06lu", pid % 1000000UL);
  std::string out;
  bool filled = false;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p != '%') {
      out += *p;
    } else if (p[1] == '%') {
      out += '%';
      ++p;
    } else if (!filled && std::strncmp(p, kPlace, sizeof kPlace - 1) == 0) {
      out += num;
      p += sizeof kPlace - 2;
      filled = true;
    } else {
      out += '%';
    }
  }
  return out;
}

RingState ring_state() {
  const Trace& t = trace();
  return RingState{static_cast<int>(t.slots.size()), t.used, t.next, t.total};
}

}  // namespace zyn::prottrace

extern "C" {

int rptraceinit(void) {
  Trace& t = trace();
  clear_ring(t);
  t.slots.clear();
  t.count = 0;
  t.error = false;
  t.active = read_param("TRACEOFF", 0) == 0;
  if (!t.active) return 0;
  t.always = read_param("TRACEALWAYSTOFILE", 0) != 0;
  int32_t items = read_param("TRACEMAXITEM", TRACE_DEFAULT_ITEMS);
  if (items <= 0) items = TRACE_DEFAULT_ITEMS;
  int32_t kbytes = read_param("TRACEMAXSIZE", items);
  if (kbytes <= 0) kbytes = items;
  t.max_items = items;
  t.max_bytes = static_cast<long>(kbytes) * 1024L;
  t.slots.assign(static_cast<size_t>(items), TRACEITEM{});
  return 0;
}

int rptracereinit(void) {
  Trace& t = trace();
  if (!t.active) return 0;
  clear_ring(t);
  t.count = 0;
  return 0;
}

int rptraceFlow(int32_t key, const char* text, int32_t value1, int32_t value2) {
  Trace& t = trace();
  if (!t.active) return 0;
  TRACEITEM it = item_of(key, text);
  it.value1 = value1;
  it.value2 = value2;
  add_item(t, it);
  return 0;
}

int rptraceData(int32_t key, const char* text, int32_t datakind, int32_t length, const void* data) {
  Trace& t = trace();
  if (!t.active) return 0;
  TRACEITEM it = item_of(key, text);
  it.datakind = datakind;
  if (data != nullptr && length > 0) {
    auto* copy = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length)));
    if (copy == nullptr) {
      PTTRACE(1, "rptraceData: no memory for %d bytes, data not kept", length);
    } else {
      std::memcpy(copy, data, static_cast<size_t>(length));
      lpsecret_mask_command(copy, length);
      it.data = copy;
      it.datalen = length;
    }
  } else {
    it.datalen = length > 0 ? length : 0;
  }
  add_item(t, it);
  return 0;
}

int rptraceseterr(void) {
  trace().error = true;
  return 0;
}

int rptracefinit(void) {
  Trace& t = trace();
  if (!t.active) return 0;
  if (t.always || t.error) write_items(t);
  return 0;
}

int rptraceDump(void) {
  Trace& t = trace();
  if (!t.active) return 0;
  write_items(t);
  return 0;
}

int rptraceSetConnInfo(int32_t driver, int32_t direction, const char* remote, const char* local) {
  Trace& t = trace();
  t.driver = driver;
  t.direction = direction;
  t.remote = remote != nullptr ? remote : "unknown";
  t.local = local != nullptr ? local : "unknown";
  return 0;
}

}  // extern "C"

// The panel's back end: module state set up by main_fce, its four threads
// (reader, processor, refresh, watchdog) and the host's calls.  Lock order:
// the refresh lock, then the line-table lock, then the table's inner locks;
// the filter's and the host's locks are taken alone.
#include "panel/zynapcore.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/base/lpenv.h"
#include "panel/apfilter.h"
#include "panel/aplines.h"
#include "panel/appage.h"
#include "panel/zynapcore_hook.h"

struct ZynApEvent {
  explicit ZynApEvent(bool manual) : manual_(manual) {}
  void set() {
    {
      std::lock_guard<std::mutex> lk(m_);
      set_ = true;
    }
    cv_.notify_all();
  }
  bool is_set() {
    std::lock_guard<std::mutex> lk(m_);
    return set_;
  }
  // Whether the event was set within ms; an automatic event is then clear.
  bool wait(int ms) {
    std::unique_lock<std::mutex> lk(m_);
    const bool got = cv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return set_; });
    if (got && !manual_) set_ = false;
    return got;
  }

 private:
  const bool manual_;
  bool set_ = false;
  std::mutex m_;
  std::condition_variable cv_;
};

ZynApEvent* cancelEvent = nullptr;
ZynApEvent* apMessage = nullptr;

namespace {

using zyn::panel::ActiveLineTable;

using rpaops_fn = int (*)(uint16_t, const char*, const char*, int);
using rpardq_fn = int (*)(ActiveLine*);
using rpacls_fn = int (*)();

constexpr int kDefaultIntervalMs = 1000;
constexpr int kWatchdogMs = 5000;
constexpr int kProcessorWaitMs = 1000;
constexpr int kPageEndCode = 1;

struct Panel {
  std::unique_ptr<ZynApEvent> cancel{new ZynApEvent(true)};
  std::unique_ptr<ZynApEvent> message{new ZynApEvent(false)};
  std::mutex refresh_m;
  ActiveLineTable lines;
  std::string host, port;
  bool host_set = false, port_set = false;
  int interval_ms = kDefaultIntervalMs;
  bool page_mode = false;
  std::string page_file, template_file = "HTML.ini";
  zyn::panel::PageSettings page;
  std::atomic<int> end_code{0};
  rpaops_fn ops = nullptr;
  rpardq_fn rdq = nullptr;
  rpacls_fn cls = nullptr;

  // The filter, read by the reader thread, set by setfilter.
  std::mutex filter_m;
  zyn::panel::StationFilter filter;

  // An open refresh: the host's calls count on the refresh thread's hold of
  // the line-table lock; the hold ends only when none of them is inside.
  std::mutex open_m;
  std::condition_variable open_cv;
  const ActiveLineTable::Held* open_held = nullptr;
  int inside = 0;
};

// The host: set by main_fce, cleared by closeq.
std::mutex g_host_m;
ZynApHost* g_host = nullptr;
// The running panel (null outside main_fce) and the host calls using it:
// main_fce clears it and waits until no call uses it before it goes.  No
// lock is held while a call runs.
std::mutex g_life_m;
std::condition_variable g_life_cv;
Panel* g_panel = nullptr;
int g_users = 0;

// A host call's use of the running panel.
class PanelRef {
 public:
  PanelRef() {
    std::lock_guard<std::mutex> lk(g_life_m);
    p_ = g_panel;
    if (p_ != nullptr) ++g_users;
  }
  ~PanelRef() {
    if (p_ == nullptr) return;
    {
      std::lock_guard<std::mutex> lk(g_life_m);
      --g_users;
    }
    g_life_cv.notify_all();
  }
  PanelRef(const PanelRef&) = delete;
  PanelRef& operator=(const PanelRef&) = delete;
  Panel* get() const { return p_; }

 private:
  Panel* p_ = nullptr;
};

// One main_fce at a time.
std::mutex g_run_m;

std::mutex g_pause_m;
zynapcore_pause_fn g_pause = nullptr;
void* g_pause_ctx = nullptr;

// A host call's access to the table: inside an open refresh it counts on
// the refresh's hold, else it takes the line-table lock itself.
class TableAccess {
 public:
  explicit TableAccess(Panel& p) : p_(p) {
    {
      std::lock_guard<std::mutex> lk(p.open_m);
      if (p.open_held != nullptr) {
        held_ = p.open_held;
        ++p.inside;
        return;
      }
    }
    own_ = std::make_unique<ActiveLineTable::Held>(p.lines);
    held_ = own_.get();
  }
  ~TableAccess() {
    if (own_ != nullptr) return;
    {
      std::lock_guard<std::mutex> lk(p_.open_m);
      --p_.inside;
    }
    p_.open_cv.notify_all();
  }
  TableAccess(const TableAccess&) = delete;
  TableAccess& operator=(const TableAccess&) = delete;
  const ActiveLineTable::Held& held() const { return *held_; }

 private:
  Panel& p_;
  std::unique_ptr<ActiveLineTable::Held> own_;
  const ActiveLineTable::Held* held_ = nullptr;
};

// The directory of this library, with its '/'.
std::string own_directory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&main_fce), &info) == 0 || info.dli_fname == nullptr) return std::string();
  const std::string path = info.dli_fname;
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// An environment-file value, else the process environment's.
bool setting(const char* key, std::string* out) {
  char value[LPENV_VALUE_SIZE] = "";
  if (std::getenv("ZYNENV") != nullptr && lpenv(LPENV_GETENV, key, value) == 0) {
    *out = value;
    return true;
  }
  const char* env = std::getenv(key);
  if (env == nullptr) return false;
  *out = env;
  return true;
}

// Page-mode arguments: "-o" and "-f", the name attached or separate.
bool parse_page_args(Panel& p, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a == nullptr || a[0] != '-' || (a[1] != 'o' && a[1] != 'f')) return false;
    std::string name;
    if (a[2] != '\0') {
      name = a + 2;
    } else {
      if (i + 1 >= argc || argv[i + 1] == nullptr) return false;
      name = argv[++i];
    }
    (a[1] == 'o' ? p.page_file : p.template_file) = name;
  }
  return true;
}

void end_panel(Panel& p, int code) {
  ZynApHost* host;
  {
    std::lock_guard<std::mutex> lk(g_host_m);
    host = g_host;
    g_host = nullptr;
    if (code != 0 && host != nullptr && host->post != nullptr) host->post(host->ctx, code);
  }
  // The cancel event first, so that the reader takes the closed connection
  // for the end it is.
  p.cancel->set();
  if (p.cls != nullptr) (void)p.cls();
  p.message->set();
}

bool passed_over(int rc) {
  return rc == RPA_INCOMPLETE || rc == RPA_ERR_CONNECT_TIME || rc == RPA_ERR_NOT_CONNECTED ||
         rc == RPA_ERR_RECV_SIZE || rc == RPA_ERR_NO_MARKER || rc == RPA_ERR_BAD_LENGTH;
}

void reader(Panel& p) {
  if (p.cancel->is_set()) return;
  const int rc = p.ops(0, p.host_set ? p.host.c_str() : nullptr, p.port_set ? p.port.c_str() : nullptr, 0);
  if (rc != 0) {
    if (!p.cancel->is_set()) end_panel(p, rc);
    return;
  }
  while (!p.cancel->is_set()) {
    ActiveLine line{};
    const int r = p.rdq(&line);
    if (p.cancel->is_set()) return;
    if (r != 0) {
      // Incomplete or malformed frames are read past; any other error ends
      // the panel (a closeq has set the cancel event before its rpacls).
      if (passed_over(r)) continue;
      end_panel(p, r);
      return;
    }
    bool pass;
    {
      std::lock_guard<std::mutex> lk(p.filter_m);
      pass = zyn::panel::filter_passes(p.filter, line);
    }
    if (pass && p.lines.queue_append(line) == 0) p.message->set();
  }
}

void processor(Panel& p) {
  for (;;) {
    (void)p.message->wait(kProcessorWaitMs);
    if (p.cancel->is_set()) return;
    (void)p.lines.apply_queue();
  }
}

void refresh_step(Panel& p) {
  std::lock_guard<std::mutex> refresh(p.refresh_m);
  const ActiveLineTable::Held held(p.lines);
  if (p.page_mode) {
    const std::string html = zyn::panel::page_html(p.page, p.interval_ms, p.lines, held);
    if (zyn::panel::page_write(p.page_file, html) == zyn::panel::kPageNoTemp) {
      p.end_code = kPageEndCode;
      end_panel(p, kPageEndCode);
    }
    return;
  }
  std::unique_lock<std::mutex> hl(g_host_m);
  ZynApHost* host = g_host;
  if (host == nullptr || host->send == nullptr) return;
  const ZynApHost h = *host;
  hl.unlock();
  {
    std::lock_guard<std::mutex> lk(p.open_m);
    p.open_held = &held;
  }
  (void)h.send(h.ctx, ZYNAP_REFRESH_COMMAND, ZYNAP_REFRESH_TIMEOUT_MS);
  std::unique_lock<std::mutex> lk(p.open_m);
  p.open_held = nullptr;
  p.open_cv.wait(lk, [&p] { return p.inside == 0; });
}

void refresher(Panel& p) {
  while (!p.cancel->is_set()) {
    refresh_step(p);
    zynapcore_pause_fn pause;
    void* ctx;
    {
      std::lock_guard<std::mutex> lk(g_pause_m);
      pause = g_pause;
      ctx = g_pause_ctx;
    }
    if (pause != nullptr)
      pause(ctx, p.interval_ms);
    else
      (void)p.cancel->wait(p.interval_ms);
  }
}

void watchdog(Panel& p) {
  while (!p.cancel->wait(kWatchdogMs)) {
    if (p.lines.grow_index() == zyn::panel::kLineNoMemory) end_panel(p, 1);
  }
}

}  // namespace

extern "C" void zynapcore_set_pause(zynapcore_pause_fn fn, void* ctx) {
  std::lock_guard<std::mutex> lk(g_pause_m);
  g_pause = fn;
  g_pause_ctx = ctx;
}

int main_fce(ZynApHost* host, int argc, char** argv) {
  std::lock_guard<std::mutex> run(g_run_m);
  void* lib = dlopen((own_directory() + "libzynap.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return -1;
  auto p = std::make_unique<Panel>();
  p->ops = reinterpret_cast<rpaops_fn>(dlsym(lib, "rpaops"));
  p->rdq = reinterpret_cast<rpardq_fn>(dlsym(lib, "rpardq"));
  p->cls = reinterpret_cast<rpacls_fn>(dlsym(lib, "rpacls"));
  if (p->ops == nullptr || p->rdq == nullptr || p->cls == nullptr) {
    dlclose(lib);
    return -1;
  }
  cancelEvent = p->cancel.get();
  apMessage = p->message.get();
  {
    std::lock_guard<std::mutex> lk(g_host_m);
    g_host = argc < 2 ? host : nullptr;
  }
  p->host_set = setting("SERVER", &p->host);
  p->port_set = setting("PORT", &p->port);
  std::string interval;
  if (setting("AP_DISPLAY_INTERVAL", &interval)) {
    char* end = nullptr;
    const long ms = std::strtol(interval.c_str(), &end, 10);
    if (end != interval.c_str() && ms > 0 && ms <= 86400000) p->interval_ms = static_cast<int>(ms);
  }
  if (argc >= 2) {
    p->page_mode = true;
    if (!parse_page_args(*p, argc, argv) || p->page_file.empty()) end_panel(*p, -1);
    zyn::panel::page_load_template(p->page, p->template_file);
  }
  {
    std::lock_guard<std::mutex> lk(g_life_m);
    g_panel = p.get();
  }
  std::thread reader_t(reader, std::ref(*p));
  std::thread watchdog_t(watchdog, std::ref(*p));
  std::thread refresh_t(refresher, std::ref(*p));
  std::thread processor_t(processor, std::ref(*p));
  reader_t.join();
  p->cancel->set();
  p->message->set();
  watchdog_t.join();
  refresh_t.join();
  processor_t.join();
  {
    std::unique_lock<std::mutex> lk(g_life_m);
    g_panel = nullptr;
    g_life_cv.wait(lk, [] { return g_users == 0; });
  }
  {
    std::lock_guard<std::mutex> lk(g_host_m);
    g_host = nullptr;
  }
  cancelEvent = nullptr;
  apMessage = nullptr;
  const int code = p->end_code;
  p.reset();
  dlclose(lib);
  return code;
}

int preparelines(int cursor, int rows, int direction, int* highest) {
  const PanelRef ref;
  Panel* p = ref.get();
  if (p == nullptr) {
    if (highest != nullptr) *highest = -1;
    return 0;
  }
  const TableAccess access(*p);
  ActiveLineTable& t = p->lines;
  if (t.highest() >= rows) t.compact(access.held());
  const int top = t.highest();
  ActiveLine probe{};
  if (top < 0) {
    cursor = 0;
  } else if (cursor < 0 || t.get(access.held(), cursor, false, &probe) == 0) {
    const auto occupied = [&](int s) { return t.get(access.held(), s, false, &probe) == 1; };
    int found = -1;
    const int from = std::clamp(cursor, 0, top);
    if (direction == 1) {
      for (int s = from; s >= 0 && found < 0; --s)
        if (occupied(s)) found = s;
      for (int s = from; s <= top && found < 0; ++s)
        if (occupied(s)) found = s;
    } else {
      for (int s = from; s <= top && found < 0; ++s)
        if (occupied(s)) found = s;
      for (int s = from; s >= 0 && found < 0; --s)
        if (occupied(s)) found = s;
    }
    cursor = found < 0 ? 0 : found;
  }
  if (highest != nullptr) *highest = top;
  return cursor;
}

int numlines(void) {
  const PanelRef ref;
  Panel* p = ref.get();
  return p == nullptr ? -1 : p->lines.highest();
}

void setfilter(const char* pattern, const char* type_name) {
  const PanelRef ref;
  Panel* p = ref.get();
  if (p == nullptr) return;
  std::lock_guard<std::mutex> refresh(p->refresh_m);
  {
    std::lock_guard<std::mutex> lk(p->filter_m);
    p->filter.type = zyn::panel::filter_type_letter(type_name, p->filter.type);
    zyn::panel::filter_set_pattern(p->filter, pattern);
  }
  p->lines.clear();
}

int lineget(int slot, int consume, ActiveLine* line) {
  const PanelRef ref;
  Panel* p = ref.get();
  if (p == nullptr || line == nullptr) return 0;
  const TableAccess access(*p);
  return p->lines.get(access.held(), slot, consume != 0, line);
}

void closeq(int code) {
  const PanelRef ref;
  Panel* p = ref.get();
  if (p != nullptr) {
    end_panel(*p, code);
    return;
  }
  std::lock_guard<std::mutex> lk(g_host_m);
  g_host = nullptr;
}

void printhtml(void) {}

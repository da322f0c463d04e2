// The Active Panel binding.  The back end's refresher calls the host's send
// from its own thread: send queues the refresh for the user-interface
// thread and waits until it ran, or gives up when the window did not begin
// it within the limit (or the panel is being destroyed).  A refresh the
// window has begun is always waited for, so that the back end keeps its
// table locks while the window reads lines.  post only queues.
#include "gui/shared/activepanel.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "gui/common/errorlist.h"
#include "gui/common/post.h"

namespace zyn::gui {

namespace {

std::string& library_path() {
  static std::string path = [] {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string("libzynapcore.so");
    return (exe.parent_path().parent_path() / "lib" / "libzynapcore.so").string();
  }();
  return path;
}

constexpr const char* kWhere = "CActivePanel::CActivePanel";

// Closes the window that holds the panel's view: an MDI child or a
// top-level window.
void close_window(FXWindow* window) {
  if (auto* child = dynamic_cast<FXMDIChild*>(window)) {
    (void)child->close(TRUE);
  } else if (auto* top = dynamic_cast<FXTopWindow*>(window)) {
    (void)top->close(TRUE);
  }
}

}  // namespace

int RegisterWindowMessage(const std::string& name) {
  static std::mutex m;
  static std::map<std::string, int> ids;
  std::lock_guard<std::mutex> lk(m);
  const auto it = ids.find(name);
  if (it != ids.end()) return it->second;
  const int id = kRegisteredFirst + static_cast<int>(ids.size());
  if (id > kRegisteredLast) return 0;
  ids.emplace(name, id);
  return id;
}

int ApErrorMessage() {
  static const int id = RegisterWindowMessage("APERRORMESSAGE");
  return id;
}

// The close request to the owner's parent, run as a chore of the loop.
class CActivePanelRelay : public FXObject {
  FXDECLARE(CActivePanelRelay)
 protected:
  CActivePanelRelay() = default;

 public:
  enum { ID_CLOSE_PARENT = 1 };
  CActivePanelRelay(FXApp* app, FXWindow* owner) : app_(app), owner_(owner) {}
  ~CActivePanelRelay() override {
    if (app_ != nullptr) app_->removeChore(this, ID_CLOSE_PARENT);
  }
  void RequestClose() { app_->addChore(this, ID_CLOSE_PARENT); }
  long onClose(FXObject*, FXSelector, void*) {
    // The window's destruction may destroy this object: nothing after it.
    if (owner_ != nullptr && owner_->getParent() != nullptr) close_window(owner_->getParent());
    return 1;
  }

 private:
  FXApp* app_ = nullptr;
  FXWindow* owner_ = nullptr;
};

FXDEFMAP(CActivePanelRelay) kRelayMap[] = {
    FXMAPFUNC(SEL_CHORE, CActivePanelRelay::ID_CLOSE_PARENT, CActivePanelRelay::onClose)};
FXIMPLEMENT(CActivePanelRelay, FXObject, kRelayMap, ARRAYNUMBER(kRelayMap))

struct CActivePanel::Link {
  // One refresh handed to the window.
  struct Call {
    bool started = false;
    bool done = false;
    bool abandoned = false;
  };

  FXWindow* owner = nullptr;
  CPostQueue* queue = nullptr;
  FXObject* relay = nullptr;
  std::mutex m;
  std::condition_variable cv;
  bool closing = false;
  ZynApHost host{};

  static int Send(void* ctx, int command, int timeout_ms) {
    auto* link = static_cast<Link*>(ctx);
    auto call = std::make_shared<Call>();
    const bool queued = link->queue->PostCall([link, call, command] {
      {
        std::lock_guard<std::mutex> lk(link->m);
        if (call->abandoned) return;
        call->started = true;
      }
      link->owner->handle(link->relay, FXSEL(SEL_COMMAND, static_cast<FXSelector>(command)), nullptr);
      {
        std::lock_guard<std::mutex> lk(link->m);
        call->done = true;
      }
      link->cv.notify_all();
    });
    if (!queued) return 1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> lk(link->m);
    for (;;) {
      if (call->done) return 0;
      if (!call->started && (link->closing || std::chrono::steady_clock::now() >= until)) {
        call->abandoned = true;
        return 1;
      }
      if (call->started)
        link->cv.wait(lk);
      else
        (void)link->cv.wait_until(lk, until);
    }
  }

  static void Post(void* ctx, int code) {
    auto* link = static_cast<Link*>(ctx);
    (void)link->queue->Post(link->owner, ApErrorMessage(), static_cast<intptr_t>(code));
  }
};

void CActivePanel::SetLibraryPath(const std::string& path) { library_path() = path; }
std::string CActivePanel::LibraryPath() { return library_path(); }

CActivePanel::CActivePanel(FXWindow* owner) : owner_(owner) {
  FXApp* app = owner_->getApp();
  relay_ = std::make_unique<CActivePanelRelay>(app, owner_);
  if (!Load()) {
    static_cast<CActivePanelRelay*>(relay_.get())->RequestClose();
    return;
  }
  Start();
}

bool CActivePanel::Load() {
  loaded_path_ = library_path();
  m_hAPDLL = ::dlopen(loaded_path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_hAPDLL == nullptr) {
    ErrorList().AddError(kWhere, "LoadLibrary(AP_DLL)", kGuiSystemBase + kSysModuleNotFound);
    return false;
  }
  struct Step {
    const char* name;
    void** slot;
  };
  // The order in which the names are resolved.
  const Step steps[] = {{"main_fce", reinterpret_cast<void**>(&main_fce)},
                        {"preparelines", reinterpret_cast<void**>(&preparelines)},
                        {"numlines", reinterpret_cast<void**>(&numlines)},
                        {"setfilter", reinterpret_cast<void**>(&setfilter)},
                        {"lineget", reinterpret_cast<void**>(&lineget)},
                        {"closeq", reinterpret_cast<void**>(&closeq)}};
  for (const Step& step : steps) {
    *step.slot = ::dlsym(m_hAPDLL, step.name);
    if (*step.slot == nullptr) {
      ErrorList().AddError(kWhere, std::string("GetProcAddress(") + step.name + ")",
                           kGuiSystemBase + kSysProcNotFound);
      (void)::dlclose(m_hAPDLL);
      m_hAPDLL = nullptr;
      main_fce = nullptr;
      lineget = nullptr;
      closeq = nullptr;
      preparelines = nullptr;
      numlines = nullptr;
      setfilter = nullptr;
      return false;
    }
  }
  return true;
}

void CActivePanel::Start() {
  queue_ = std::make_unique<CPostQueue>(owner_->getApp());
  link_ = std::make_unique<Link>();
  link_->owner = owner_;
  link_->queue = queue_.get();
  link_->relay = relay_.get();
  link_->host = ZynApHost{link_.get(), &Link::Send, &Link::Post};
  auto param = std::make_unique<APThreadParam>();
  param->main_fce = main_fce;
  param->window = &link_->host;
  std::promise<void> ended;
  ended_ = ended.get_future();
  m_hThread = std::thread([param = std::move(param), ended = std::move(ended)]() mutable {
    (void)param->main_fce(param->window, param->argc, param->argv.data());
    param.reset();
    ended.set_value();
  });
}

bool CActivePanel::Running() const {
  return m_hThread.joinable() && ended_.valid() &&
         ended_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

CActivePanel::~CActivePanel() {
  const bool ran = m_hThread.joinable();
  if (m_hThread.joinable()) {
    if (ended_.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      {
        // A refresh the window has not begun is not waited for any more.
        std::lock_guard<std::mutex> lk(link_->m);
        link_->closing = true;
      }
      link_->cv.notify_all();
      closeq(0);
    }
    m_hThread.join();
  }
  // What the back end queued is dropped with the queue.
  queue_.reset();
  if (m_hAPDLL != nullptr && ran) {
    // A back end that ran keeps process-wide tables (the environment's);
    // its code stays mapped so that they stay reachable, and a later panel
    // loads the same copy.
    if (void* keep = ::dlopen(loaded_path_.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) (void)::dlclose(keep);
  }
  if (m_hAPDLL != nullptr) (void)::dlclose(m_hAPDLL);
  m_hAPDLL = nullptr;
}

}  // namespace zyn::gui

// libcapi2032: the five CAPI 2.0 calls over the exchange serving the
// directory $ZYNCAPI_NET (see capi20.h, capi_wire.h).
//
// Each registered application is one SOCK_SEQPACKET connection to the
// exchange, which hands out the ApplID.  A put is answered by the exchange
// with the put's result, so queue-full and bad-address results come back
// synchronously; messages that arrive meanwhile wait in the application's
// inbox.  GET reads without blocking; WAIT polls the socket and an eventfd
// that a release or a put that filled the inbox writes.
//
// Invariants:
//  1. An application's socket, inbox and held data are used only under its
//     mutex; the table of applications under the table's mutex, taken first.
//  2. The message GET returned stays in current_ until the next GET.
//  3. The data of a DATA_B3_IND stays in held_ (key NCCI and data handle)
//     until the application puts the DATA_B3_RESP for it, or releases.
//  4. The socket closes when the last user of the application lets go, so a
//     WAIT in another thread never polls a closed descriptor.
#include "platform/capi/capi20.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/capi/capi_wire.h"

namespace {

using zyn::capi::get16;
using zyn::capi::get32;
using zyn::capi::get64;
using Bytes = std::vector<std::uint8_t>;

class Application {
 public:
  Application(int fd, int wake) : fd_(fd), wake_(wake) {}
  ~Application() {
    ::close(fd_);
    ::close(wake_);
  }
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  unsigned put(std::uint16_t appl, const std::uint8_t* msg);
  unsigned get(void** out);
  unsigned wait();
  void release();

 private:
  // One frame from the socket into *frame; false when none or on failure
  // (gone_ then says whether the exchange is gone).
  bool receive(Bytes* frame, bool block);
  void wake() const {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);  // a full counter wakes all the same
  }

  std::mutex mu_;
  const int fd_;
  const int wake_;
  std::deque<Bytes> inbox_;
  Bytes current_;
  std::map<std::pair<std::uint32_t, std::uint16_t>, Bytes> held_;
  bool released_ = false;
  bool gone_ = false;
};

std::mutex table_mu;
std::map<unsigned, std::shared_ptr<Application>> table;

std::shared_ptr<Application> find(unsigned appl) {
  std::lock_guard<std::mutex> lock(table_mu);
  const auto it = table.find(appl);
  return it == table.end() ? nullptr : it->second;
}

bool Application::receive(Bytes* frame, bool block) {
  frame->resize(zyn::capi::kMaxFrame + 1);
  for (;;) {
    const ssize_t n = ::recv(fd_, frame->data(), frame->size(), block ? 0 : MSG_DONTWAIT);
    if (n > 0) {
      frame->resize(static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    gone_ = true;  // end of stream or a broken socket: the exchange is gone
    return false;
  }
}

unsigned Application::put(std::uint16_t appl, const std::uint8_t* msg) {
  const std::uint16_t len = static_cast<std::uint16_t>(msg[0] | (msg[1] << 8));
  if (len < zyn::capi::kHeaderSize || len > CAPI_MAX_MESSAGE) return CAPI_ILLCMDORSUBCMDORMSGTOSMALL;
  const std::span<const std::uint8_t> m(msg, len);
  if (get16(m, zyn::capi::kOffApplId) != appl) return CAPI_ILLAPPNR;
  const std::uint8_t command = m[zyn::capi::kOffCommand];
  const std::uint8_t sub = m[zyn::capi::kOffSubcommand];
  if (sub != CAPI_REQ && sub != CAPI_RESP) return CAPI_ILLCMDORSUBCMDORMSGTOSMALL;

  Bytes frame;
  frame.reserve(1 + len);
  frame.push_back(zyn::capi::kFramePut);
  frame.insert(frame.end(), m.begin(), m.end());
  if (command == CAPI_CMD_DATA_B3 && sub == CAPI_REQ) {
    // The data is copied now; the caller may reuse its buffer on return.
    if (len < zyn::capi::kDataB3Size) return CAPI_ILLCMDORSUBCMDORMSGTOSMALL;
    const std::uint16_t dlen = get16(m, zyn::capi::kOffDataLength);
    const auto* data = reinterpret_cast<const std::uint8_t*>(get64(m, zyn::capi::kOffData64));
    if (dlen <= CAPI_MAX_B3_DATA && data != nullptr) frame.insert(frame.end(), data, data + dlen);
  }

  std::lock_guard<std::mutex> lock(mu_);
  if (released_) return CAPI_ILLAPPNR;
  if (gone_) return CAPI_MSGOSRESOURCEERR;
  if (::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
    gone_ = true;
    return CAPI_MSGOSRESOURCEERR;
  }
  bool queued = false;
  Bytes in;
  unsigned result = CAPI_MSGOSRESOURCEERR;
  while (receive(&in, true)) {
    if (in[0] == zyn::capi::kFramePutResult && in.size() >= 3) {
      result = get16(in, 1);
      break;
    }
    if (in[0] == zyn::capi::kFrameMessage) {
      inbox_.push_back(std::move(in));
      queued = true;
    }
  }
  if (command == CAPI_CMD_DATA_B3 && sub == CAPI_RESP && len >= 14 && result == CAPI_NOERROR)
    held_.erase({get32(m, zyn::capi::kOffAddress), get16(m, 12)});
  if (queued) wake();
  return result;
}

unsigned Application::get(void** out) {
  std::lock_guard<std::mutex> lock(mu_);
  if (released_) return CAPI_ILLAPPNR;
  if (inbox_.empty()) {
    Bytes in;
    while (receive(&in, false)) {
      if (in[0] == zyn::capi::kFrameMessage) inbox_.push_back(std::move(in));
    }
  }
  if (inbox_.empty()) return gone_ ? CAPI_MSGOSRESOURCEERR : CAPI_RECEIVEQUEUEEMPTY;
  Bytes frame = std::move(inbox_.front());
  inbox_.pop_front();
  const std::span<const std::uint8_t> body(frame.data() + 1, frame.size() - 1);
  const std::size_t len = body.size() >= 2 ? get16(body, 0) : 0;
  if (len < zyn::capi::kHeaderSize || len > body.size()) return CAPI_MSGOSRESOURCEERR;
  current_.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(len));
  if (body[zyn::capi::kOffCommand] == CAPI_CMD_DATA_B3 && body[zyn::capi::kOffSubcommand] == CAPI_IND &&
      len >= zyn::capi::kDataB3Size) {
    Bytes data(body.begin() + static_cast<std::ptrdiff_t>(len), body.end());
    const std::pair<std::uint32_t, std::uint16_t> key{get32(current_, zyn::capi::kOffAddress),
                                                      get16(current_, zyn::capi::kOffDataHandle)};
    Bytes& kept = held_[key] = std::move(data);
    zyn::capi::put32(current_, 12, 0);
    zyn::capi::put64(current_, zyn::capi::kOffData64,
                     kept.empty() ? 0 : static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(kept.data())));
  }
  *out = current_.data();
  return CAPI_NOERROR;
}

unsigned Application::wait() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (released_) return CAPI_ILLAPPNR;
      if (!inbox_.empty()) return CAPI_NOERROR;
      if (gone_) return CAPI_MSGOSRESOURCEERR;
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int n = ::poll(p, 2, -1);
    if (n < 0 && errno != EINTR) return CAPI_MSGOSRESOURCEERR;
    if (p[1].revents & POLLIN) {
      std::uint64_t count = 0;
      (void)!::read(wake_, &count, sizeof count);  // only drains the counter
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (released_) return CAPI_ILLAPPNR;
    if (p[0].revents != 0) {
      // Take what came, so that an end of stream counts as the exchange gone.
      Bytes in;
      while (receive(&in, false)) {
        if (in[0] == zyn::capi::kFrameMessage) inbox_.push_back(std::move(in));
      }
    }
  }
}

void Application::release() {
  std::lock_guard<std::mutex> lock(mu_);
  released_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  inbox_.clear();
  held_.clear();
  wake();
}

}  // namespace

extern "C" {

unsigned CAPI_REGISTER(unsigned MessageBufferSize, unsigned maxLogicalConnection, unsigned maxBDataBlocks,
                       unsigned maxBDataLen, unsigned* pApplID) {
  if (pApplID == nullptr || maxLogicalConnection == 0 || maxBDataBlocks == 0 || maxBDataLen == 0 ||
      maxBDataLen > CAPI_MAX_B3_DATA)
    return CAPI_REGISTER_PARAMS;
  const char* dir = std::getenv("ZYNCAPI_NET");
  if (dir == nullptr || *dir == '\0') return CAPI_REGISTER_NOT_INSTALLED;
  const int fd = zyn::capi::connect_unix(zyn::capi::exchange_path(dir), SOCK_SEQPACKET);
  if (fd < 0)
    return errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == ENOBUFS ? CAPI_REGISTER_OS_RESOURCE
                                                                                      : CAPI_REGISTER_NOT_INSTALLED;
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    ::close(fd);
    return CAPI_REGISTER_OS_RESOURCE;
  }
  auto app = std::make_shared<Application>(fd, wake);

  std::uint8_t req[17] = {zyn::capi::kFrameRegister};
  const unsigned values[4] = {MessageBufferSize, maxLogicalConnection, maxBDataBlocks, maxBDataLen};
  for (int i = 0; i < 4; ++i) zyn::capi::put32(req, 1 + 4 * static_cast<std::size_t>(i), values[i]);
  if (::send(fd, req, sizeof req, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof req))
    return CAPI_REGISTER_NOT_INSTALLED;
  std::uint8_t ans[8];
  ssize_t n;
  do {
    n = ::recv(fd, ans, sizeof ans, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 5 || ans[0] != zyn::capi::kFrameRegistered) return CAPI_REGISTER_NOT_INSTALLED;
  const unsigned info = get16(ans, 1);
  if (info != CAPI_NOERROR) return info;
  const unsigned appl = get16(ans, 3);
  std::lock_guard<std::mutex> lock(table_mu);
  table[appl] = std::move(app);
  *pApplID = appl;
  return CAPI_NOERROR;
}

unsigned CAPI_RELEASE(unsigned ApplID) {
  std::shared_ptr<Application> app;
  {
    std::lock_guard<std::mutex> lock(table_mu);
    const auto it = table.find(ApplID);
    if (it == table.end()) return CAPI_ILLAPPNR;
    app = std::move(it->second);
    table.erase(it);
  }
  app->release();
  return CAPI_NOERROR;
}

unsigned CAPI_PUT_MESSAGE(unsigned ApplID, void* pCAPIMessage) {
  if (pCAPIMessage == nullptr) return CAPI_ILLCMDORSUBCMDORMSGTOSMALL;
  const auto app = find(ApplID);
  if (!app) return CAPI_ILLAPPNR;
  return app->put(static_cast<std::uint16_t>(ApplID), static_cast<const std::uint8_t*>(pCAPIMessage));
}

unsigned CAPI_GET_MESSAGE(unsigned ApplID, void** ppCAPIMessage) {
  if (ppCAPIMessage == nullptr) return CAPI_ILLCMDORSUBCMDORMSGTOSMALL;
  const auto app = find(ApplID);
  if (!app) return CAPI_ILLAPPNR;
  return app->get(ppCAPIMessage);
}

unsigned CAPI_WAIT_FOR_SIGNAL(unsigned ApplID) {
  const auto app = find(ApplID);
  if (!app) return CAPI_ILLAPPNR;
  return app->wait();
}

}  // extern "C"

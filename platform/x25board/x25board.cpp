// The board layer (see x25board.h): handles in a process-wide table; each
// request copies its block at the start, runs on a kit thread (x25async.h)
// against the circuit of its channel, and at the end writes the reply copy
// into the caller's block and increments the caller's eventfd, both inside
// the request's delivery, so that a cancel that returned leaves the block
// alone.
//
// Invariants:
// 1. A channel number names one circuit of one handle until the handle's
//    clear request or close; a circuit cleared by the partner keeps its
//    number, and later requests on it complete with the clear's cause.
// 2. The caller's block is written only by the delivery of its request.
#include "platform/x25board/x25board.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/x25board/x25async.h"
#include "platform/x25board/x25circuit.h"
#include "platform/x25board/x25wire.h"

namespace {

using zyn::x25::CallInfo;
using zyn::x25::Circuit;
using zyn::x25::Request;
using zyn::x25::RequestSet;
using zyn::x25::Signal;

// Block offsets (x25board.h).
constexpr int kCommand = 0, kDiag = 1, kCause = 2, kVc = 3, kPort = 4, kDataLen = 7, kDbit = 9;
constexpr int kCvp = 41, kRemoteLen = 44, kRemote = 45, kUdLen = 53, kUd = 54, kFacLen = 70, kFac = 71;
constexpr int kOwnLen = 135, kOwn = 136;
constexpr int kBoardUd = 16, kBoardFac = 64;

// Causes the layer itself gives.
constexpr uint8_t kNoNetwork = 6, kBadNumber = 8, kNoChannel = 9, kBadCommand = 10, kOwnClear = 13,
                  kTooBig = 17;

struct Board {
  int number = 0;
  std::string dir;
  std::mutex m;
  std::map<int, std::shared_ptr<Circuit>> vcs;
  int next_vc = 1;
  RequestSet requests;  // last: its destructor joins before the rest goes
};

std::mutex g_m;
std::map<int, std::shared_ptr<Board>> g_boards;
int g_next = 1;

std::shared_ptr<Board> find_board(int h) {
  std::lock_guard<std::mutex> g(g_m);
  const auto it = g_boards.find(h);
  return it == g_boards.end() ? nullptr : it->second;
}

// Packed BCD of count digits at p; false for a count above 16 or a half-byte
// above 9.
bool bcd_to_digits(const uint8_t* p, int count, std::string* out) {
  if (count > zyn::x25::kMaxDigits) return false;
  out->clear();
  for (int i = 0; i < count; ++i) {
    const int nib = (i % 2 == 0) ? p[i / 2] >> 4 : p[i / 2] & 0x0F;
    if (nib > 9) return false;
    out->push_back(static_cast<char>('0' + nib));
  }
  return true;
}

void digits_to_bcd(const std::string& d, uint8_t* len, uint8_t* p) {
  *len = static_cast<uint8_t>(d.size());
  std::memset(p, 0, 8);
  for (size_t i = 0; i < d.size(); ++i) p[i / 2] |= static_cast<uint8_t>((d[i] - '0') << ((i % 2 == 0) ? 4 : 0));
}

int16_t get16(const std::vector<uint8_t>& b, int at) {
  return static_cast<int16_t>(b[at] | (b[at + 1] << 8));
}

void put16(std::vector<uint8_t>& b, int at, int v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// One started request: the copy of its block, the caller's block and event.
struct Job {
  std::vector<uint8_t> reply;
  void* block;
  int event_fd;

  // Writes the reply and signals; runs inside the request's delivery.
  bool finish(uint8_t cause, uint8_t diag = 0) {
    reply[kCause] = cause;
    reply[kDiag] = diag;
    std::memcpy(block, reply.data(), reply.size());
    const uint64_t one = 1;
    (void)!::write(event_fd, &one, sizeof one);  // an eventfd below its maximum takes it at once
    return true;
  }
};

void finish_now(Request& r, Job& job, uint8_t cause, uint8_t diag = 0) {
  (void)r.complete([&] { return job.finish(cause, diag); });  // cancelled: nothing to write
}

// Call and listen: one new circuit, connected or refused.
void run_setup(Board& b, Request& r, Job& job) {
  auto& q = job.reply;
  const bool listen = q[kCommand] == X25B_CMD_LISTEN;
  CallInfo call;
  call.pvc = q[kCvp] == 'P';
  call.pvc_number = q[kPort];
  std::string own;
  if (!bcd_to_digits(&q[kOwn], q[kOwnLen], &own) ||
      (!listen && !call.pvc && !bcd_to_digits(&q[kRemote], q[kRemoteLen], &call.called)))
    return finish_now(r, job, kBadNumber);
  if (q[kUdLen] > kBoardUd || q[kFacLen] > kBoardFac) return finish_now(r, job, kTooBig);
  call.calling = own;
  if (!listen) {
    call.user_data.assign(reinterpret_cast<const char*>(&q[kUd]), q[kUdLen]);
    call.facilities.assign(reinterpret_cast<const char*>(&q[kFac]), q[kFacLen]);
  }
  const int fd = zyn::x25::net_connect(b.dir);
  if (fd < 0) return finish_now(r, job, kNoNetwork);
  auto c = std::make_shared<Circuit>(fd);
  const std::string frame = (listen && !call.pvc) ? zyn::x25::encode_listen(own)
                                                  : zyn::x25::encode_call(zyn::x25::kCall, call);
  const int e = c->send(r, frame);
  if (e < 0) return;
  if (e != 0) return finish_now(r, job, kNoNetwork);
  (void)c->receive(r, [&](const std::string& f) {
    Signal s;
    CallInfo in;
    if (zyn::x25::decode_signal(f, &s) && f[0] == zyn::x25::kClear) return job.finish(s.cause, s.diagnostic);
    const bool connected = f.size() == 1 && f[0] == zyn::x25::kConnected;
    if (!connected && !zyn::x25::decode_call(f, &in)) return job.finish(kNoNetwork);
    if (!connected) {
      // The incoming call, as far as the board's fields hold it.
      digits_to_bcd(in.calling, &q[kRemoteLen], &q[kRemote]);
      digits_to_bcd(in.called, &q[kOwnLen], &q[kOwn]);
      const size_t ud = std::min<size_t>(in.user_data.size(), kBoardUd);
      const size_t fac = std::min<size_t>(in.facilities.size(), kBoardFac);
      std::memset(&q[kUd], 0, kBoardUd);
      std::memset(&q[kFac], 0, kBoardFac);
      q[kUdLen] = static_cast<uint8_t>(ud);
      std::memcpy(&q[kUd], in.user_data.data(), ud);
      q[kFacLen] = static_cast<uint8_t>(fac);
      std::memcpy(&q[kFac], in.facilities.data(), fac);
    }
    {
      std::lock_guard<std::mutex> g(b.m);
      int vc = b.next_vc;
      while (b.vcs.count(vc) != 0 || vc == 0) vc = vc >= 255 ? 1 : vc + 1;
      b.next_vc = vc >= 255 ? 1 : vc + 1;
      b.vcs[vc] = c;
      q[kVc] = static_cast<uint8_t>(vc);
    }
    return job.finish(0);
  });
}

// True when the circuit has ended, with in *s what a request on it replies.
bool ended(Circuit& c, Signal* s) {
  const auto cl = c.cleared();
  if (!cl) return false;
  *s = c.cleared_locally() ? Signal{kOwnClear, 0, false} : *cl;
  return true;
}

void run_send(Request& r, Job& job, const std::shared_ptr<Circuit>& c, uint64_t ticket) {
  auto& q = job.reply;
  const int len = get16(q, kDataLen);
  const bool fits = len >= 0 && len <= X25B_MAX_DATA && X25B_HEADER + len <= static_cast<int>(q.size());
  Signal s;
  if (!fits || ended(*c, &s)) {
    c->pass_turn(ticket);
    return fits ? finish_now(r, job, static_cast<uint8_t>(s.cause), static_cast<uint8_t>(s.diagnostic))
                : finish_now(r, job, kTooBig);
  }
  const int e = c->send_in_turn(r, zyn::x25::encode_data(q[kDbit] & 1, &q[X25B_HEADER], len), ticket);
  if (e < 0) return;
  if (e != 0) {
    // The network closed the circuit: what it said comes with the next receive.
    return finish_now(r, job, kNoNetwork);
  }
  finish_now(r, job, 0);
}

void run_receive(Request& r, Job& job, const std::shared_ptr<Circuit>& c) {
  auto& q = job.reply;
  const int room = std::min<int>(get16(q, kDataLen), static_cast<int>(q.size()) - X25B_HEADER);
  if (room < 0) return finish_now(r, job, kTooBig);
  Signal s;
  if (ended(*c, &s)) return finish_now(r, job, static_cast<uint8_t>(s.cause), static_cast<uint8_t>(s.diagnostic));
  (void)c->receive(r, [&](const std::string& f) {
    Signal sig;
    if (f.empty()) {
      if (c->cleared_locally()) return job.finish(kOwnClear);
      c->set_cleared(Signal{kNoNetwork, 0, true}, false);
      return job.finish(kNoNetwork);
    }
    if (zyn::x25::decode_signal(f, &sig)) {
      if (f[0] == zyn::x25::kClear) c->set_cleared(sig, false);
      return job.finish(static_cast<uint8_t>(sig.cause), static_cast<uint8_t>(sig.diagnostic));
    }
    if (f[0] != zyn::x25::kData || f.size() < 2 || f.size() > static_cast<size_t>(zyn::x25::kMaxFrame))
      return job.finish(kNoNetwork);
    const int n = static_cast<int>(f.size()) - 2;
    if (n > room) return job.finish(kTooBig);
    std::memcpy(&q[X25B_HEADER], f.data() + 2, static_cast<size_t>(n));
    put16(q, kDataLen, n);
    q[kDbit] = f[1] != 0 ? 1 : 0;
    return job.finish(0);
  });
}

}  // namespace

extern "C" int x25b_open(int board, int* error) {
  int dummy = 0;
  int* err = error != nullptr ? error : &dummy;
  if (board < 0 || board > 9) {
    *err = X25B_INVALID_PARAMETER;
    return -1;
  }
  const std::string dir = zyn::x25::net_dir();
  const int probe = zyn::x25::net_connect(dir);
  if (probe < 0) {
    *err = X25B_FILE_NOT_FOUND;
    return -1;
  }
  ::close(probe);  // the network closes an end that never called
  auto b = std::make_shared<Board>();
  b->number = board;
  b->dir = dir;
  std::lock_guard<std::mutex> g(g_m);
  const int h = g_next++;
  g_boards[h] = std::move(b);
  *err = 0;
  return h;
}

extern "C" int x25b_open_device(const char* name, int* error) {
  static const char kPrefix[] = "\\\\.\\x25";
  constexpr size_t kPrefixLength = sizeof kPrefix - 1;
  if (name == nullptr || std::strncmp(name, kPrefix, kPrefixLength) != 0 || name[kPrefixLength] < '0' ||
      name[kPrefixLength] > '9' || name[kPrefixLength + 1] != '\0') {
    if (error != nullptr) *error = X25B_FILE_NOT_FOUND;
    return -1;
  }
  return x25b_open(name[kPrefixLength] - '0', error);
}

extern "C" int x25b_ioctl(int handle, unsigned code, void* block, int size, int event_fd) {
  const auto b = find_board(handle);
  if (!b) return X25B_INVALID_HANDLE;
  if (code != X25B_IOCTL || block == nullptr || event_fd < 0 || size < X25B_HEADER) return X25B_INVALID_PARAMETER;
  const auto* p = static_cast<const uint8_t*>(block);
  const int cmd = p[kCommand];
  if ((cmd == X25B_CMD_CALL || cmd == X25B_CMD_LISTEN) && size < X25B_CALL_BLOCK) return X25B_INVALID_PARAMETER;
  auto job = std::make_shared<Job>(Job{std::vector<uint8_t>(p, p + size), block, event_fd});
  Board* bp = b.get();
  switch (cmd) {
    case X25B_CMD_CALL:
    case X25B_CMD_LISTEN:
      bp->requests.start([bp, job](Request& r) { run_setup(*bp, r, *job); }, block, static_cast<size_t>(size));
      return X25B_IO_PENDING;
    case X25B_CMD_SEND:
    case X25B_CMD_RECEIVE:
    case X25B_CMD_CLEAR:
      break;
    default:
      bp->requests.start([job](Request& r) { finish_now(r, *job, kBadCommand); }, block, static_cast<size_t>(size));
      return X25B_IO_PENDING;
  }
  std::shared_ptr<Circuit> c;
  {
    std::lock_guard<std::mutex> g(bp->m);
    const auto it = bp->vcs.find(p[kVc]);
    if (it != bp->vcs.end()) c = it->second;
    if (c && cmd == X25B_CMD_CLEAR) bp->vcs.erase(it);
  }
  if (!c) {
    bp->requests.start([job](Request& r) { finish_now(r, *job, kNoChannel); }, block, static_cast<size_t>(size));
  } else if (cmd == X25B_CMD_CLEAR) {
    c->clear(Signal{p[kCause], p[kDiag], false});
    bp->requests.start([job](Request& r) { finish_now(r, *job, 0); }, block, static_cast<size_t>(size));
  } else if (cmd == X25B_CMD_SEND) {
    const uint64_t ticket = c->ticket();
    bp->requests.start([job, c, ticket](Request& r) { run_send(r, *job, c, ticket); }, block,
                       static_cast<size_t>(size));
  } else {
    bp->requests.start([job, c](Request& r) { run_receive(r, *job, c); }, block, static_cast<size_t>(size));
  }
  return X25B_IO_PENDING;
}

extern "C" int x25b_cancel(int handle) {
  const auto b = find_board(handle);
  if (!b) return X25B_INVALID_HANDLE;
  b->requests.cancel_all();
  return 0;
}

extern "C" int x25b_close(int handle) {
  std::shared_ptr<Board> b;
  {
    std::lock_guard<std::mutex> g(g_m);
    const auto it = g_boards.find(handle);
    if (it == g_boards.end()) return X25B_INVALID_HANDLE;
    b = it->second;
    g_boards.erase(it);
  }
  b->requests.cancel_all();
  std::lock_guard<std::mutex> g(b->m);
  for (auto& [vc, c] : b->vcs) c->clear(Signal{0, 0, false});
  b->vcs.clear();
  return 0;
}

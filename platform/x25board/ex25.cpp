// libex25.so, the kit's X.25 card library (see ex25.h).  Every call that
// starts a request connects or finds its circuit in the caller's thread and
// hands the rest to a kit thread (x25async.h); the thread waits on the
// circuit, writes the caller's buffer and places, fills the completion
// record and calls the routine, all inside the request's delivery, so that
// x25free and x25exit, which cancel first, leave freed memory alone.
//
// Invariants:
// 1. g_m guards the library state below; no routine runs while it is held.
// 2. A connection number names one circuit from its call to x25done or
//    x25exit; the last clear or reset seen on it stays readable.
#include "platform/x25board/ex25.h"

#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/x25board/x25async.h"
#include "platform/x25board/x25circuit.h"
#include "platform/x25board/x25text.h"
#include "platform/x25board/x25wire.h"

namespace {

using zyn::x25::CallInfo;
using zyn::x25::Circuit;
using zyn::x25::Request;
using zyn::x25::RequestSet;
using zyn::x25::Signal;

struct Conn {
  // Shared ownership lets a running request keep its circuit after x25done has taken the number
  // out of g_conns.
  std::shared_ptr<Circuit> circuit;
  int cause = 0;
  int diag = 0;
};

std::mutex g_m;
bool g_init = false;
std::string g_dir;
int g_error = 0;
// Keeps growing across x25exit, so a late signal for an ended number cannot be noted on a newer
// connection.
int g_next_cid = 1;
std::map<int, Conn> g_conns;
std::map<char*, size_t> g_buffers;
RequestSet* g_requests = nullptr;  // made at the first x25init, kept for the process

// Takes g_m itself, so it must not be called with the lock held; code inside the lock sets g_error
// directly.
int fail(int code) {
  std::lock_guard<std::mutex> g(g_m);
  g_error = code;
  return code;
}

void note_signal(int cid, const Signal& s) {
  std::lock_guard<std::mutex> g(g_m);
  const auto it = g_conns.find(cid);
  // x25done may have ended the number while the request was still running; the signal is then
  // dropped.
  if (it != g_conns.end()) {
    it->second.cause = s.cause;
    it->second.diag = s.diagnostic;
  }
}

// Fills the record of a clear or reset and gives its return code.
void signal_record(char type, const Signal& s, bool own, int cid, unsigned char* bytes, x25_done_record* rec) {
  const bool reset = type == zyn::x25::kReset;
  // A clear made by this side gives 0x03 | 0x80 = 0x83, a reset from the far side 0x02.
  rec->info = (reset ? 0x02 : 0x03) | (own ? 0x80 : 0);
  // A reset that does not come from the network also carries the connection number, high byte
  // first: cid 258 gives 1 and 2, then cause and diagnostic follow, 4 bytes in all. The other
  // signals carry just those last two.
  if (reset && !s.network) {
    bytes[0] = static_cast<unsigned char>((cid >> 8) & 0xFF);
    bytes[1] = static_cast<unsigned char>(cid & 0xFF);
    bytes[2] = static_cast<unsigned char>(s.cause);
    bytes[3] = static_cast<unsigned char>(s.diagnostic);
    rec->length = 4;
    rec->return_code = EX25_RC_SESSION_RESET;
  } else {
    bytes[0] = static_cast<unsigned char>(s.cause);
    bytes[1] = static_cast<unsigned char>(s.diagnostic);
    rec->length = 2;
    rec->return_code = reset ? EX25_RC_NET_RESET : (s.network ? EX25_RC_NET_CLEARED : EX25_RC_CLEARED);
  }
  // The record points into the caller's array, which must therefore outlive the completion
  // routine.
  rec->diagnostic = bytes;
}

// Starts a request on a kit thread; fails with 251 before x25init.
int start(std::function<void(Request&)> work, const void* mem, size_t len) {
  RequestSet* set = nullptr;
  {
    std::lock_guard<std::mutex> g(g_m);
    if (!g_init) {
      g_error = EX25_RC_NOT_LOADED;
      return EX25_RC_NOT_LOADED;
    }
    set = g_requests;
  }
  // Called without the lock, as the work may need g_m itself. mem and len name the memory by which
  // x25free finds the request to cancel.
  set->start(std::move(work), mem, len);
  return 0;
}

// The code a request on a cleared circuit is refused with, 0 while it lives.
int gone_code(const Circuit& c) {
  const auto s = c.cleared();
  if (!s) return 0;
  return s->network && !c.cleared_locally() ? EX25_RC_NET_CLEARED : EX25_RC_CLEARED;
}

// The returned copy keeps the circuit alive after the lock is released, even if x25done runs
// meanwhile.
std::shared_ptr<Circuit> find(int cid) {
  std::lock_guard<std::mutex> g(g_m);
  const auto it = g_conns.find(cid);
  return it == g_conns.end() ? nullptr : it->second.circuit;
}

// Call, listen and PVC: connects a new circuit, sends frame, and completes
// when the network answers; at a listen's answer fills its places.
int setup(int* cid, const std::string& frame, x25_completion done, char* called, x25_block* fac,
          x25_block* ud) {
  std::string dir;
  {
    std::lock_guard<std::mutex> g(g_m);
    if (!g_init) {
      g_error = EX25_RC_NOT_LOADED;
      return EX25_RC_NOT_LOADED;
    }
    dir = g_dir;
  }
  const int fd = zyn::x25::net_connect(dir);
  if (fd < 0) return fail(EX25_RC_PACKET_LEVEL);
  auto c = std::make_shared<Circuit>(fd);
  int id = 0;
  {
    std::lock_guard<std::mutex> g(g_m);
    id = g_next_cid++;
    // The connection is entered, and its number stored in *cid, before the request starts, because
    // the completion routine may run before this function returns and look the number up.
    g_conns[id] = Conn{c, 0, 0};
  }
  *cid = id;
  return start(
      [c, id, frame, done, called, fac, ud](Request& r) {
        const int e = c->send(r, frame);
        // A negative result ends the work without a completion. A positive one still goes on to
        // receive, where the branches that need e == 0 are passed over and the record says
        // EX25_RC_PACKET_LEVEL.
        if (e < 0) return;
        (void)c->receive(r, [&](const std::string& f) {
          x25_done_record rec{};
          unsigned char bytes[4] = {};
          rec.connection = id;
          Signal s;
          CallInfo in;
          if (e == 0 && f.size() == 1 && f[0] == zyn::x25::kConnected) {
            rec.return_code = 0;
          } else if (e == 0 && zyn::x25::decode_call(f, &in) && f[0] == zyn::x25::kIncoming) {
            if (called != nullptr) std::memcpy(called, in.calling.c_str(), in.calling.size() + 1);
            if (fac != nullptr) {
              fac->length = static_cast<int32_t>(in.facilities.size());
              std::memcpy(fac->data, in.facilities.data(), in.facilities.size());
            }
            if (ud != nullptr) {
              ud->length = static_cast<int32_t>(in.user_data.size());
              std::memcpy(ud->data, in.user_data.data(), in.user_data.size());
            }
            rec.return_code = 0;
          } else if (e == 0 && zyn::x25::decode_signal(f, &s) && f[0] == zyn::x25::kClear) {
            // The clear is noted on the circuit and the connection before the routine runs, so
            // that x25cause and x25diag called from it already see it.
            c->set_cleared(s, false);
            note_signal(id, s);
            bytes[0] = static_cast<unsigned char>(s.cause);
            bytes[1] = static_cast<unsigned char>(s.diagnostic);
            rec.length = 2;
            rec.diagnostic = bytes;
            rec.return_code = EX25_RC_UNSUCCESSFUL;
          } else {
            rec.return_code = EX25_RC_PACKET_LEVEL;
          }
          done(&rec);
          return true;
        });
      },
      called, called != nullptr ? zyn::x25::kMaxDigits + 1 : 0);
}

bool block_ok(const x25_block* b) { return b == nullptr || (b->length >= 0 && b->length <= 128); }

std::string block_bytes(const x25_block* b) {
  return b == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(b->data), static_cast<size_t>(b->length));
}

}  // namespace

extern "C" int x25init(int, int) {
  const std::string dir = zyn::x25::net_dir();
  // A trial connection shows whether the network can be reached. If not, the result is -1 and the
  // reason, EX25_RC_NOT_LOADED, is left for x25error; the state of an earlier successful x25init
  // stays as it was.
  const int probe = zyn::x25::net_connect(dir);
  std::lock_guard<std::mutex> g(g_m);
  if (probe < 0) {
    g_error = EX25_RC_NOT_LOADED;
    return -1;
  }
  ::close(probe);  // the network closes an end that never called
  if (g_requests == nullptr) g_requests = new RequestSet;  // lives as long as the process
  g_dir = dir;
  g_init = true;
  return 0;
}

extern "C" char* x25alloc(int size) {
  if (size < 1 || size > 65536) {
    (void)fail(EX25_RC_BAD_LENGTH);
    return nullptr;
  }
  char* p = new char[static_cast<size_t>(size)]();
  std::lock_guard<std::mutex> g(g_m);
  // The size is kept because x25free needs the whole range to find the requests that overlap it.
  g_buffers[p] = static_cast<size_t>(size);
  return p;
}

extern "C" int x25free(char* buf) {
  size_t len = 0;
  RequestSet* set = nullptr;
  {
    std::lock_guard<std::mutex> g(g_m);
    const auto it = g_buffers.find(buf);
    if (it == g_buffers.end()) {
      g_error = EX25_RC_BAD_LENGTH;
      return EX25_RC_BAD_LENGTH;
    }
    len = it->second;
    g_buffers.erase(it);
    set = g_requests;
  }
  // Runs without g_m, since a delivery under way may want the lock itself, and before delete[], so
  // that no request is left writing into the buffer.
  if (set != nullptr) set->cancel_overlapping(buf, len);
  delete[] buf;
  return 0;
}

extern "C" int x25error(void) {
  std::lock_guard<std::mutex> g(g_m);
  // Successful calls do not reset the code, so it has meaning only after a call has failed. One
  // value serves all threads.
  return g_error;
}

extern "C" const char* x25errormsg(int code) { return ex25_error_text(code); }

extern "C" int x25cause(int cid) {
  std::lock_guard<std::mutex> g(g_m);
  const auto it = g_conns.find(cid);
  return it == g_conns.end() ? -1 : it->second.cause;
}

extern "C" int x25diag(int cid) {
  std::lock_guard<std::mutex> g(g_m);
  const auto it = g_conns.find(cid);
  return it == g_conns.end() ? -1 : it->second.diag;
}

extern "C" const char* x25causemsg(int cause) { return x25b_cause_text(cause); }

extern "C" const char* x25diagmsg(int diag) { return ex25_diag_text(diag); }

extern "C" int x25done(int cid, int cause, int diag) {
  std::shared_ptr<Circuit> c;
  {
    std::lock_guard<std::mutex> g(g_m);
    const auto it = g_conns.find(cid);
    if (it == g_conns.end()) {
      g_error = EX25_RC_BAD_SESSION;
      return EX25_RC_BAD_SESSION;
    }
    c = it->second.circuit;
    g_conns.erase(it);
  }
  // Cause and diagnostic are cut to one byte each, so 300 becomes 44. Requests still running on
  // the circuit hold their own reference to it.
  c->clear(Signal{cause & 0xFF, diag & 0xFF, false});
  return 0;
}

extern "C" int x25exit(void) {
  RequestSet* set = nullptr;
  std::map<int, Conn> conns;
  {
    std::lock_guard<std::mutex> g(g_m);
    set = g_requests;
    // Emptying g_conns and dropping g_init under one lock makes later calls fail together: a new
    // call or listen with EX25_RC_NOT_LOADED, a send or receive with EX25_RC_BAD_SESSION.
    // g_buffers is left alone, so memory from x25alloc can still be freed afterwards.
    conns.swap(g_conns);
    g_init = false;
  }
  // Waiting requests are cancelled before the circuits are cleared; the other order could let them
  // complete with the clear.
  if (set != nullptr) set->cancel_all();
  for (auto& [cid, conn] : conns) conn.circuit->clear(Signal{0, 0, false});
  return 0;
}

extern "C" int x25xcall(int* cid, int, int port, int, x25_block* facilities, x25_block* user_data,
                        const char* called, const char* calling, x25_completion done) {
  if (cid == nullptr || done == nullptr) return fail(EX25_RC_BAD_COMMAND);
  if (port < 0 || port > 255) return fail(EX25_RC_BAD_PORT);
  if (called == nullptr || !zyn::x25::address_ok(called) || std::strlen(called) == 0 ||
      (calling != nullptr && !zyn::x25::address_ok(calling)))
    return fail(EX25_RC_BAD_NUMBER);
  if (!block_ok(facilities) || !block_ok(user_data) ||
      (facilities != nullptr && facilities->length > zyn::x25::kMaxFacilities))
    return fail(EX25_RC_BAD_LENGTH);
  CallInfo call;
  call.called = called;
  call.calling = calling != nullptr ? calling : "";
  // The blocks are copied into the call, so the caller may change or free them once this returns.
  call.user_data = block_bytes(user_data);
  call.facilities = block_bytes(facilities);
  return setup(cid, zyn::x25::encode_call(zyn::x25::kCall, call), done, nullptr, nullptr, nullptr);
}

extern "C" int x25xlisten(int* cid, int, int port, int, x25_block* facilities, x25_block* user_data, char* called,
                          const char* own, x25_completion done) {
  if (cid == nullptr || done == nullptr || called == nullptr) return fail(EX25_RC_BAD_COMMAND);
  if (port < 0 || port > 255) return fail(EX25_RC_BAD_PORT);
  if (own == nullptr || !zyn::x25::address_ok(own)) return fail(EX25_RC_BAD_NUMBER);
  // Here called and the blocks are places to fill, not input: an incoming call overwrites the
  // lengths they held. They must stay valid until the completion.
  return setup(cid, zyn::x25::encode_listen(own), done, called, facilities, user_data);
}

extern "C" int x25pvccall(int number, int, int* cid, int port, int, x25_completion done) {
  if (cid == nullptr || done == nullptr) return fail(EX25_RC_BAD_COMMAND);
  if (port < 0 || port > 255) return fail(EX25_RC_BAD_PORT);
  if (number < 0 || number > 65535) return fail(EX25_RC_BAD_NUMBER);
  CallInfo call;
  call.pvc = true;
  call.pvc_number = number;
  return setup(cid, zyn::x25::encode_call(zyn::x25::kCall, call), done, nullptr, nullptr, nullptr);
}

extern "C" int x25send(int cid, const char* buf, int len, int info, x25_completion done) {
  if (done == nullptr) return fail(EX25_RC_BAD_COMMAND);
  if (len < 0 || len > zyn::x25::kMaxData || (buf == nullptr && len > 0)) return fail(EX25_RC_BAD_LENGTH);
  const auto c = find(cid);
  if (!c) return fail(EX25_RC_BAD_SESSION);
  if (const int gone = gone_code(*c)) return fail(gone);
  // Encoding copies the data, so buf is free for reuse once this returns; that is why start is
  // given no memory to guard.
  std::string frame = zyn::x25::encode_data((info & EX25_INFO_DBIT) != 0, buf, len);
  // Taken in the caller's thread, so that sends leave in the order of the calls although each runs
  // as its own request.
  const uint64_t ticket = c->ticket();
  const int rc = start(
      [c, cid, len, info, done, ticket, frame = std::move(frame)](Request& r) {
        x25_done_record rec{};
        unsigned char bytes[4] = {};
        rec.connection = cid;
        rec.info = info;
        int e = 0;
        if (const auto s = c->cleared()) {
          // The circuit was cleared after the check in the caller's thread. The turn must still be
          // given up, or sends with later tickets would wait for it.
          c->pass_turn(ticket);
          signal_record(zyn::x25::kClear, *s, c->cleared_locally(), cid, bytes, &rec);
        } else if ((e = c->send_in_turn(r, frame, ticket)) < 0) {
          return;
        } else {
          rec.length = len;
          rec.return_code = e == 0 ? 0 : EX25_RC_PACKET_LEVEL;
        }
        (void)r.complete([&] {
          done(&rec);
          return true;
        });
      },
      nullptr, 0);
  // No request exists to use the ticket, so it is passed on here for the same reason.
  if (rc != 0) c->pass_turn(ticket);
  return rc;
}

extern "C" int x25recv(int cid, char* buf, int size, int* info, x25_completion done) {
  if (done == nullptr) return fail(EX25_RC_BAD_COMMAND);
  if (buf == nullptr || size < 0) return fail(EX25_RC_BAD_LENGTH);
  const auto c = find(cid);
  if (!c) return fail(EX25_RC_BAD_SESSION);
  if (const int gone = gone_code(*c)) return fail(gone);
  return start(
      [c, cid, buf, size, info, done](Request& r) {
        x25_done_record rec{};
        unsigned char bytes[4] = {};
        rec.connection = cid;
        // Writes *info before calling done, so that the routine can read it. rec and bytes live on
        // this stack, so a routine that wants them later must copy them.
        const auto finish = [&] {
          if (info != nullptr) *info = rec.info;
          done(&rec);
          return true;
        };
        if (const auto s = c->cleared()) {
          signal_record(zyn::x25::kClear, *s, c->cleared_locally(), cid, bytes, &rec);
          (void)r.complete(finish);
          return;
        }
        (void)c->receive(r, [&](const std::string& f) {
          Signal s;
          // An empty frame is taken as the end of the circuit. If this side cleared it, the stored
          // signal is reported; otherwise a network clear with kCauseRemoteClear and diagnostic 0
          // is made up, which gives EX25_RC_NET_CLEARED.
          if (f.empty()) {
            const bool own = c->cleared_locally();
            const Signal gone = own ? *c->cleared() : Signal{zyn::x25::kCauseRemoteClear, 0, true};
            c->set_cleared(gone, false);
            signal_record(zyn::x25::kClear, gone, own, cid, bytes, &rec);
          } else if (zyn::x25::decode_signal(f, &s)) {
            // A reset leaves the circuit in use, so only a clear marks it as gone for later calls.
            if (f[0] == zyn::x25::kClear) c->set_cleared(s, false);
            note_signal(cid, s);
            signal_record(f[0], s, false, cid, bytes, &rec);
          } else if (f[0] == zyn::x25::kData && f.size() >= 2 && f.size() <= static_cast<size_t>(zyn::x25::kMaxFrame)) {
            // Two bytes precede the data. A frame of 130 bytes received into a buffer of 100 gives
            // n = 128 and take = 100: the length is 100, the code EX25_RC_INCOMPLETE, and the
            // other 28 bytes are not copied.
            const int n = static_cast<int>(f.size()) - 2;
            const int take = n > size ? size : n;
            std::memcpy(buf, f.data() + 2, static_cast<size_t>(take));
            rec.length = take;
            rec.info = f[1] != 0 ? EX25_INFO_DBIT : 0;
            rec.return_code = n > size ? EX25_RC_INCOMPLETE : 0;
          } else {
            rec.return_code = EX25_RC_PACKET_LEVEL;
          }
          return finish();
        });
      },
      buf, static_cast<size_t>(size));
}

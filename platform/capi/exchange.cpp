// The simulated ISDN exchange (see exchange.h): it connects the calls of the
// stations registered through libcapi2032 and answers their CAPI messages.
//
// A station is one application: one SOCK_SEQPACKET connection.  A link is a
// PLCI of a station (controller in bits 0-7, PLCI in bits 8-15; the PLCI
// number is unique in the exchange, so the PLCI address is the link's key).
// A CONNECT_REQ creates the caller's link and a call, which offers a
// CONNECT_IND (each listener with a link of its own) to every other station
// listening for the call's CIP value.  The first accepting CONNECT_RESP
// joins the two links; the other offers end with DISCONNECT_IND 0x3304.  A
// call every listener rejected ends with the cause of the first rejection
// (busy: 0x3491); a call nobody accepts within answer_ms ends with 0x3492.
// A CONNECT_REQ whose B protocol has LAPD (B2 3) is a D-channel link: it
// comes up at once without a partner, and its CONNECT_B3_REQ is offered to
// an idle D-channel link of another station.
//
// Invariants:
//  1. Every put gets exactly one kPutResult frame, queued after the CONFs
//     and INDs the put caused to its own station.
//  2. A link's peer, when set, names a link whose peer is this link.
//  3. A receiving link's pending_ holds, per DATA_B3_IND data handle not yet
//     answered, the sender's DATA_B3_REQ handle: at most 7 entries; the
//     sender's DATA_B3_CONF goes out only when the DATA_B3_RESP comes.
//  4. Frames to a station leave in order; a station that stops reading is
//     queued for, never waited for, up to kMaxQueued frames.
#include "platform/capi/exchange.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/capi/capi20.h"
#include "platform/capi/capi_wire.h"
#include "platform/proc/stopsig.h"

namespace zyn::capi {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using Span = std::span<const std::uint8_t>;

// Switches calls between stations in one poll loop without locks. A frame from a station passes
// through on_frame() and on_put() to the handler of its command, which changes the shared link and
// call tables and queues messages to one or both sides. Links name their station, peer and call by
// key, because clearing a connection erases entries and a key can be looked up again. A failed
// send only marks a station dead; release_dead() clears it after the handler has returned, so
// handlers may keep their Station reference. Injections leave counts and one-shot values in the
// same object, which later calls, puts and clearings use up.
constexpr std::uint32_t kInfoMaskCharges = 0x40;
constexpr std::uint16_t kInfoNumberCharges = 0x4000;
// Frames queued for a station that does not read before it is released.
constexpr std::size_t kMaxQueued = 65536;

// kOutgoing is a caller's link until the call is answered and kOffered a listener's link that
// still owes its CONNECT_RESP. kActive is a joined link, or a D-channel link, which gets there
// without a partner.
enum class Phase { kOutgoing, kOffered, kActive };
// State of the B3 connection on top of a link. The requesting side is kOutgoing and the asked side
// kIncoming until both turn kActive in one step; kNone goes with an ncci of 0.
enum class B3 { kNone, kOutgoing, kIncoming, kActive };

// One connected socket, keyed by its descriptor. appl stays 0 until the register frame has been
// handled, and a put before that ends the station. listen_ctrl is 0 until the first accepted
// LISTEN_REQ, and such a station is offered no calls.
struct Station {
  int fd = -1;
  std::uint16_t appl = 0;
  std::uint32_t info_mask = 0;
  std::uint32_t cip_mask = 0;
  std::uint8_t listen_ctrl = 0;
  std::uint16_t ind_number = 0;
  std::deque<Bytes> out;
  bool dead = false;
};

// One end of a connection. peer is 0 or the plci of the other end: a B-channel pair gets it when
// the call is accepted, a D-channel link only for the time of an X.25 call. call is nonzero only
// while the call is unanswered.
struct Link {
  int station = -1;  // the station's descriptor
  std::uint32_t plci = 0;
  Phase phase = Phase::kOutgoing;
  bool dchannel = false;
  int tei = -1;  // of a D-channel link whose B protocol names it
  bool caller = false;
  std::uint32_t peer = 0;
  int call = 0;
  std::uint16_t ncci = 0;
  B3 b3 = B3::kNone;
  std::map<std::uint16_t, std::pair<std::uint16_t, std::uint16_t>> pending;  // handle, REQ number
  std::uint16_t next_handle = 0;
  std::uint32_t charges = 0;
  // The NCCI goes into the upper half: plci 0x0301 with ncci 5 gives 0x00050301.
  std::uint32_t ncci_address() const { return plci | (static_cast<std::uint32_t>(ncci) << 16); }
};

// A call that nobody has accepted yet; accepting or withdrawing it removes the entry. offered
// holds the plci of each offer still open, and reject_cause stays 0 until a station really
// rejects.
struct Call {
  std::uint32_t caller = 0;
  std::vector<std::uint32_t> offered;
  std::uint16_t reject_cause = 0;
  Clock::time_point deadline;
  std::uint32_t charges = 1;
};

// The TEI of a D-channel B protocol: address A of the layer-2 configuration
// (after the three protocols and the layer-1 configuration), or -1.
int tei_of(std::span<const std::uint8_t> bprot) {
  if (bprot.size() < 7) return -1;
  // Bytes 0 to 5 are the three protocol words and byte 6 is the length of the layer-1
  // configuration. If that is empty, b2 is 7 and the address is byte 8; an address byte of 0x03
  // then gives TEI 1, as the shift drops the extension bit.
  const std::size_t b2 = 7 + static_cast<std::size_t>(bprot[6]);
  if (bprot.size() < b2 + 2 || bprot[b2] < 1) return -1;
  return bprot[b2 + 1] >> 1;
}

// The network cause a caller gets when a station rejects with this value.
std::uint16_t cause_of_reject(std::uint16_t reject) {
  // Accept (0) and ignore (1) do not get here, as connect_resp() and drop_offer() sort them out
  // first. The low byte of a result is the network cause with its top bit set: busy is cause 17,
  // so 0x80 + 17 gives 0x3491.
  switch (reject) {
    case 2: return CAPI_CAUSE_NORMAL_CLEARING;
    case 3: return CAPI_CAUSE_USER_BUSY;
    case 4: return CAPI_CAUSE_NO_CHANNEL;
    case 5: return 0x349D;  // facility rejected
    case 6: return 0x3486;  // channel unacceptable
    case 7: return 0x34D8;  // incompatible destination
    case 8: return 0x349B;  // destination out of order
    default: return CAPI_CAUSE_CALL_REJECTED;
  }
}

// A number of an injection line: decimal or 0x hexadecimal, within max.
std::optional<std::uint32_t> number_of(const std::string& text, std::uint32_t max) {
  if (text.empty()) return std::nullopt;
  // A bare "0x" is too short to count as hexadecimal; it is read as decimal and fails at the x.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::uint64_t v = 0;
  for (std::size_t i = hex ? 2 : 0; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    v = v * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    // Tested after each digit, so v is at most a 32-bit max before the next step and the 64-bit
    // product cannot overflow, however long the text is.
    if (v > max) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

int unix_socket(int type, const std::string& path, std::string* error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path of exactly the array's size is refused too, because the copy below includes the
  // terminating zero.
  if (path.size() >= sizeof addr.sun_path) {
    *error = path + ": path too long for a socket";
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // A connect that succeeds proves that a live exchange owns the name. Without this probe the
  // unlink below would take the socket file away from it and leave its stations unreachable for
  // newcomers.
  if (const int probe = connect_unix(path, type); probe >= 0) {
    ::close(probe);
    *error = path + ": an exchange already serves this directory";
    return -1;
  }
  (void)::unlink(path.c_str());  // a stale socket file of an exchange that died
  // Non-blocking, because a client can go away between the poll and the accept, and a blocking
  // accept would then stop the whole loop.
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return -1;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    *error = path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

class Exchange::Impl {
 public:
  explicit Impl(ExchangeOptions o) : opt_(std::move(o)) {}
  // Also covers an exchange that was opened but never served. After serve() the listeners are
  // closed already, and close_listeners() then does nothing.
  ~Impl() {
    for (auto& [fd, s] : stations_) ::close(fd);
    for (auto& [fd, text] : controls_) ::close(fd);
    close_listeners();
  }

  int open(std::string* error);
  int serve(const volatile sig_atomic_t* stop, std::string* error);
  std::string inject(const std::string& line);
  // The exchange owns fd from here on: release() or the destructor closes it.
  void add_station(int fd) { stations_[fd].fd = fd; }
  void feed(int fd, Span frame);
  void tick() { expire(Clock::now()); }
  bool consistent() const;

 private:
  // Sending.
  void queue(Station& s, Bytes frame);
  void flush(Station& s);
  void message(Station& s, const MessageWriter& w, Span data = {});
  // Each indication uses up the station's next message number, so build it at the moment it is
  // queued to keep the numbers in delivery order.
  MessageWriter ind(Station& s, std::uint8_t command, std::uint32_t address) {
    return MessageWriter(s.appl, command, CAPI_IND, s.ind_number++, address);
  }
  // Repeats the command and message number of the request m so that the application can match the
  // answer. The address is passed separately because it may differ: a CONNECT_CONF carries the new
  // PLCI, not the controller.
  void conf(Station& s, Span m, std::uint32_t address, std::uint16_t info) {
    message(s, MessageWriter(s.appl, m[kOffCommand], CAPI_CONF, get16(m, kOffNumber), address).word(info));
  }

  // Lookups.
  Station* station_of(const Link& l) {
    const auto it = stations_.find(l.station);
    return it == stations_.end() ? nullptr : &it->second;
  }
  // The mask drops the NCCI half, so an NCCI address finds its link just as a PLCI does.
  Link* link(std::uint32_t plci) {
    const auto it = links_.find(plci & 0xFFFF);
    return it == links_.end() ? nullptr : &it->second;
  }
  // A station can reach only its own links; the PLCI of another station is treated like an unknown
  // one.
  Link* own_link(const Station& s, std::uint32_t plci) {
    Link* l = link(plci);
    return l != nullptr && l->station == s.fd ? l : nullptr;
  }
  // The test for 0 matters: without it a plain PLCI address, whose upper half is 0, would match a
  // link that has no B3 connection.
  Link* own_ncci(const Station& s, std::uint32_t ncci) {
    Link* l = own_link(s, ncci);
    return l != nullptr && l->ncci != 0 && l->ncci == (ncci >> 16) ? l : nullptr;
  }
  Link* peer_of(const Link& l) { return l.peer != 0 ? link(l.peer) : nullptr; }
  Link& new_link(Station& s, std::uint8_t ctrl, Phase phase);

  // Clearing.
  void disconnect_b3(Link& l, std::uint16_t reason, Span ncpi);
  void disconnect(std::uint32_t plci, std::uint16_t reason);
  void hang_up(Link& x, std::uint16_t own_reason, std::uint16_t peer_reason, std::uint16_t b3_reason);
  void withdraw(int call_id, std::uint16_t caller_reason, std::uint16_t offer_reason);
  void drop_offer(Link& l, std::uint16_t reject);
  Bytes peer_ncpi(Span own);

  // Messages of a station.
  void on_frame(Station& s, Span frame);
  std::uint16_t on_put(Station& s, Span m, Span data);
  std::uint16_t connect_req(Station& s, Span m);
  void connect_resp(Station& s, Span m);
  std::uint16_t connect_b3_req(Station& s, Span m);
  void connect_b3_resp(Station& s, Span m);
  std::uint16_t data_b3_req(Station& s, Span m, Span data);
  void data_b3_resp(Station& s, Span m);
  void disconnect_b3_req(Station& s, Span m);
  void disconnect_req(Station& s, Span m);
  void release(int fd);
  void release_dead();
  void cut();
  void expire(Clock::time_point now);

  void close_listeners();
  void on_control(int fd);

  ExchangeOptions opt_;
  int exchange_fd_ = -1;
  int control_fd_ = -1;
  std::map<int, Station> stations_;
  // Text received from each control client that does not yet end in a newline.
  std::map<int, std::string> controls_;
  // A map keeps a link at its address while other links are added or erased, so a Link pointer
  // ends only when that very link is erased.
  std::map<std::uint32_t, Link> links_;
  std::map<int, Call> calls_;
  int next_call_ = 1;
  std::uint16_t next_appl_ = 1;
  std::uint8_t next_plci_ = 1;
  std::uint16_t next_ncci_ = 1;

  // Injections: the next calls refused, puts refused, clearing values.
  int busy_ = 0;
  int no_channel_ = 0;
  int fail_ = 0;
  std::uint16_t fail_reason_ = 0;
  // Counts puts of any station and any command, responses included.
  int queue_full_ = 0;
  int cut_after_ = 0;  // blocks until a cut (0: none pending)
  // Reason the partner gets at the next DISCONNECT_REQ; 0 means none is set.
  std::uint16_t reason_ = 0;
  std::optional<std::pair<std::uint8_t, std::uint8_t>> ncpi_;
  // Units for the next call that gets as far as being offered; that call uses them up even if
  // nobody answers it.
  std::optional<std::uint32_t> charges_;
};

// ---- sending ----

void Exchange::Impl::queue(Station& s, Bytes frame) {
  if (s.dead) return;
  if (s.out.size() >= kMaxQueued) {
    s.dead = true;  // it stopped reading long ago: released like a closed one
    return;
  }
  // A new frame goes through the queue even when the socket has room, so it cannot overtake frames
  // still waiting.
  s.out.push_back(std::move(frame));
  flush(s);
}

void Exchange::Impl::flush(Station& s) {
  while (!s.out.empty() && !s.dead) {
    const Bytes& f = s.out.front();
    // A SOCK_SEQPACKET send takes the whole frame or fails, so no partial count has to be kept.
    // MSG_NOSIGNAL turns the SIGPIPE of a closed station into an error return, which marks it dead
    // below.
    const ssize_t n = ::send(s.fd, f.data(), f.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // The frame stays at the front, and serve() asks for POLLOUT as long as the queue is not
    // empty.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0) {
      // Only a mark: erasing the station here would pull it away from the handler that is sending.
      s.dead = true;
      return;
    }
    s.out.pop_front();
  }
}

void Exchange::Impl::message(Station& s, const MessageWriter& w, Span data) {
  Bytes frame{kFrameMessage};
  const Bytes m = w.bytes();
  // The message's own length field does not count the data behind it; that is how a receiver finds
  // where the data starts.
  frame.insert(frame.end(), m.begin(), m.end());
  frame.insert(frame.end(), data.begin(), data.end());
  queue(s, std::move(frame));
}

// ---- links and clearing ----

Link& Exchange::Impl::new_link(Station& s, std::uint8_t ctrl, Phase phase) {
  // Steps over 0 and over numbers in use, with the counter wrapping from 255 to 0. The loop ends
  // only if a number is free, so callers must check the size of links_ first, as connect_req()
  // does with its limit of 250.
  while (next_plci_ == 0 || [&] {
           for (const auto& [key, l] : links_)
             if (((key >> 8) & 0xFF) == next_plci_) return true;
           return false;
         }())
    ++next_plci_;
  const std::uint32_t plci = ctrl | (static_cast<std::uint32_t>(next_plci_++) << 8);
  Link& l = links_[plci];
  l.station = s.fd;
  l.plci = plci;
  l.phase = phase;
  return l;
}

void Exchange::Impl::disconnect_b3(Link& l, std::uint16_t reason, Span ncpi) {
  // Harmless on a link without a B3 connection, so callers need not test for one.
  if (l.ncci == 0) return;
  if (Station* s = station_of(l)) message(*s, ind(*s, CAPI_CMD_DISCONNECT_B3, l.ncci_address()).word(reason).structure(ncpi));
  // Cleared only after the indication, which needs the old address. On a D-channel link the peer
  // is dropped below on this side alone, so a caller must fetch the peer before this call and
  // clear it as well.
  l.ncci = 0;
  l.b3 = B3::kNone;
  l.pending.clear();
  if (l.dchannel) l.peer = 0;  // a D-channel link pairs only for one X.25 call
}

// DISCONNECT_IND to the link's station (charges first to a caller that asked
// for them), then the link is gone.
void Exchange::Impl::disconnect(std::uint32_t plci, std::uint16_t reason) {
  Link* l = link(plci);
  // A key whose link is already gone is ignored, so callers may walk a list of keys collected
  // earlier. An open B3 connection is not cleared here; that has to come first, through
  // disconnect_b3().
  if (l == nullptr) return;
  if (Station* s = station_of(*l)) {
    if (l->caller && l->phase == Phase::kActive && !l->dchannel && (s->info_mask & kInfoMaskCharges) != 0) {
      std::uint8_t units[4];
      // The units travel as a struct of four bytes: 5 units are 05 00 00 00.
      put32(units, 0, l->charges);
      message(*s, ind(*s, CAPI_CMD_INFO, l->plci).word(kInfoNumberCharges).structure(units));
    }
    message(*s, ind(*s, CAPI_CMD_DISCONNECT, l->plci).word(reason));
  }
  // Without this the partner would keep the key of an erased link, which a later link could be
  // given again. The partner itself stays up until it is disconnected too.
  if (Link* p = peer_of(*l); p != nullptr && p->peer == l->plci) p->peer = 0;
  links_.erase(l->plci);
}

Bytes Exchange::Impl::peer_ncpi(Span own) {
  // Without an injection the peer gets the NCPI the other side sent. An injected pair replaces it
  // once and is then used up.
  if (!ncpi_) return Bytes(own.begin(), own.end());
  Bytes n{0, 0, 0, ncpi_->first, ncpi_->second};  // flags, group, channel, cause, diagnostic
  ncpi_.reset();
  return n;
}

// Clears x's whole connection: X.25 first, then the calls, both sides.
void Exchange::Impl::hang_up(Link& x, std::uint16_t own_reason, std::uint16_t peer_reason, std::uint16_t b3_reason) {
  const std::uint32_t xp = x.plci;
  // An offer that ends this way counts as ignored, not rejected, so other listeners can still take
  // the call.
  if (x.phase == Phase::kOffered) {
    drop_offer(x, 1);
    return;
  }
  // Here x is the caller of an unanswered call and withdraw() erases x itself. That is why its key
  // was saved above and the link is looked up again below.
  if (x.call != 0) withdraw(x.call, own_reason, CAPI_CAUSE_NORMAL_CLEARING);
  Link* x2 = link(xp);
  if (x2 == nullptr) return;
  Link* p = peer_of(*x2);
  const std::uint32_t pp = p != nullptr ? p->plci : 0;
  if (p != nullptr && p->ncci != 0) {
    disconnect_b3(*x2, b3_reason, {});
    const Bytes n = peer_ncpi({});
    disconnect_b3(*p, b3_reason, n);
  } else {
    disconnect_b3(*x2, b3_reason, {});
  }
  // Decided before disconnect() erases x2. Two D-channel links share only the X.25 call, so the
  // other one stays up; a B-channel partner is cleared with x.
  const bool paired = p != nullptr && !x2->dchannel;
  disconnect(xp, own_reason);
  if (paired) disconnect(pp, peer_reason);
}

// Ends a call not yet accepted: the caller and every open offer are told.
void Exchange::Impl::withdraw(int call_id, std::uint16_t caller_reason, std::uint16_t offer_reason) {
  const auto it = calls_.find(call_id);
  if (it == calls_.end()) return;
  // A copy, so the entry can be erased first and the list of offers still be walked; a second
  // withdraw of the same call finds nothing and returns.
  const Call c = it->second;
  calls_.erase(it);
  for (const std::uint32_t o : c.offered) disconnect(o, offer_reason);
  if (Link* l = link(c.caller)) {
    l->call = 0;
    disconnect(c.caller, caller_reason);
  }
}

// An offer ends without accepting (reject 1 ignores, others reject).  The
// station gets its DISCONNECT_IND; the call ends once no offer is open and
// some station rejected.
void Exchange::Impl::drop_offer(Link& l, std::uint16_t reject) {
  const int call_id = l.call;
  const std::uint32_t plci = l.plci;
  disconnect(plci, 0);  // l is gone from here on
  const auto it = calls_.find(call_id);
  if (it == calls_.end()) return;
  Call& c = it->second;
  std::erase(c.offered, plci);
  // The first real rejection fixes the cause. If one listener answers busy (3) and a second
  // ignores (1), the first stores 0x3491 and the second empties the list, so the caller is cleared
  // with 0x3491. If both ignore, the cause stays 0 and the call waits for its deadline.
  if (reject != 1 && c.reject_cause == 0) c.reject_cause = cause_of_reject(reject);
  if (c.offered.empty() && c.reject_cause != 0) withdraw(call_id, c.reject_cause, 0);
}

void Exchange::Impl::release(int fd) {
  std::vector<std::uint32_t> mine;
  for (const auto& [key, l] : links_)
    if (l.station == fd) mine.push_back(key);
  // Works on collected keys, as hang_up() may erase several links, some of them later in the list.
  // The station is marked dead by now, so indications addressed to it are dropped and only its
  // partners hear of the clearing.
  for (const std::uint32_t key : mine)
    if (Link* l = link(key)) hang_up(*l, 0, CAPI_CAUSE_NORMAL_CLEARING, 0);
  ::close(fd);
  // Links, descriptor and entry must go together: the system can hand the same descriptor number
  // to the next accepted station, which must not inherit old links.
  stations_.erase(fd);
}

void Exchange::Impl::release_dead() {
  // Collected first because release() erases from stations_, which would break a loop running over
  // it.
  std::vector<int> dead;
  for (const auto& [fd, s] : stations_)
    if (s.dead) dead.push_back(fd);
  for (const int fd : dead) release(fd);
}

void Exchange::Impl::feed(int fd, Span frame) {
  const auto it = stations_.find(fd);
  if (it == stations_.end()) return;
  on_frame(it->second, frame);
  // The handler is done with the station by now, so it may be erased here; the iterator is not
  // used again.
  release_dead();
}

// To be asked between frames. Inside a handler the rules can be broken for a moment, for example
// when disconnect_b3() has cleared one end of an X.25 call and not yet the other.
bool Exchange::Impl::consistent() const {
  for (const auto& [key, l] : links_) {
    if (key != l.plci || stations_.count(l.station) == 0) return false;
    if (l.pending.size() > CAPI_MAX_B3_WINDOW) return false;
    if (l.peer != 0) {
      const auto p = links_.find(l.peer);
      if (p == links_.end() || p->second.peer != l.plci) return false;
    }
    if (l.call != 0 && calls_.count(l.call) == 0) return false;
  }
  for (const auto& [id, c] : calls_) {
    if (links_.count(c.caller) == 0) return false;
    for (const std::uint32_t o : c.offered)
      if (links_.count(o) == 0) return false;
  }
  return true;
}

void Exchange::Impl::cut() {
  std::vector<std::uint32_t> keys;
  for (const auto& [key, l] : links_)
    if (l.phase == Phase::kActive) keys.push_back(key);
  // Calls still ringing are not in the list and survive the cut. A partner cleared earlier in this
  // loop is simply not found any more.
  for (const std::uint32_t key : keys) {
    Link* l = link(key);
    if (l == nullptr) continue;
    Link* p = peer_of(*l);
    disconnect_b3(*l, CAPI_PROTOCOL_ERROR_LAYER_1, {});
    if (p != nullptr) disconnect_b3(*p, CAPI_PROTOCOL_ERROR_LAYER_1, {});
    // A B-channel partner goes down together with this link. A D-channel partner is active itself
    // and has its own turn in keys.
    const std::uint32_t pp = p != nullptr && !l->dchannel ? p->plci : 0;
    disconnect(key, CAPI_PROTOCOL_ERROR_LAYER_1);
    if (pp != 0) disconnect(pp, CAPI_PROTOCOL_ERROR_LAYER_1);
  }
}

void Exchange::Impl::expire(Clock::time_point now) {
  // withdraw() erases from calls_, so the calls that are due are picked out before any is ended.
  std::vector<int> due;
  for (const auto& [id, c] : calls_)
    if (c.deadline <= now) due.push_back(id);
  for (const int id : due) withdraw(id, CAPI_CAUSE_NO_USER_RESPONDING, CAPI_CAUSE_NORMAL_CLEARING);
}

// ---- messages ----

std::uint16_t Exchange::Impl::connect_req(Station& s, Span m) {
  MessageReader r(m);
  const std::uint16_t cip = r.word();
  const Span called = r.structure();
  const Span calling = r.structure();
  const Span called_sub = r.structure();
  const Span calling_sub = r.structure();
  const Span bprot = r.structure();
  const Span bc = r.structure();
  const Span llc = r.structure();
  const Span hlc = r.structure();
  const Span info = r.structure();
  // Bit 7 is dropped, so 0x81 and 0x01 both name controller 1.
  const std::uint8_t ctrl = static_cast<std::uint8_t>(get32(m, kOffAddress) & 0x7F);
  // One test covers all ten reads. Faults in the parameters are reported in the CONNECT_CONF,
  // while the put itself still returns 0.
  if (r.bad()) {
    conf(s, m, get32(m, kOffAddress), CAPI_ILLMESSAGEPARMCODING);
    return CAPI_NOERROR;
  }
  if (ctrl == 0 || links_.size() >= 250) {
    conf(s, m, get32(m, kOffAddress), ctrl == 0 ? CAPI_ILLCONTRPLCINCCI : CAPI_NOPLCI);
    return CAPI_NOERROR;
  }
  Link& l = new_link(s, ctrl, Phase::kOutgoing);
  l.caller = true;
  l.dchannel = bprot.size() >= 4 && get16(bprot, 2) == 3;
  if (l.dchannel) l.tei = tei_of(bprot);
  const std::uint32_t plci = l.plci;
  // Sent before anything else about this link, so the application knows the new PLCI before an
  // indication, even an injected refusal, refers to it.
  conf(s, m, plci, CAPI_NOERROR);

  std::uint16_t refused = 0;
  // Each call uses up one count of the first injection that is set, and D-channel links count as
  // well. With "busy 1" and "nochannel 1" pending, the next call ends with 0x3491 and the one
  // after it with 0x34A2.
  if (busy_ > 0) {
    --busy_;
    refused = CAPI_CAUSE_USER_BUSY;
  } else if (no_channel_ > 0) {
    --no_channel_;
    refused = CAPI_CAUSE_NO_CHANNEL;
  } else if (fail_ > 0) {
    --fail_;
    refused = fail_reason_;
  }
  if (refused != 0) {
    disconnect(plci, refused);
    return CAPI_NOERROR;
  }
  if (l.dchannel) {
    l.phase = Phase::kActive;
    message(s, ind(s, CAPI_CMD_CONNECT_ACTIVE, plci).empty().empty().empty());
    return CAPI_NOERROR;
  }
  const int id = next_call_++;
  Call& c = calls_[id];
  c.caller = plci;
  c.deadline = Clock::now() + std::chrono::milliseconds(opt_.answer_ms);
  c.charges = charges_.value_or(1);
  charges_.reset();
  l.call = id;
  // If no station qualifies, the offer list stays empty and the call runs until its deadline,
  // which clears the caller with 0x3492.
  for (auto& [fd, other] : stations_) {
    if (fd == s.fd || other.dead || other.listen_ctrl == 0) continue;
    // Bit n of the mask stands for CIP value n and bit 0 for any value: CIP 16 is tested against
    // 0x10001. Values above 31 have no bit, and the first test also keeps the shift within 32
    // bits.
    if (cip > 31 || (other.cip_mask & ((1u << cip) | 1u)) == 0) continue;
    if (links_.size() >= 250) break;  // PLCIs are 8 bits wide
    Link& o = new_link(other, other.listen_ctrl, Phase::kOffered);
    o.call = id;
    c.offered.push_back(o.plci);
    message(other, ind(other, CAPI_CMD_CONNECT, o.plci)
                       .word(cip)
                       .structure(called)
                       .structure(calling)
                       .structure(called_sub)
                       .structure(calling_sub)
                       .structure(bc)
                       .structure(llc)
                       .structure(hlc)
                       .structure(info)
                       .empty());
  }
  return CAPI_NOERROR;
}

void Exchange::Impl::connect_resp(Station& s, Span m) {
  MessageReader r(m);
  const std::uint16_t reject = r.word();
  (void)r.structure();  // B protocol: the exchange carries any
  const Span number = r.structure();
  const Span subaddress = r.structure();
  const Span llc = r.structure();
  Link* b = own_link(s, get32(m, kOffAddress));
  if (b == nullptr || b->phase != Phase::kOffered) return;  // an offer another station took
  if (reject != 0) {
    drop_offer(*b, reject);
    return;
  }
  const auto it = calls_.find(b->call);
  if (it == calls_.end()) return;
  // The call leaves the table as soon as it is accepted, so its deadline can no longer clear it;
  // the copy still lists the other offers.
  Call c = it->second;
  calls_.erase(it);
  Link* a = link(c.caller);
  if (a == nullptr) return;
  for (const std::uint32_t o : c.offered)
    if (o != b->plci) disconnect(o, CAPI_ANOTHER_APPL_GOT_CALL);
  b = own_link(s, get32(m, kOffAddress));
  a = link(c.caller);
  // Both ends are joined in one go: consistent() requires that each names the other and that
  // neither refers to the erased call.
  a->call = b->call = 0;
  a->phase = b->phase = Phase::kActive;
  a->peer = b->plci;
  b->peer = a->plci;
  a->charges = c.charges;
  // The accepting station gets three empty structs, while the caller below is told the number,
  // subaddress and LLC from the response.
  message(s, ind(s, CAPI_CMD_CONNECT_ACTIVE, b->plci).empty().empty().empty());
  if (Station* as = station_of(*a))
    message(*as, ind(*as, CAPI_CMD_CONNECT_ACTIVE, a->plci).structure(number).structure(subaddress).structure(llc));
}

std::uint16_t Exchange::Impl::connect_b3_req(Station& s, Span m) {
  MessageReader r(m);
  const Span ncpi = r.structure();
  Link* a = own_link(s, get32(m, kOffAddress));
  if (a == nullptr) {
    conf(s, m, get32(m, kOffAddress), CAPI_ILLCONTRPLCINCCI);
    return CAPI_NOERROR;
  }
  Link* p = nullptr;
  if (a->phase == Phase::kActive && a->ncci == 0) {
    if (!a->dchannel) {
      p = peer_of(*a);
    } else {
      // Takes the first idle link in key order. A link that names no TEI (-1) fits any caller,
      // while two links with the same TEI are not paired: for a caller with TEI 1, links with TEI
      // 2 or -1 qualify and one with TEI 1 does not.
      for (auto& [key, l] : links_)
        if (l.dchannel && l.phase == Phase::kActive && l.ncci == 0 && l.peer == 0 && l.station != s.fd &&
            (l.tei < 0 || l.tei != a->tei)) {
          p = &l;
          break;
        }
    }
  }
  // A missing partner is an error only on a B channel. A D-channel request without one is
  // confirmed first and then cleared by an indication, like a call nobody answers.
  if (a->phase != Phase::kActive || a->ncci != 0 || (!a->dchannel && p == nullptr)) {
    conf(s, m, a->plci, CAPI_MESSAGENOTSUPPORTEDINCURRENTSTATE);
    return CAPI_NOERROR;
  }
  auto ncci = [this] {
    // 0 is skipped when the counter wraps, since an ncci of 0 means no connection.
    if (next_ncci_ == 0) next_ncci_ = 1;
    return next_ncci_++;
  };
  // Set before the CONF, which must carry the new address. The two ends get different numbers: the
  // first connection has 1 on the requesting side and 2 on the other.
  a->ncci = ncci();
  a->b3 = B3::kOutgoing;
  conf(s, m, a->ncci_address(), CAPI_NOERROR);
  if (p == nullptr) {  // no D-channel station to take the X.25 call
    disconnect_b3(*a, CAPI_CAUSE_NO_USER_RESPONDING, {});
    return CAPI_NOERROR;
  }
  a->peer = p->plci;
  p->peer = a->plci;
  // From now on a CONNECT_B3_REQ from the asked side is refused, as its link already has an NCCI.
  p->ncci = ncci();
  p->b3 = B3::kIncoming;
  if (Station* ps = station_of(*p)) message(*ps, ind(*ps, CAPI_CMD_CONNECT_B3, p->ncci_address()).structure(ncpi));
  return CAPI_NOERROR;
}

void Exchange::Impl::connect_b3_resp(Station& s, Span m) {
  MessageReader r(m);
  const std::uint16_t reject = r.word();
  const Span ncpi = r.structure();
  Link* b = own_ncci(s, get32(m, kOffAddress));
  // Only the side that was asked may answer, and only once; a repeated response finds another
  // state and is ignored.
  if (b == nullptr || b->b3 != B3::kIncoming) return;
  Link* a = peer_of(*b);
  if (a == nullptr || a->b3 != B3::kOutgoing) return;
  Station* as = station_of(*a);
  if (reject != 0) {
    // Only the B3 connection ends, and the links stay up. Both pointers were fetched before,
    // because clearing a D-channel link forgets its peer.
    disconnect_b3(*b, 0, {});
    disconnect_b3(*a, 0, ncpi);
    return;
  }
  a->b3 = b->b3 = B3::kActive;
  message(s, ind(s, CAPI_CMD_CONNECT_B3_ACTIVE, b->ncci_address()).empty());
  if (as != nullptr) message(*as, ind(*as, CAPI_CMD_CONNECT_B3_ACTIVE, a->ncci_address()).structure(ncpi));
}

std::uint16_t Exchange::Impl::data_b3_req(Station& s, Span m, Span data) {
  // Too short to hold the data handle a CONF would have to repeat, so the put itself reports the
  // error.
  if (m.size() < kDataB3Size) return CAPI_ILLCMDORSUBCMDORMSGTOSMALL;
  const std::uint32_t address = get32(m, kOffAddress);
  const std::uint16_t len = get16(m, kOffDataLength);
  const std::uint16_t handle = get16(m, kOffDataHandle);
  // A DATA_B3_CONF carries the data handle before the info value, so conf() does not fit here.
  auto refuse = [&](std::uint16_t info) {
    message(s, MessageWriter(s.appl, CAPI_CMD_DATA_B3, CAPI_CONF, get16(m, kOffNumber), address).word(handle).word(info));
    return CAPI_NOERROR;
  };
  Link* a = own_ncci(s, address);
  if (a == nullptr) return refuse(CAPI_ILLCONTRPLCINCCI);
  Link* p = peer_of(*a);
  if (a->b3 != B3::kActive || p == nullptr) return refuse(CAPI_MESSAGENOTSUPPORTEDINCURRENTSTATE);
  // The data must be exactly as long as the message says; neither missing nor extra bytes are
  // accepted.
  if (len > CAPI_MAX_B3_DATA || data.size() != len) return refuse(CAPI_ILLMESSAGEPARMCODING);
  // With 7 blocks unanswered the eighth is refused by the put and gets no CONF, so the sender may
  // repeat it once a DATA_B3_CONF has come.
  if (p->pending.size() >= CAPI_MAX_B3_WINDOW) return CAPI_SENDQUEUEFULL;
  // The receiver gets a handle from its own link's counter, so blocks the sender puts under one
  // and the same handle stay apart.
  const std::uint16_t ih = p->next_handle++;
  p->pending[ih] = {handle, get16(m, kOffNumber)};
  if (Station* ps = station_of(*p))
    message(*ps,
            ind(*ps, CAPI_CMD_DATA_B3, p->ncci_address()).dword(0).word(len).word(ih).word(get16(m, kOffDataFlags)).qword(0),
            data);
  // Counts accepted blocks of all connections. With "cut 3" two blocks pass, the third is still
  // queued to its receiver, and then everything active is cut.
  if (cut_after_ > 0 && --cut_after_ == 0) cut();  // a and p are not used after this
  return CAPI_NOERROR;
}

void Exchange::Impl::data_b3_resp(Station& s, Span m) {
  MessageReader r(m);
  const std::uint16_t handle = r.word();
  Link* b = own_ncci(s, get32(m, kOffAddress));
  if (b == nullptr || r.bad()) return;
  const auto it = b->pending.find(handle);
  // A handle that is unknown or already answered is ignored, so a block cannot be confirmed twice.
  if (it == b->pending.end()) return;
  // Copied out before the entry is erased. If the sender used handle 9 and message number 40 and
  // the receiver was given handle 0, the response for 0 becomes a DATA_B3_CONF with number 40 and
  // handle 9.
  const auto [req, number] = it->second;
  b->pending.erase(it);
  Link* a = peer_of(*b);
  if (a == nullptr || a->ncci == 0) return;
  if (Station* as = station_of(*a))
    message(*as, MessageWriter(as->appl, CAPI_CMD_DATA_B3, CAPI_CONF, number, a->ncci_address())
                     .word(req)
                     .word(CAPI_NOERROR));
}

void Exchange::Impl::disconnect_b3_req(Station& s, Span m) {
  MessageReader r(m);
  const Span ncpi = r.structure();
  Link* x = own_ncci(s, get32(m, kOffAddress));
  if (x == nullptr) {
    conf(s, m, get32(m, kOffAddress), CAPI_ILLCONTRPLCINCCI);
    return;
  }
  conf(s, m, x->ncci_address(), CAPI_NOERROR);
  // Fetched before the next line, which makes a D-channel link forget its peer.
  Link* p = peer_of(*x);
  disconnect_b3(*x, 0, {});
  if (p != nullptr && p->ncci != 0) {
    const Bytes n = peer_ncpi(ncpi);
    disconnect_b3(*p, 0, n);
  }
}

void Exchange::Impl::disconnect_req(Station& s, Span m) {
  Link* x = own_link(s, get32(m, kOffAddress));
  if (x == nullptr) {
    conf(s, m, get32(m, kOffAddress), CAPI_ILLCONTRPLCINCCI);
    return;
  }
  conf(s, m, x->plci, CAPI_NOERROR);
  // The injected reason goes to the partner only, since the requesting side is cleared with 0. It
  // is used up here even when there is no partner to receive it.
  const std::uint16_t peer_reason = reason_ != 0 ? reason_ : CAPI_CAUSE_NORMAL_CLEARING;
  reason_ = 0;
  hang_up(*x, 0, peer_reason, 0);
}

std::uint16_t Exchange::Impl::on_put(Station& s, Span m, Span data) {
  // Comes before any look at the message, so a refused put changes nothing and causes no CONF.
  if (queue_full_ > 0) {
    --queue_full_;
    return CAPI_SENDQUEUEFULL;
  }
  // These reads need the 12 header bytes; on_frame() has checked that they are there.
  const std::uint8_t command = m[kOffCommand];
  const std::uint8_t sub = m[kOffSubcommand];
  const std::uint32_t address = get32(m, kOffAddress);
  if (sub == CAPI_REQ) {
    switch (command) {
      case CAPI_CMD_LISTEN: {
        MessageReader r(m);
        const std::uint32_t info_mask = r.dword();
        const std::uint32_t cip_mask = r.dword();
        const std::uint8_t ctrl = static_cast<std::uint8_t>(address & 0x7F);
        // A refused LISTEN_REQ leaves the earlier masks in force. An accepted one replaces both,
        // and a CIP mask of 0 stops further offers.
        if (ctrl == 0) {
          conf(s, m, address, CAPI_ILLCONTRPLCINCCI);
          return CAPI_NOERROR;
        }
        s.info_mask = info_mask;
        s.cip_mask = cip_mask;
        s.listen_ctrl = ctrl;
        conf(s, m, address, CAPI_NOERROR);
        return CAPI_NOERROR;
      }
      case CAPI_CMD_CONNECT: return connect_req(s, m);
      case CAPI_CMD_CONNECT_B3: return connect_b3_req(s, m);
      case CAPI_CMD_DATA_B3: return data_b3_req(s, m, data);
      case CAPI_CMD_DISCONNECT_B3: disconnect_b3_req(s, m); return CAPI_NOERROR;
      case CAPI_CMD_DISCONNECT: disconnect_req(s, m); return CAPI_NOERROR;
      case CAPI_CMD_ALERT: {
        const Link* l = own_link(s, address);
        // The alert is only confirmed; the caller is not told of it.
        conf(s, m, address, l != nullptr && l->phase == Phase::kOffered ? CAPI_NOERROR : CAPI_MESSAGENOTSUPPORTEDINCURRENTSTATE);
        return CAPI_NOERROR;
      }
      case CAPI_CMD_RESET_B3: {
        Link* l = own_ncci(s, address);
        // p is set only while the B3 connection is active, so one test decides both the CONF value
        // and whether the partner gets its indication.
        Link* p = l != nullptr && l->b3 == B3::kActive ? peer_of(*l) : nullptr;
        conf(s, m, address, p != nullptr ? CAPI_NOERROR : CAPI_MESSAGENOTSUPPORTEDINCURRENTSTATE);
        if (p != nullptr)
          if (Station* ps = station_of(*p)) message(*ps, ind(*ps, CAPI_CMD_RESET_B3, p->ncci_address()).empty());
        return CAPI_NOERROR;
      }
      case CAPI_CMD_INFO:
      case CAPI_CMD_SELECT_B_PROTOCOL:
      case CAPI_CMD_FACILITY:
      // Known commands without a simulation are accepted by the put and refused in the CONF, while
      // an unknown command is refused by the put itself.
      case CAPI_CMD_MANUFACTURER: conf(s, m, address, CAPI_MESSAGENOTSUPPORTEDINCURRENTSTATE); return CAPI_NOERROR;
      default: return CAPI_ILLCMDORSUBCMDORMSGTOSMALL;
    }
  }
  switch (command) {  // responses
    case CAPI_CMD_CONNECT: connect_resp(s, m); return CAPI_NOERROR;
    case CAPI_CMD_CONNECT_B3: connect_b3_resp(s, m); return CAPI_NOERROR;
    case CAPI_CMD_DATA_B3: data_b3_resp(s, m); return CAPI_NOERROR;
    case CAPI_CMD_ALERT:
    case CAPI_CMD_CONNECT_ACTIVE:
    case CAPI_CMD_DISCONNECT:
    case CAPI_CMD_INFO:
    case CAPI_CMD_FACILITY:
    case CAPI_CMD_CONNECT_B3_ACTIVE:
    case CAPI_CMD_DISCONNECT_B3:
    case CAPI_CMD_RESET_B3:
    case CAPI_CMD_CONNECT_B3_T90_ACTIVE:
    case CAPI_CMD_MANUFACTURER: return CAPI_NOERROR;
    default: return CAPI_ILLCMDORSUBCMDORMSGTOSMALL;
  }
}

void Exchange::Impl::on_frame(Station& s, Span f) {
  if (f.empty()) return;
  // Only the first register frame is taken. A second one fails this test and then the check for a
  // put below, which ends the station.
  if (f[0] == kFrameRegister && s.appl == 0) {
    // ApplIDs are 16 bits, never 0, unique among the registered stations.
    for (;;) {
      if (next_appl_ == 0) next_appl_ = 1;
      bool used = false;
      for (const auto& [fd, o] : stations_) used = used || o.appl == next_appl_;
      if (!used) break;
      ++next_appl_;
    }
    s.appl = next_appl_++;
    Bytes ans{kFrameRegistered, 0, 0, 0, 0};
    put16(ans, 3, s.appl);
    queue(s, std::move(ans));
    return;
  }
  if (f[0] != kFramePut || s.appl == 0) {
    s.dead = true;  // not a station of this kit
    return;
  }
  const Span body = f.subspan(1);
  std::uint16_t result = CAPI_ILLCMDORSUBCMDORMSGTOSMALL;
  // The length field may be smaller than the body but not larger, and what follows the message is
  // its data. A 30-byte DATA_B3_REQ with 100 bytes of data has a body of 130 and is split into 30
  // and 100.
  if (body.size() >= kHeaderSize && get16(body, kOffLength) >= kHeaderSize && get16(body, kOffLength) <= body.size()) {
    const std::size_t len = get16(body, kOffLength);
    result = on_put(s, body.first(len), body.subspan(len));
  }
  Bytes ans{kFramePutResult, 0, 0};
  put16(ans, 1, result);
  queue(s, std::move(ans));
}

// ---- injections ----

std::string Exchange::Impl::inject(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  if (w.empty()) return "ERR empty line";
  const std::string& what = w[0];
  // A count left out means 1. The value replaces the pending one instead of adding to it, so "busy
  // 0" takes an injection back.
  auto count = [&](std::size_t at) { return at < w.size() ? number_of(w[at], 1000000) : std::optional<std::uint32_t>(1); };
  if ((what == "busy" || what == "nochannel" || what == "queuefull") && w.size() <= 2) {
    const auto n = count(1);
    if (!n) return "ERR " + what + ": the count must be a number up to 1000000";
    (what == "busy" ? busy_ : what == "nochannel" ? no_channel_ : queue_full_) = static_cast<int>(*n);
    return "OK";
  }
  if (what == "fail" && (w.size() == 2 || w.size() == 3)) {
    const auto v = number_of(w[1], 0xFFFF);
    const auto n = count(2);
    if (!v || *v < CAPI_PROTOCOL_ERROR_LAYER_1 || *v > CAPI_PROTOCOL_ERROR_LAYER_3)
      return "ERR fail: the reason must be 0x3301, 0x3302 or 0x3303";
    if (!n) return "ERR fail: the count must be a number up to 1000000";
    fail_reason_ = static_cast<std::uint16_t>(*v);
    fail_ = static_cast<int>(*n);
    return "OK";
  }
  if (what == "reason" && w.size() == 2) {
    const auto v = number_of(w[1], 0xFFFF);
    if (!v || *v == 0) return "ERR reason: the reason must be a value from 0x0001 to 0xFFFF";
    reason_ = static_cast<std::uint16_t>(*v);
    return "OK";
  }
  if (what == "ncpi" && w.size() == 3) {
    const auto c = number_of(w[1], 255);
    const auto d = number_of(w[2], 255);
    if (!c || !d) return "ERR ncpi: cause and diagnostic must be numbers up to 255";
    ncpi_ = std::make_pair(static_cast<std::uint8_t>(*c), static_cast<std::uint8_t>(*d));
    return "OK";
  }
  if (what == "charges" && w.size() == 2) {
    const auto v = number_of(w[1], 0xFFFFFFFFu);
    if (!v) return "ERR charges: the units must be a number";
    charges_ = *v;
    return "OK";
  }
  if (what == "cut" && w.size() == 1) {
    cut();
    return "OK";
  }
  if (what == "cut" && w.size() == 2) {
    const auto n = number_of(w[1], 1000000);
    if (!n || *n == 0) return "ERR cut: the number of blocks must be from 1 to 1000000";
    cut_after_ = static_cast<int>(*n);
    return "OK";
  }
  return "ERR unknown injection '" + line +
         "' (busy N, nochannel N, fail 0x3301|0x3302|0x3303 [N], queuefull K, reason R, ncpi CAUSE DIAG, "
         "charges N, cut [N])";
}

void Exchange::Impl::on_control(int fd) {
  char buf[512];
  const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  std::string& text = controls_[fd];
  // Complete lines are removed further down, so what is left here is one unfinished line; a client
  // that lets it grow past 4,096 bytes is dropped, as is one that closed.
  if (n <= 0 || text.size() > 4096) {
    ::close(fd);
    controls_.erase(fd);
    return;
  }
  text.append(buf, static_cast<std::size_t>(n));
  // A read may bring several lines or only a piece of one; the rest stays in text for the next
  // read.
  for (std::size_t end; (end = text.find('\n')) != std::string::npos;) {
    std::string line = text.substr(0, end);
    text.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string answer = inject(line) + "\n";
    (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);  // a control client that left misses its answer
  }
}

// ---- serving ----

int Exchange::Impl::open(std::string* error) {
  struct stat st{};
  if (opt_.dir.empty() || ::stat(opt_.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = (opt_.dir.empty() ? std::string("(empty)") : opt_.dir) + ": no such directory";
    return 1;
  }
  exchange_fd_ = unix_socket(SOCK_SEQPACKET, exchange_path(opt_.dir), error);
  if (exchange_fd_ < 0) return 1;
  control_fd_ = unix_socket(SOCK_STREAM, control_path(opt_.dir), error);
  if (control_fd_ < 0) {
    // Gives the first socket back, so a failed open leaves no exchange file behind in the
    // directory.
    close_listeners();
    return 1;
  }
  return 0;
}

void Exchange::Impl::close_listeners() {
  // A name is removed only by an exchange that bound it, and only once. The -1 keeps a later call,
  // such as the destructor's after serve(), from unlinking the file of a successor.
  if (exchange_fd_ >= 0) {
    ::close(exchange_fd_);
    (void)::unlink(exchange_path(opt_.dir).c_str());  // gone already is as good
    exchange_fd_ = -1;
  }
  if (control_fd_ >= 0) {
    ::close(control_fd_);
    (void)::unlink(control_path(opt_.dir).c_str());
    control_fd_ = -1;
  }
}

int Exchange::Impl::serve(const volatile sig_atomic_t* stop, std::string* error) {
  // The stop signals stay blocked except inside ppoll(). Otherwise one arriving between the test
  // of *stop and the wait would only set the flag, and the wait could go on without end.
  const sigset_t stops = proc::stop_signal_set();
  sigset_t during_wait;
  (void)::sigprocmask(SIG_BLOCK, &stops, &during_wait);  // cannot fail with a valid set
  // Removed explicitly, as the caller may have had them blocked already and ppoll() would then
  // never be interrupted by them.
  sigdelset(&during_wait, SIGINT);
  sigdelset(&during_wait, SIGTERM);
  Bytes frame(kMaxFrame + 1);
  int rc = 0;
  while (*stop == 0) {
    // The listeners have the fixed places 0 and 1, which the code below counts on; clients start
    // at 2.
    std::vector<pollfd> p{{exchange_fd_, POLLIN, 0}, {control_fd_, POLLIN, 0}};
    // POLLOUT is asked for only while frames are waiting. An idle socket is nearly always
    // writable, so the loop would otherwise spin.
    for (const auto& [fd, s] : stations_)
      p.push_back({fd, static_cast<short>(POLLIN | (s.out.empty() ? 0 : POLLOUT)), 0});
    for (const auto& [fd, text] : controls_) p.push_back({fd, POLLIN, 0});
    timespec wait{};
    timespec* timeout = nullptr;
    if (!calls_.empty()) {
      auto first = Clock::time_point::max();
      for (const auto& [id, c] : calls_) first = std::min(first, c.deadline);
      // A deadline already past becomes 0, since ppoll() refuses a negative time. A remainder of
      // 1.5 seconds splits into 1 second and 500000000 nanoseconds.
      const auto ns = std::max<std::int64_t>(
          0, std::chrono::duration_cast<std::chrono::nanoseconds>(first - Clock::now()).count());
      wait.tv_sec = static_cast<time_t>(ns / 1000000000);
      wait.tv_nsec = static_cast<long>(ns % 1000000000);
      timeout = &wait;
    }
    const int n = ::ppoll(p.data(), p.size(), timeout, &during_wait);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("poll: ") + std::strerror(errno);
      rc = 1;
      break;
    }
    // Done before any frame is read, so an accepting response read in the same round as a passed
    // deadline comes too late.
    expire(Clock::now());
    if (p[0].revents & POLLIN) {
      const int fd = ::accept4(exchange_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) stations_[fd].fd = fd;
    }
    if (p[1].revents & POLLIN) {
      const int fd = ::accept4(control_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      // The empty entry is what marks the descriptor as a control client; it is polled from the
      // next round on.
      if (fd >= 0) controls_[fd];
    }
    for (std::size_t i = 2; i < p.size(); ++i) {
      if (p[i].revents == 0) continue;
      const int fd = p[i].fd;
      if (controls_.count(fd) != 0) {
        on_control(fd);
        continue;
      }
      const auto it = stations_.find(fd);
      if (it == stations_.end()) continue;
      Station& s = it->second;
      if (p[i].revents & POLLOUT) flush(s);
      // A hang-up is read like input, so frames sent before the close are still handled; the end
      // shows as a result of 0. Each round takes one frame from a station, and the poll reports
      // the rest again.
      if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t got = ::recv(fd, frame.data(), frame.size(), MSG_DONTWAIT);
        if (got > 0) {
          on_frame(s, Span(frame.data(), static_cast<std::size_t>(got)));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          s.dead = true;
        }
      }
    }
    release_dead();
  }
  (void)::sigprocmask(SIG_UNBLOCK, &stops, nullptr);  // as above
  // Only the listening sockets and their files go here; the sockets of stations and control
  // clients stay open until the destructor.
  close_listeners();
  return rc;
}

Exchange::Exchange(ExchangeOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Exchange::~Exchange() = default;
int Exchange::open(std::string* error) { return impl_->open(error); }
int Exchange::serve(const volatile sig_atomic_t* stop, std::string* error) { return impl_->serve(stop, error); }
std::string Exchange::inject(const std::string& line) { return impl_->inject(line); }
void Exchange::add_station(int fd) { impl_->add_station(fd); }
void Exchange::feed(int fd, std::span<const std::uint8_t> frame) { impl_->feed(fd, frame); }
// Ends overdue calls without running serve(). Stations that a failed send marks dead here are
// released by the next feed() or round of serve().
void Exchange::tick() { impl_->tick(); }
bool Exchange::consistent() const { return impl_->consistent(); }

}  // namespace zyn::capi

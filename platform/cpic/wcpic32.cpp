// libwcpic32.so: the CPI-C calls of the LU 6.2 driver over the kit's network
// (platform/cpic/cpicnet.h).
//
// Design: a process-wide table of conversations by their 8-byte id.  The
// initiator's Allocate connects to the partner LU's socket, where the TP
// starter takes the attach, answers it and hands the connection to the TP
// it starts; Accept takes that connection from the environment.  From then
// on each Send_Data is one 'D' frame holding one complete record, and the
// send type adds a confirmation request, the send turn or the end.
// Receive hands a record out in pieces as the caller's room allows
// (data_received 3 until the last piece) and reports the status that came
// with it in the call that gives its last piece (ZYNCPIC_PIECE limits a
// piece further).  A Receive in send state
// passes the turn first (flush), as CPI-C defines it.  Every call writes one
// line "verb [value] -> rc" into the file ZYNCPIC_TRACE names.
//
// Invariants:
//  1. A conversation's descriptor is read only frame by frame, so nothing of
//     the partner's is buffered outside the current record.
//  2. A partner that closed without a deallocation frame, or deallocated
//     abnormally, gives CM_DEALLOCATED_ABEND, and the conversation ends.
//  3. A fault injected for the nth call of a verb answers that call with its
//     code before anything is sent or read; ZYNCPIC_LINE_LOST also ends the
//     conversation.
#include "platform/cpic/wcpic32.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/cpic/cpicnet.h"

namespace {

using zyn::cpic::Fault;
using zyn::cpic::Frame;
namespace net = zyn::cpic;

// Where the conversation stands, which decides the calls it accepts. cminit gives kInit, a
// successful allocate kSend, and cmaccp kReceive. kConfirm and kConfirmSend mean that the partner
// waits for cmcfmd, which leads on to kReceive or kSend respectively. Exactly one side should hold
// the send turn, so a state change here has to match the frame sent or read.
enum class St { kInit, kSend, kReceive, kConfirm, kConfirmSend };

// Owns its descriptor: erasing the table entry runs the destructor, which closes the socket, and
// the partner then reads end of file.
struct Conv {
  int fd = -1;
  St st = St::kInit;
  // These start values hold until the matching set call changes them; sync and type can be changed
  // in kInit only, because the attach carries them to the partner.
  int32_t sync = CM_NONE, type = CM_MAPPED_CONVERSATION, send_type = CM_BUFFER_DATA;
  int32_t ptr = CM_PREP_TO_RECEIVE_SYNC_LEVEL, dealloc = CM_DEALLOCATE_SYNC_LEVEL;
  std::string partner_lu, tp, mode, user, password;
  int32_t security = 0;
  std::string rec;         // the record being handed out
  // Index in rec of the first byte not yet handed out; it means something only while have_rec is
  // true.
  size_t off = 0;
  bool have_rec = false;
  // Kept until the last piece of the record is given, as the status must not be reported earlier.
  uint8_t rec_flags = 0;   // what came with it
  int32_t ended_rc = 0;    // the partner's end, given by the next call
  bool accept_pending = false;
  std::vector<Fault> faults;
  // Calls made so far for each verb, counted by injected and compared with the nth of a fault.
  std::map<std::string, int32_t> calls;
  ~Conv() {
    if (fd >= 0) (void)::close(fd);
  }
};

struct Kit {
  std::map<std::string, std::unique_ptr<Conv>> convs;
  // Side information by trimmed destination name, as raw entries that cminit takes apart.
  std::map<std::string, std::array<unsigned char, CPIC_SIDE_INFO_SIZE>> side;
  std::string local_tp;
  uint32_t next_id = 1;
};
// The static is built on the first call, so the tables exist even when a caller's own static
// initialisation is what uses the library first.
Kit &kit() {
  static Kit k;
  return k;
}

// The id is a fixed-size field without a terminating zero, hence the explicit length.
std::string key_of(const unsigned char *id) { return std::string(reinterpret_cast<const char *>(id), CPIC_CONV_ID_SIZE); }

Conv *find(const unsigned char *id) {
  if (id == nullptr) return nullptr;
  auto it = kit().convs.find(key_of(id));
  return it == kit().convs.end() ? nullptr : it->second.get();
}
// Destroys the Conv, so pointers and references from find or add are dead afterwards; callers
// finish with them first and trace from copies.
void drop(const unsigned char *id) { kit().convs.erase(key_of(id)); }

// Makes an id of "ZC" and six hex digits, without a terminator, from the low 24 bits of the
// counter: 1 gives "ZC000001" and 26 gives "ZC00001A". The shifts run from 20 down to 0 in steps
// of 4, one digit each.
Conv &add(unsigned char *id) {
  const uint32_t n = kit().next_id++;
  std::memcpy(id, "ZC", 2);
  for (int i = 0; i < 6; ++i) id[2 + i] = static_cast<unsigned char>("0123456789ABCDEF"[(n >> (20 - 4 * i)) & 0xf]);
  auto &slot = kit().convs[key_of(id)];
  slot = std::make_unique<Conv>();
  return *slot;
}

// Returns rc unchanged, so an entry point can trace and set its return code in one expression. A
// cmrcv asking for 100 bytes that succeeds is written as "cmrcv 100 -> 0".
int32_t done(const char *verb, const std::string &value, int32_t rc) {
  net::trace(std::string(verb) + (value.empty() ? "" : " " + value) + " -> " + std::to_string(rc));
  return rc;
}

// The injected code of this call of verb, else 0.
int32_t injected(Conv &c, const char *verb) {
  // Counted before the faults are looked at, so calls without a fault count as well. With a fault
  // "cmsend 20 2" the first cmsend finds n = 1 and goes ahead, and the second finds n = 2 and gets
  // 20.
  const int32_t n = ++c.calls[verb];
  for (const Fault &f : c.faults)
    if (f.verb == verb && f.nth == n) {
      if (f.rc == ZYNCPIC_LINE_LOST && c.fd >= 0) {
        (void)::close(c.fd);
        // Set to -1 so that the destructor does not close the number again, which may belong to
        // another file by then. ended_rc makes a later cmrcv or cmsend on a conversation that is
        // still in the table report the loss too.
        c.fd = -1;
        c.ended_rc = ZYNCPIC_LINE_LOST;
      }
      return f.rc;
    }
  return 0;
}

// The code a partner's end gives: 18 after a normal deallocation, else 17.
int32_t end_code(uint8_t flags) { return (flags & net::kFlagDealloc) != 0 ? CM_DEALLOCATED_NORMAL : CM_DEALLOCATED_ABEND; }

// The sync-level variant leaves the choice to cmssl: it asks for a confirmation when the level is
// CM_CONFIRM. The explicit variant asks for one by itself.
bool wants_confirm_on_turn(const Conv &c) {
  return c.ptr == CM_PREP_TO_RECEIVE_CONFIRM || (c.ptr == CM_PREP_TO_RECEIVE_SYNC_LEVEL && c.sync == CM_CONFIRM);
}

// Waits for the partner's Confirmed: CM_OK, or the partner's end.
int32_t await_confirmed(Conv &c) {
  Frame f;
  // Blocks until the partner answers or its end of the connection closes.
  const int r = net::read_frame(c.fd, &f);
  if (r == 0 && f.type == 'K') return CM_OK;
  if (r == 0 && f.type == 'D' && (f.flags & (net::kFlagDealloc | net::kFlagAbend)) != 0) return end_code(f.flags);
  return CM_DEALLOCATED_ABEND;  // the partner closed or sent what no partner may
}

// In send state the partner can only have ended the conversation.
int32_t partner_end_while_sending(Conv &c) {
  // Does not wait: with nothing to read the partner is taken to be still there. A closed
  // connection counts as readable, so it is found here before another record is written into it.
  if (!net::readable(c.fd)) return CM_OK;
  Frame f;
  const int r = net::read_frame(c.fd, &f);
  if (r == 0 && f.type == 'D' && (f.flags & (net::kFlagDealloc | net::kFlagAbend)) != 0) return end_code(f.flags);
  // A whole frame that is not an end breaks the protocol, as the partner does not hold the turn; a
  // failed read or end of file counts as an abnormal end.
  return r == 0 ? CM_PRODUCT_SPECIFIC_ERROR : CM_DEALLOCATED_ABEND;
}

// Fills a fixed-size field: a short text is padded with blanks, a long one is cut at size, and no
// terminating zero is added.
void blank_copy(unsigned char *dst, size_t size, const std::string &src) {
  std::memset(dst, ' ', size);
  std::memcpy(dst, src.data(), std::min(size, src.size()));
}

// Hands out the next piece of the current record, reading a frame when none is open. A 10-byte
// record with room for 4 takes three calls of 4, 4 and 2 bytes; the first two report incomplete
// data, and the third complete data along with the status. The result is CM_OK, a check code or
// the partner's end.
int32_t receive(Conv &c, unsigned char *buffer, int32_t requested, int32_t *data_received, int32_t *received_length,
                int32_t *status) {
  *data_received = CM_NO_DATA_RECEIVED;
  *received_length = 0;
  *status = CM_NO_STATUS_RECEIVED;
  if (c.st == St::kSend) {  // a Receive in send state passes the turn
    if (!net::write_frame(c.fd, 'D', net::kFlagTurn, nullptr, 0)) return CM_DEALLOCATED_ABEND;
    c.st = St::kReceive;
  }
  if (c.st != St::kReceive) return CM_PROGRAM_STATE_CHECK;
  if (requested < 0) return CM_PROGRAM_PARAMETER_CHECK;
  uint8_t flags = 0;
  // While a record is open no frame is read, so the rest of it goes out before the partner's next
  // frame is looked at.
  if (!c.have_rec) {
    Frame f;
    // Blocks until the partner sends. Both end of file and a broken frame come back nonzero, and
    // either one is an abnormal end.
    const int r = net::read_frame(c.fd, &f);
    if (r != 0) return CM_DEALLOCATED_ABEND;
    if (f.type != 'D') return CM_PRODUCT_SPECIFIC_ERROR;
    // The data flag decides, not the length: a flagged frame with an empty payload is a complete
    // record of 0 bytes.
    if ((f.flags & net::kFlagData) != 0) {
      c.rec = std::move(f.payload);
      c.off = 0;
      c.have_rec = true;
      c.rec_flags = f.flags;
    } else {
      // A frame without data has no pieces to wait for, so its flags are acted on in this same
      // call.
      flags = f.flags;
    }
  }
  if (c.have_rec) {
    size_t n = std::min(static_cast<size_t>(requested), c.rec.size() - c.off);
    // atol gives 0 for text that is not a number, so such a value sets no limit. With a limit of
    // 3, a 10-byte record arrives as 3, 3, 3 and 1 bytes however large the caller's room is.
    if (const char *piece = std::getenv(net::kPieceVar); piece != nullptr && std::atol(piece) > 0)
      n = std::min(n, static_cast<size_t>(std::atol(piece)));
    // Skipped for 0 bytes, so the buffer is not touched when there is nothing to copy.
    if (n > 0) std::memcpy(buffer, c.rec.data() + c.off, n);
    c.off += n;
    *received_length = static_cast<int32_t>(n);
    if (c.off < c.rec.size()) {
      *data_received = CM_INCOMPLETE_DATA_RECEIVED;
      // Returning here holds the status back and leaves have_rec set, so the next call continues
      // at off.
      return CM_OK;
    }
    *data_received = CM_COMPLETE_DATA_RECEIVED;
    c.have_rec = false;
    c.rec.clear();
    flags = c.rec_flags;
    // The caller must get CM_OK to use this last piece, so the end is put into ended_rc, and cmrcv
    // returns it next time without reading the socket.
    if ((flags & (net::kFlagDealloc | net::kFlagAbend)) != 0) {
      c.ended_rc = end_code(flags);  // the end comes with the next call
      return CM_OK;
    }
  } else if ((flags & (net::kFlagDealloc | net::kFlagAbend)) != 0) {
    c.ended_rc = end_code(flags);
    return c.ended_rc;
  }
  // The reported status and the new state go together: after CM_SEND_RECEIVED the program may
  // send, while after either confirm status it has to answer with cmcfmd first. Without these
  // flags the state stays kReceive.
  const bool confirm = (flags & net::kFlagConfirm) != 0, turn = (flags & net::kFlagTurn) != 0;
  if (confirm && turn) {
    *status = CM_CONFIRM_SEND_RECEIVED;
    c.st = St::kConfirmSend;
  } else if (confirm) {
    *status = CM_CONFIRM_RECEIVED;
    c.st = St::kConfirm;
  } else if (turn) {
    *status = CM_SEND_RECEIVED;
    c.st = St::kSend;
  }
  return CM_OK;
}

// Sends one complete record as one frame and lets the send type add flags to it. A
// prepare-to-receive at sync level CM_CONFIRM with the default cmsptr setting sends data 1, turn 4
// and confirm 2, together 7, which the partner's receive reports as CM_CONFIRM_SEND_RECEIVED.
int32_t send(Conv &c, const unsigned char *buffer, int32_t length) {
  if (c.st != St::kSend) return CM_PROGRAM_STATE_CHECK;
  if (length < 0 || static_cast<size_t>(length) > net::kMaxPayload) return CM_PROGRAM_PARAMETER_CHECK;
  // A confirmation cannot be asked for on a conversation allocated without one, so this is refused
  // before anything is written.
  if (c.send_type == CM_SEND_AND_CONFIRM && c.sync == CM_NONE) return CM_PROGRAM_STATE_CHECK;
  // Looked at before writing, so that a partner's deallocation is reported with its own code and
  // not as a failed write.
  if (const int32_t rc = partner_end_while_sending(c); rc != CM_OK) return rc;
  uint8_t flags = net::kFlagData;
  bool confirm = false;
  switch (c.send_type) {
    case CM_SEND_AND_CONFIRM:
      confirm = true;
      break;
    case CM_SEND_AND_PREP_TO_RECEIVE:
      flags |= net::kFlagTurn;
      confirm = wants_confirm_on_turn(c);
      break;
    case CM_SEND_AND_DEALLOCATE:
      flags |= net::kFlagDealloc;
      break;
    default:
      break;
  }
  if (confirm) flags |= net::kFlagConfirm;
  if (!net::write_frame(c.fd, 'D', flags, buffer, static_cast<size_t>(length))) return CM_DEALLOCATED_ABEND;
  if (confirm)
    if (const int32_t rc = await_confirmed(c); rc != CM_OK) return rc;
  // The turn changes hands last, after the frame is out and any confirmation has come back.
  if ((flags & net::kFlagTurn) != 0) c.st = St::kReceive;
  return CM_OK;
}

int32_t allocate(Conv &c) {
  if (c.st != St::kInit) return CM_PROGRAM_STATE_CHECK;
  // The name becomes part of a socket path, so it has to be checked before lu_socket builds that
  // path.
  if (!net::valid_lu_name(c.partner_lu) || net::net_dir().empty()) return CM_ALLOCATE_FAILURE_NO_RETRY;
  const int fd = net::connect_to(net::lu_socket(c.partner_lu));
  if (fd < 0) return CM_ALLOCATE_FAILURE_RETRY;
  // Stored at once so that the Conv owns it: on each failure below cmallc drops the conversation,
  // and that closes the socket.
  c.fd = fd;
  net::Attach a;
  a.tp = c.tp;
  a.mode = c.mode;
  a.lu = c.partner_lu;
  const std::vector<std::string> own = net::local_lus();
  // The partner may get an empty name when ZYNCPIC_LU lists no valid LU; cmepln on its side then
  // has none to give.
  a.from = own.empty() ? std::string() : own.front();
  a.security = c.security;
  a.user = c.user;
  a.sync = c.sync;
  a.type = c.type;
  std::string text;
  // Fails when a name taken from the side information holds ';', '=' or a control character.
  if (!net::encode_attach(a, &text)) return CM_PROGRAM_PARAMETER_CHECK;
  Frame f;
  // Waits for the starter's reply, which must hold at least the 4-byte return code; the fault text
  // behind it may be empty.
  if (!net::write_frame(fd, 'A', 0, text.data(), text.size()) || net::read_frame(fd, &f) != 0 || f.type != 'R' ||
      f.payload.size() < 4)
    return CM_ALLOCATE_FAILURE_RETRY;
  int32_t rc = 0;
  // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended over the
  // bytes already collected.
  for (int i = 0; i < 4; ++i) rc = static_cast<int32_t>((static_cast<uint32_t>(rc) << 8) | static_cast<unsigned char>(f.payload[i]));
  if (rc != CM_OK) return rc;
  std::vector<Fault> faults;
  // A fault text that cannot be decoded is ignored: the conversation goes on without injected
  // faults.
  if (net::decode_faults(f.payload.substr(4), &faults)) c.faults = std::move(faults);
  c.st = St::kSend;
  return CM_OK;
}

}  // namespace

extern "C" {

int WinCPICStartup(uint16_t version, WCPICDATA *data) {
  // Version 1 alone is accepted; any other number returns 1 and leaves *data untouched.
  if (version != 1) return static_cast<int>(done("WinCPICStartup", std::to_string(version), 1));
  if (data != nullptr) {
    data->wVersion = 1;
    std::snprintf(data->szDescription, sizeof data->szDescription, "zyn CPI-C kit over %s",
                  net::net_dir().empty() ? "no network" : net::net_dir().c_str());
  }
  return static_cast<int>(done("WinCPICStartup", "1", 0));
}

int WinCPICCleanup(void) {
  // Destroying the conversations closes their sockets without a deallocation frame, so partners
  // see an abnormal end. Side information, the local TP name and the id counter are kept.
  kit().convs.clear();
  (void)done("WinCPICCleanup", "", 1);
  return 1;
}

void xcmssi(const unsigned char *, const unsigned char *entry, const CM_INT32 *length, CM_RETURN_CODE *rc) {
  // The entry is later read at fixed offsets, so its size must match exactly.
  if (entry == nullptr || length == nullptr || *length != CPIC_SIDE_INFO_SIZE) {
    *rc = done("xcmssi", length ? std::to_string(*length) : "", CM_PROGRAM_PARAMETER_CHECK);
    return;
  }
  const std::string dest = net::trimmed(entry, CPIC_SYM_DEST_SIZE);
  // An empty name is never stored, so a cminit with a blank destination finds nothing.
  if (dest.empty()) {
    *rc = done("xcmssi", "124", CM_PROGRAM_PARAMETER_CHECK);
    return;
  }
  // A second entry for the same destination overwrites the first. Conversations already
  // initialised keep their values, because cminit copies them.
  auto &copy = kit().side[dest];
  std::memcpy(copy.data(), entry, CPIC_SIDE_INFO_SIZE);
  *rc = done("xcmssi", "124", CM_OK);
}

// Creates the conversation in kInit from the stored side information. Nothing is sent until
// cmallc, so a bad partner name shows up there and not here.
void cminit(unsigned char *id, const unsigned char *sym_dest_name, CM_RETURN_CODE *rc) {
  const std::string dest = net::trimmed(sym_dest_name, CPIC_SYM_DEST_SIZE);
  auto it = kit().side.find(dest);
  if (it == kit().side.end()) {
    *rc = done("cminit", dest, CM_PROGRAM_PARAMETER_CHECK);
    return;
  }
  const unsigned char *s = it->second.data();
  Conv &c = add(id);
  // Fields are taken by byte offset from the raw entry; the last one starts at 116 and is 8 bytes
  // long, which ends at 124.
  c.partner_lu = net::trimmed(s + 8, CPIC_LU_NAME_SIZE);
  c.tp = net::trimmed(s + 32, CPIC_TP_NAME_SIZE);
  c.mode = net::trimmed(s + 96, 8);
  // Copied bytewise because the raw array need not be aligned for a 32-bit read; the value is in
  // the machine's own byte order.
  std::memcpy(&c.security, s + 104, 4);
  c.user = net::trimmed(s + 108, 8);
  c.password = net::trimmed(s + 116, 8);
  *rc = done("cminit", dest, CM_OK);
}

// Accepted before cmallc only, since the attach tells the partner the level and it could not learn
// of a later change.
void cmssl(const unsigned char *id, const CM_INT32 *sync_level, CM_RETURN_CODE *rc) {
  Conv *c = find(id);
  const std::string v = std::to_string(*sync_level);
  if (c == nullptr || *sync_level < CM_NONE || *sync_level > CM_SYNC_POINT) {
    *rc = done("cmssl", v, CM_PROGRAM_PARAMETER_CHECK);
  } else if (c->st != St::kInit) {
    *rc = done("cmssl", v, CM_PROGRAM_STATE_CHECK);
  } else {
    c->sync = *sync_level;
    *rc = done("cmssl", v, CM_OK);
  }
}

void cmsct(const unsigned char *id, const CM_INT32 *conversation_type, CM_RETURN_CODE *rc) {
  Conv *c = find(id);
  const std::string v = std::to_string(*conversation_type);
  if (c == nullptr || *conversation_type < 0 || *conversation_type > 1) {
    *rc = done("cmsct", v, CM_PROGRAM_PARAMETER_CHECK);
  } else if (c->st != St::kInit) {
    *rc = done("cmsct", v, CM_PROGRAM_STATE_CHECK);
  } else {
    c->type = *conversation_type;
    *rc = done("cmsct", v, CM_OK);
  }
}

void cmallc(const unsigned char *id, CM_RETURN_CODE *rc) {
  Conv *c = find(id);
  if (c == nullptr) {
    *rc = done("cmallc", "", CM_PROGRAM_PARAMETER_CHECK);
    return;
  }
  const int32_t r = allocate(*c);
  if (r != CM_OK) drop(id);  // a failed allocation leaves no conversation
  *rc = done("cmallc", "", r);
}

// May be called in any state, and the value holds for all later cmsend calls until it is set
// again.
void cmsst(const unsigned char *id, const CM_INT32 *send_type, CM_RETURN_CODE *rc) {
  Conv *c = find(id);
  const std::string v = std::to_string(*send_type);
  if (c == nullptr || *send_type < CM_BUFFER_DATA || *send_type > CM_SEND_AND_DEALLOCATE) {
    *rc = done("cmsst", v, CM_PROGRAM_PARAMETER_CHECK);
  } else {
    c->send_type = *send_type;
    *rc = done("cmsst", v, CM_OK);
  }
}

// Matters to a cmsend whose send type is CM_SEND_AND_PREP_TO_RECEIVE, through
// wants_confirm_on_turn.
void cmsptr(const unsigned char *id, const CM_INT32 *type, CM_RETURN_CODE *rc) {
  Conv *c = find(id);
  const std::string v = std::to_string(*type);
  if (c == nullptr || *type < CM_PREP_TO_RECEIVE_SYNC_LEVEL || *type > CM_PREP_TO_RECEIVE_CONFIRM) {
    *rc = done("cmsptr", v, CM_PROGRAM_PARAMETER_CHECK);
  } else {
    c->ptr = *type;
    *rc = done("cmsptr", v, CM_OK);
  }
}

// Limits cmaccp to conversations for this TP name; without this call cmaccp takes whichever name
// the attach holds.
void cmsltp(const unsigned char *tp_name, const CM_INT32 *length, CM_RETURN_CODE *rc) {
  if (tp_name == nullptr || length == nullptr || *length < 1 || *length > CPIC_TP_NAME_SIZE) {
    *rc = done("cmsltp", "", CM_PROGRAM_PARAMETER_CHECK);
    return;
  }
  kit().local_tp = net::trimmed(tp_name, static_cast<size_t>(*length));
  *rc = done("cmsltp", kit().local_tp, CM_OK);
}

void cmaccp(unsigned char *id, CM_RETURN_CODE *rc) {
  const char *fd_text = std::getenv(net::kConvFdVar);
  const char *attach_text = std::getenv(net::kAttachVar);
  net::Attach a;
  char *end = nullptr;
  const long fd = fd_text != nullptr ? std::strtol(fd_text, &end, 10) : -1;
  // Descriptors 0 to 2 are the standard streams and cannot be the conversation. F_GETFD fails on a
  // number that is not open, so a stale variable is refused too.
  if (fd_text == nullptr || end == fd_text || *end != '\0' || fd < 3 || fd > 65535 || attach_text == nullptr ||
      !net::decode_attach(attach_text, &a) || ::fcntl(static_cast<int>(fd), F_GETFD) < 0) {
    *rc = done("cmaccp", "", CM_PROGRAM_STATE_CHECK);  // no incoming conversation
    return;
  }
  // Returns before the variables are removed, so the program can set another name and accept
  // again.
  if (!kit().local_tp.empty() && kit().local_tp != a.tp) {
    *rc = done("cmaccp", a.tp, CM_PROGRAM_STATE_CHECK);
    return;
  }
  std::vector<Fault> faults;
  if (const char *f = std::getenv(net::kFaultVar); f != nullptr) (void)net::decode_faults(f, &faults);
  (void)::unsetenv(net::kConvFdVar);  // the conversation is taken once
  (void)::unsetenv(net::kAttachVar);
  (void)::unsetenv(net::kFaultVar);
  (void)::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  Conv &c = add(id);
  c.fd = static_cast<int>(fd);
  // The partner's allocate left it in kSend, so this side starts by receiving.
  c.st = St::kReceive;
  c.sync = a.sync;
  c.type = a.type;
  c.partner_lu = a.from;
  c.tp = a.tp;
  c.mode = a.mode;
  c.faults = std::move(faults);
  // The count is kept in the conversation just created, so this is its call number 1. The
  // conversation stays in the table when a fault is given.
  if (const int32_t r = injected(c, "cmaccp"); r != 0) {
    // The accept is already complete at this point; the flag makes cmwait hand out the id later,
    // as if it had only then arrived.
    if (r == CM_OPERATION_INCOMPLETE) c.accept_pending = true;
    *rc = done("cmaccp", a.tp, r);
    return;
  }
  *rc = done("cmaccp", a.tp, CM_OK);
}

void cmwait(unsigned char *id, CM_RETURN_CODE *conversation_rc, CM_RETURN_CODE *rc) {
  // Does not block. The table is ordered by id, so the lowest pending id goes first, and each
  // pending accept is handed out once.
  for (auto &[key, c] : kit().convs)
    if (c->accept_pending) {
      c->accept_pending = false;
      std::memcpy(id, key.data(), CPIC_CONV_ID_SIZE);
      *conversation_rc = CM_OK;
      *rc = done("cmwait", "", CM_OK);
      return;
    }
  *rc = done("cmwait", "", CM_PROGRAM_STATE_CHECK);
}

void cmepln(const unsigned char *id, unsigned char *name, CM_INT32 *length, CM_RETURN_CODE *rc) {
  Conv *c = find(id);
  // An accepted conversation has no partner name when the initiator sent an empty one; that gives
  // a different code from an unknown id.
  if (c == nullptr || c->partner_lu.empty()) {
    *length = 0;
    *rc = done("cmepln", "", c == nullptr ? CM_PROGRAM_PARAMETER_CHECK : CM_PRODUCT_SPECIFIC_ERROR);
    return;
  }
  blank_copy(name, CPIC_LU_NAME_SIZE, c->partner_lu);
  *length = static_cast<CM_INT32>(std::min<size_t>(c->partner_lu.size(), CPIC_LU_NAME_SIZE));
  *rc = done("cmepln", c->partner_lu, CM_OK);
}

void cmrcv(const unsigned char *id, unsigned char *buffer, const CM_INT32 *requested, CM_INT32 *data_received,
           CM_INT32 *received_length, CM_INT32 *status, CM_INT32 *rts, CM_RETURN_CODE *rc) {
  *rts = 0;
  *data_received = CM_NO_DATA_RECEIVED;
  *received_length = 0;
  *status = CM_NO_STATUS_RECEIVED;
  Conv *c = find(id);
  const std::string v = std::to_string(*requested);
  if (c == nullptr) {
    *rc = done("cmrcv", v, CM_PROGRAM_PARAMETER_CHECK);
    return;
  }
  int32_t r = injected(*c, "cmrcv");
  // An injected code wins over everything else. Then comes an end remembered from the last record,
  // and the socket is read only when there is neither.
  if (r == 0) r = c->ended_rc != 0 ? c->ended_rc : receive(*c, buffer, *requested, data_received, received_length, status);
  if (r != CM_OK) drop(id);
  *rc = done("cmrcv", v, r);
}

void cmsend(const unsigned char *id, const unsigned char *buffer, const CM_INT32 *length, CM_INT32 *rts,
            CM_RETURN_CODE *rc) {
  *rts = 0;
  Conv *c = find(id);
  const std::string v = std::to_string(*length);
  if (c == nullptr) {
    *rc = done("cmsend", v, CM_PROGRAM_PARAMETER_CHECK);
    return;
  }
  int32_t r = injected(*c, "cmsend");
  if (r == 0) r = c->ended_rc != 0 ? c->ended_rc : send(*c, buffer, *length);
  // These codes mean that the conversation is over. After others, such as a state or parameter
  // check, it stays and the program can go on with it.
  if (r == CM_DEALLOCATED_ABEND || r == CM_DEALLOCATED_NORMAL || r == ZYNCPIC_LINE_LOST) drop(id);
  *rc = done("cmsend", v, r);
}

// Stored for cmdeal; nothing is sent here.
void cmsdt(const unsigned char *id, const CM_INT32 *type, CM_RETURN_CODE *rc) {
  Conv *c = find(id);
  const std::string v = std::to_string(*type);
  if (c == nullptr || *type < CM_DEALLOCATE_SYNC_LEVEL || *type > CM_DEALLOCATE_ABEND) {
    *rc = done("cmsdt", v, CM_PROGRAM_PARAMETER_CHECK);
  } else {
    c->dealloc = *type;
    *rc = done("cmsdt", v, CM_OK);
  }
}

void cmdeal(const unsigned char *id, CM_RETURN_CODE *rc) {
  Conv *c = find(id);
  if (c == nullptr) {
    *rc = done("cmdeal", "", CM_PROGRAM_PARAMETER_CHECK);
    return;
  }
  int32_t r = injected(*c, "cmdeal");
  // An abnormal end needs no send turn, so it is handled before the state check and works while
  // receiving too.
  if (r == 0 && c->dealloc == CM_DEALLOCATE_ABEND) {
    (void)net::write_frame(c->fd, 'D', net::kFlagAbend, nullptr, 0);  // the partner may be gone already
  } else if (r == 0) {
    // Returns without dropping, so the conversation survives a normal deallocation tried out of
    // turn.
    if (c->st != St::kSend) {
      *rc = done("cmdeal", "", CM_PROGRAM_STATE_CHECK);
      return;
    }
    const bool confirm = c->dealloc == CM_DEALLOCATE_CONFIRM ||
                         (c->dealloc == CM_DEALLOCATE_SYNC_LEVEL && c->sync == CM_CONFIRM);
    if (!net::write_frame(c->fd, 'D', net::kFlagDealloc | (confirm ? net::kFlagConfirm : 0), nullptr, 0))
      r = CM_DEALLOCATED_ABEND;
    else if (confirm)
      r = await_confirmed(*c);
  }
  // Reached with an injected code as well; in that case no frame has gone out and the partner
  // finds a closed connection.
  drop(id);
  *rc = done("cmdeal", "", r);
}

void cmcfm(const unsigned char *id, CM_INT32 *rts, CM_RETURN_CODE *rc) {
  *rts = 0;
  Conv *c = find(id);
  if (c == nullptr) {
    *rc = done("cmcfm", "", CM_PROGRAM_PARAMETER_CHECK);
    return;
  }
  int32_t r = injected(*c, "cmcfm");
  // A confirmation request needs the send turn and the sync level CM_CONFIRM; otherwise nothing is
  // sent.
  if (r == 0 && (c->st != St::kSend || c->sync != CM_CONFIRM)) r = CM_PROGRAM_STATE_CHECK;
  if (r == 0 && (r = partner_end_while_sending(*c)) == CM_OK) {
    // The frame carries the confirm flag without data, so the partner's receive reports
    // CM_CONFIRM_RECEIVED with no data and its cmcfmd sends the 'K' awaited here.
    r = net::write_frame(c->fd, 'D', net::kFlagConfirm, nullptr, 0) ? await_confirmed(*c) : CM_DEALLOCATED_ABEND;
  }
  if (r == CM_DEALLOCATED_ABEND || r == CM_DEALLOCATED_NORMAL || r == ZYNCPIC_LINE_LOST) drop(id);
  *rc = done("cmcfm", "", r);
}

void cmcfmd(const unsigned char *id, CM_RETURN_CODE *rc) {
  Conv *c = find(id);
  if (c == nullptr) {
    *rc = done("cmcfmd", "", CM_PROGRAM_PARAMETER_CHECK);
    return;
  }
  int32_t r = injected(*c, "cmcfmd");
  // Answers a request that receive has reported; without one the partner would get a 'K' it is not
  // waiting for.
  if (r == 0 && c->st != St::kConfirm && c->st != St::kConfirmSend) r = CM_PROGRAM_STATE_CHECK;
  if (r == 0) {
    if (!net::write_frame(c->fd, 'K', 0, nullptr, 0)) {
      r = CM_DEALLOCATED_ABEND;
      drop(id);
    } else {
      // After a plain request the partner keeps the turn, so this side goes back to receiving; if
      // the turn came along with the request, this side may send now.
      c->st = c->st == St::kConfirm ? St::kReceive : St::kSend;
    }
  }
  *rc = done("cmcfmd", "", r);
}

}  // extern "C"

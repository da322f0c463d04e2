// The simulated LU 6.2 network of the CPI-C kit: what the library and the TP
// starter share.  Each local LU of a starter is a Unix stream socket
// "lu.<LU>" in the network directory (ZYNCPIC_NET); a conversation is one
// connection, first carrying the attach to the starter, then the frames of
// the two programs.  One thread per descriptor; safe across processes.
//
// Frame (big-endian):
//   OFFSET  SIZE  MEANING
//        0     1  type: 'A' attach, 'R' attach reply, 'D' data or status,
//                 'K' confirmed
//        1     1  flags of 'D': 1 carries data, 2 confirmation request,
//                 4 the send turn passes, 8 deallocated normally,
//                 16 deallocated abnormally
//        2     4  payload length, at most kMaxPayload
//        6     n  payload: 'A' the attach text, 'R' a 4-byte return code
//                 followed by the initiator's fault text, 'D' the record
// The attach text is "key=value;" items: tp, mode, lu (the partner LU),
// from (the initiator's LU, may be empty), security, user, sync, type.  A
// fault text is "verb rc nth;" items: the nth call of verb gives rc.
#ifndef ZYN_PLATFORM_CPIC_CPICNET_H
#define ZYN_PLATFORM_CPIC_CPICNET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zyn::cpic {

inline constexpr const char *kNetVar = "ZYNCPIC_NET";       // the network directory
inline constexpr const char *kLuVar = "ZYNCPIC_LU";         // local LUs, separated by ','
inline constexpr const char *kConvFdVar = "ZYNCPIC_CONV_FD"; // conversation handed to a TP
inline constexpr const char *kAttachVar = "ZYNCPIC_ATTACH";  // its attach text
inline constexpr const char *kFaultVar = "ZYNCPIC_FAULTS";   // the TP's fault text
inline constexpr const char *kTraceVar = "ZYNCPIC_TRACE";    // a file that gets one line per call
// The most bytes one Receive hands out (unset: the room), so that a record
// arrives in pieces as over a link of short units.
inline constexpr const char *kPieceVar = "ZYNCPIC_PIECE";
inline constexpr size_t kMaxPayload = 1u << 20;

inline constexpr uint8_t kFlagData = 1, kFlagConfirm = 2, kFlagTurn = 4, kFlagDealloc = 8, kFlagAbend = 16;

struct Attach {
  std::string tp, mode, lu, from, user;
  int32_t security = 0, sync = 0, type = 1;
};
struct Fault {
  std::string verb;
  int32_t rc = 0;
  int32_t nth = 1;
};
struct Frame {
  char type = 0;
  uint8_t flags = 0;
  std::string payload;
};

// A blank-padded field without its trailing blanks and zero bytes.
std::string trimmed(const unsigned char *field, size_t size);
// A name of the network: 1 to 17 of [A-Za-z0-9.$#@-].
bool valid_lu_name(const std::string &name);
// The network directory (empty when ZYNCPIC_NET is not set) and a path in it.
std::string net_dir();
std::string lu_socket(const std::string &lu);
std::string control_socket(const std::string &lu);
// The local LUs named by ZYNCPIC_LU (invalid names left out).
std::vector<std::string> local_lus();

// Texts; false when a value holds ';', '=' or a control character.
bool encode_attach(const Attach &a, std::string *text);
bool decode_attach(const std::string &text, Attach *a);
std::string encode_faults(const std::vector<Fault> &faults);
bool decode_faults(const std::string &text, std::vector<Fault> *faults);
// One fault from a control line "initiator|responder VERB RC [NTH]": the side
// in *side; false for a malformed line.
bool parse_fault_line(const std::string &line, std::string *side, Fault *fault);

// Whole frames.  write_frame: true when all was written (no SIGPIPE).
// read_frame: 0 a frame, 1 the peer closed before a frame, -1 a failure
// or a malformed frame.
bool write_frame(int fd, char type, uint8_t flags, const void *data, size_t length);
int read_frame(int fd, Frame *frame);
// The starter's answer to an attach: rc, and for CM_OK the initiator's
// faults.  True when written.
bool write_reply(int fd, int32_t rc, const std::string &faults);
// True when a read of fd would not block (data or end of file).
bool readable(int fd);

// A listening socket at path (an old socket file is replaced): the
// descriptor or -1.  connect_to: a connected descriptor or -1.
int listen_at(const std::string &path);
int connect_to(const std::string &path);

// One line into the file ZYNCPIC_TRACE names (nothing when unset).
void trace(const std::string &line);

}  // namespace zyn::cpic

#endif

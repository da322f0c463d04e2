// The frames between the X.25 kit's clients (the board layer, libex25.so)
// and the network program x25sim, the network's outcome codes, and the
// socket helpers both sides use.  Stateless; thread-safe.
//
// One SOCK_SEQPACKET connection to "<ZYNX25_NET>/network" is one end of one
// virtual circuit: it starts with a call or a listen and ends with a clear.
// Every frame is one packet, byte 0 its type:
//
//   type  direction   fields after the type byte
//   'C'   client->net  pvc (1: 0 or 1), pvc number (2, LE), called (1+n),
//                      calling (1+n), user data (1+n), facilities (1+n)
//   'L'   client->net  own address (1+n)
//   'A'   net->client  (none): the call is connected, the PVC joined
//   'I'   net->client  the incoming call, laid out as 'C'
//   'D'   both         D bit (1: 0 or 1), data (0 to 4,096 bytes)
//   'X'   both         cause (1), diagnostic (1), origin (1: 0 DTE, 1 network)
//   'R'   net->client  reset: cause (1), diagnostic (1), origin (1)
//
// (1+n) is a length byte followed by n bytes.  Addresses are decimal digits,
// at most 16.
#ifndef ZYN_PLATFORM_X25BOARD_X25WIRE_H
#define ZYN_PLATFORM_X25BOARD_X25WIRE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace zyn::x25 {

inline constexpr int kMaxData = 4096;
inline constexpr int kMaxDigits = 16;
inline constexpr int kMaxUserData = 128;
inline constexpr int kMaxFacilities = 109;
inline constexpr int kMaxFrame = 1 + 1 + kMaxData;

// The network's outcomes, as the board reports them in its cause byte.
inline constexpr int kCauseNoDte = 33;
inline constexpr int kCauseRefused = 20;
inline constexpr int kCauseBusy = 21;
inline constexpr int kCauseRemoteClear = 22;
inline constexpr int kCauseReset = 70;

inline constexpr char kCall = 'C';
inline constexpr char kListen = 'L';
inline constexpr char kConnected = 'A';
inline constexpr char kIncoming = 'I';
inline constexpr char kData = 'D';
inline constexpr char kClear = 'X';
inline constexpr char kReset = 'R';

struct CallInfo {
  bool pvc = false;
  int pvc_number = 0;
  std::string called, calling, user_data, facilities;
};

// A clear or reset as it travels.
struct Signal {
  int cause = 0;
  int diagnostic = 0;
  bool network = false;  // the network, not the partner DTE, gave it
};

// True when text is 0 to 16 decimal digits.
bool address_ok(std::string_view text);

std::string encode_call(char type, const CallInfo& call);
std::string encode_listen(std::string_view address);
std::string encode_data(bool dbit, const void* data, int len);
std::string encode_signal(char type, const Signal& s);

// Decoders: false for a frame that is short, too long or of another type.
bool decode_call(std::string_view frame, CallInfo* out);
bool decode_listen(std::string_view frame, std::string* address);
bool decode_signal(std::string_view frame, Signal* out);

// The network's directory from ZYNX25_NET; empty when unset.
std::string net_dir();

// Connects a new circuit end to the network of dir (non-blocking,
// close-on-exec); the descriptor, or -1 with errno.
int net_connect(const std::string& dir);

// Sends one frame (MSG_NOSIGNAL); 0, or the errno (EAGAIN when the socket
// is full).
int send_frame(int fd, std::string_view frame);

// Receives one frame without blocking: its length (0 is end of file, the
// network went away), -1 with errno (EAGAIN: none there).
int recv_frame(int fd, std::string* frame);

}  // namespace zyn::x25

#endif

// The kit's frames and socket helpers (see x25wire.h): the encoders and
// decoders are written from the frame table there, one length byte before
// every variable field; a decoder refuses any frame whose lengths do not
// add up to its size.
#include "platform/x25board/x25wire.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/socket/sockutil.h"

namespace zyn::x25 {

namespace {

void put_field(std::string* out, std::string_view v) {
  out->push_back(static_cast<char>(v.size()));
  out->append(v);
}

// Reads one length-prefixed field of at most max bytes at *pos.
bool get_field(std::string_view f, size_t* pos, size_t max, std::string* out) {
  if (*pos >= f.size()) return false;
  const size_t n = static_cast<unsigned char>(f[*pos]);
  if (n > max || *pos + 1 + n > f.size()) return false;
  out->assign(f.substr(*pos + 1, n));
  *pos += 1 + n;
  return true;
}

}  // namespace

bool address_ok(std::string_view text) {
  if (text.size() > static_cast<size_t>(kMaxDigits)) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string encode_call(char type, const CallInfo& call) {
  std::string f(1, type);
  f.push_back(call.pvc ? 1 : 0);
  f.push_back(static_cast<char>(call.pvc_number & 0xFF));
  f.push_back(static_cast<char>((call.pvc_number >> 8) & 0xFF));
  put_field(&f, call.called);
  put_field(&f, call.calling);
  put_field(&f, call.user_data);
  put_field(&f, call.facilities);
  return f;
}

std::string encode_listen(std::string_view address) {
  std::string f(1, kListen);
  put_field(&f, address);
  return f;
}

std::string encode_data(bool dbit, const void* data, int len) {
  std::string f(1, kData);
  f.push_back(dbit ? 1 : 0);
  if (len > 0) f.append(static_cast<const char*>(data), static_cast<size_t>(len));
  return f;
}

std::string encode_signal(char type, const Signal& s) {
  std::string f(1, type);
  f.push_back(static_cast<char>(s.cause));
  f.push_back(static_cast<char>(s.diagnostic));
  f.push_back(s.network ? 1 : 0);
  return f;
}

bool decode_call(std::string_view f, CallInfo* out) {
  if (f.size() < 4 || (f[0] != kCall && f[0] != kIncoming)) return false;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(f[i]); };
  if (b(1) > 1) return false;
  out->pvc = b(1) == 1;
  out->pvc_number = b(2) | (b(3) << 8);
  size_t pos = 4;
  if (!get_field(f, &pos, kMaxDigits, &out->called) || !get_field(f, &pos, kMaxDigits, &out->calling) ||
      !get_field(f, &pos, kMaxUserData, &out->user_data) || !get_field(f, &pos, kMaxFacilities, &out->facilities))
    return false;
  return pos == f.size() && address_ok(out->called) && address_ok(out->calling);
}

bool decode_listen(std::string_view f, std::string* address) {
  if (f.empty() || f[0] != kListen) return false;
  size_t pos = 1;
  return get_field(f, &pos, kMaxDigits, address) && pos == f.size() && address_ok(*address);
}

bool decode_signal(std::string_view f, Signal* out) {
  if (f.size() != 4 || (f[0] != kClear && f[0] != kReset)) return false;
  out->cause = static_cast<unsigned char>(f[1]);
  out->diagnostic = static_cast<unsigned char>(f[2]);
  out->network = f[3] != 0;
  return true;
}

std::string net_dir() {
  const char* d = std::getenv("ZYNX25_NET");
  return d != nullptr ? d : "";
}

int net_connect(const std::string& dir) {
  if (dir.empty()) {
    errno = ENOENT;
    return -1;
  }
  return sock_unix_connect((dir + "/network").c_str(), SOCK_SEQPACKET);
}

int send_frame(int fd, std::string_view frame) {
  for (;;) {
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int recv_frame(int fd, std::string* frame) {
  frame->resize(kMaxFrame + 1);
  for (;;) {
    // MSG_TRUNC: a frame above the largest one keeps its first part and
    // its whole length is returned, so the caller refuses it.
    const ssize_t n = ::recv(fd, frame->data(), frame->size(), MSG_DONTWAIT | MSG_TRUNC);
    if (n >= 0) {
      frame->resize(std::min(frame->size(), static_cast<size_t>(n)));
      return static_cast<int>(n);
    }
    if (errno != EINTR) return -1;
  }
}

}  // namespace zyn::x25

// The network of the CPI-C kit: names, texts and frames (see cpicnet.h).
// Reads take exactly one frame, never more, so that a descriptor can be
// handed from the starter to a TP between two frames.
#include "platform/cpic/cpicnet.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/socket/sockutil.h"

namespace zyn::cpic {
namespace {

// Values go unescaped into the "key=value;" texts, so a separator inside one would change how the
// text splits when it is read back. The loop takes unsigned char so that bytes from 0x80 up
// compare as large numbers and pass; an empty value passes too.
bool clean_value(const std::string &v) {
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7f || c == ';' || c == '=') return false;
  return true;
}

bool to_int(const std::string &s, int32_t *out) {
  // Ten characters admit 2147483647; a ten-digit 9999999999 gets past this test and fails the
  // errno or range test below.
  if (s.empty() || s.size() > 10) return false;
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Empty pieces are skipped: "a;;b;" gives "a" and "b", so the ';' that closes a text adds no item.
// Empty text gives an empty list.
std::vector<std::string> split(const std::string &text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A stream socket may return fewer bytes than asked for, hence the loop. End of file before n
// bytes is a failure like an error, so true means the whole buffer is filled.
bool full_read(int fd, void *buf, size_t n) {
  auto *p = static_cast<char *>(buf);
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool address_of(const std::string &path, sockaddr_un *a) {
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  // A path as long as sun_path is refused as well, because one byte of the zeroed array must stay
  // behind it as the terminator; a shortened path would name another socket.
  if (path.empty() || path.size() >= sizeof a->sun_path) return false;
  std::memcpy(a->sun_path, path.c_str(), path.size());
  return true;
}

}  // namespace

// The first zero byte ends the field, and then the blanks before it go: "LU1" with two blanks and
// a zero gives "LU1". A field without a zero byte is read up to size and no further.
std::string trimmed(const unsigned char *field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string(reinterpret_cast<const char *>(field), n);
}

// The name becomes the tail of a socket path, and '/' is not in the set, so it stays one file name
// in the network directory.
bool valid_lu_name(const std::string &name) {
  if (name.empty() || name.size() > 17) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '.' || c == '$' || c == '#' || c == '@' || c == '-')) return false;
  return true;
}

std::string net_dir() {
  const char *v = std::getenv(kNetVar);
  return v != nullptr ? std::string(v) : std::string();
}
std::string lu_socket(const std::string &lu) { return net_dir() + "/lu." + lu; }
std::string control_socket(const std::string &lu) { return net_dir() + "/ctl." + lu; }

std::vector<std::string> local_lus() {
  const char *v = std::getenv(kLuVar);
  std::vector<std::string> out;
  if (v == nullptr) return out;
  // The order of the variable is kept, which matters because allocate in the library sends the
  // first name as the initiator's LU.
  for (const std::string &n : split(v, ','))
    if (valid_lu_name(n)) out.push_back(n);
  return out;
}

// The numbers need no check, as their digits cannot hold a separator. *text is written after all
// values have passed, so it is unchanged on false.
bool encode_attach(const Attach &a, std::string *text) {
  for (const std::string *v : {&a.tp, &a.mode, &a.lu, &a.from, &a.user})
    if (!clean_value(*v)) return false;
  *text = "tp=" + a.tp + ";mode=" + a.mode + ";lu=" + a.lu + ";from=" + a.from + ";security=" +
          std::to_string(a.security) + ";user=" + a.user + ";sync=" + std::to_string(a.sync) +
          ";type=" + std::to_string(a.type) + ";";
  return true;
}

// Keys may come in any order, a repeated key keeps its last value, and a missing one keeps the
// default of Attach (type 1, for example). On false *a may be partly filled.
bool decode_attach(const std::string &text, Attach *a) {
  *a = Attach{};
  bool have_tp = false;
  for (const std::string &item : split(text, ';')) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    if (key == "tp") {
      a->tp = value;
      have_tp = true;
    } else if (key == "mode") {
      a->mode = value;
    } else if (key == "lu") {
      a->lu = value;
    } else if (key == "from") {
      a->from = value;
    } else if (key == "user") {
      a->user = value;
    } else if (key == "security") {
      if (!to_int(value, &a->security)) return false;
    } else if (key == "sync") {
      if (!to_int(value, &a->sync)) return false;
    } else if (key == "type") {
      if (!to_int(value, &a->type)) return false;
    } else {
      return false;
    }
  }
  // The starter looks the program up by this name, so an attach without one is refused.
  return have_tp && !a->tp.empty();
}

// A fault of verb cmsend, rc 20, nth 2 becomes "cmsend 20 2;". An empty list gives an empty text,
// which decode_faults accepts as no faults.
std::string encode_faults(const std::vector<Fault> &faults) {
  std::string out;
  for (const Fault &f : faults) out += f.verb + " " + std::to_string(f.rc) + " " + std::to_string(f.nth) + ";";
  return out;
}

bool decode_faults(const std::string &text, std::vector<Fault> *faults) {
  faults->clear();
  for (const std::string &item : split(text, ';')) {
    const std::vector<std::string> w = split(item, ' ');
    Fault f;
    // Calls are counted from 1, so a lower nth could not match one. Items decoded before a bad one
    // remain in the list when false is returned.
    if (w.size() != 3 || w[0].empty() || !to_int(w[1], &f.rc) || !to_int(w[2], &f.nth) || f.nth < 1) return false;
    f.verb = w[0];
    faults->push_back(f);
  }
  return true;
}

bool parse_fault_line(const std::string &line, std::string *side, Fault *fault) {
  std::string l = line;
  while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
  const std::vector<std::string> w = split(l, ' ');
  if (w.size() < 3 || w.size() > 4) return false;
  if (w[0] != "initiator" && w[0] != "responder") return false;
  static const char *const kVerbs[] = {"cmallc", "cmaccp", "cmsend", "cmrcv", "cmcfm", "cmcfmd", "cmdeal"};
  bool known = false;
  for (const char *v : kVerbs) known = known || w[1] == v;
  Fault f;
  f.verb = w[1];
  // An rc of 0 is refused because injected in the library returns 0 for "no fault on this call".
  // Without a fourth word nth stays 1. The outputs are set after this test, so a bad line leaves
  // them alone.
  if (!known || !to_int(w[2], &f.rc) || f.rc == 0 || (w.size() == 4 && (!to_int(w[3], &f.nth) || f.nth < 1)))
    return false;
  *side = w[0];
  *fault = f;
  return true;
}

bool write_frame(int fd, char type, uint8_t flags, const void *data, size_t length) {
  if (length > kMaxPayload) return false;
  std::string buf(6 + length, '\0');
  buf[0] = type;
  buf[1] = static_cast<char>(flags);
  // The length goes out high byte first: 300 gives the bytes 00 00 01 2c.
  for (int i = 0; i < 4; ++i) buf[2 + i] = static_cast<char>((length >> (24 - 8 * i)) & 0xff);
  if (length > 0) std::memcpy(buf.data() + 6, data, length);
  const char *p = buf.data();
  size_t n = buf.size();
  while (n > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the process. send may take a part, so the loop goes on from where it stopped.
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int read_frame(int fd, Frame *frame) {
  unsigned char head[6];
  ssize_t first;
  // The first byte is read alone to tell a close between two frames (result 1) from one that cuts
  // a frame short (result -1).
  do first = ::read(fd, head, 1);
  while (first < 0 && errno == EINTR);
  if (first == 0) return 1;
  if (first < 0 || !full_read(fd, head + 1, 5)) return -1;
  size_t length = 0;
  for (int i = 0; i < 4; ++i) length = (length << 8) | head[2 + i];
  const char type = static_cast<char>(head[0]);
  // The length is tested before the payload is sized by it, so a damaged header cannot ask for
  // more than kMaxPayload bytes.
  if (length > kMaxPayload || (type != 'A' && type != 'R' && type != 'D' && type != 'K')) return -1;
  frame->type = type;
  frame->flags = head[1];
  frame->payload.assign(length, '\0');
  if (length > 0 && !full_read(fd, frame->payload.data(), length)) return -1;
  return 0;
}

bool write_reply(int fd, int32_t rc, const std::string &faults) {
  std::string p(4, '\0');
  // The shift is done on the unsigned value, so a negative rc keeps its bit pattern; allocate puts
  // the four bytes together in the same order.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((static_cast<uint32_t>(rc) >> (24 - 8 * i)) & 0xff);
  p += faults;
  return write_frame(fd, 'R', 0, p.data(), p.size());
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  int r;
  // With a timeout of 0 the call does not wait. A hangup or error also makes r positive, and a
  // read then returns at once, too.
  do r = ::poll(&p, 1, 0);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

int listen_at(const std::string &path) {
  sockaddr_un a{};
  if (!address_of(path, &a)) return -1;
  // Close-on-exec keeps the listening sockets out of the programs the starter runs.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  (void)::unlink(path.c_str());  // a socket left by an earlier starter
  // The installation's processes reach it, as its named objects (0660).
  if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::chmod(path.c_str(), 0660) != 0 ||
      ::listen(fd, 16) != 0) {
    (void)::close(fd);
    return -1;
  }
  return fd;
}

int connect_to(const std::string &path) { return sock_unix_connect(path.c_str(), SOCK_STREAM); }

void trace(const std::string &line) {
  const char *path = std::getenv(kTraceVar);
  if (path == nullptr || path[0] == '\0') return;
  // The file is opened anew for each line and in append mode, so lines from the starter's TPs and
  // from an initiator can share one file without overwriting each other.
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string l = line + "\n";
  (void)!::write(fd, l.data(), l.size());  // a trace that cannot be written is lost, nothing fails
  (void)::close(fd);
}

}  // namespace zyn::cpic

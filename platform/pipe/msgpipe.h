// Message pipes between the processes of one installation: a listener that a
// program creates and writers that send it text in separate messages.  Stands
// in for a Windows named message pipe with its companion named event.  Safe
// across processes; each handle is used from one thread at a time.
//
// The pipe is a Unix socket of kind SOCK_SEQPACKET (message boundaries kept)
// in the runtime directory "<database directory>/.run/", named after the
// pipe's last name component like every named object (see named.h), mode
// 0600: only the listener's own user may connect.  The listener also holds
// the companion event, whose presence tells writers that it listens.
#ifndef ZYN_PLATFORM_PIPE_MSGPIPE_H
#define ZYN_PLATFORM_PIPE_MSGPIPE_H

#include <string>
#include <string_view>

#include "platform/named/named.h"

namespace zyn::msgpipe {

inline constexpr int kPipeOk = 0;
inline constexpr int kPipeEnd = 1;      // the writer closed its end
inline constexpr int kPipeTimeout = 7;  // a wait ended without a writer or message
inline constexpr int kPipeFailed = -1;  // a system call failed; errno in *sys

// Longest message a listener receives in one piece.
inline constexpr std::size_t kMaxMessage = 4096;

// The socket's path: "<db>/.run/" + the object file name of the pipe's last
// component ("\\.\pipe\zyndb" and "zyndb" both give ".../.run/zyndb").
std::string pipe_path(std::string_view db_dir, std::string_view pipe_name);

// True while a listener holds the companion event.
bool listener_exists(std::string_view db_dir, std::string_view event_name);

// The listener's side: one writer at a time.
class PipeServer {
 public:
  PipeServer() = default;
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;
  ~PipeServer();  // closes (see close)

  // Makes the socket (a stale one of the same name is replaced), then takes
  // the companion event.  kPipeOk, or kPipeFailed (EADDRINUSE while another
  // listener holds the event).
  int create(std::string_view db_dir, std::string_view pipe_name, std::string_view event_name,
             int* sys = nullptr);
  // Waits up to timeout_ms (below 0: without limit) for the next writer and
  // takes it; a writer running under another user is refused.  kPipeOk,
  // kPipeTimeout, kPipeFailed.
  int accept(int timeout_ms, int* sys = nullptr);
  // Waits up to timeout_ms for the current writer's next message: kPipeOk
  // with *message set, kPipeEnd when it closed (the writer is then dropped),
  // kPipeTimeout, kPipeFailed.
  int read(std::string* message, int timeout_ms, int* sys = nullptr);
  // Drops the event first (no new writer sees a listener), then the socket.
  void close();
  bool is_open() const { return listen_fd_ >= 0; }

 private:
  int listen_fd_ = -1;
  int conn_fd_ = -1;
  std::string path_;
  zyn::named::NamedEvent event_;
};

// A writer's side.
class PipeWriter {
 public:
  PipeWriter() = default;
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;
  ~PipeWriter();

  // Connects to the listener: kPipeOk or kPipeFailed (ENOENT, ECONNREFUSED
  // when nobody listens, ENAMETOOLONG for a path too long for a socket).
  int open(std::string_view db_dir, std::string_view pipe_name, int* sys = nullptr);
  // Sends one message (at most kMaxMessage bytes, not empty): kPipeOk or
  // kPipeFailed.  A listener that went away gives EPIPE, never a signal.
  int write(std::string_view message, int* sys = nullptr);
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace zyn::msgpipe

#endif

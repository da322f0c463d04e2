// Byte pipes between the processes of one installation: a FIFO that one
// server reads command bytes from and any writer sends single bytes to.
// Stands in for a Windows inbound named pipe written with one-byte overlapped
// writes (the transmitter's pipe "\\.\pipe\...\zynxmt").  Safe across
// processes; each handle is used from one thread at a time.
//
// The FIFO lives in the runtime directory "<database directory>/.run/",
// named after the pipe's last name component like every named object (see
// named.h), mode 0660.  The server opens it for reading and writing, so it
// never sees an end of file when writers come and go; a writer opens it
// without blocking and gets kFifoAbsent while no server holds it.  A write
// of one byte is atomic, so bytes of several writers never mix.
#ifndef ZYN_PLATFORM_PIPE_FIFO_H
#define ZYN_PLATFORM_PIPE_FIFO_H

#include <string>
#include <string_view>

namespace zyn::fifo {

inline constexpr int kFifoOk = 0;
inline constexpr int kFifoAbsent = 5;   // no server holds the FIFO (or it does not exist)
inline constexpr int kFifoTimeout = 7;  // a wait ended without a byte or without room
inline constexpr int kFifoFailed = -1;  // a system call failed; errno in *sys

// "<db>/.run/" + the object file name of the pipe's last component
// ("\\.\pipe\Cq\ZYN\DB\zynxmt" and "zynxmt" both give ".../.run/zynxmt").
std::string fifo_path(std::string_view db_dir, std::string_view pipe_name);

// The server's side.
class FifoServer {
 public:
  FifoServer() = default;
  FifoServer(const FifoServer&) = delete;
  FifoServer& operator=(const FifoServer&) = delete;
  ~FifoServer();  // closes (see close)

  // Makes the runtime directory and the FIFO (an existing FIFO is kept, so
  // that writers holding it go on; anything else of that name is replaced)
  // and opens it.  kFifoOk or kFifoFailed.
  int create(std::string_view db_dir, std::string_view pipe_name, int* sys = nullptr);
  // Waits up to timeout_ms (below 0: without limit) for the next byte:
  // kFifoOk with *byte, kFifoTimeout, kFifoFailed.
  int read_byte(char* byte, int timeout_ms, int* sys = nullptr);
  // The descriptor to wait on with poll (POLLIN), -1 when closed.
  int fd() const { return fd_; }
  // Closes the FIFO; the file stays for the next server.
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A writer's side.
class FifoWriter {
 public:
  FifoWriter() = default;
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;
  ~FifoWriter();

  // Opens the FIFO for writing without blocking: kFifoOk, kFifoAbsent (no
  // server: ENXIO, or no FIFO: ENOENT), kFifoFailed (also when the name is
  // not a FIFO).
  int open(std::string_view db_dir, std::string_view pipe_name, int* sys = nullptr);
  // Writes one byte; when the FIFO is full, waits up to timeout_ms for room
  // (below 0: without limit).  kFifoOk, kFifoTimeout, or kFifoFailed (EPIPE
  // when the server went away; never a signal).
  int write_byte(char byte, int timeout_ms, int* sys = nullptr);
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace zyn::fifo

#endif

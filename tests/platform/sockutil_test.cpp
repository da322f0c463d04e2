// Tests of the socket send loop and the Winsock error numbers.
#include "platform/socket/sockutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the send loop on real sockets, mostly a connected Unix pair and once loopback TCP, then
// checks the error mapping and name lookup. A send reports twice: the return value is the number
// of bytes sent or -1, and err receives a Winsock number, 0 on success. When the loop stops part
// way both count, because the bytes already sent are returned together with the error. Before each
// checked call err holds something other than the expected value, so a call that leaves it
// unwritten fails.
struct Pair {
  Pair() { EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fd)); }
  ~Pair() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  int fd[2] = {-1, -1};
};

TEST(SockSendAll, SendsEverything) {
  Pair p;
  // The reader runs beside the send because 100,000 bytes may not fit the socket's buffers, and a
  // blocking send would then never return. The letters repeat every 26 bytes, and 4096 = 157 * 26
  // + 14, so a lost block of 4096 shifts the text by 14 letters.
  std::string data(100000, 'x');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  std::string got;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(p.fd[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  });
  int err = -1;
  EXPECT_EQ(static_cast<long>(data.size()), sock_send_all(p.fd[0], data.data(), static_cast<long>(data.size()), 0, &err));
  EXPECT_EQ(0, err);
  // Ends the stream so that the reader's read returns 0; without it join would wait forever. got
  // may be read only after the join.
  shutdown(p.fd[0], SHUT_WR);
  reader.join();
  EXPECT_EQ(data, got);
}

TEST(SockSendAll, PartSentWithWouldBlock) {
  Pair p;
  int sz = 4096;
  // A small send buffer, no reader and 4 MiB of data make the non-blocking socket fill up after
  // some bytes have gone out.
  setsockopt(p.fd[0], SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
  fcntl(p.fd[0], F_SETFL, fcntl(p.fd[0], F_GETFL) | O_NONBLOCK);
  std::vector<char> data(4 << 20, 'y');
  int err = -1;
  long sent = sock_send_all(p.fd[0], data.data(), static_cast<long>(data.size()), 0, &err);
  EXPECT_EQ(WSAEWOULDBLOCK, err);
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, static_cast<long>(data.size()));
}

TEST(SockSendAll, ClosedPeerGivesErrorNotSignal) {
  // SIGPIPE would end the test program; MSG_NOSIGNAL keeps it alive.
  Pair p;
  close(p.fd[1]);
  // Marks the end as closed, so the destructor does not close the same number again.
  p.fd[1] = -1;
  int err = 0;
  EXPECT_EQ(-1, sock_send_all(p.fd[0], "abc", 3, 0, &err));
  // Linux reports a write to a closed peer as EPIPE, which callers see as a connection reset.
  EXPECT_EQ(WSAECONNRESET, err);
}

TEST(SockSendAll, BadSocketAndArguments) {
  int err = 0;
  EXPECT_EQ(-1, sock_send_all(-1, "abc", 3, 0, &err));
  EXPECT_EQ(WSAEBADF, err);
  int fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(-1, sock_send_all(fd, "abc", 3, 0, &err));
  EXPECT_EQ(WSAENOTSOCK, err);
  close(fd);
  Pair p;
  EXPECT_EQ(-1, sock_send_all(p.fd[0], nullptr, 3, 0, &err));
  EXPECT_EQ(WSAEINVAL, err);
  EXPECT_EQ(-1, sock_send_all(p.fd[0], "x", -1, 0, nullptr));
  EXPECT_EQ(0, sock_send_all(p.fd[0], "", 0, 0, &err));
  EXPECT_EQ(0, err);
}

TEST(SockSendAll, LoopbackTcp) {
  int srv = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(srv, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is 0, so the kernel picks a free one; getsockname then reads it back for connect.
  ASSERT_EQ(0, bind(srv, reinterpret_cast<sockaddr *>(&a), sizeof a));
  ASSERT_EQ(0, listen(srv, 1));
  socklen_t len = sizeof a;
  ASSERT_EQ(0, getsockname(srv, reinterpret_cast<sockaddr *>(&a), &len));
  int cli = socket(AF_INET, SOCK_STREAM, 0);
  // The listen queue completes the connection before accept is called, so one thread can play both
  // ends.
  ASSERT_EQ(0, connect(cli, reinterpret_cast<sockaddr *>(&a), sizeof a));
  int acc = accept(srv, nullptr, nullptr);
  ASSERT_GE(acc, 0);
  int err = -1;
  EXPECT_EQ(9, sock_send_all(cli, "~message!", 9, 0, &err));
  EXPECT_EQ(0, err);
  char buf[16] = {};
  size_t got = 0;
  // TCP may deliver the 9 bytes in pieces. The zeroed buffer of 16 keeps the text terminated.
  while (got < 9) {
    ssize_t n = read(acc, buf + got, sizeof buf - got);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  EXPECT_STREQ("~message!", buf);
  close(acc);
  close(cli);
  close(srv);
}

TEST(WsaError, MappedInOnePlace) {
  EXPECT_EQ(0, sock_wsa_error(0));
  EXPECT_EQ(10004, sock_wsa_error(EINTR));
  EXPECT_EQ(10035, sock_wsa_error(EAGAIN));
  EXPECT_EQ(10035, sock_wsa_error(EWOULDBLOCK));
  EXPECT_EQ(10054, sock_wsa_error(ECONNRESET));
  EXPECT_EQ(10060, sock_wsa_error(ETIMEDOUT));
  EXPECT_EQ(10061, sock_wsa_error(ECONNREFUSED));
  EXPECT_EQ(10065, sock_wsa_error(EHOSTUNREACH));
  EXPECT_EQ(ENOENT, sock_wsa_error(ENOENT));  // no Winsock counterpart
  errno = ECONNREFUSED;
  EXPECT_EQ(WSAECONNREFUSED, sock_last_error());
}

}  // namespace

namespace {

TEST(SockResolve, LocalNamesAndDottedAddressesGiveTheirIpv4Address) {
  for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3"}) {
    struct in_addr a {};
    ASSERT_EQ(sock_resolve_ipv4(host, &a), 0) << host;
    EXPECT_EQ(ntohl(a.s_addr) >> 24, 127u) << host;
  }
  struct in_addr a {};
  ASSERT_EQ(sock_resolve_ipv4("127.1.2.3", &a), 0);
  EXPECT_EQ(ntohl(a.s_addr), 0x7F010203u);
}

}  // namespace

// libex25.so as a driver loads it (dlopen, the sixteen names one by one)
// against the real x25sim: calls with a board and with another card in a
// second process, the network's outcomes as return codes and diagnostic
// bytes, PVCs, and cancelled requests that never write.
#include "platform/x25board/ex25.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "support/case_name.h"
#include "tests/platform/x25board/x25kit_fixture.h"

namespace {

using zyn::test::BoardEnd;
using zyn::test::X25Net;

// Calls the library through a table of function pointers and turns its asynchronous completions
// into plain waits. A request is either refused by its return code, with no completion, or
// accepted, and then its routine puts a Done into a queue that next_done empties. card_call,
// card_send and card_receive pair one request with one completion, so a completion left unfetched
// would be taken for the next request's. The far end is a BoardEnd, or the library again in a
// forked child. The library stays loaded between tests, so the fixture clears the queue before
// each one and calls x25exit after it.
struct Lib {
  void* handle = nullptr;
// The :: names the header's function, not the member declared with the same name, so each pointer
// takes its type from the prototype. decltype does not evaluate its operand, so this needs no link
// to the library.
#define EX25_FN(name) decltype(&::name) name = nullptr;
  EX25_FN(x25alloc) EX25_FN(x25cause) EX25_FN(x25causemsg) EX25_FN(x25diag) EX25_FN(x25diagmsg)
  EX25_FN(x25done) EX25_FN(x25error) EX25_FN(x25errormsg) EX25_FN(x25exit) EX25_FN(x25free)
  EX25_FN(x25init) EX25_FN(x25recv) EX25_FN(x25send) EX25_FN(x25pvccall) EX25_FN(x25xcall)
  EX25_FN(x25xlisten)
#undef EX25_FN
  int resolved = 0;

  Lib() {
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call, and RTLD_LOCAL
    // keeps the library's names out of the program's global scope.
    handle = ::dlopen((std::string(ZYN_BIN_DIR) + "/../lib/libex25.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
// Adds 1 for each name found. SetUp demands 16, so a missing export fails the test before a null
// pointer can be called.
#define EX25_SYM(name) \
  name = reinterpret_cast<decltype(name)>(::dlsym(handle, #name)); \
  resolved += name != nullptr;
    EX25_SYM(x25alloc) EX25_SYM(x25cause) EX25_SYM(x25causemsg) EX25_SYM(x25diag) EX25_SYM(x25diagmsg)
    EX25_SYM(x25done) EX25_SYM(x25error) EX25_SYM(x25errormsg) EX25_SYM(x25exit) EX25_SYM(x25free)
    EX25_SYM(x25init) EX25_SYM(x25recv) EX25_SYM(x25send) EX25_SYM(x25pvccall) EX25_SYM(x25xcall)
    EX25_SYM(x25xlisten)
#undef EX25_SYM
  }
};

Lib& lib() {
  static Lib l;  // stays loaded: kit threads may still be ending
  return l;
}

// What a completion routine saw, kept by the test's routine.
struct Done {
  // The -1 defaults double as "nothing came": next_done returns an untouched Done after its
  // time-out.
  int length = -1, info = -1, rc = -1, connection = -1;
  std::string diag;
};

// g_m guards the queue, the counter and g_received, which the completion routines write while a
// test reads them.
std::mutex g_m;
std::condition_variable g_cv;
std::deque<Done> g_done;
// Counts completions and is not lowered by next_done, so a test can see that a routine ran, or did
// not, without taking its record.
int g_calls = 0;

// Copies what the tests need and keeps no pointer into the record, so a Done can be read long
// after the routine has returned.
void on_done(x25_done_record* r) {
  Done d;
  d.length = r->length;
  d.info = r->info;
  d.rc = r->return_code;
  d.connection = r->connection;
  // length also counts received data, up to 4,096 bytes, so only 2 to 4 is taken as a size of
  // diagnostic bytes: cause and diagnostic, with two bytes of connection number before them after
  // a session reset.
  if (r->diagnostic != nullptr && r->length >= 2 && r->length <= 4)
    d.diag.assign(reinterpret_cast<const char*>(r->diagnostic), static_cast<size_t>(r->length));
  std::lock_guard<std::mutex> g(g_m);
  g_done.push_back(d);
  ++g_calls;
  g_cv.notify_all();
}

// The next completion; rc -1 when none came within timeout_ms.
Done next_done(int timeout_ms = 10000) {
  // The predicate is tested before waiting, so a completion that came earlier is not missed.
  std::unique_lock<std::mutex> g(g_m);
  if (!g_cv.wait_for(g, std::chrono::milliseconds(timeout_ms), [] { return !g_done.empty(); })) return Done{};
  Done d = g_done.front();
  g_done.pop_front();
  return d;
}

int calls() {
  std::lock_guard<std::mutex> g(g_m);
  return g_calls;
}

std::string bytes(int n, int seed) { return zyn::test::pattern(n, seed); }

// s must fit into the block's data array. An empty s gives a block of length 0.
x25_block block_of(const std::string& s) {
  x25_block b{};
  b.length = static_cast<int32_t>(s.size());
  std::memcpy(b.data, s.data(), s.size());
  return b;
}

// A card call to called; retried while nobody listens yet.  The
// connection, or -1.
int card_call(const std::string& called, const std::string& ud = "", const std::string& fac = "") {
  // Both blocks outlive every request made in the loop, since each round waits for its completion
  // before the next.
  x25_block f = block_of(fac), u = block_of(ud);
  for (int i = 0; i < 200; ++i) {
    int cid = -1;
    if (lib().x25xcall(&cid, 0, 3, 0, &f, &u, called.c_str(), "31", on_done) != 0) return -1;
    const Done d = next_done();
    if (d.rc == 0) return cid;
    // Cause 33 is "DTE does not exist", the answer while the other side has not begun to listen.
    // Only that is tried again, after 20 ms and at most 200 times; any other failure ends the call
    // at once.
    if (d.rc != EX25_RC_UNSUCCESSFUL || d.diag.empty() || d.diag[0] != 33) return -1;
    ::usleep(20000);
  }
  return -1;
}

// One receive on cid into a buffer of 4,096 bytes: the completion, the data.
Done card_receive(int cid, std::string* data, int* info) {
  char* buf = lib().x25alloc(4096);
  *info = 0;
  Done d;
  // A refused receive queues nothing, so d keeps its rc of -1 and no time is spent waiting.
  if (lib().x25recv(cid, buf, 4096, info, on_done) == 0) d = next_done();
  // The data is copied before the buffer goes back to the library, and only on success; after a
  // failure length may count diagnostic bytes instead.
  if (d.rc == 0 && data != nullptr) data->assign(buf, static_cast<size_t>(d.length));
  (void)lib().x25free(buf);
  return d;
}

// Gives -1 for a send refused at once, else the completion's code. data stays alive through the
// wait.
int card_send(int cid, const std::string& data, int info = 0) {
  if (lib().x25send(cid, data.data(), static_cast<int>(data.size()), info, on_done) != 0) return -1;
  return next_done().rc;
}

class Ex25 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lib().handle, nullptr) << ::dlerror();
    ASSERT_EQ(lib().resolved, 16);
    // Drops completions that an earlier test left unfetched, and lets tests compare calls() with
    // 0.
    std::lock_guard<std::mutex> g(g_m);
    g_done.clear();
    g_calls = 0;
  }
  void TearDown() override { (void)lib().x25exit(); }  // each test starts unused
};

TEST_F(Ex25, TextsOfCodesCausesAndDiagnostics) {
  EXPECT_STREQ(lib().x25errormsg(18), "Unsuccessful call.");
  EXPECT_STREQ(lib().x25errormsg(196), "X.25 network reset.");
  // Code 2 gives an empty text, which differs from the text for an unknown code.
  EXPECT_STREQ(lib().x25errormsg(2), "");
  EXPECT_STREQ(lib().x25errormsg(99), "* unknown code *");
  EXPECT_STREQ(lib().x25causemsg(33), "DTE does not exist.");
  EXPECT_STREQ(lib().x25causemsg(200), "Unknown error.");
  EXPECT_STREQ(lib().x25diagmsg(67), "Invalid called DTE address.");
}

TEST_F(Ex25, WithoutANetworkNothingStarts) {
  ::unsetenv("ZYNX25_NET");
  // x25init returns only -1 and leaves the reason to x25error, while a request such as x25pvccall
  // returns its code directly.
  EXPECT_EQ(lib().x25init(0, 0), -1);
  EXPECT_EQ(lib().x25error(), EX25_RC_NOT_LOADED);
  int cid = -1;
  EXPECT_EQ(lib().x25pvccall(1, 0, &cid, 0, 0, on_done), EX25_RC_NOT_LOADED);
}

TEST_F(Ex25, BadArgumentsAreRefusedBeforeAnyRequest) {
  X25Net net;
  ASSERT_TRUE(net.up());
  ASSERT_EQ(lib().x25init(0, 0), 0);
  int cid = -1;
  char text[17] = {};
  EXPECT_EQ(lib().x25xcall(&cid, 0, 3, 0, nullptr, nullptr, "12a4", "", on_done), EX25_RC_BAD_NUMBER);
  EXPECT_EQ(lib().x25xcall(&cid, 0, 3, 0, nullptr, nullptr, "12345678901234567", "", on_done), EX25_RC_BAD_NUMBER);
  EXPECT_EQ(lib().x25xcall(&cid, 0, 256, 0, nullptr, nullptr, "1234", "", on_done), EX25_RC_BAD_PORT);
  EXPECT_EQ(lib().x25xlisten(&cid, 0, 3, 0, nullptr, nullptr, text, "12 4", on_done), EX25_RC_BAD_NUMBER);
  EXPECT_EQ(lib().x25send(99, "x", 1, 0, on_done), EX25_RC_BAD_SESSION);
  EXPECT_EQ(lib().x25recv(99, text, 16, nullptr, on_done), EX25_RC_BAD_SESSION);
  EXPECT_EQ(lib().x25done(99, 0, 0), EX25_RC_BAD_SESSION);
  // With no return code to give, x25alloc answers null and x25error holds the reason.
  EXPECT_EQ(lib().x25alloc(0), nullptr);
  EXPECT_EQ(lib().x25error(), EX25_RC_BAD_LENGTH);
  // text is an array of the test, not a buffer from x25alloc, and must be refused.
  EXPECT_EQ(lib().x25free(text), EX25_RC_BAD_LENGTH);
  // Each refusal came as a return value; no completion routine ran.
  EXPECT_EQ(calls(), 0);
}

TEST_F(Ex25, ACardAndABoardInTwoProcessesExchangeBuffersWithTheirDBit) {
  X25Net net;
  ASSERT_TRUE(net.up());
  // The empty buffer, one byte, and the two sizes at the upper limit; 4097 is refused below.
  const int sizes[] = {0, 1, 4095, 4096};
  // The fork comes before x25init because a child gets only the thread that forked; threads the
  // library had already started would be missing there.
  const pid_t child = zyn::test::fork_child([&] {
    BoardEnd b;
    const auto in = b.listen("5555");
    // Each field of the call record has its length in the byte before it: 44 for the calling
    // number at 45, 53 for the user data at 54, 70 for the facilities at 71.
    ASSERT_EQ(in.size(), 144u);
    EXPECT_EQ(zyn::test::unbcd(&in[45], in[44]), "31");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&in[54]), in[53]), std::string("\xC0\x01", 2));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&in[71]), in[70]), "\x42\x0A\x0A");
    for (const int n : sizes) {
      const auto rx = b.receive();
      ASSERT_EQ(rx.cause, 0);
      EXPECT_EQ(rx.data, bytes(n, 1));
      // The card sets the D bit for even sizes (0 and 4096) and the board for odd ones (1 and
      // 4095), so each direction is checked with and without it.
      EXPECT_EQ(rx.dbit, n % 2 == 0);
      EXPECT_EQ(b.send(bytes(n, 2), n % 2 == 1), 0);
    }
    const auto end = b.receive();
    EXPECT_EQ(end.cause, 22);
    EXPECT_EQ(end.diag, 7);
  });
  ASSERT_GT(child, 0);
  ASSERT_EQ(lib().x25init(0, 0), 0);
  const int cid = card_call("5555", std::string("\xC0\x01", 2), "\x42\x0A\x0A");
  ASSERT_GE(cid, 0);
  for (const int n : sizes) {
    ASSERT_EQ(card_send(cid, bytes(n, 1), n % 2 == 0 ? EX25_INFO_DBIT : 0), 0);
    std::string data;
    int info = -1;
    const Done d = card_receive(cid, &data, &info);
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(data, bytes(n, 2));
    EXPECT_EQ(info, n % 2 == 1 ? EX25_INFO_DBIT : 0);
    EXPECT_EQ(d.info, info);
  }
  // Refused by return code, so no completion may be fetched for it.
  EXPECT_EQ(lib().x25send(cid, bytes(4097, 0).data(), 4097, 0, on_done), EX25_RC_BAD_LENGTH);
  EXPECT_EQ(lib().x25done(cid, 0, 7), 0);
  // The board's checks ran in the other process; the child's result is all the parent sees of
  // them.
  EXPECT_EQ(zyn::test::wait_for(child, 20000), 0);
}

TEST_F(Ex25, TwoCardsInTwoProcessesListenCallAndClearWithCauseAndDiagnostic) {
  X25Net net;
  ASSERT_TRUE(net.up());
  const pid_t child = zyn::test::fork_child([&] {
    ASSERT_EQ(lib().x25init(0, 0), 0);
    int cid = -1;
    char calling[17] = "";
    x25_block fac{}, ud{};
    // The library fills cid, calling, fac and ud for the incoming call; they are read only after
    // the completion and must stay in place until then.
    ASSERT_EQ(lib().x25xlisten(&cid, 0, 3, 0, &fac, &ud, calling, "6666", on_done), 0);
    const Done d = next_done();
    ASSERT_EQ(d.rc, 0);
    EXPECT_STREQ(calling, "31");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ud.data), static_cast<size_t>(ud.length)), "ud");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fac.data), static_cast<size_t>(fac.length)), "\x01\x02");
    std::string data;
    int info = 0;
    ASSERT_EQ(card_receive(cid, &data, &info).rc, 0);
    EXPECT_EQ(data, bytes(4096, 3));
    // Cause 5 and diagnostic 9 travel to the caller, whose receive then ends with the bytes 05 09.
    EXPECT_EQ(lib().x25done(cid, 5, 9), 0);
    (void)lib().x25exit();
  });
  ASSERT_GT(child, 0);
  ASSERT_EQ(lib().x25init(0, 0), 0);
  const int cid = card_call("6666", "ud", "\x01\x02");
  ASSERT_GE(cid, 0);
  ASSERT_EQ(card_send(cid, bytes(4096, 3)), 0);
  int info = 0;
  const Done d = card_receive(cid, nullptr, &info);
  EXPECT_EQ(d.rc, EX25_RC_CLEARED);
  EXPECT_EQ(d.info, 0x03);
  EXPECT_EQ(d.diag, std::string("\x05\x09", 2));
  // The cause and diagnostic can still be asked for after the clear, by the old connection number.
  EXPECT_EQ(lib().x25cause(cid), 5);
  EXPECT_EQ(lib().x25diag(cid), 9);
  char more[16];
  EXPECT_EQ(lib().x25recv(cid, more, sizeof more, &info, on_done), EX25_RC_CLEARED) << "refused at once";
  EXPECT_EQ(lib().x25send(cid, "x", 1, 0, on_done), EX25_RC_CLEARED);
  EXPECT_EQ(zyn::test::wait_for(child, 20000), 0);
}

TEST_F(Ex25, SendsStartedTogetherArriveInTheirOrder) {
  X25Net net;
  ASSERT_TRUE(net.up());
  ASSERT_EQ(lib().x25init(0, 0), 0);
  BoardEnd b;
  // The board listens on its own thread because the call is made from this one. The join comes
  // before b is used here, so only one thread at a time works with it.
  std::thread t([&] { EXPECT_EQ(b.listen("5555").at(2), 0); });
  const int cid = card_call("5555");
  t.join();
  ASSERT_GE(cid, 0);
  constexpr int kSends = 40;
  for (int i = 0; i < kSends; ++i) {
    const std::string data = bytes(500, i);
    ASSERT_EQ(lib().x25send(cid, data.data(), 500, 0, on_done), 0);  // read before it returns
  }
  // The 40 completions wait in the queue while the board reads, so they can be fetched afterwards;
  // sends that overtook each other would show as a wrong pattern at i.
  for (int i = 0; i < kSends; ++i) EXPECT_EQ(b.receive().data, bytes(500, i)) << i;
  for (int i = 0; i < kSends; ++i) EXPECT_EQ(next_done().rc, 0);
}

TEST_F(Ex25, ABufferAboveTheRoomEndsAsAnIncompleteMessage) {
  X25Net net;
  ASSERT_TRUE(net.up());
  ASSERT_EQ(lib().x25init(0, 0), 0);
  BoardEnd b;
  std::thread t([&] { EXPECT_EQ(b.listen("5555").at(2), 0); });
  const int cid = card_call("5555");
  t.join();
  ASSERT_GE(cid, 0);
  ASSERT_EQ(b.send("0123456789"), 0);
  // Ten bytes meet room for four: the completion gives length 4 and the buffer holds "0123".
  char small[4];
  int info = 0;
  ASSERT_EQ(lib().x25recv(cid, small, sizeof small, &info, on_done), 0);
  const Done d = next_done();
  EXPECT_EQ(d.rc, EX25_RC_INCOMPLETE);
  EXPECT_EQ(d.length, 4);
  EXPECT_EQ(std::string(small, 4), "0123");
}

TEST_F(Ex25, APvcNumberJoinsACardAndABoard) {
  X25Net net;
  ASSERT_TRUE(net.up());
  ASSERT_EQ(lib().x25init(0, 0), 0);
  BoardEnd b;
  // Both ends name the same number, 80, in place of a called address; the card learns its
  // connection number through cid.
  std::thread t([&] { EXPECT_EQ(b.pvc(80), 0); });
  int cid = -1;
  ASSERT_EQ(lib().x25pvccall(80, 0, &cid, 3, 0, on_done), 0);
  EXPECT_EQ(next_done().rc, 0);
  t.join();
  ASSERT_EQ(card_send(cid, "by pvc", EX25_INFO_DBIT), 0);
  const auto rx = b.receive();
  EXPECT_EQ(rx.data, "by pvc");
  EXPECT_TRUE(rx.dbit);
}

// One injected network event and what the card must report for it; at_call decides whether it
// meets the call itself or a packet on a standing connection.
struct CardOutcome {
  const char* name;
  const char* injection;
  bool at_call;  // the call is refused; else a packet from the board meets it
  int rc, info;
  std::string diag;      // after the channel's two bytes where channel is set
  bool channel = false;  // a session reset names the connection first
};

class Ex25Outcome : public Ex25, public ::testing::WithParamInterface<CardOutcome> {};

TEST_P(Ex25Outcome, GivesItsReturnCodeInfoAndDiagnosticBytes) {
  const CardOutcome& c = GetParam();
  X25Net net;
  ASSERT_TRUE(net.up());
  ASSERT_EQ(lib().x25init(0, 0), 0);
  BoardEnd b;
  std::thread t;
  // A refused call never reaches a listener, so the board thread is started only for the other
  // cases.
  if (!c.at_call) t = std::thread([&] { EXPECT_EQ(b.listen("5555").at(2), 0); });
  int cid = -1;
  Done d;
  if (c.at_call) {
    ASSERT_EQ(net.control(c.injection), "OK");
    // Made directly and not through card_call, which would retry the NoDte case, whose cause 0x21
    // is 33, and would not hand back the completion.
    ASSERT_EQ(lib().x25xcall(&cid, 0, 3, 0, nullptr, nullptr, "5555", "31", on_done), 0);
    d = next_done();
  } else {
    cid = card_call("5555");
    t.join();
    ASSERT_GE(cid, 0);
    // Injected only once the connection stands, so that the fault meets the board's packet and not
    // the call.
    ASSERT_EQ(net.control(c.injection), "OK");
    ASSERT_EQ(b.send("meets the fault"), 0);
    int info = 0;
    d = card_receive(cid, nullptr, &info);
    EXPECT_EQ(info, c.info);
  }
  EXPECT_EQ(d.rc, c.rc);
  EXPECT_EQ(d.info, c.info);
  // The connection number, high byte first: a cid of 0x0102 gives 01 02. With cause and diagnostic
  // that makes four bytes, the most on_done copies.
  const std::string channel{static_cast<char>((cid >> 8) & 0xFF), static_cast<char>(cid & 0xFF)};
  EXPECT_EQ(d.diag, c.channel ? channel + c.diag : c.diag);
  EXPECT_EQ(d.connection, cid);
}

// The second diagnostic byte repeats the injected diag, or is 0 where none is given. With "net" a
// clear changes only its return code, while a reset also loses the connection number in front.
const CardOutcome kCardOutcomes[] = {
    {"Refused", "refuse diag=5", true, EX25_RC_UNSUCCESSFUL, 0, std::string("\x14\x05", 2)},
    {"Busy", "busy", true, EX25_RC_UNSUCCESSFUL, 0, std::string("\x15\x00", 2)},
    {"NoDte", "nodte diag=1", true, EX25_RC_UNSUCCESSFUL, 0, std::string("\x21\x01", 2)},
    {"ClearedAsByThePartner", "clear diag=6", false, EX25_RC_CLEARED, 0x03, std::string("\x16\x06", 2)},
    {"ClearedByTheNetwork", "clear diag=6 net", false, EX25_RC_NET_CLEARED, 0x03, std::string("\x16\x06", 2)},
    {"SessionReset", "reset diag=2", false, EX25_RC_SESSION_RESET, 0x02, std::string("\x46\x02", 2), true},
    {"NetworkReset", "reset diag=2 net", false, EX25_RC_NET_RESET, 0x02, std::string("\x46\x02", 2)},
};
INSTANTIATE_TEST_SUITE_P(Injections, Ex25Outcome, ::testing::ValuesIn(kCardOutcomes), zyn::test::NamedCase());

TEST_F(Ex25, CancelledRequestsNeverWriteAndCallNoRoutine) {
  X25Net net;
  ASSERT_TRUE(net.up());
  ASSERT_EQ(lib().x25init(0, 0), 0);
  BoardEnd b;
  std::thread t([&] { EXPECT_EQ(b.listen("5555").at(2), 0); });
  const int cid = card_call("5555");
  t.join();
  ASSERT_GE(cid, 0);
  const int before = calls();
  // A receive into a library buffer that is freed: x25free cancels it first
  // (the address sanitizer sees any later write).
  char* buf = lib().x25alloc(4096);
  ASSERT_EQ(lib().x25recv(cid, buf, 4096, nullptr, on_done), 0);
  EXPECT_EQ(lib().x25free(buf), 0);
  ASSERT_EQ(b.send("after the free"), 0);
  std::string data;
  int info = 0;
  EXPECT_EQ(card_receive(cid, &data, &info).rc, 0);
  EXPECT_EQ(data, "after the free") << "the cancelled receive took nothing";
  // The one new completion belongs to card_receive; the receive cancelled by x25free added none.
  EXPECT_EQ(calls(), before + 1);
  // A receive still pending at x25exit: no routine, no write.
  char own[64];
  // The fill byte and the 77 are marks: any write by the cancelled receive, to the buffer or to
  // the info, would change them.
  std::memset(own, 0x5A, sizeof own);
  int own_info = 77;
  ASSERT_EQ(lib().x25recv(cid, own, sizeof own, &own_info, on_done), 0);
  EXPECT_EQ(lib().x25exit(), 0);
  EXPECT_EQ(calls(), before + 1);
  EXPECT_EQ(own_info, 77);
  EXPECT_EQ(std::string(own, sizeof own), std::string(sizeof own, 0x5A));
  EXPECT_EQ(b.receive().cause, 22) << "x25exit cleared the call";
}

// The buffer of the receive in flight, which on_data copies from.
char* g_recv_buf = nullptr;
std::string g_received;  // guarded by g_m

// Saves the data before on_done counts the completion, so whoever sees calls() grow finds
// g_received already set. The inner block gives up g_m first, because on_done locks it again and a
// std::mutex cannot be locked twice by one thread.
void on_data(x25_done_record* r) {
  {
    std::lock_guard<std::mutex> g(g_m);
    if (r->return_code == 0) g_received.assign(g_recv_buf, static_cast<size_t>(r->length));
  }
  on_done(r);
}

// Each round lets a free race an arriving buffer. Either the receive completed first and its data
// is taken from g_received, or it was cancelled and the buffer must stay queued for a later
// receive. Whichever side wins, the 200 buffers must come out once each and in order.
TEST_F(Ex25, FreesRacingTheDataLoseAndRepeatNoBuffer) {
  X25Net net;
  ASSERT_TRUE(net.up());
  ASSERT_EQ(lib().x25init(0, 0), 0);
  BoardEnd b;
  std::thread t([&] { EXPECT_EQ(b.listen("5555").at(2), 0); });
  const int cid = card_call("5555");
  t.join();
  ASSERT_GE(cid, 0);
  constexpr int kRounds = 200;
  std::vector<std::string> seen;
  for (int i = 0; i < kRounds; ++i) {
    // Set before the receive starts, since on_data copies from it as soon as data comes.
    g_recv_buf = lib().x25alloc(4096);
    const int before = calls();
    ASSERT_EQ(lib().x25recv(cid, g_recv_buf, 4096, nullptr, on_data), 0);
    ASSERT_EQ(b.send(bytes(100, i)), 0);
    ASSERT_EQ(lib().x25free(g_recv_buf), 0);  // cancels first; a late write would be seen
    // The test counts on x25free settling the race: after it returns, the receive has either
    // called its routine or never will.
    if (calls() != before) {  // it completed before the free
      EXPECT_EQ(next_done().rc, 0);
      std::lock_guard<std::mutex> g(g_m);
      seen.push_back(g_received);
    }
  }
  // Fetches the buffers whose receives were cancelled. A failed receive leaves the loop, and the
  // size check below then reports the shortage.
  for (std::string data; seen.size() < static_cast<size_t>(kRounds);) {
    int info = 0;
    if (card_receive(cid, &data, &info).rc != 0) break;
    seen.push_back(data);
  }
  ASSERT_EQ(seen.size(), static_cast<size_t>(kRounds));
  // Buffer i was made with seed i, so a lost or repeated one puts a wrong pattern at its place.
  for (int i = 0; i < kRounds; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], bytes(100, i)) << i;
}

TEST_F(Ex25, TheOwnClearEndsAPendingReceive) {
  X25Net net;
  ASSERT_TRUE(net.up());
  ASSERT_EQ(lib().x25init(0, 0), 0);
  BoardEnd b;
  std::thread t([&] { EXPECT_EQ(b.listen("5555").at(2), 0); });
  const int cid = card_call("5555");
  t.join();
  ASSERT_GE(cid, 0);
  char* buf = lib().x25alloc(4096);
  int info = 0;
  ASSERT_EQ(lib().x25recv(cid, buf, 4096, &info, on_done), 0);
  // The receive is still pending here; the clear must complete it, not leave it waiting or drop it
  // silently.
  EXPECT_EQ(lib().x25done(cid, 0, 4), 0);
  const Done d = next_done();
  EXPECT_EQ(d.rc, EX25_RC_CLEARED);
  // A clear by the partner gives 0x03; the own clear gives 0x83, the same value with bit 0x80
  // added.
  EXPECT_EQ(d.info, 0x83);
  EXPECT_EQ(info, 0x83);
  EXPECT_EQ(lib().x25free(buf), 0);
  const auto rx = b.receive();
  EXPECT_EQ(rx.cause, 22);
  EXPECT_EQ(rx.diag, 4);
}

}  // namespace

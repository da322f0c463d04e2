// The receiver queue of the send dialog (rpbq).
//
// The request and its receivers are owned here: receivers_ holds them in
// chain order, and after every change the next/previous links (which the
// command builder and the list page read) are set again from it, so the
// chain and the vector never disagree.  A station is a receiver at most
// once, which is why a delete finds its receiver by the SID of the list
// line alone: the SNDDL line carries no UID to compare.
#include "console/zyndia/rpbq.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/lpbmsg.h"
#include "console/zyndia/libaut.h"
#include "console/zyndia/lpbsfl.h"

namespace {

// Keeps one send request and its receivers in memory while the dialog prepares it. rpbq_start
// builds the queue from a mask's fields, with g_vals supplying what it doesn't read; rpbqap
// appends a receiver, rpbqde removes the selected one after copying it and the request's fields
// into g_vals, and rpbqfr drops the queue. The list page walks the chain through rpbq_request.
// Without a queue, rpbqap falls back to rpbq_start, while deleting, freeing and upper-casing have
// nothing to do.
constexpr int kFail = 99;

struct Queue {
  RPBQSND request{};
  // Each receiver is its own allocation, so growth of the vector moves only the owners, and the
  // links and request.first stay valid.
  std::vector<std::unique_ptr<RPBQRCV>> receivers;
};

std::unique_ptr<Queue> g_queue;
// Outlives the queue: neither rpbqfr nor a new start clears it, so a deleted receiver's values can
// prefill the next start.
SNDVALS g_vals{};

template <size_t N>
void put(char (&out)[N], const char *text) {
  // Longer text is cut without an error: a 17-byte field keeps at most 16 characters and its
  // terminator.
  const size_t len = std::min(std::strlen(text), N - 1);
  std::memcpy(out, text, len);
  out[len] = '\0';
}

// Rebuilds all links in one pass over the vector: after B leaves A, B, C, A's next becomes C and
// C's previous becomes A. An empty vector leaves request.first null.
void relink(Queue &q) {
  RPBQRCV *prev = nullptr;
  for (auto &r : q.receivers) {
    r->previous = prev;
    r->next = nullptr;
    if (prev != nullptr) prev->next = r.get();
    prev = r.get();
  }
  q.request.first = q.receivers.empty() ? nullptr : q.receivers.front().get();
}

// Reads fields of a stream; the first failure is kept.
class Reader {
 public:
  explicit Reader(LPBVS *vs) : vs_(vs) {}
  template <size_t N>
  void operator()(int index, char (&out)[N]) {
    char v[LPBVS_BUFSIZE] = "";
    int16_t st = 0;
    // A failure is only remembered and later reads still run, so callers read all their fields and
    // test ok() once before using them.
    if (lpbgvs(&st, vs_, static_cast<int16_t>(index), v) != 0) ok_ = false;
    put(out, v);
  }
  bool ok() const { return ok_; }

 private:
  LPBVS *vs_;
  bool ok_ = true;
};

bool is(const char *parm, const char *word) { return parm != nullptr && std::strcmp(parm, word) == 0; }

int invalid(const char *parm) {
  if (LPMSGTEXT *m = lpbmsg_buffer(); m != nullptr) {
    std::snprintf(m->text, static_cast<size_t>(m->capacity) + 1, "rpbq: invalid option: |%s|\n",
                  parm != nullptr ? parm : "");
    m->length = static_cast<int16_t>(std::strlen(m->text));
  }
  aut_fatal = 1;
  return kFail;
}

// A catalogue message with the receiver's SID and UID into the buffer.
void say(const char *group, const char *name, const RPBQRCV &r) {
  LPMSGTEXT *m = lpbmsg_buffer();
  if (m == nullptr) return;
  (void)lpbmsg(m, group, name, 2, r.sid, r.uid, 0);  // a text that cannot be had leaves the buffer empty
}

}  // namespace

extern "C" int rpbq_start(const char *parm, LPBVS *vs) {
  const bool snd = is(parm, "SND");
  if (!snd && !is(parm, "SNDAP")) return invalid(parm);
  // The old queue goes first, so a start that fails after this point leaves none, and rpbq_request
  // returns null.
  g_queue.reset();
  std::unique_ptr<Queue> q(new (std::nothrow) Queue());
  std::unique_ptr<RPBQRCV> r(new (std::nothrow) RPBQRCV());
  if (!q || !r) return kFail;
  RPBQSND &s = q->request;
  Reader read(vs);
  if (snd) {
    read(1, r->sid);
    read(2, r->uid);
    read(3, s.dsn);
    read(4, s.disp);
    read(5, s.account);
    read(6, s.inittime);
    read(7, s.serial);
    read(8, s.label);
    read(9, r->dsnnew);
    read(10, r->tstamp);
    // Under SND these codes come from g_vals instead of the stream, as the file and receiver
    // values do under SNDAP.
    put(s.format, g_vals.format);
    put(s.codein, g_vals.codein);
    put(r->codeout, g_vals.codeout);
    put(r->codetable, g_vals.codetable);
    put(r->compression, g_vals.compression);
    put(r->encryption, g_vals.encryption);
  } else {
    read(1, s.format);
    read(2, s.codein);
    read(3, r->codeout);
    read(4, r->codetable);
    read(5, r->encryption);
    read(6, r->compression);
    put(s.dsn, g_vals.dsn);
    put(s.disp, g_vals.disp);
    put(s.account, g_vals.account);
    put(s.inittime, g_vals.inittime);
    put(s.serial, g_vals.serial);
    put(s.label, g_vals.label);
    put(r->sid, g_vals.sid);
    put(r->uid, g_vals.uid);
    put(r->dsnnew, g_vals.dsnnew);
    put(r->tstamp, g_vals.tstamp);
  }
  if (!read.ok()) return kFail;
  q->receivers.push_back(std::move(r));
  relink(*q);
  g_queue = std::move(q);
  return 0;
}

extern "C" int rpbqap(const char *parm, LPBVS *vs) {
  if (is(parm, "SNDAP")) return rpbq_start(parm, vs);
  if (!is(parm, "SND")) return invalid(parm);
  if (!g_queue) return rpbq_start(parm, vs);
  std::unique_ptr<RPBQRCV> r(new (std::nothrow) RPBQRCV());
  if (!r) return kFail;
  Reader read(vs);
  read(2, r->sid);
  read(3, r->uid);
  read(4, r->dsnnew);
  read(5, r->codeout);
  read(6, r->codetable);
  read(7, r->encryption);
  read(8, r->compression);
  read(9, r->tstamp);
  if (!read.ok()) return kFail;
  auto &rs = g_queue->receivers;
  // A station already queued adds nothing and still returns 0; only the message tells the user.
  // The comparison is case-sensitive.
  if (std::any_of(rs.begin(), rs.end(), [&](const auto &x) { return std::strcmp(x->sid, r->sid) == 0; })) {
    if (LPMSGTEXT *m = lpbmsg_buffer(); m != nullptr) (void)lpbmsg(m, "UTILS", "SEND_DUP_SID", 1, r->sid, 0);
    return 0;
  }
  try {
    rs.push_back(std::move(r));
  } catch (const std::bad_alloc &) {
    return kFail;
  }
  relink(*g_queue);
  // r is empty after the move, so the message takes the receiver from the vector.
  say("UDIF", "RECVR_ADDED", *rs.back());
  return 0;
}

extern "C" int rpbqde(const char *parm, LPBVS *vs) {
  if (!is(parm, "SND")) return invalid(parm);
  if (!g_queue) return 0;
  char sid[17] = "";
  Reader read(vs);
  // SNDDL rows are seven fields apart, the first SID in field 3: row 1 reads field 3, row 2 field
  // 10.
  read(7 * (dia_selected_row - 1) + 3, sid);
  if (!read.ok()) return kFail;
  auto &rs = g_queue->receivers;
  const auto it = std::find_if(rs.begin(), rs.end(), [&](const auto &x) { return std::strcmp(x->sid, sid) == 0; });
  if (it == rs.end()) return 0;
  const RPBQRCV &r = **it;
  const RPBQSND &s = g_queue->request;
  put(g_vals.sid, r.sid);
  put(g_vals.uid, r.uid);
  put(g_vals.dsnnew, r.dsnnew);
  put(g_vals.codeout, r.codeout);
  put(g_vals.codetable, r.codetable);
  put(g_vals.tstamp, r.tstamp);
  put(g_vals.compression, r.compression);
  put(g_vals.encryption, r.encryption);
  put(g_vals.dsn, s.dsn);
  put(g_vals.account, s.account);
  put(g_vals.codein, s.codein);
  put(g_vals.disp, s.disp);
  put(g_vals.format, s.format);
  put(g_vals.serial, s.serial);
  put(g_vals.label, s.label);
  put(g_vals.inittime, s.inittime);
  // Must come before the erase, which destroys the receiver r refers to.
  say("UDIF", "RECVR_DELTD", r);
  rs.erase(it);
  // With the last receiver gone the request itself stays, its first null, and a later rpbqap adds
  // to it.
  relink(*g_queue);
  return 0;
}

extern "C" int rpbqfr(const char *parm) {
  if (!is(parm, "SND")) return invalid(parm);
  g_queue.reset();
  return 0;
}

extern "C" void rpbq_upper_codes(void) {
  if (!g_queue) return;
  auto upper = [](char *text) {
    for (; *text != '\0'; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
  };
  for (auto &r : g_queue->receivers) {
    // SID, UID, dsnnew and codetable keep their case.
    upper(r->codeout);
    upper(r->tstamp);
    upper(r->compression);
    upper(r->encryption);
  }
}

extern "C" const RPBQSND *rpbq_request(void) { return g_queue ? &g_queue->request : nullptr; }
extern "C" const RPBQRCV *rpbq_last(void) {
  return g_queue && !g_queue->receivers.empty() ? g_queue->receivers.back().get() : nullptr;
}
extern "C" SNDVALS *rpbq_sndvals(void) { return &g_vals; }

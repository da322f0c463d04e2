// The receiver's tests: an installation of the monitor services' shape with
// the local station LOCAL1 and the partner PARTNER, and a partner that
// offers files over the in-memory line to the real engine with rpr as its
// receiver.  The partner builds its DATA buffers with the engine's own
// packer, answers every SFPA from the position it names, every CDT with the
// next window, and can cut a file after a number of buffers with an ESID.
// The helpers run inside a child that has opened the database.
#ifndef ZYN_TESTS_COMM_SESSION_RPR_SESSION_H
#define ZYN_TESTS_COMM_SESSION_RPR_SESSION_H

#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "comm/oftp/rpo.h"
#include "comm/oftp/rpoauto.h"
#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpodata.h"
#include "comm/oftp/rpoevent.h"
#include "comm/oftp/rpoinit.h"
#include "comm/oftp/rporesp.h"
#include "comm/session/rpr.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/recfile.h"
#include "core/db/rpdsql.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/kt.h"
#include "core/tables/station.h"
#include "core/tables/vd.h"
#include "tests/support/fields.h"
#include "tests/support/mem_line.h"

namespace zyn::rtest {

using zyn::test::put;

inline std::string field(const std::string &text, size_t width) {
  return (text + std::string(width, ' ')).substr(0, width);
}
inline std::string digits(long long v, int width) {
  char b[32];
  std::snprintf(b, sizeof b, "%0*lld", width, v);
  return b;
}

// The OP row of a station; the partner's RECVBLOCKS is the checkpoint
// interval of the files it sends.
inline void put_station(const char *sid, const char *oid, int32_t recvblocks = 1000, const char *eerp_in = "IMMEDIATE",
                        const char *eerp_out = "IMMEDIATE") {
  OPelem op{};
  put(op.SID, sid);
  put(op.ODETTEID, oid);
  put(op.PSWFROM, "FROMPW");
  put(op.PSWTO, "TOPW");
  put(op.OFTPLEV, "2");
  put(op.VDSNCHAR, "ALL");
  put(op.EERP_IN, eerp_in);
  put(op.EERP_OUT, eerp_out);
  put(op.SECURITY, "ALLOWED");
  op.RECVBLOCKS = recvblocks;
  op.OCREVAL = 8;
  op.OEXBUF = 4096;
  ASSERT_EQ(insOPelem(&op), 0) << sid;
}

inline void open_db_with_stations(int32_t recvblocks = 1000) {
  ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
  put_station("LOCAL1", "O0013LOCAL1");
  put_station("PARTNER", "O0013PARTNER", recvblocks);
}

// A file as the partner offers it: its format, record length, and records
// (F, V) or the wire stream (T, U: CR LF line ends for T).
struct File {
  std::string name = "IN.FILE";
  std::string date = "261219";
  std::string time = "134500";
  char format = 'U';
  int lrecl = 0;
  int64_t restart = -1;  // offered restart position; -1: as far as the receiver has it
  int64_t announced_kb = -1;  // the size the offer announces; -1: the true size
  std::vector<std::string> records;  // F, V: one a record; T, U: the stream in pieces
  std::string stream() const {
    std::string s;
    for (const auto &r : records) s += r;
    return s;
  }
  int64_t bytes() const { return static_cast<int64_t>(stream().size()); }
  int32_t record_count() const { return format == 'F' || format == 'V' ? static_cast<int32_t>(records.size()) : 0; }
  int64_t size_kb() const { return announced_kb >= 0 ? announced_kb : (bytes() + 1023) / 1024; }
};

// The wire stream of a text (every LF preceded by CR) in pieces of 1000.
inline std::vector<std::string> text_pieces(const std::string &text) {
  std::string wire;
  for (char c : text) {
    if (c == '\n') wire += '\r';
    wire += c;
  }
  std::vector<std::string> pieces;
  for (size_t i = 0; i < wire.size(); i += 1000) pieces.push_back(wire.substr(i, 1000));
  return pieces;
}
inline std::vector<std::string> byte_pieces(const std::string &bytes, size_t piece = 1000) {
  std::vector<std::string> pieces;
  for (size_t i = 0; i < bytes.size(); i += piece) pieces.push_back(bytes.substr(i, piece));
  return pieces;
}
// n distinct-looking bytes (no long runs), seeded.
inline std::string pattern(size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

// Files of each kind: n bytes of U, records of these lengths (F or V; the
// record length is the longest), a text (its wire stream).
inline File u_file(size_t n) {
  File f;
  f.format = 'U';
  f.records = byte_pieces(pattern(n));
  return f;
}
inline File rec_file(char format, const std::vector<size_t> &lengths) {
  File f;
  f.format = format;
  size_t longest = 1;
  for (size_t i = 0; i < lengths.size(); ++i) {
    f.records.push_back(pattern(lengths[i], static_cast<unsigned>(i + 3)));
    longest = std::max(longest, lengths[i]);
  }
  f.lrecl = static_cast<int>(longest);
  return f;
}
inline File text_file(const std::string &text) {
  File f;
  f.format = 'T';
  f.records = text_pieces(text);
  return f;
}

inline std::string ssid(char restart) {
  return "X2" + field("O0013PARTNER", 25) + field("FROMPW", 8) + "04096" + "B" + "N" + restart + "N" + "008" +
         "     " + "        " + "\r";
}
inline std::string sfid(const File &f, int64_t restart) {
  return "H" + field(f.name, 26) + std::string(9, ' ') + f.date + f.time + std::string(8, ' ') +
         field("O0013LOCAL1", 25) + field("O0013PARTNER", 25) + std::string(1, f.format) + digits(f.lrecl, 5) +
         digits(f.size_kb(), 7) + digits(restart, 9);
}
inline std::string efid(int64_t records, int64_t bytes) { return "T" + digits(records, 9) + digits(bytes, 12); }

// The bytes a restart from pos leaves out of a file (a sender's text
// position takes a split line end whole: one byte more).
inline int64_t skipped_at(const File &f, int64_t pos) {
  const std::string wire = f.stream();
  const size_t from = std::min<size_t>(static_cast<size_t>(pos * 1024), wire.size());
  return f.format == 'T' && from > 0 && from < wire.size() && wire[from - 1] == '\r' && wire[from] == '\n' ? 1 : 0;
}

// Collects the packer's buffers.
class Buffers final : public zyn::oftp::BufferSink {
 public:
  int SendBuffer(const std::uint8_t *b, std::size_t n) override {
    out.emplace_back(reinterpret_cast<const char *>(b), n);
    return 0;
  }
  std::vector<std::string> out;
};

// The DATA buffers of f from position pos (records for F and V, KiB for T
// and U).
inline std::vector<std::string> data_buffers(const File &f, int64_t pos, int32_t buffer_size) {
  zyn::oftp::DataPacker packer;
  EXPECT_EQ(packer.Configure(static_cast<size_t>(buffer_size)), 0);
  zyn::oftp::RecordEnd rule{};
  EXPECT_EQ(zyn::oftp::RecordEndOf(f.format, &rule), 0);
  packer.BeginFile(rule, false, false);
  Buffers sink;
  if (f.format == 'F' || f.format == 'V') {
    for (size_t i = static_cast<size_t>(pos); i < f.records.size(); ++i) {
      const auto &r = f.records[i];
      EXPECT_EQ(packer.PutRecord(reinterpret_cast<const std::uint8_t *>(r.data()), r.size(), false,
                                 i + 1 == f.records.size(), sink),
                0);
    }
  } else {
    const std::string wire = f.stream();
    size_t from = std::min<size_t>(static_cast<size_t>(pos * 1024), wire.size());
    // A sender's text position takes a line end whole, as its reader counts.
    if (f.format == 'T' && from > 0 && from < wire.size() && wire[from - 1] == '\r' && wire[from] == '\n') ++from;
    const std::string rest = wire.substr(from);
    const auto pieces = byte_pieces(rest, 1000);
    for (size_t i = 0; i < pieces.size(); ++i)
      EXPECT_EQ(packer.PutRecord(reinterpret_cast<const std::uint8_t *>(pieces[i].data()), pieces[i].size(), false,
                                 i + 1 == pieces.size(), sink),
                0);
  }
  EXPECT_EQ(packer.Flush(sink), 0);
  return sink.out;
}

// The partner of one session: offers its files in turn and ends with ESID
// 00.  cut_after >= 0: the first file's transfer ends after that many DATA
// buffers with the ESID cut (a reason).
class Partner {
 public:
  explicit Partner(std::vector<File> files, char restart = 'Y') : files_(std::move(files)), restart_(restart) {
    rpo_session_reset();
    rpoautoSetState(RPO_ST_IDLE);
    rpo_set_actions(nullptr);
    rprReset();
    rpoSetReceiver(rpr);
    rporSetIncomingCn(0);
    rporSetCallingAddress("192.0.2.7");
    line_.on_send([this](const std::string &cmd) { answer(cmd); });
  }
  ~Partner() {
    rpoSetReceiver(nullptr);
    rpoautoSetState(RPO_ST_IDLE);
    rprReset();
  }
  Partner(const Partner &) = delete;
  Partner &operator=(const Partner &) = delete;

  // The cut of the first file after n buffers (n beyond its buffers: in
  // place of its EFID), with the ESID text ("F08\r").
  void cut_after(int n, std::string esid = "F00\r") {
    cut_ = n;
    cut_esid_ = std::move(esid);
  }
  // The EFID of the first file gives these counts in place of the true ones.
  void wrong_counts(int64_t records, int64_t bytes) {
    wrong_ = true;
    wrong_records_ = records;
    wrong_bytes_ = bytes;
  }

  // The process is killed (SIGKILL) when the partner is about to send the
  // first file's buffer n: the receiver dies in the middle of the file.
  void kill_before(int n) { kill_ = n; }

  // Runs check when this side sends an EFPA, before the partner sees it.
  void at_efpa(std::function<void()> check) { at_efpa_ = std::move(check); }

  int serve() {
    SessionConnectParms c{};
    return rpo(CONNECT_IND, &c, 0);
  }
  // What this side sent, by first letters: "IX24..." (SSRM, SSID, SFPA, EFPA).
  std::string letters() const {
    std::string s;
    for (const auto &b : line_.sent())
      if (b.bytes[0] != 'C') s += b.bytes[0];
    return s;
  }
  // The positions answered in the SFPAs, in order.
  const std::vector<int64_t> &positions() const { return positions_; }
  // The answers to the files' ends and starts that were refusals ("3..", "5..").
  std::vector<std::string> refusals() const {
    std::vector<std::string> r;
    for (const auto &b : line_.sent())
      if (b.bytes[0] == '3' || b.bytes[0] == '5' || b.bytes[0] == 'F') r.push_back(b.bytes);
    return r;
  }
  zyn::test::MemLine &line() { return line_; }

 private:
  void next_offer() {
    if (current_ + 1 < files_.size()) {
      ++current_;
      const File &f = files_[current_];
      line_.push(sfid(f, f.restart >= 0 ? f.restart : 999999999));
    } else {
      line_.push("F00\r");
    }
  }
  void window() {
    const long credit = rpo_session()->credit > 0 ? rpo_session()->credit : 1;
    long n = 0;
    for (;;) {
      // A cut beyond the last buffer comes in place of the EFID.
      if (current_ == 0 && cut_ >= 0 && next_ == std::min<size_t>(static_cast<size_t>(cut_), buffers_.size())) {
        line_.push(cut_esid_);
        cut_ = -1;
        next_ = buffers_.size() + 1;  // nothing more of this file
        return;
      }
      if (n >= credit || next_ >= buffers_.size()) break;
      if (current_ == 0 && kill_ >= 0 && next_ == static_cast<size_t>(kill_)) ::raise(SIGKILL);
      line_.push(buffers_[next_++]);
      ++n;
    }
    if (next_ == buffers_.size() && n < credit) {
      const File &f = files_[current_];
      const bool wrong = wrong_ && current_ == 0;
      line_.push(efid(wrong ? wrong_records_ : f.record_count(), wrong ? wrong_bytes_ : f.bytes() - skipped_));
      next_ = buffers_.size() + 1;
    }
  }
  void answer(const std::string &cmd) {
    switch (cmd[0]) {
      case 'I':
        line_.push(ssid(restart_));
        break;
      case 'X':
        current_ = static_cast<size_t>(-1);
        next_offer();
        break;
      case '2': {
        const int64_t pos = std::stoll(cmd.substr(1, 9));
        positions_.push_back(pos);
        skipped_ = skipped_at(files_[current_], pos);
        buffers_ = data_buffers(files_[current_], pos, rpo_session()->buffer_size);
        next_ = 0;
        window();
        break;
      }
      case 'C':
        window();
        break;
      case '4':
        if (at_efpa_) at_efpa_();
        next_offer();
        break;
      case '3':
      case '5':
        next_offer();
        break;
      default:
        break;
    }
  }

  zyn::test::MemLine line_;
  std::vector<File> files_;
  char restart_;
  size_t current_ = static_cast<size_t>(-1);
  std::vector<std::string> buffers_;
  size_t next_ = 0;
  int cut_ = -1;
  int kill_ = -1;
  int64_t skipped_ = 0;
  std::string cut_esid_;
  bool wrong_ = false;
  int64_t wrong_records_ = 0, wrong_bytes_ = 0;
  std::vector<int64_t> positions_;
  std::function<void()> at_efpa_;
};

// A small file system under the receiver's free-space checks
// (rprSetFreeSpaceQuery): its capacity in kilobytes less what the files
// below the directory asked about hold.
inline int64_t &small_fs_capacity_kb() {
  static int64_t capacity = 0;
  return capacity;
}
inline int small_fs_free(const char *dir, int64_t *kilobytes) {
  std::error_code ec;
  uintmax_t used = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code fe;
    if (it->is_regular_file(fe)) used += it->file_size(fe);
  }
  if (ec) return ec.value();
  *kilobytes = std::max<int64_t>(small_fs_capacity_kb() - static_cast<int64_t>(used / 1024), 0);
  return 0;
}

// Puts the receiver on a small file system whose TEMP directory has free_kb
// kilobytes free now (what TEMP holds already counts as used).
inline void use_small_fs(int64_t free_kb) {
  char temp[LPENV_VALUE_SIZE] = "";
  ASSERT_EQ(lpenv(LPENV_GETENV, "TEMP", temp), 0);
  small_fs_capacity_kb() = INT64_MAX / 2;
  int64_t now = 0;
  ASSERT_EQ(small_fs_free(temp, &now), 0);
  small_fs_capacity_kb() = small_fs_capacity_kb() - now + free_kb;  // used + free_kb
  rprSetFreeSpaceQuery(small_fs_free);
}

// The receiver connected to PARTNER without the engine (direct calls).
inline void connect_direct(char restart = 'Y') {
  rpo_session_reset();
  rpo_session()->restart = restart;
  rprReset();
  SessionConnectParms c{};
  put(c.sid_neighb, "PARTNER");
  c.c_mode = 'B';
  ASSERT_EQ(rpr(RPR_CONNECT, &c), 0);
}
// The start-file record of f offered from restart.
inline SessionStartFileParms offer_of(const File &f, int64_t restart) {
  SessionStartFileParms sf{};
  put(sf.vds, f.name);
  put(sf.odt_avail.date, f.date);
  put(sf.odt_avail.time, f.time);
  put(sf.sid_destination, "LOCAL1");
  put(sf.sid_originator, "PARTNER");
  sf.s_recf = f.format;
  sf.cnt_lrecl = f.lrecl;
  sf.cnt_fsize = static_cast<int32_t>(f.size_kb());
  sf.cnt_restart = restart;
  return sf;
}
// Hands the pieces (records) first .. last-1 of f to the receiver: the first
// result that is not 0, else 0.
inline int32_t data_direct(const File &f, size_t first, size_t last) {
  for (size_t i = first; i < last && i < f.records.size(); ++i) {
    SessionDataParms d{static_cast<int32_t>(f.records[i].size()), f.records[i].data(), 0};
    if (int32_t rc = rpr(RPR_DATA, &d); rc != 0) return rc;
  }
  return 0;
}

// The incoming file of name (the first IE row with that VDSN), or CN 0.
inline IEelem ie_of(const std::string &name) {
  IEelem head{};
  IEelem found{};
  if (getIEelemList(&head) == 0) {
    for (IEelem *e = &head; e != nullptr; e = e->next)
      if (found.CN == 0 && name == e->VDSN) {
        found = *e;
        found.next = nullptr;
      }
    for (IEelem *e = head.next; e != nullptr;) {
      IEelem *n = e->next;
      std::free(e);
      e = n;
    }
  }
  return found;
}
inline int ie_count() {
  IEelem head{};
  if (getIEelemList(&head) != 0) return 0;
  int n = head.CN != 0 ? 1 : 0;
  for (IEelem *e = head.next; e != nullptr;) {
    IEelem *next = e->next;
    std::free(e);
    e = next;
    ++n;
  }
  return n;
}
inline int et_count(int32_t cnie) {
  ETelem head{};
  if (getETelemListByCnieNotSid(cnie, "", &head) != 0) return 0;
  int n = 0;
  for (ETelem *e = &head; e != nullptr; e = e->next) ++n;
  (void)freeETlist(&head);
  return n;
}

// The absolute local file of command cn ("" when none).
inline std::string local_file(int32_t cn) {
  VDelem vd{};
  if (getVDelemByCn(cn, &vd) != 0) return {};
  char abs[256] = "";
  if (R2ATmpFname(vd.DSNLOCAL, abs) != 0) return {};
  return abs;
}
inline std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// The records of a record file (empty when it cannot be read).
inline std::vector<std::string> read_records(const std::string &path) {
  std::vector<std::string> out;
  RECFILE *rf = nullptr;
  if (lpioro('V', 0, &rf, path.c_str(), "rb") != 0) return out;
  char *data = nullptr;
  long len = 0;
  while (lpiorr(rf, &data, &len) == 0) out.emplace_back(data, static_cast<size_t>(len));
  (void)lpiorc(rf);  // read only
  return out;
}

}  // namespace zyn::rtest

#endif

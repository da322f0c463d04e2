// The sender's file data over real rows and the real engine: checkpoints
// every SENDBLOCKS pieces, the transfer resumed from the accepted restart
// position (records, kilobytes of blocks and of text), a restart point at
// the end, the code sent and the conversion of the pieces, a code that
// cannot be converted, files that cannot be opened or read, the abort flag
// and a DATA request that fails.
#include "comm/session/rpsdata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "comm/session/rpsjob.h"
#include "core/base/codetab.h"
#include "core/base/rpdprm.h"
#include "tests/comm/session/sender_session.h"
#include "tests/support/child.h"
#include "tests/support/faultfs.h"
#include "tests/support/installation.h"

namespace {

using namespace zyn::sndtest;
using zyn::test::in_child;
using zyn::test::MemLine;

class FileData : public SenderInstallation {};

std::vector<std::string> records_of(size_t len, int n) {
  std::vector<std::string> r;
  // The second argument of pattern changes with the record, 0, 7, 14 and so on, and a longer list
  // starts with the same records as a shorter one.
  for (int i = 0; i < n; ++i) r.push_back(pattern(len, i * 7));
  return r;
}

// ---- checkpoints ---------------------------------------------------------------

struct CheckpointCase {
  const char *name;
  int32_t sendblocks;
  std::set<int32_t> allowed;   // SK CNTRECORD values the partner may see while DATA arrives
  std::set<int32_t> required;  // of those, the ones it must see
};
class Checkpoints : public FileData, public ::testing::WithParamInterface<CheckpointCase> {};

TEST_P(Checkpoints, AreWrittenEverySendblocksRecords) {
  const CheckpointCase c = GetParam();
  const std::string path = file("cp.dat");
  // Each record fills one DATA buffer of 4096 bytes on its own.
  const auto recs = records_of(4000, 25);
  write_file(path, v_file('F', 4000, recs));
  in_child([&] {
    open_db();
    const Job j = job_for(path, "F", "V", 4000);
    std::set<int32_t> seen;
    // The callback sees the buffers as they are sent and looks up the SK row at each DATA buffer.
    // The set therefore holds the counts saved while the transfer was still running, not just the
    // final one.
    const Sent s = send_job(j, false, Script{}, c.sendblocks, [&](const std::string &b) {
      if (b[0] == 'D') seen.insert(sk_row(j.cn).CNTRECORD);
    });
    EXPECT_EQ(s.o.term, RPS_TC_OK);
    EXPECT_EQ(s.records, recs);
    // The two loops check opposite errors: the first finds a checkpoint at a record where none
    // belongs, the second finds one that was left out. With 10 and 25 records, the counts 10 and
    // 20 must be seen, while 25 may be seen but need not.
    for (int32_t v : seen) EXPECT_TRUE(c.allowed.count(v) == 1) << "a checkpoint at record " << v;
    for (int32_t v : c.required) EXPECT_TRUE(seen.count(v) == 1) << "no checkpoint at record " << v;
    // The end of the file saves the full counts whatever the interval: 25 records and 25 * 4000 =
    // 100000 bytes, also in the row where no checkpoint falls in between.
    EXPECT_EQ(s.o.sk.CNTRECORD, 25);
    EXPECT_EQ(s.o.sk.CNTBYTE, 25 * 4000);
  });
}

INSTANTIATE_TEST_SUITE_P(Table, Checkpoints,
                         ::testing::Values(CheckpointCase{"EveryTen", 10, {0, 10, 20, 25}, {10, 20}},
                                           CheckpointCase{"OnlyAtTheEnd", -1, {0, 25}, {0}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileData, SendblocksZeroSavesAfterEveryRecord) {
  const std::string path = file("cp0.dat");
  write_file(path, v_file('F', 4000, records_of(4000, 12)));
  in_child([&] {
    open_db();
    // A station's 0 takes the system parameter: both are 0.
    int32_t zero = 0;
    // The parameter is set inside the child and before the job is sent, so the 0 passed to
    // send_job finds a 0 behind it as well.
    ASSERT_EQ(rpdprm("set", "SENDBLOCKS", &zero), 0);
    const Job j = job_for(path, "F", "V", 4000);
    std::set<int32_t> seen;
    const Sent s = send_job(j, false, Script{}, 0, [&](const std::string &b) {
      if (b[0] == 'D') seen.insert(sk_row(j.cn).CNTRECORD);
    });
    EXPECT_EQ(s.o.term, RPS_TC_OK);
    // Twelve records of one buffer each would show the counts 0 to 11, twelve values, if every
    // save came before the next buffer. Eleven leaves room for one that does not.
    EXPECT_GE(seen.size(), 11u) << "a new count before almost every buffer";
  });
}

// ---- restart ----------------------------------------------------------------------

TEST_F(FileData, RecordsResumeAfterTheAcceptedRecord) {
  const std::string path = file("rs.dat");
  const auto recs = records_of(80, 50);
  write_file(path, v_file('F', 80, recs));
  in_child([&] {
    open_db();
    Job j = job_for(path, "F", "V", 80);
    // The counters agree with each other: 40 records of 80 bytes are 3200 bytes. The partner then
    // accepts less than it is offered, 30, and the sender has to go back ten records.
    j.cntrecord = 40;
    j.cntbyte = 3200;
    const Sent s = send_job(j, true, accept_at(30));
    EXPECT_EQ(s.offered, 40);
    // Record 30 counted from 0 is the first one sent, since 30 accepted records are those numbered
    // 0 to 29. Twenty records follow.
    EXPECT_EQ(s.records, std::vector<std::string>(recs.begin() + 30, recs.end()));
    EXPECT_EQ(s.o.sk.CNTRECORD, 50);
    // The total is made of 30 * 80 = 2400 bytes accepted earlier and 20 * 80 = 1600 sent now.
    // Going on from the old 3200 would give 4800.
    EXPECT_EQ(s.o.sk.CNTBYTE, 50 * 80) << "the bytes before the restart point count";
    // After the letter come nine digits of records, 000000050, and twelve digits of bytes,
    // 000000004000.
    EXPECT_EQ(s.efid, "T000000050000000004000");
  });
}

TEST_F(FileData, BlocksResumeAtTheAcceptedKilobyte) {
  const std::string path = file("rb.dat");
  const std::string bytes = pattern(300000);
  write_file(path, bytes);
  in_child([&] {
    open_db();
    Job j = job_for(path, "U", "U");
    // 150000 bytes are 146.48 kilobytes. The offer is rounded down to 146, because a part of a
    // kilobyte cannot be expressed and rounding up would skip bytes.
    j.cntbyte = 150000;
    const Sent s = send_job(j, true, accept_at(100));
    EXPECT_EQ(s.offered, 146);
    // The accepted 100 kilobytes are 102400 bytes, so the remaining 197600 are sent. The total
    // saved below is still that of the whole file.
    EXPECT_EQ(s.bytes, bytes.substr(100 * 1024));
    EXPECT_EQ(s.o.sk.CNTBYTE, 300000);
  });
}

TEST_F(FileData, TextResumesAtTheAcceptedKilobyteOfItsLines) {
  const std::string path = file("rt.txt");
  std::string text, wire;
  for (int i = 0; i < 200; ++i) {
    const std::string line = "line " + std::to_string(1000 + i) + " of text";
    text += line + "\n";
    // The file ends its lines with a line feed alone, but they are sent with carriage return and
    // line feed. The wire copy is one byte longer for each line, and restart positions count in
    // it.
    wire += line + "\r\n";
  }
  write_file(path, text);
  in_child([&] {
    open_db();
    Job j = job_for(path, "T", "T");
    j.cntbyte = 2100;
    const Sent s = send_job(j, true, accept_at(1));
    EXPECT_EQ(s.offered, 2);
    // Each line takes 19 bytes on the wire, so 1024 bytes are 53 whole lines (1007) and 17 bytes
    // more. The transfer resumes inside the 54th line, right before its carriage return. A
    // position counted in the file's own 18-byte lines would miss this point.
    EXPECT_EQ(s.bytes, wire.substr(1024));
    // The byte count is that of the wire form as well: 200 * 19 = 3800, where the file itself has
    // 3600.
    EXPECT_EQ(s.o.sk.CNTBYTE, static_cast<int64_t>(wire.size()));
  });
}

TEST_F(FileData, RestartPointAtTheEndSendsNoDataAndTheSavedCounts) {
  const std::string path = file("re.dat");
  write_file(path, v_file('F', 80, records_of(80, 10)));
  in_child([&] {
    open_db();
    Job j = job_for(path, "F", "V", 80);
    // The counters stand at the end of a file of ten records. An empty Script accepts the position
    // offered, so nothing is left to send.
    j.cntrecord = 10;
    j.cntbyte = 800;
    const Sent s = send_job(j, true, Script{});
    EXPECT_EQ(s.o.term, RPS_TC_OK);
    // The start and the end of the file are still exchanged, with no D for DATA between them.
    EXPECT_EQ(s.letters, "HT");
    // Nothing was counted in this run, so the ten records and 800 bytes can only come from the
    // saved counters.
    EXPECT_EQ(s.efid, "T000000010000000000800");
    EXPECT_STREQ(s.o.kt.STATUS, "pn");
  });
}

// The last piece of an unstructured file ends its one record, also when the
// transfer resumed after a restart; records end one by one.
struct EndMarkCase {
  const char *name;
  const char *recfm;
  int64_t size;      // U: bytes; F: records of 1000
  int64_t restart;   // accepted kilobytes (U) or records (F); -1 none
  // For records the marks equal the records sent in this run: 7 from the start, 7 - 3 = 4 after a
  // restart at 3. An unstructured file has 1 mark whatever its size or restart point.
  int end_marks;
};
class EndOfRecordMarks : public FileData, public ::testing::WithParamInterface<EndMarkCase> {};

TEST_P(EndOfRecordMarks, FollowTheFormat) {
  const EndMarkCase c = GetParam();
  const std::string path = file("marks.dat");
  const bool records = c.recfm[0] == 'F';
  write_file(path, records ? v_file('F', 1000, records_of(1000, static_cast<int>(c.size)))
                           : pattern(static_cast<size_t>(c.size)));
  in_child([&] {
    open_db();
    Job j = job_for(path, c.recfm, records ? "V" : "U", 1000);
    if (c.restart >= 0) {
      // The restart value is turned back into the counters that lead to it. Records set both, 3
      // giving 3 records and 3000 bytes; kilobytes set the bytes alone, 100 giving 102400.
      j.cntrecord = records ? static_cast<int32_t>(c.restart) : 0;
      j.cntbyte = records ? c.restart * 1000 : c.restart * 1024;
    }
    const Sent s = send_job(j, c.restart >= 0, c.restart >= 0 ? accept_at(c.restart) : Script{});
    EXPECT_EQ(s.o.term, RPS_TC_OK);
    EXPECT_EQ(s.end_marks, c.end_marks);
    // The number of marks alone would not show where they stand, so the last piece is checked on
    // its own.
    EXPECT_TRUE(s.last_marked) << "the file ends with the end of a record";
  });
}

INSTANTIATE_TEST_SUITE_P(Table, EndOfRecordMarks,
                         ::testing::Values(EndMarkCase{"ThreeBlocks", "U", 120000, -1, 1},
                                           EndMarkCase{"ExactlyTwoBlocks", "U", 100000, -1, 1},
                                           EndMarkCase{"AfterARestart", "U", 300000, 100, 1},
                                           EndMarkCase{"Records", "F", 7, -1, 7},
                                           EndMarkCase{"RecordsAfterARestart", "F", 7, 3, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- codes -------------------------------------------------------------------------

// The bytes after a conversion by a built-in table ("AE", "EA").
std::string converted(const char *table, std::string bytes) {
  // The table name goes in as a writable array of two letters and the closing null. The bytes are
  // converted in place, which is why the parameter is taken by value and returned.
  char name[3];
  std::snprintf(name, sizeof name, "%s", table);
  EXPECT_EQ(lpcoco(name, bytes.data(), static_cast<long>(bytes.size())), 0);
  return bytes;
}

// What must happen to the bytes on their way out, compared with the content of the file. kPlusOne
// is the effect of the test's own table file.
enum class Expect { kSame, kToEbcdic, kToAscii, kPlusOne };
struct CodeCase {
  const char *name;
  const char *recfm;
  const char *file_code;
  const char *rcpt_code;
  bool temp;
  bool table_file;  // ET CODETABLE names a table of v -> v + 1
  Expect expect;
  // Checked apart from the bytes, because the two can differ: the row with temp set sends the
  // bytes unchanged and still reports the recipient's code E.
  const char *code_sent;
};
class Codes : public FileData, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(Codes, PiecesGoOutInTheCodeSent) {
  const CodeCase c = GetParam();
  const std::string path = file("code.dat"), table = file("plus1.tab");
  std::string numbers;
  // One number on each line, the line's place standing for the byte to convert: byte 0 becomes 1,
  // byte 65 becomes 66. The remainder takes 255 back to 0, so every value stays within a byte.
  for (int v = 0; v < 256; ++v) numbers += std::to_string((v + 1) % 256) + "\n";
  write_file(table, numbers);
  in_child([&] {
    // The built-in tables are read in the child only: the test process
    // keeps no engine state.
    const std::string plain = "Hello, partner: 0123456789 ABC xyz";
    // The file has to hold what its code says, so for code E the plain text is converted before it
    // is written. The other codes store it as it is.
    const std::string content = std::string(c.file_code) == "E" ? converted("AE", plain) : plain;
    write_file(path, content);
    open_db();
    Job j = job_for(path, c.recfm, "U");
    j.code = c.file_code;
    j.rcpt_code = c.rcpt_code;
    j.temp = c.temp;
    if (c.table_file) j.codetable = table;
    const Sent s = send_job(j, false, Script{});
    EXPECT_EQ(s.o.term, RPS_TC_OK);
    // Starts from the file's content and not from the plain text. For kSame no line below changes
    // it, and the EBCDIC rows convert from the bytes really stored.
    std::string want = content;
    if (c.expect == Expect::kToEbcdic) want = converted("AE", content);
    if (c.expect == Expect::kToAscii) want = converted("EA", content);
    if (c.expect == Expect::kPlusOne)
      for (char &ch : want) ch = static_cast<char>((static_cast<unsigned char>(ch) + 1) % 256);
    // The sample has no line end, so the text row can be compared in the same way, with no
    // carriage return to allow for.
    EXPECT_EQ(s.bytes, want);
    EXPECT_STREQ(s.o.sk.CODE, c.code_sent);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Table, Codes,
    ::testing::Values(CodeCase{"SameCode", "U", "A", "A", false, false, Expect::kSame, "A"},
                      CodeCase{"RecipientWantsEbcdic", "U", "A", "E", false, false, Expect::kToEbcdic, "E"},
                      CodeCase{"RecipientWantsAscii", "U", "E", "A", false, false, Expect::kToAscii, "A"},
                      CodeCase{"ProcessedCopyIsConvertedAlready", "U", "A", "E", true, false, Expect::kSame, "E"},
                      CodeCase{"BinaryCodeIsNeverConverted", "U", "X", "E", false, false, Expect::kSame, "X"},
                      CodeCase{"RecipientsCodeTable", "U", "A", "T", false, true, Expect::kPlusOne, "T"},
                      CodeCase{"EbcdicTextGoesOutInAscii", "T", "E", "E", false, false, Expect::kToAscii, "A"}),
    [](const auto &info) { return std::string(info.param.name); });

struct BadTableCase {
  const char *name;
  const char *codetable;  // "" : a file that does not exist
  bool empty_file;
  // An unusable table matters only if there is something to convert: the same table "0" ends in
  // RPS_TC_INTERNAL for a file with data and in RPS_TC_OK for an empty one.
  int term;
};
class UnusableCodeTable : public FileData, public ::testing::WithParamInterface<BadTableCase> {};

TEST_P(UnusableCodeTable, SendsNothingUnconverted) {
  const BadTableCase c = GetParam();
  const std::string path = file("bad.dat"), missing = file("no-such.tab");
  write_file(path, c.empty_file ? "" : "data that needs a table");
  in_child([&] {
    open_db();
    Job j = job_for(path, "U", "U");
    // The recipient's code T is what brings the code table into play. The file's own code is left
    // at the job's default.
    j.rcpt_code = "T";
    j.codetable = c.codetable[0] != '\0' ? c.codetable : missing;
    const Sent s = send_job(j, false, Script{});
    EXPECT_EQ(s.o.term, c.term);
    // Holds for each row: the empty file has no bytes to send, and the others must stop before the
    // first piece goes out unconverted.
    EXPECT_EQ(s.bytes, "");
    if (c.term != RPS_TC_OK) {
      EXPECT_EQ(s.letters.find('D'), std::string::npos) << "no DATA in the wrong code";
      EXPECT_STREQ(s.o.kt.STATUS, "in") << "given back by the program's end";
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableCodeTable,
                         ::testing::Values(BadTableCase{"TableZero", "0", false, RPS_TC_INTERNAL},
                                           BadTableCase{"TableZeroOfAnEmptyFile", "0", true, RPS_TC_OK},
                                           BadTableCase{"MissingTableFile", "", false, RPS_TC_INTERNAL}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- files that fail -------------------------------------------------------------------

// How the file fails: its open, its size (both through the file double),
// or every read (a directory in its place).
enum class Fault { kOpen, kSize, kRead };
struct FailCase {
  const char *name;
  const char *recfm;
  const char *vftyp;
  Fault fault;
  int16_t error;
};
class UnreadableFile : public FileData, public ::testing::WithParamInterface<FailCase> {};

// Whether descriptor fd is open on path.
bool names(int fd, const std::string &path) {
  // readlink writes no closing null, so the string is built from the returned length. A link that
  // fails gives -1 and counts as no match; one longer than 511 characters is cut short.
  char link[512];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
  return n > 0 && std::string(link, static_cast<size_t>(n)) == path;
}

TEST_P(UnreadableFile, LeavesTheCommandSchedulable) {
  const FailCase c = GetParam();
  const std::string path = file("fail.dat");
  if (c.fault == Fault::kRead) {
    // A directory can be opened for reading, but a read from it fails. This gets past the open and
    // lets the first read go wrong without the file double.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  } else {
    write_file(path, v_file('F', 80, records_of(80, 3)));
  }
  in_child([&] {
    open_db();
    const Job j = job_for(path, c.recfm, c.vftyp, 80);
    // Lives inside the child, up to the end of the transfer. For kRead no watch is set, since the
    // directory causes the failure by itself.
    zyn::test::FaultFs fs;
    if (c.fault == Fault::kOpen) {
      // The match is by path, so other files can still be opened. The null test comes first
      // because a string must not be compared with a null pointer.
      const int w = fs.watch(zyn::test::FsOp::kOpen,
                             [path](const zyn::test::FsCall &call) { return call.path != nullptr && path == call.path; });
      fs.fail_at(w, 1, EIO, true);
    } else if (c.fault == Fault::kSize) {
      // This call is matched by its descriptor, so names() looks up which file the descriptor is
      // open on. The open itself succeeds, and the expected error is that of a read.
      const int w = fs.watch(zyn::test::FsOp::kStat, [path](const zyn::test::FsCall &call) { return names(call.fd, path); });
      fs.fail_at(w, 1, EIO, true);
    }
    const Sent s = send_job(j, false, Script{});
    EXPECT_EQ(s.o.term, RPS_TC_SEND_ERROR);
    // The error code tells the stages apart while the termination code is the same for all:
    // RPS_ERR_OPEN for the open, RPS_ERR_READ for the size and for the reads.
    EXPECT_EQ(s.o.kt.ERRORCODE, c.error);
    EXPECT_STREQ(s.o.kt.STATUS, "qn") << "the monitor schedules it again";
    EXPECT_EQ(s.letters.find('D'), std::string::npos);
    EXPECT_EQ(rpsSessionEstablished(), 0) << "the session was aborted";
  });
}

INSTANTIATE_TEST_SUITE_P(Table, UnreadableFile,
                         ::testing::Values(FailCase{"RecordsNotOpened", "F", "V", Fault::kOpen, RPS_ERR_OPEN},
                                           FailCase{"BlocksNotOpened", "U", "U", Fault::kOpen, RPS_ERR_OPEN},
                                           FailCase{"BlockSizeNotRead", "U", "U", Fault::kSize, RPS_ERR_READ},
                                           FailCase{"RecordsNotRead", "F", "U", Fault::kRead, RPS_ERR_READ},
                                           FailCase{"BlocksNotRead", "U", "U", Fault::kRead, RPS_ERR_READ},
                                           FailCase{"TextNotRead", "T", "T", Fault::kRead, RPS_ERR_READ}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- abort and failed DATA ------------------------------------------------------------------

struct StopCase {
  const char *name;
  const char *recfm;
  bool abort;  // else the line fails
  // Large enough to have some data counted and small enough to stop before the end; the two bounds
  // on CNTBYTE below depend on it.
  int at;      // after this DATA buffer
  int term;
  int16_t error;
  bool stop_request = false;  // the line has seen the transmitter's stop request
};
class StoppedTransfer : public FileData, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedTransfer, SavesTheCountsSent) {
  const StopCase c = GetParam();
  const std::string path = file("stop.dat");
  const bool records = c.recfm[0] == 'F';
  // Content for many buffers: 300 records of 1000 bytes, or 1048576 bytes in one piece, so the
  // stop falls inside the transfer.
  const std::string content = records ? v_file('F', 1000, records_of(1000, 300)) : pattern(1 << 20);
  write_file(path, content);
  in_child([&] {
    open_db();
    const Job j = job_for(path, c.recfm, records ? "V" : "U", 1000);
    Script script;
    if (c.abort)
      script.abort_at_data = c.at;
    else
      script.fail_after_data = c.at;
    // Noted before the transfer starts. The line then fails after the same 30 buffers as in the
    // row above it in the table, but the result is RPS_TC_FORCED_END with error 0 instead of a
    // send error.
    if (c.stop_request) rplNoteStopRequest();
    const Sent s = send_job(j, false, script);
    EXPECT_EQ(s.o.term, c.term);
    EXPECT_EQ(s.o.kt.ERRORCODE, c.error);
    EXPECT_STREQ(s.o.kt.STATUS, "qn");
    // Together with the next check this shows a transfer cut in the middle: something was counted,
    // but less than the whole file.
    EXPECT_GT(s.o.sk.CNTBYTE, 0);
    EXPECT_LT(s.o.sk.CNTBYTE, records ? 300000 : 1 << 20);
    // Only whole pieces the session layer took are counted.
    EXPECT_EQ(s.o.sk.CNTBYTE % (records ? 1000 : RPS_BLOCK_SIZE), 0);
    if (records) {
      // Records and bytes must have been saved as a pair. If one ran ahead of the other, a restart
      // would count the wrong bytes before its position.
      EXPECT_EQ(s.o.sk.CNTBYTE, static_cast<int64_t>(s.o.sk.CNTRECORD) * 1000);
    }
    EXPECT_EQ(s.letters.find('T'), std::string::npos) << "no EFID";
  });
}

INSTANTIATE_TEST_SUITE_P(Table, StoppedTransfer,
                         ::testing::Values(StopCase{"AbortOfRecords", "F", true, 1, RPS_TC_FORCED_END, 0},
                                           StopCase{"AbortOfBlocks", "U", true, 1, RPS_TC_FORCED_END, 0},
                                           StopCase{"FailedDataOfRecords", "F", false, 1, RPS_TC_SEND_ERROR, RPS_ERR_SEND},
                                           StopCase{"FailedDataOfBlocks", "U", false, 30, RPS_TC_SEND_ERROR, RPS_ERR_SEND},
                                           // The server's own stop, not the line's fault: queued again.
                                           StopCase{"LineEndedByTheStopRequest", "U", false, 30, RPS_TC_FORCED_END, 0,
                                                    true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileData, UnknownRecordFormatIsAnInternalError) {
  in_child([] {
    open_db();
    fresh_sender();
    // The format is written straight into the job, with no file and no session, so rpsodd meets a
    // letter that is none of the F, V, U and T used in the other tests.
    std::snprintf(rpsSendJob()->Es_recf, sizeof rpsSendJob()->Es_recf, "Q");
    EXPECT_EQ(rpsodd(), 99);
    // The return value is not the only sign of the error: both commands must be pushed as well,
    // and the comparison also fixes their order.
    EXPECT_EQ(drain(), (std::vector<std::string>{"exit|INTERNAL_ERROR", "status|SEND_ERROR"}));
  });
}

}  // namespace

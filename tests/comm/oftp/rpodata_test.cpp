// DATA buffers and credit: golden packing, round trips of every format
// across buffer boundaries, refusal of buffers that break their framing, the
// negotiation of limits and the credit windows of both sides over a
// scripted link.
#include "comm/oftp/rpodata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/case_name.h"

namespace zyn::oftp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A string literal passed here ends at its first zero byte, so zero bytes in test data have to
// come from H or Repeat.
Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes Repeat(std::uint8_t byte, std::size_t n) { return Bytes(n, byte); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// n bytes counting up from first (mod 251), so that order errors show.
Bytes Counting(std::size_t n, std::size_t first = 0) {
  // The modulus 251 is prime and shares no factor with 63, 125 or 128, so a block moved by a
  // subrecord or buffer length does not match the bytes expected there.
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((first + i) % 251);
  return out;
}
// There is no range check: at + n must not exceed b.size().
Bytes Slice(const Bytes &b, std::size_t at, std::size_t n) {
  return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}
// One subrecord header. Bit 0x80 ends the record, bit 0x40 marks a run whose single byte follows,
// and the low six bits hold the count, at most 63. So 0x83 is three literal bytes that end a
// record, and 0x43 is one byte repeated three times with more of the record to come.
Bytes H(std::uint8_t header) { return Bytes{header}; }

// Makes a mismatch readable in the failure message: the buffer D, 0x83, A comes out as "44 83 41
// ".
std::string Hex(const Bytes &b) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

// Keeps a copy of every buffer the packer sends, so a test can compare them after the packer has
// gone on to the next. Returning 0 reports success, so packing continues.
class BufferCollector final : public BufferSink {
 public:
  int SendBuffer(const std::uint8_t *buffer, std::size_t length) override {
    buffers.emplace_back(buffer, buffer + length);
    return 0;
  }
  std::vector<Bytes> buffers;
};

struct Record {
  int kind;
  Bytes bytes;
};

// Keeps a copy of each delivered record and can play a receiver that gives up: the record whose
// number is abort_at, counted from 1, is still stored, but its call returns abort_reason.
class RecordCollector final : public RecordSink {
 public:
  int DeliverRecord(int kind, const std::uint8_t *data, std::size_t length) override {
    records.push_back(Record{kind, Bytes(data, data + length)});
    return records.size() == abort_at ? abort_reason : 0;
  }
  std::vector<Record> records;
  // The default 0 never matches, because the size is compared after the push and is then at least
  // 1.
  std::size_t abort_at = 0;
  int abort_reason = 0;
};

// The buffers of one file packed with a buffer of buffer_size; the last
// record goes with the given last-piece flag, the others without.
std::vector<Bytes> PackFile(char format, std::size_t buffer_size, bool compress, bool runs_as_bytes,
                            const std::vector<Bytes> &records, bool last_piece) {
  RecordEnd rule;
  // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
  // function that returns one. After a failure here the helper still runs on.
  EXPECT_EQ(RecordEndOf(format, &rule), RPO_RC_OK);
  DataPacker packer;
  EXPECT_EQ(packer.Configure(buffer_size), RPO_RC_OK);
  packer.BeginFile(rule, compress, runs_as_bytes);
  BufferCollector sink;
  // The flag is tied to the last index, so an empty record list never sets it, and the Flush after
  // the loop then has nothing to send.
  for (std::size_t i = 0; i < records.size(); ++i) {
    const bool last = last_piece && i + 1 == records.size();
    EXPECT_EQ(packer.PutRecord(records[i].data(), records[i].size(), false, last, sink), RPO_RC_OK);
  }
  // PutRecord passes on buffers only as they fill. Without this call the last, partly filled
  // buffer would be missing from the result.
  EXPECT_EQ(packer.Flush(sink), RPO_RC_OK);
  return sink.buffers;
}

// ---------------------------------------------------------------------------
// Golden packing

struct PackCase {
  // One golden case: the packing settings and the records go in, and expected lists the exact
  // bytes of every buffer that must come out, including the leading letter.
  const char *name;
  char format;
  bool compress;
  // With compress on, this still makes the packer write runs as literal bytes, as the "processed
  // copy" case shows.
  bool runs_as_bytes;
  std::size_t buffer_size;
  std::vector<Bytes> records;
  // Matters for format U, where only the last piece carries the end mark: "abc" is packed with
  // header 0x03 without this flag and would get 0x83 with it.
  bool last_piece;
  std::vector<Bytes> expected;
};

// Builds the golden table. The two long expectations are computed first, because a record of 1000
// bytes is easier to check as a rule than as a literal.
std::vector<PackCase> PackCases() {
  // Each buffer of 128 holds the letter, a header with 63 bytes and a header with 62 bytes: 1 + 1
  // + 63 + 1 + 62 = 128. That carries 125 data bytes, so 1000 bytes take exactly eight buffers.
  const Bytes c1000 = Counting(1000);
  std::vector<Bytes> eight;
  for (std::size_t i = 0; i < 8; ++i) {
    // 0xBE is 0x3E with the end bit set. Only the eighth buffer has it, because the record runs on
    // through the seven before it.
    const std::uint8_t second = i == 7 ? 0xBE : 0x3E;  // 62 bytes, the last ends the record
    eight.push_back(Cat({B("D"), H(0x3F), Slice(c1000, i * 125, 63), H(second),
                         Slice(c1000, i * 125 + 63, 62)}));
  }
  // A run longer than 63 is split into several compressed subrecords. Here 15 x 63 = 945 and the
  // last covers 55 (0x37), whose header with the end and run bits is 0xF7. The result is 33 bytes
  // and fits one buffer.
  Bytes run1000 = B("D");
  for (int i = 0; i < 15; ++i) run1000 = Cat({run1000, H(0x7F), B("x")});
  run1000 = Cat({run1000, H(0xF7), B("x")});  // 15 x 63 + 55
  // The cases fix these choices: a run of two stays literal, since a header and a byte would save
  // nothing, while three or more are compressed. The rest of a split run stays compressed even for
  // one byte, so 64 becomes 63 + 1 with 0xC1. A run of 200 is 63 + 63 + 63 + 11, two pairs to each
  // buffer of 5. An empty F record still needs its 0x80 header to exist, while an empty T piece
  // has nothing to mark and sends no buffer.
  return {
      {"AAB compressed F", 'F', true, false, 128, {B("AAB")}, false, {Cat({B("D"), H(0x83), B("AAB")})}},
      {"AAAB compressed F", 'F', true, false, 128, {B("AAAB")}, false,
       {Cat({B("D"), H(0x43), B("A"), H(0x81), B("B")})}},
      {"AAAB compressed T", 'T', true, false, 128, {B("AAAB")}, false,
       {Cat({B("D"), H(0x43), B("A"), H(0x01), B("B")})}},
      {"AABBB compressed V", 'V', true, false, 128, {B("AABBB")}, false,
       {Cat({B("D"), H(0x02), B("AA"), H(0xC3), B("B")})}},
      {"AB CCCC D compressed U not last", 'U', true, false, 128, {B("ABCCCCD")}, false,
       {Cat({B("D"), H(0x02), B("AB"), H(0x44), B("C"), H(0x01), B("D")})}},
      {"run of 2 U last piece", 'U', true, false, 128, {B("xx")}, true, {Cat({B("D"), H(0x82), B("xx")})}},
      {"run of 3 U last piece", 'U', true, false, 128, {B("xxx")}, true, {Cat({B("D"), H(0xC3), B("x")})}},
      {"run of 63 U last piece", 'U', true, false, 128, {Repeat('x', 63)}, true,
       {Cat({B("D"), H(0xFF), B("x")})}},
      {"run of 64 U last piece", 'U', true, false, 128, {Repeat('x', 64)}, true,
       {Cat({B("D"), H(0x7F), B("x"), H(0xC1), B("x")})}},
      {"run of 100 F", 'F', true, false, 128, {Repeat('x', 100)}, false,
       {Cat({B("D"), H(0x7F), B("x"), H(0xE5), B("x")})}},
      {"run of 1000 U last piece", 'U', true, false, 128, {Repeat('x', 1000)}, true, {run1000}},
      {"run of 200 compressed across buffers of 5", 'F', true, false, 5, {Repeat('x', 200)}, false,
       {Cat({B("D"), H(0x7F), B("x"), H(0x7F), B("x")}), Cat({B("D"), H(0x7F), B("x"), H(0xCB), B("x")})}},
      {"record of 1000 uncompressed over 8 buffers of 128", 'F', false, false, 128, {c1000}, false, eight},
      {"processed copy sends runs as bytes", 'F', true, true, 128, {B("AAAB")}, false,
       {Cat({B("D"), H(0x03), B("AAA"), H(0x81), B("B")})}},
      {"empty F record", 'F', true, false, 128, {Bytes{}}, false, {Cat({B("D"), H(0x80)})}},
      {"empty T piece sends nothing", 'T', true, false, 128, {Bytes{}}, false, {}},
      {"U not last piece is unmarked", 'U', false, false, 128, {B("abc")}, false, {Cat({B("D"), H(0x03), B("abc")})}},
  };
}

// Runs once for each entry of PackCases.
class DataPackGolden : public ::testing::TestWithParam<PackCase> {};

TEST_P(DataPackGolden, BuffersAreExactly) {
  const PackCase &c = GetParam();
  const std::vector<Bytes> sent = PackFile(c.format, c.buffer_size, c.compress, c.runs_as_bytes, c.records, c.last_piece);
  // Must stop the test on a mismatch, because the loop below indexes both lists by the same
  // number.
  ASSERT_EQ(sent.size(), c.expected.size());
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_EQ(Hex(sent[i]), Hex(c.expected[i])) << "buffer " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DataPackGolden, ::testing::ValuesIn(PackCases()), test::NamedCase());

// A buffer carries one kind of record, named by its first letter. Both records would fit together
// in 128 bytes, so it is the change of kind alone that sends the D buffer before the Z record is
// packed.
TEST(DataPack, ZRecordsGoInZBuffersAndADBufferIsSentFirst) {
  DataPacker packer;
  ASSERT_EQ(packer.Configure(128), RPO_RC_OK);
  packer.BeginFile(RecordEnd::kEveryRecord, false, false);
  BufferCollector sink;
  ASSERT_EQ(packer.PutRecord(B("ab").data(), 2, false, false, sink), RPO_RC_OK);
  ASSERT_EQ(packer.PutRecord(B("cd").data(), 2, true, false, sink), RPO_RC_OK);
  ASSERT_EQ(packer.Flush(sink), RPO_RC_OK);
  ASSERT_EQ(sink.buffers.size(), 2u);
  EXPECT_EQ(Hex(sink.buffers[0]), Hex(Cat({B("D"), H(0x82), B("ab")})));
  EXPECT_EQ(Hex(sink.buffers[1]), Hex(Cat({B("Z"), H(0x82), B("cd")})));
}

TEST(DataPack, BufferTooSmallOrNotConfiguredIsRefused) {
  DataPacker packer;
  BufferCollector sink;
  EXPECT_EQ(packer.PutRecord(B("a").data(), 1, false, false, sink), RPO_RC_ERROR);
  // Two bytes have room for the letter and one header but for no data byte, so such a buffer could
  // never move a record forward.
  EXPECT_EQ(packer.Configure(2), RPO_RC_ERROR);
  // The refused size must not leave the packer half configured: it behaves as before Configure and
  // hands nothing to the sink.
  EXPECT_EQ(packer.PutRecord(B("a").data(), 1, false, false, sink), RPO_RC_ERROR);
  EXPECT_TRUE(sink.buffers.empty());
  RecordEnd rule;
  EXPECT_EQ(RecordEndOf('X', &rule), RPO_RC_ERROR);
}

// ---------------------------------------------------------------------------
// Round trips across buffer boundaries

struct TripCase {
  // A std::string rather than a char pointer, since the names are put together at run time from
  // format, compression and buffer size.
  std::string name;
  char format;
  // The exact length of an F record and the upper limit of a V record. U and T are streams without
  // a record length and pass 0.
  long lrecl;
  std::size_t buffer_size;
  bool compress;
  std::vector<Bytes> records;
};

// Bytes with runs of several lengths among noise.
Bytes Mixed(std::size_t n, unsigned seed) {
  // A fixed seed makes a failing case repeat with the same library. The distribution below may
  // give other values with another standard library, so no test may rely on particular bytes.
  std::mt19937 gen(seed);
  Bytes out;
  while (out.size() < n) {
    // Lengths up to 80 go past the subrecord limit of 63, so some runs have to be split.
    const std::size_t run = std::uniform_int_distribution<std::size_t>(1, 80)(gen);
    const auto byte = static_cast<std::uint8_t>(gen());
    const bool repeat = (gen() & 1) != 0;
    // The second condition cuts the last run short, so the result has exactly n bytes; n = 0 gives
    // an empty record.
    for (std::size_t i = 0; i < run && out.size() < n; ++i) {
      out.push_back(repeat ? byte : static_cast<std::uint8_t>(gen()));
    }
  }
  return out;
}

// Gives 24 cases: four formats, with and without compression, at three buffer sizes. The record
// sets are built once and shared, so a failure in one case alone points to its settings and not to
// its data.
std::vector<TripCase> TripCases() {
  std::vector<Bytes> fixed;
  for (unsigned i = 0; i < 40; ++i) fixed.push_back(Mixed(300, i));
  std::vector<Bytes> variable;
  for (unsigned round = 0; round < 4; ++round) {
    // The lengths sit at the edges: empty, runs too short to compress, either side of the 63 of
    // one subrecord, about two subrecords and the size of the smallest buffer, and the record
    // limit of 300 itself.
    for (std::size_t n : {0u, 1u, 2u, 3u, 62u, 63u, 64u, 126u, 127u, 128u, 299u, 300u}) {
      variable.push_back(Mixed(n, static_cast<unsigned>(n + round)));
    }
  }
  // The pieces are both shorter and longer than the 1024 bytes the receiver collects, so its
  // records end at other places than the sender's. The 4000 zero bytes are one run that compresses
  // into many subrecords.
  std::vector<Bytes> pieces{Mixed(700, 1), Mixed(1500, 2), Mixed(3, 3), Repeat(0, 4000), Mixed(5000, 5)};
  std::vector<Bytes> lines{B("first line"), Repeat(' ', 1030), B("x"), Mixed(2048, 9), Mixed(4000, 10)};
  std::vector<TripCase> out;
  for (bool compress : {false, true}) {
    for (std::size_t size : {std::size_t{128}, std::size_t{331}, std::size_t{2048}}) {
      const std::string tag = std::string(compress ? " compressed" : " plain") + " buffer " + std::to_string(size);
      out.push_back({"F" + tag, 'F', 300, size, compress, fixed});
      out.push_back({"V" + tag, 'V', 300, size, compress, variable});
      out.push_back({"U" + tag, 'U', 0, size, compress, pieces});
      out.push_back({"T" + tag, 'T', 0, size, compress, lines});
    }
  }
  return out;
}

class DataRoundTrip : public ::testing::TestWithParam<TripCase> {};

// Packs a whole file, feeds the buffers to one unpacker in order and compares what it delivers.
// The unpacker has to keep a half-received record between calls, since records are split wherever
// a buffer fills.
TEST_P(DataRoundTrip, RecordsComeBackAcrossBufferBoundaries) {
  const TripCase &c = GetParam();
  RecordEnd rule;
  ASSERT_EQ(RecordEndOf(c.format, &rule), RPO_RC_OK);
  const std::vector<Bytes> sent = PackFile(c.format, c.buffer_size, c.compress, false, c.records, true);
  // With a single buffer no record would cross a boundary and the case would prove nothing.
  ASSERT_GT(sent.size(), 1u);

  DataUnpacker unpacker;
  ASSERT_EQ(unpacker.BeginFile(c.format, c.lrecl), RPO_RC_OK);
  RecordCollector got;
  std::uint64_t placed = 0;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Bytes &b = sent[i];
    EXPECT_LE(b.size(), c.buffer_size);
    // Only the last buffer is sent before fewer than 2 bytes are free.
    if (i + 1 < sent.size()) {
      // With a buffer of 128 this accepts 127 or 128 bytes. One free byte could take a header but
      // not the data behind it.
      EXPECT_GE(b.size() + 1, c.buffer_size) << "buffer " << i;
    }
    ASSERT_EQ(unpacker.SendDataToReceiver(b.data(), b.size(), got, &placed), RPO_RC_OK) << "buffer " << i;
  }
  // Needed for T, which has no end mark: the stream's last bytes, fewer than 1024, stay in the
  // unpacker until this call.
  ASSERT_EQ(unpacker.Flush(got), RPO_RC_OK);

  const std::size_t total =
      std::accumulate(c.records.begin(), c.records.end(), std::size_t{0},
                      [](std::size_t s, const Bytes &r) { return s + r.size(); });
  // The unpacker adds to the counter and does not reset it, so after all buffers it holds the data
  // bytes of the whole file. Letters and headers are not counted, and a compressed run counts at
  // its full length.
  EXPECT_EQ(placed, total);
  for (const Record &r : got.records) EXPECT_EQ(r.kind, kRecordKindData);
  // F and V mark the end of every record, so records come back one to one. U and T lose the
  // sender's boundaries, so only the joined bytes and the piece sizes can be compared.
  if (rule == RecordEnd::kEveryRecord) {
    ASSERT_EQ(got.records.size(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(got.records[i].bytes, c.records[i]) << "record " << i;
    }
  } else {
    // A stream comes back as pieces of 1024 bytes, the last one shorter.
    Bytes stream, joined;
    for (const Bytes &r : c.records) stream.insert(stream.end(), r.begin(), r.end());
    for (std::size_t i = 0; i < got.records.size(); ++i) {
      const Bytes &piece = got.records[i].bytes;
      if (i + 1 < got.records.size()) {
        EXPECT_EQ(piece.size(), kStreamRecordBuffer);
      }
      joined.insert(joined.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(joined, stream);
    // Division rounded up. The T lines total 7089 bytes, which gives six full pieces of 1024 and a
    // seventh of 945.
    EXPECT_EQ(got.records.size(), (stream.size() + kStreamRecordBuffer - 1) / kStreamRecordBuffer);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DataRoundTrip, ::testing::ValuesIn(TripCases()), test::NamedCase());

// The record buffer becomes full with the same subrecord that carries the end mark. Delivering
// once for "full" and again for "ended" would add an empty record, and so would a Flush that did
// not see that nothing was left.
TEST(DataUnpack, ULastPieceFillingTheRecordBufferGivesOneRecord) {
  const Bytes piece = Mixed(kStreamRecordBuffer, 4);
  const std::vector<Bytes> sent = PackFile('U', 4096, false, false, {piece}, true);
  ASSERT_EQ(sent.size(), 1u);
  // Taking off the letter leaves 1024 data bytes and 17 headers, 1041 in all, well inside one
  // buffer of 4096.
  EXPECT_EQ(sent[0].size() - 1, piece.size() + 17);  // 16 x 63 + 16: 17 headers
  DataUnpacker unpacker;
  ASSERT_EQ(unpacker.BeginFile('U', 0), RPO_RC_OK);
  RecordCollector got;
  std::uint64_t placed = 0;
  ASSERT_EQ(unpacker.SendDataToReceiver(sent[0].data(), sent[0].size(), got, &placed), RPO_RC_OK);
  ASSERT_EQ(unpacker.Flush(got), RPO_RC_OK);
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_EQ(got.records[0].bytes, piece);
}

// A header of 0x80 alone is a record of length 0 and has to be delivered, not skipped. The kind
// comes from the buffer's letter and holds for both records in it, and the count is 2 because
// headers add nothing.
TEST(DataUnpack, EmptyVRecordAndZBufferKind) {
  DataUnpacker unpacker;
  ASSERT_EQ(unpacker.BeginFile('V', 10), RPO_RC_OK);
  RecordCollector got;
  std::uint64_t placed = 0;
  const Bytes buffer = Cat({B("Z"), H(0x80), H(0x82), B("ab")});
  ASSERT_EQ(unpacker.SendDataToReceiver(buffer.data(), buffer.size(), got, &placed), RPO_RC_OK);
  ASSERT_EQ(got.records.size(), 2u);
  EXPECT_EQ(got.records[0].kind, kRecordKindZ);
  EXPECT_TRUE(got.records[0].bytes.empty());
  EXPECT_EQ(got.records[1].bytes, B("ab"));
  EXPECT_EQ(placed, 2u);
}

// ---------------------------------------------------------------------------
// Refusals: each buffer is an exact-size heap block, so a read past its end
// would be caught by the address sanitizer.

struct RefuseCase {
  const char *name;
  char format;
  long lrecl;
  Bytes buffer;
  // Broken framing gives RPO_RC_ERROR, while a well-framed record of the wrong length gives
  // RPO_RC_INVALID. The fault then names the cause more closely.
  int rc;
  DataFault fault;
  // Records completed before the fault stay delivered; the unpacker does not take them back.
  std::size_t delivered;
};

std::vector<RefuseCase> RefuseCases() {
  // Counts are checked against the bytes that remain: 0x0A claims 10 where 5 follow, and 0xC5
  // needs one byte and has none. Record length is added up over subrecords, so 3 + 2 breaks a
  // limit of 4, and a run counts expanded, so 0xC5 with one byte makes 5. An F record that is too
  // short shows only when its end bit arrives.
  return {
      {"uncompressed count past the end", 'U', 0, Cat({B("D"), H(0x0A), B("abcde")}), RPO_RC_ERROR, DataFault::kOverrun, 0},
      {"count 63 with nothing behind", 'U', 0, Cat({B("D"), H(0xBF)}), RPO_RC_ERROR, DataFault::kOverrun, 0},
      {"compressed header without its byte", 'U', 0, Cat({B("D"), H(0x03), B("abc"), H(0xC5)}), RPO_RC_ERROR,
       DataFault::kOverrun, 0},
      {"overrun after a whole record", 'V', 10, Cat({B("D"), H(0x83), B("abc"), H(0x85), B("ab")}), RPO_RC_ERROR,
       DataFault::kOverrun, 1},
      {"letter neither D nor Z", 'U', 0, Cat({B("H"), H(0x81), B("a")}), RPO_RC_ERROR, DataFault::kBadLetter, 0},
      {"empty buffer", 'U', 0, Bytes{}, RPO_RC_ERROR, DataFault::kBadLetter, 0},
      {"F record shorter than lrecl", 'F', 4, Cat({B("D"), H(0x83), B("abc")}), RPO_RC_INVALID,
       DataFault::kRecordLength, 0},
      {"V record longer than lrecl", 'V', 4, Cat({B("D"), H(0x85), B("abcde")}), RPO_RC_INVALID,
       DataFault::kRecordLength, 0},
      {"V record longer over two subrecords", 'V', 4, Cat({B("D"), H(0x03), B("abc"), H(0x82), B("de")}),
       RPO_RC_INVALID, DataFault::kRecordLength, 0},
      {"F record compressed past lrecl", 'F', 4, Cat({B("D"), H(0xC5), B("x")}), RPO_RC_INVALID,
       DataFault::kRecordLength, 0},
  };
}

class DataUnpackRefuse : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(DataUnpackRefuse, BufferIsRefusedNeverReadPast) {
  const RefuseCase &c = GetParam();
  DataUnpacker unpacker;
  ASSERT_EQ(unpacker.BeginFile(c.format, c.lrecl), RPO_RC_OK);
  RecordCollector got;
  std::uint64_t placed = 0;
  const std::vector<std::uint8_t> exact(c.buffer);  // no spare capacity behind the bytes
  // For the empty buffer case data() may be null and the length is 0, so the unpacker has to check
  // the length before it looks at the letter.
  EXPECT_EQ(unpacker.SendDataToReceiver(exact.data(), exact.size(), got, &placed), c.rc);
  EXPECT_EQ(unpacker.fault(), c.fault);
  EXPECT_EQ(got.records.size(), c.delivered);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataUnpackRefuse, ::testing::ValuesIn(RefuseCases()), test::NamedCase());

TEST(DataUnpack, WithoutAFileOrWithAnUnknownFormatNothingIsRead) {
  DataUnpacker unpacker;
  RecordCollector got;
  std::uint64_t placed = 0;
  const Bytes buffer = Cat({B("D"), H(0x81), B("a")});
  // The buffer itself is well formed; it is refused only because no BeginFile came first.
  EXPECT_EQ(unpacker.SendDataToReceiver(buffer.data(), buffer.size(), got, &placed), RPO_RC_ERROR);
  EXPECT_EQ(unpacker.fault(), DataFault::kNoFile);
  EXPECT_EQ(unpacker.BeginFile('Q', 10), RPO_RC_ERROR);
  // A BeginFile that fails opens no file, so the same buffer is still refused, and neither the
  // sink nor the counter is touched.
  EXPECT_EQ(unpacker.SendDataToReceiver(buffer.data(), buffer.size(), got, &placed), RPO_RC_ERROR);
  EXPECT_TRUE(got.records.empty());
  EXPECT_EQ(placed, 0u);
}

// The sink's return value 8 comes back unchanged as the result of the call, so fault() is what
// tells a receiver's abort from an error of the unpacker. The second record, though complete in
// the same buffer, is not delivered.
TEST(DataUnpack, ReceiverAbortReasonStopsTheBuffer) {
  DataUnpacker unpacker;
  ASSERT_EQ(unpacker.BeginFile('V', 10), RPO_RC_OK);
  RecordCollector got;
  got.abort_at = 1;
  got.abort_reason = 8;
  std::uint64_t placed = 0;
  const Bytes buffer = Cat({B("D"), H(0x81), B("a"), H(0x81), B("b")});
  EXPECT_EQ(unpacker.SendDataToReceiver(buffer.data(), buffer.size(), got, &placed), 8);
  EXPECT_EQ(unpacker.fault(), DataFault::kReceiverAbort);
  EXPECT_EQ(got.records.size(), 1u);
}

// The header 0x05 has no end bit and five bytes are far below 1024, so nothing shows that the
// piece is complete until Flush is called.
TEST(DataUnpack, TPiecePendingAtTheEndIsDeliveredByFlush) {
  DataUnpacker unpacker;
  ASSERT_EQ(unpacker.BeginFile('T', 0), RPO_RC_OK);
  RecordCollector got;
  std::uint64_t placed = 0;
  const Bytes buffer = Cat({B("D"), H(0x05), B("hello")});
  ASSERT_EQ(unpacker.SendDataToReceiver(buffer.data(), buffer.size(), got, &placed), RPO_RC_OK);
  EXPECT_TRUE(got.records.empty());
  ASSERT_EQ(unpacker.Flush(got), RPO_RC_OK);
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_EQ(got.records[0].bytes, B("hello"));
  // Flush also closes the file.
  EXPECT_FALSE(unpacker.in_file());
  // A second flush has nothing left.
  ASSERT_EQ(unpacker.Flush(got), RPO_RC_OK);
  EXPECT_EQ(got.records.size(), 1u);
}

// ---------------------------------------------------------------------------
// Negotiation

struct NegotiateCase {
  const char *name;
  OftpLimits own;
  OftpLimits partner;
  // What both ends must arrive at from own and partner.
  OftpLimits agreed;
};

class DataNegotiate : public ::testing::TestWithParam<NegotiateCase> {};

// Each limit is taken by itself, not one side's set as a whole: credit 10 with buffer 128 against
// credit 5 with buffer 4096 gives 5 and 128, one value from each side.
TEST_P(DataNegotiate, BothSidesTakeTheSmaller) {
  const NegotiateCase &c = GetParam();
  const OftpLimits responder = NegotiateLimits(c.own, c.partner);
  EXPECT_EQ(responder.credit, c.agreed.credit);
  EXPECT_EQ(responder.buffer_size, c.agreed.buffer_size);
  EXPECT_EQ(responder.level, c.agreed.level);
  // The initiator takes the smaller of its offer and the answer: the same.
  const OftpLimits initiator = NegotiateLimits(c.partner, responder);
  // Both ends must hold the same values, above all the credit, or one would wait for a CDT that
  // the other does not yet owe.
  EXPECT_EQ(initiator.credit, responder.credit);
  EXPECT_EQ(initiator.buffer_size, responder.buffer_size);
  EXPECT_EQ(initiator.level, responder.level);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataNegotiate,
                         ::testing::Values(NegotiateCase{"partner smaller", {8, 2048, 2}, {3, 1024, 1}, {3, 1024, 1}},
                                           NegotiateCase{"own smaller", {2, 512, 1}, {99, 99999, 2}, {2, 512, 1}},
                                           NegotiateCase{"mixed", {10, 128, 2}, {5, 4096, 2}, {5, 128, 2}},
                                           NegotiateCase{"equal", {8, 2048, 2}, {8, 2048, 2}, {8, 2048, 2}}),
                         test::NamedCase());

// ---------------------------------------------------------------------------
// The data path over a scripted link

class ScriptLink final : public DataLink {
 public:
  int Send(const std::uint8_t *command, std::size_t length, bool answer_expected, const char *text) override {
    // S1 is a buffer that expects an answer, the last of a window; S0 is one that does not.
    log += answer_expected ? "S1 " : "S0 ";
    sent.emplace_back(command, command + length);
    (void)text;
    return send_rc;
  }
  // Hands out the scripted answers in order, one for each call.
  int Receive(std::uint8_t *buffer, std::size_t *length, const char *text) override {
    log += std::string("R:") + text + " ";
    // An empty script plays a line that fails; the path is expected to pass the 8 on.
    if (answers.empty()) return 8;
    const Bytes a = answers.front();
    answers.erase(answers.begin());
    // The caller's length is the room in its buffer on entry and the bytes received on return, so
    // a longer answer is cut to fit.
    const std::size_t n = std::min(a.size(), *length);
    std::copy(a.begin(), a.begin() + static_cast<long>(n), buffer);
    *length = n;
    // An ESID with a reason, such as F03, is reported by the return code, while F00 returns 0 like
    // any other command. The path has to recognise the second by its content.
    return n >= 2 && a[0] == 'F' && !(a[1] == '0' && a[2] == '0') ? 12 : 0;
  }
  int SendCdt() override {
    log += "CDT ";
    // The buffer exchange sends an ESID in place of any command while a
    // reason is pending.
    return pending != 0 ? 12 : 0;
  }
  int SendEsid(int reason) override {
    log += "ESID" + std::to_string(reason) + " ";
    // The reason stays pending after the ESID, so a later SendCdt would return 12 as well.
    pending = reason;
    esid = true;
    return 0;
  }
  int PendingEsid() const override { return pending; }
  void SetPendingEsid(int reason) override { pending = reason; }
  bool EsidExchanged() const override { return esid; }
  // May be called with any command: only one of at least three bytes that begins with F counts as
  // an ESID.
  void NoteEsid(const std::uint8_t *command, std::size_t length) override {
    if (length >= 3 && command[0] == 'F') esid = true;
  }
  int DeliverRecord(int kind, const std::uint8_t *data, std::size_t length) override {
    records.push_back(Record{kind, Bytes(data, data + length)});
    return records.size() == abort_at ? abort_reason : 0;
  }
  // Keeps one entry for each call instead of a sum, so tests can see how often the path counts as
  // well as how much.
  void CountData(std::uint64_t bytes) override { counted.push_back(bytes); }

  std::string log;
  std::vector<Bytes> sent;
  std::vector<Bytes> answers;
  std::vector<Record> records;
  std::vector<std::uint64_t> counted;
  int send_rc = 0;
  int pending = 0;
  bool esid = false;
  std::size_t abort_at = 0;
  int abort_reason = 0;
};

// A record that fills exactly one buffer of 128 (125 bytes in two subrecords
// of 63 and 62 leave 0 free).
const Bytes kFullBuffer = Counting(125);

// A session with buffer size 128, which kFullBuffer fills exactly. With partner_z false the path
// refuses Z records in both directions.
DataSession Session(long credit, bool partner_z = false) {
  return DataSession{128, credit, false, partner_z};
}

struct CreditCase {
  const char *name;
  long credit;
  int buffers;
  // The exact order of sends and waits, in the words ScriptLink writes.
  const char *log;
};

class DataSendCredit : public ::testing::TestWithParam<CreditCase> {};

// Every record fills one buffer, so each SendData sends exactly one and the log shows the window
// directly. The wait belongs to the call that sends the window's last buffer, not to the next one.
TEST_P(DataSendCredit, SenderStopsAtTheWindowEndUntilACdtCame) {
  const CreditCase &c = GetParam();
  ScriptLink link;
  // One answer for each buffer is more than a credit above 1 uses up; the spare ones show that the
  // path does not read the line before the window ends.
  for (int i = 0; i < c.buffers; ++i) link.answers.push_back(B("C  "));
  DataPath path(link);
  ASSERT_EQ(path.BeginSession(Session(c.credit)), RPO_RC_OK);
  ASSERT_EQ(path.BeginSendFile('U', false), RPO_RC_OK);
  for (int i = 0; i < c.buffers; ++i) {
    ASSERT_EQ(path.SendData(kFullBuffer.data(), static_cast<long>(kFullBuffer.size()), false), RPO_RC_OK);
  }
  EXPECT_EQ(link.log, c.log);
  EXPECT_EQ(link.sent.size(), static_cast<std::size_t>(c.buffers));
}

// With credit 3 the counter runs down over three buffers, the CDT refills it, and the seventh
// buffer is the first of a third window and goes out as S0. Credit 0 acts like credit 1, so it
// neither blocks sending nor lifts the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataSendCredit,
    ::testing::Values(CreditCase{"credit 1 waits after every buffer", 1, 3, "S1 R:CREDIT S1 R:CREDIT S1 R:CREDIT "},
                      CreditCase{"credit 3 sends two freely and waits after the third", 3, 7,
                                 "S0 S0 S1 R:CREDIT S0 S0 S1 R:CREDIT S0 "},
                      CreditCase{"credit 0 still waits", 0, 2, "S1 R:CREDIT S1 R:CREDIT "}),
    test::NamedCase());

struct AnswerCase {
  const char *name;
  std::vector<Bytes> answers;  // none: the line fails
  int rc;
  // Whether the path reported an ESID to the link. That has to happen for F00 too, although the
  // call then ends in a different code.
  bool esid_noted;
};

class DataSendAnswer : public ::testing::TestWithParam<AnswerCase> {};

// Credit 1 makes the first buffer end its window, so a single SendData reaches the answer. A CDT
// has to be a C of exactly three bytes: one byte or four are refused although the letter is right.
TEST_P(DataSendAnswer, OnlyACdtOpensTheNextWindow) {
  const AnswerCase &c = GetParam();
  ScriptLink link;
  link.answers = c.answers;
  DataPath path(link);
  ASSERT_EQ(path.BeginSession(Session(1)), RPO_RC_OK);
  ASSERT_EQ(path.BeginSendFile('F', false), RPO_RC_OK);
  EXPECT_EQ(path.SendData(kFullBuffer.data(), static_cast<long>(kFullBuffer.size()), false), c.rc);
  EXPECT_EQ(link.esid, c.esid_noted);
  // Nothing more went out after the failed window.
  EXPECT_EQ(link.sent.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataSendAnswer,
                         ::testing::Values(AnswerCase{"line fails", {}, 8, false},
                                           AnswerCase{"one byte", {B("C")}, RPO_RC_ERROR, false},
                                           AnswerCase{"four bytes", {B("C   ")}, RPO_RC_ERROR, false},
                                           AnswerCase{"another command", {B("T  ")}, RPO_RC_ERROR, false},
                                           AnswerCase{"ESID with a reason", {B("F03\r")}, RPO_RC_ESID, true},
                                           AnswerCase{"normal ESID", {B("F00\r")}, RPO_RC_ERROR, true}),
                         test::NamedCase());

// The link's code 97 comes back unchanged. The credit is used up only by a buffer that went out,
// so the counter still shows the full 3.
TEST(DataSend, SendErrorIsPassedOnAndTheCounterStays) {
  ScriptLink link;
  link.send_rc = 97;
  DataPath path(link);
  ASSERT_EQ(path.BeginSession(Session(3)), RPO_RC_OK);
  ASSERT_EQ(path.BeginSendFile('F', false), RPO_RC_OK);
  EXPECT_EQ(path.SendData(kFullBuffer.data(), static_cast<long>(kFullBuffer.size()), false), 97);
  EXPECT_EQ(path.send_window().counter(), 3);
}

TEST(DataSend, ZRecordNeedsThePartnersAnnouncement) {
  ScriptLink link;
  DataPath path(link);
  ASSERT_EQ(path.BeginSession(Session(5)), RPO_RC_OK);
  // The refusal comes before the statistics, so nothing is counted for a record that was not
  // taken.
  EXPECT_EQ(path.SendData(B("ab").data(), 2, true), RPO_RC_ERROR);
  EXPECT_TRUE(link.counted.empty());
  // BeginSession can be called again on the same path and replaces the earlier settings.
  ASSERT_EQ(path.BeginSession(Session(5, true)), RPO_RC_OK);
  ASSERT_EQ(path.BeginSendFile('V', false), RPO_RC_OK);
  ASSERT_EQ(path.SendData(B("ab").data(), 2, true), RPO_RC_OK);
  ASSERT_EQ(path.FlushBuffer(), RPO_RC_OK);
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(Hex(link.sent[0]), Hex(Cat({B("Z"), H(0x82), B("ab")})));
  // Counts the two data bytes of the record, not the four bytes of the buffer.
  EXPECT_EQ(link.counted, std::vector<std::uint64_t>{2});
}

TEST(DataSend, BadRecordOrStateIsRefused) {
  ScriptLink link;
  DataPath path(link);
  EXPECT_EQ(path.SendData(B("ab").data(), 2, false), RPO_RC_ERROR);  // no session
  // The size limit of the packer shows through here: a session whose buffer cannot hold a data
  // byte does not begin.
  EXPECT_EQ(path.BeginSession(DataSession{2, 1, false, false}), RPO_RC_ERROR);
  ASSERT_EQ(path.BeginSession(Session(1)), RPO_RC_OK);
  EXPECT_EQ(path.BeginSendFile('X', false), RPO_RC_ERROR);
  ASSERT_EQ(path.BeginSendFile('F', false), RPO_RC_OK);
  // The length is signed, so a negative one has to be caught before it turns into a huge unsigned
  // size.
  EXPECT_EQ(path.SendData(B("ab").data(), -1, false), RPO_RC_ERROR);
  EXPECT_EQ(path.SendData(nullptr, 5, false), RPO_RC_ERROR);
  EXPECT_TRUE(link.sent.empty());
}

TEST(DataSend, FlushBufferSendsTheRestAndNothingWhenEmpty) {
  ScriptLink link;
  link.answers.push_back(B("C  "));
  DataPath path(link);
  ASSERT_EQ(path.BeginSession(Session(2)), RPO_RC_OK);
  ASSERT_EQ(path.BeginSendFile('F', false), RPO_RC_OK);
  // A flush with nothing packed sends no buffer and so uses no credit, which is why the log below
  // begins with the first real buffer.
  ASSERT_EQ(path.FlushBuffer(), RPO_RC_OK);
  EXPECT_TRUE(link.sent.empty());
  ASSERT_EQ(path.SendData(B("abc").data(), 3, false), RPO_RC_OK);
  EXPECT_TRUE(link.sent.empty());  // still in the buffer
  ASSERT_EQ(path.FlushBuffer(), RPO_RC_OK);
  ASSERT_EQ(path.SendData(B("de").data(), 2, false), RPO_RC_OK);
  ASSERT_EQ(path.FlushBuffer(), RPO_RC_OK);
  // Partly filled buffers sent by a flush use credit like full ones: with credit 2 the second
  // flush ends the window and waits for the CDT.
  EXPECT_EQ(link.log, "S0 S1 R:CREDIT ");
  EXPECT_EQ(Hex(link.sent[1]), Hex(Cat({B("D"), H(0x82), B("de")})));
}

// Receiving

Bytes DataBuffer(std::string_view record) {
  return Cat({B("D"), H(static_cast<std::uint8_t>(0x80 | record.size())), B(record)});
}

// The receiving side of a path over a scripted link.
class DataRecv : public ::testing::Test {
 protected:
  // A second call begins a new session and file on the same path, while the link keeps its log and
  // records. An ASSERT that fails here leaves only this helper, not the test that called it.
  void Open(long credit, char format, long lrecl, bool partner_z = false) {
    ASSERT_EQ(path.BeginSession(Session(credit, partner_z)), RPO_RC_OK);
    ASSERT_EQ(path.BeginRecvFile(format, lrecl), RPO_RC_OK);
  }
  // Has to stay above path, which is built from it: members are constructed in the order they are
  // declared.
  ScriptLink link;
  DataPath path{link};
};

TEST_F(DataRecv, CdtAfterTheLastBufferOfEveryWindow) {
  Open(3, 'V', 10);
  std::string cdt_after;
  for (int i = 0; i < 7; ++i) {
    const Bytes b = DataBuffer("rec" + std::to_string(i));
    ASSERT_EQ(path.RecvData(b.data(), b.size(), false), RPO_RC_OK);
    // The log is cleared after each buffer, so anything in it came from this one. With credit 3
    // the third and sixth buffers are answered, and the seventh opens a new window.
    cdt_after += link.log.empty() ? "-" : "C";
    link.log.clear();
  }
  EXPECT_EQ(cdt_after, "--C--C-");
  ASSERT_EQ(link.records.size(), 7u);
  EXPECT_EQ(link.records[6].bytes, B("rec6"));
  EXPECT_EQ(link.records[6].kind, kRecordKindData);
  // One entry of four data bytes for each buffer, since "rec0" to "rec6" are four long.
  EXPECT_EQ(link.counted, std::vector<std::uint64_t>(7, 4));
}

// An abort does not fail the call in which it happens. The reason is only stored, and the session
// ends when the window does, because that is when this side may send again. With credit 2 that is
// the second buffer.
TEST_F(DataRecv, ReceiverAbortBecomesThePendingReasonAndEndsAtTheCdt) {
  link.abort_at = 1;
  link.abort_reason = 8;
  Open(2, 'V', 10);
  const Bytes b = DataBuffer("abc");
  EXPECT_EQ(path.RecvData(b.data(), b.size(), false), RPO_RC_OK);
  EXPECT_EQ(link.pending, 8);
  // The next buffer is not handed on; its CDT becomes the ESID.
  EXPECT_EQ(path.RecvData(b.data(), b.size(), false), RPO_RC_ESID);
  EXPECT_EQ(link.records.size(), 1u);
  EXPECT_EQ(link.log, "CDT ");
}

TEST_F(DataRecv, OverrunEndsTheSessionWithEsid06AtOnce) {
  Open(1, 'U', 0);
  // 0x3F claims 63 bytes and five follow. Credit 1 would make this buffer due for a CDT, so the
  // log also shows that the ESID takes its place.
  const std::vector<std::uint8_t> bad(Cat({B("D"), H(0x3F), B("short")}));
  EXPECT_EQ(path.RecvData(bad.data(), bad.size(), false), RPO_RC_ESID);
  EXPECT_EQ(link.log, "ESID6 ");  // no CDT
  EXPECT_TRUE(link.records.empty());
  // A buffer refused for its framing adds nothing to the statistics.
  EXPECT_TRUE(link.counted.empty());
}

// A wrong record length is not a framing fault, so the window goes on and the CDT that credit 1
// calls for is still sent. Its success must not replace the RPO_RC_INVALID already found.
TEST_F(DataRecv, RecordLengthErrorIsKeptOverTheCdt) {
  Open(1, 'F', 4);
  const Bytes b = DataBuffer("abc");
  EXPECT_EQ(path.RecvData(b.data(), b.size(), false), RPO_RC_INVALID);
  EXPECT_EQ(link.log, "CDT ");
}

TEST_F(DataRecv, ZBufferNeedsThePartnersAnnouncement) {
  Open(5, 'V', 10);
  const Bytes z = Cat({B("Z"), H(0x82), B("zz")});
  // The last argument marks the buffer as Z. Without the partner's announcement it is refused
  // before any record reaches the receiver.
  EXPECT_EQ(path.RecvData(z.data(), z.size(), true), RPO_RC_ERROR);
  EXPECT_TRUE(link.records.empty());
  Open(5, 'V', 10, true);
  ASSERT_EQ(path.RecvData(z.data(), z.size(), true), RPO_RC_OK);
  ASSERT_EQ(link.records.size(), 1u);
  EXPECT_EQ(link.records[0].kind, kRecordKindZ);
}

// At the level of the path the rule of the unpacker holds too: a T piece without an end mark waits
// for more data, and the caller has to use FlushRecord at the end of the file or the last piece is
// not delivered.
TEST_F(DataRecv, FlushRecordHandsOnThePendingPiece) {
  Open(5, 'T', 0);
  const Bytes b = Cat({B("D"), H(0x04), B("line")});
  ASSERT_EQ(path.RecvData(b.data(), b.size(), false), RPO_RC_OK);
  EXPECT_TRUE(link.records.empty());
  ASSERT_EQ(path.FlushRecord(), RPO_RC_OK);
  ASSERT_EQ(link.records.size(), 1u);
  EXPECT_EQ(link.records[0].bytes, B("line"));
}

}  // namespace
}  // namespace zyn::oftp

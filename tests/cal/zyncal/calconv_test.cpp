// The older call-interface records: every field of the send, receive and
// job-start entries at its place and width in the layouts of interface
// versions 200 and 202, in both directions, with the bytes no field covers
// left alone; the refusal of long station ids for version 200; the whole
// record for the other versions.
#include "cal/zyncal/calconv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One field: offset and width in the current record, kind ('t' text, '2',
// '4', '8' integers of that many bytes), offset and width in the older one.
struct Row {
  int cur, cur_w;
  char kind;
  // Text rows with an older width of 4 are the station ids of version 200, and pattern()
  // recognises them by that width alone. Another text field of width 4 would be ended early too.
  int old, old_w;
};

// The send entry in version 200 (v == 200) or 202.
std::vector<Row> send_rows(int v) {
  // Version 200 keeps the three station ids in 4 bytes instead of 17, so the text behind them
  // moves up by 3 * 13 = 39 bytes: 97 becomes 58 and 124 becomes 85.
  const bool o = v == 200;
  std::vector<Row> r = {
      {0, 2, '2', 0, 2},
      {2, 2, '2', 2, 2},
      {4, 21, 't', 4, 21},
      {25, 21, 't', 25, 21},
      {46, 17, 't', 46, o ? 4 : 17},
      {63, 17, 't', o ? 50 : 63, o ? 4 : 17},
      {80, 17, 't', o ? 54 : 80, o ? 4 : 17},
      {97, 27, 't', o ? 58 : 97, 27},
  };
  // In version 200 the last of these seven texts ends at 85 + 140 = 225 while the integers begin
  // at 228. Bytes 225 to 227 have no row, and check_out expects its filler there.
  for (int i = 0; i < 7; ++i) r.push_back({124 + 20 * i, 20, 't', (o ? 85 : 124) + 20 * i, 20});
  // current, 200, 202
  const int ints[][3] = {{264, 228, 264}, {268, 232, 268}, {280, 240, 276}, {292, 248, 284}, {296, 252, 288},
                         {300, 256, 292}, {304, 260, 296}, {308, 264, 300}, {312, 268, 304}};
  for (const auto &p : ints) r.push_back({p[0], 4, '4', o ? p[1] : p[2], 4});
  // Both 8-byte counts shrink to 4 bytes in the older layouts, and each moves what follows by 4
  // more: in version 202, 280 goes to 276 after the first count and 292 to 284 after the second.
  r.push_back({272, 8, '8', o ? 236 : 272, 4});
  r.push_back({284, 8, '8', o ? 244 : 280, 4});
  for (int i = 0; i < 5; ++i) r.push_back({316 + 3 * i, 3, 't', (o ? 272 : 308) + 3 * i, 3});
  r.push_back({331, 255, 't', o ? 287 : 323, 255});
  for (int i = 0; i < 5; ++i) r.push_back({586 + 2 * i, 2, 't', (o ? 542 : 578) + 2 * i, 2});
  // Current bytes 596 to 852 have no row because the older records hold no such fields: in version
  // 200 the five short texts end at 552 and this one starts right there.
  r.push_back({853, 2, 't', o ? 552 : 588, 2});
  r.push_back({855, 21, 't', o ? 554 : 590, 21});
  r.push_back({878, 2, '2', o ? 576 : 612, 2});
  return r;
}

std::vector<Row> resident_rows(int v) {
  const bool o = v == 200;
  // Version 200 also narrows the text at 343 from 3 bytes to 2, so a text of two characters is
  // expected to arrive cut to one. Unlike a long station id, this does not refuse the record.
  std::vector<Row> r = {
      {0, 21, 't', 0, 21},          {21, 27, 't', 21, 27},
      {48, 21, 't', 48, 21},        {69, 17, 't', 69, o ? 4 : 17},
      {86, 255, 't', o ? 73 : 86, 255}, {341, 2, 't', o ? 328 : 341, 2},
      {343, 3, 't', o ? 330 : 343, o ? 2 : 3}, {346, 2, '2', o ? 332 : 346, 2},
      {348, 2, 't', o ? 334 : 348, 2},  {350, 255, 't', o ? 336 : 350, 255},
      {605, 21, 't', o ? 591 : 605, 21}, {626, 21, 't', o ? 612 : 626, 21},
      {647, 51, 't', o ? 633 : 647, 51}, {698, 20, 't', o ? 684 : 698, 20},
  };
  // Version 200 ends at 684 + 20 = 704, before these three texts. Version 202 has them at their
  // current places and ends at 722 + 256 = 978.
  if (!o) {
    r.push_back({718, 2, 't', 718, 2});
    r.push_back({720, 2, 't', 720, 2});
    r.push_back({722, 256, 't', 722, 256});
  }
  return r;
}

// Current bytes 48 to 64 have no row, so the way in must leave them 0. The last text loses one
// byte of width, 21 to 20, and ends at 403, which leaves one byte of the 404 uncovered.
std::vector<Row> jobstart_rows() {
  return {{0, 27, 't', 0, 27},     {27, 21, 't', 27, 21},    {65, 17, 't', 48, 4},   {84, 4, '4', 52, 4},
          {88, 255, 't', 56, 255}, {343, 21, 't', 311, 21}, {364, 51, 't', 332, 51}, {415, 21, 't', 383, 20}};
}

// A record of distinct non-zero bytes with each text field ended: station
// ids (older width 4) after 3 characters, the others at their full width.
std::vector<unsigned char> pattern(size_t size, const std::vector<Row> &rows, bool older_side) {
  std::vector<unsigned char> b(size);
  // The values run from 1 to 251, starting 12, 49, 86, and repeat after 251 bytes because 37 and
  // 251 share no factor. A field taken from a slightly wrong offset therefore does not match.
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>((i * 37 + 11) % 251 + 1);
  for (const Row &r : rows) {
    if (r.kind != 't') continue;
    const int at = older_side ? r.old : r.cur;
    const int w = older_side ? r.old_w : r.cur_w;
    // Three characters and the end fill the 4 bytes of a version 200 station id exactly; one more
    // would make the conversion refuse the record. Other texts use their full width, so a narrower
    // target has to cut them.
    const int len = r.old_w == 4 ? 3 : w - 1;
    // Bytes behind the end stay non-zero, so a conversion that copies past the end of a text into
    // a wider field is caught.
    b[at + len] = 0;
  }
  return b;
}

// Puts the bytes together low byte first whatever the host's order, without extending the sign: FF
// FF gives 65535, which is why check_in narrows the result to a signed type.
int64_t le(const unsigned char *p, int w) {
  uint64_t u = 0;
  for (int i = 0; i < w; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
  return static_cast<int64_t>(u);
}

size_t text_len(const unsigned char *p, int w) { return strnlen(reinterpret_cast<const char *>(p), w); }

// Checks the older record against the current one, field by field, and
// that every byte outside the fields still holds the filler 0xEE.
void check_out(const std::vector<Row> &rows, const unsigned char *cur, const std::vector<unsigned char> &old) {
  std::vector<bool> covered(old.size(), false);
  for (const Row &r : rows) {
    SCOPED_TRACE("current offset " + std::to_string(r.cur));
    for (int i = 0; i < r.old_w; ++i) covered[r.old + i] = true;
    if (r.kind == 't') {
      // A text too long for the older field is expected cut to leave room for its end: two
      // characters going into width 2 give n = 1.
      const size_t n = std::min(text_len(cur + r.cur, r.cur_w), static_cast<size_t>(r.old_w - 1));
      EXPECT_EQ(0, std::memcmp(old.data() + r.old, cur + r.cur, n));
      // Starting at n checks both the terminating zero and the padding behind it.
      for (int i = static_cast<int>(n); i < r.old_w; ++i) EXPECT_EQ(old[r.old + i], 0) << i;
    } else {
      int64_t v = 0;
      std::memcpy(&v, cur + r.cur, r.cur_w);  // host order, the process's own record
      // Width 8 is handled apart because shifting a 64-bit value by 64 is undefined. For width 4
      // the mask keeps the low half, so 2^32 + 5 is expected as 5.
      const uint64_t mask = r.old_w == 8 ? ~0ULL : (1ULL << (8 * r.old_w)) - 1;
      EXPECT_EQ(static_cast<uint64_t>(le(old.data() + r.old, r.old_w)), static_cast<uint64_t>(v) & mask);
    }
  }
  for (size_t i = 0; i < old.size(); ++i)
    if (!covered[i]) {
      EXPECT_EQ(old[i], 0xEE) << "uncovered byte " << i;
    }
}

// Checks the current record written from the older one: each field copied,
// everything else 0.
void check_in(const std::vector<Row> &rows, const std::vector<unsigned char> &old, const unsigned char *cur,
              size_t cur_size) {
  std::vector<bool> covered(cur_size, false);
  for (const Row &r : rows) {
    SCOPED_TRACE("current offset " + std::to_string(r.cur));
    for (int i = 0; i < r.cur_w; ++i) covered[r.cur + i] = true;
    if (r.kind == 't') {
      const size_t n = std::min(text_len(old.data() + r.old, r.old_w), static_cast<size_t>(r.cur_w - 1));
      EXPECT_EQ(0, std::memcmp(cur + r.cur, old.data() + r.old, n));
      for (int i = static_cast<int>(n); i < r.cur_w; ++i) EXPECT_EQ(cur[r.cur + i], 0) << i;
    } else {
      int64_t want = le(old.data() + r.old, r.old_w);
      // Both sides are narrowed to the same signed type before the comparison, so the bytes FE FF
      // count as -2 on both. A 4-byte older value in an 8-byte field would be expected with its
      // sign extended.
      if (r.old_w == 2) want = static_cast<int16_t>(want);
      if (r.old_w == 4) want = static_cast<int32_t>(want);
      int64_t got = 0;
      std::memcpy(&got, cur + r.cur, r.cur_w);
      if (r.cur_w == 2) got = static_cast<int16_t>(got);
      if (r.cur_w == 4) got = static_cast<int32_t>(got);
      EXPECT_EQ(got, want);
    }
  }
  // The uncovered bytes include padding and the fields the older layout lacks. The callers fill
  // the record with 0x5A first, so a 0 here was written by the conversion.
  for (size_t i = 0; i < cur_size; ++i)
    if (!covered[i]) {
      EXPECT_EQ(cur[i], 0) << "byte " << i << " of the current record";
    }
}

struct VersionCase {
  int version;
  size_t send_size, resident_size;
};

// The parameterised tests run under the name Versions/OlderRecords, so the plain TESTs below can
// use OlderRecords as a suite of their own without this fixture.
class OlderRecords : public ::testing::TestWithParam<VersionCase> {};

TEST_P(OlderRecords, SendEntryFieldsLandAtTheirOlderPlaces) {
  const VersionCase c = GetParam();
  const std::vector<Row> rows = send_rows(c.version);
  std::vector<unsigned char> bytes = pattern(sizeof(ZynCalSendEntry), rows, false);
  ZynCalSendEntry cur;
  std::memcpy(&cur, bytes.data(), sizeof cur);
  // Both counts get a value above 32 bits, which the byte pattern would not make easy to read. The
  // older record must hold the low halves, 5 and 9.
  cur.cnt_byte = (int64_t{1} << 32) + 5;
  cur.cnt_size = (int64_t{7} << 32) + 9;
  std::vector<unsigned char> old(c.send_size, 0xEE);
  ASSERT_EQ(zyncal_conv_send_out(c.version, &cur, old.data()), 0);
  check_out(rows, reinterpret_cast<const unsigned char *>(&cur), old);
  EXPECT_EQ(le(old.data() + (c.version == 200 ? 236 : 272), 4), 5);  // the low half of 2^32 + 5
}

TEST_P(OlderRecords, ResidentEntryGoesOutAndComesBackWithoutTheMissingFields) {
  const VersionCase c = GetParam();
  const std::vector<Row> rows = resident_rows(c.version);
  std::vector<unsigned char> bytes = pattern(sizeof(ZynCalResidentEntry), rows, false);
  ZynCalResidentEntry cur;
  std::memcpy(&cur, bytes.data(), sizeof cur);
  std::vector<unsigned char> old(c.resident_size, 0xEE);
  ASSERT_EQ(zyncal_conv_resident_out(c.version, &cur, old.data()), 0);
  check_out(rows, reinterpret_cast<const unsigned char *>(&cur), old);

  // The way back starts from a fresh older record, not from the one just written, so a mistake
  // made in both directions cannot cancel itself out.
  std::vector<unsigned char> from = pattern(c.resident_size, rows, true);
  ZynCalResidentEntry back;
  std::memset(&back, 0x5A, sizeof back);
  zyncal_conv_resident_in(c.version, from.data(), &back);
  check_in(rows, from, reinterpret_cast<const unsigned char *>(&back), sizeof back);
  EXPECT_EQ(back.flg_comp, 0);  // neither older layout carries the flags
  EXPECT_EQ(back.flg_cryp, 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, OlderRecords,
                         ::testing::Values(VersionCase{200, sizeof(ZynCalSendEntry200), sizeof(ZynCalResidentEntry200)},
                                           VersionCase{202, sizeof(ZynCalSendEntry202), sizeof(ZynCalResidentEntry202)}),
                         [](const auto &info) { return "V" + std::to_string(info.param.version); });

// The other tests size their buffers with sizeof and would follow a changed struct, so the sizes
// are fixed here as numbers. The version 200 send entry has its last field at 576 to 577 and is
// padded to 580.
TEST(OlderRecords, SizesAreThoseOfTheOlderPrograms) {
  EXPECT_EQ(sizeof(ZynCalSendEntry200), 580u);
  EXPECT_EQ(sizeof(ZynCalSendEntry202), 616u);
  EXPECT_EQ(sizeof(ZynCalResidentEntry200), 704u);
  EXPECT_EQ(sizeof(ZynCalResidentEntry202), 978u);
  EXPECT_EQ(sizeof(ZynCalJobStartEntry200), 404u);
}

TEST(OlderRecords, JobStartOfVersion200HasNoSendingStation) {
  const std::vector<Row> rows = jobstart_rows();
  std::vector<unsigned char> bytes = pattern(sizeof(ZynCalJobStartEntry), rows, false);
  ZynCalJobStartEntry cur;
  std::memcpy(&cur, bytes.data(), sizeof cur);
  std::vector<unsigned char> old(sizeof(ZynCalJobStartEntry200), 0xEE);
  ASSERT_EQ(zyncal_conv_jobstart_out(200, &cur, old.data()), 0);
  check_out(rows, reinterpret_cast<const unsigned char *>(&cur), old);

  std::vector<unsigned char> from = pattern(sizeof(ZynCalJobStartEntry200), rows, true);
  ZynCalJobStartEntry back;
  std::memset(&back, 0x5A, sizeof back);
  zyncal_conv_jobstart_in(200, from.data(), &back);
  check_in(rows, from, reinterpret_cast<const unsigned char *>(&back), sizeof back);
  EXPECT_STREQ(back.sidsender, "");
}

// Version 200 holds station ids in 4 bytes: a longer one refuses the whole
// record, which stays as the caller had it.
TEST(OlderRecords, Version200RefusesAStationIdOfFourCharacters) {
  struct Case {
    const char *what;
    // Offset in the current send entry. Version 202 has the three ids at the same offsets, so the
    // wide record below is read with it as well.
    int field;
  };
  for (const Case c : {Case{"neighbour", 46}, Case{"destination", 63}, Case{"sender", 80}}) {
    SCOPED_TRACE(c.what);
    ZynCalSendEntry cur{};
    std::strcpy(cur.sid_neighb, "N1");
    std::strcpy(cur.sid_dest, "D1");
    std::strcpy(cur.sid_sender, "S1");
    // Replaces one of the three valid two-character ids, so the refusal can come from this field
    // alone. ABCD needs 5 bytes with its end.
    std::strcpy(reinterpret_cast<char *>(&cur) + c.field, "ABCD");
    std::vector<unsigned char> old(sizeof(ZynCalSendEntry200), 0xEE);
    EXPECT_EQ(zyncal_conv_send_out(200, &cur, old.data()), -1);
    EXPECT_EQ(old, std::vector<unsigned char>(sizeof(ZynCalSendEntry200), 0xEE));
    std::vector<unsigned char> wide(sizeof(ZynCalSendEntry202), 0xEE);
    EXPECT_EQ(zyncal_conv_send_out(202, &cur, wide.data()), 0);  // 202 holds 16 characters
    EXPECT_STREQ(reinterpret_cast<const char *>(wide.data()) + c.field, "ABCD");
  }
  ZynCalResidentEntry re{};
  std::strcpy(re.sid_sender, "LONG");
  std::vector<unsigned char> old(sizeof(ZynCalResidentEntry200), 0xEE);
  EXPECT_EQ(zyncal_conv_resident_out(200, &re, old.data()), -1);
  EXPECT_EQ(old, std::vector<unsigned char>(sizeof(ZynCalResidentEntry200), 0xEE));
  ZynCalJobStartEntry js{};
  std::strcpy(js.sidrcv, "LONG");
  std::strcpy(js.sidsender, "SENDER_OF_16_CHR");  // not held by version 200
  old.assign(sizeof(ZynCalJobStartEntry200), 0xEE);
  EXPECT_EQ(zyncal_conv_jobstart_out(200, &js, old.data()), -1);
  // With a receiving id that fits, the record is accepted although the sending id still has 16
  // characters: the length check does not cover a field version 200 lacks.
  std::strcpy(js.sidrcv, "RCV");
  EXPECT_EQ(zyncal_conv_jobstart_out(200, &js, old.data()), 0);
}

TEST(OlderRecords, OtherVersionsCopyTheWholeRecord) {
  for (const int v : {207, 205, 0}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(zyncal_conv_is_old(v), 0);
    ZynCalSendEntry cur;
    // No text in this record has an end, so conversion field by field would cut or refuse it. A
    // plain copy of the bytes passes.
    std::memset(&cur, 'x', sizeof cur);  // also ids far longer than 3
    ZynCalSendEntry got{};
    ASSERT_EQ(zyncal_conv_send_out(v, &cur, &got), 0);
    EXPECT_EQ(0, std::memcmp(&cur, &got, sizeof cur));
    ZynCalJobStartEntry js, js_got;
    std::memset(&js, 'y', sizeof js);
    zyncal_conv_jobstart_in(v, &js, &js_got);
    EXPECT_EQ(0, std::memcmp(&js, &js_got, sizeof js));
  }
  // 202 keeps the current job-start layout.
  ZynCalJobStartEntry js, js_got;
  // Version 202 counts as old, yet its job-start record is copied whole, so zyncal_conv_is_old
  // alone does not tell whether a given record is converted.
  std::memset(&js, 'z', sizeof js);
  ASSERT_EQ(zyncal_conv_jobstart_out(202, &js, &js_got), 0);
  EXPECT_EQ(0, std::memcmp(&js, &js_got, sizeof js));
  EXPECT_EQ(zyncal_conv_is_old(200), 1);
  EXPECT_EQ(zyncal_conv_is_old(202), 1);
}

}  // namespace

// Conversion of the call-interface records between the current layouts and
// those of interface versions 200 and 202.
//
// Each record kind has one table of fields: the field's offset and width in
// the current record, its kind, and its offset and width in each older
// layout (-1: absent there).  Both directions walk the same table, so an
// older layout is declared once.  The current records are this process's
// structs; their offsets are checked at compile time against the table.
// The older records are byte images written explicitly: texts up to their
// NUL, cut to the target width less one and NUL-filled to the width;
// integers little-endian, a 64-bit counter by its low 32 bits.
//
// Invariants: (1) an older record's bytes outside the table's fields are
// never written; (2) a refused conversion writes nothing.
#include "cal/zyncal/calconv.h"

#include <cstddef>
#include <cstring>
#include <span>

namespace {

enum class Kind { Text, I16, I32, I64 };

struct Field {
  int cur;    // offset in the current record
  int cur_w;  // width there (bytes)
  Kind kind;
  int o200, w200;  // offset and width in version 200, -1 when absent
  int o202, w202;  // in version 202
};

// A text field at the same width in every layout.
constexpr Field text(int cur, int w, int o200, int o202) { return {cur, w, Kind::Text, o200, w, o202, w}; }
constexpr Field num(int cur, Kind k, int o200, int o202) {
  const int w = k == Kind::I16 ? 2 : 4;
  return {cur, k == Kind::I64 ? 8 : w, k, o200, w, o202, w};
}

// clang-format off
constexpr Field kSendFields[] = {
    num(0, Kind::I16, 0, 0),
    num(2, Kind::I16, 2, 2),
    text(4, 21, 4, 4),
    text(25, 21, 25, 25),
    {46, 17, Kind::Text, 46, 4, 46, 17},   // sidneighb
    {63, 17, Kind::Text, 50, 4, 63, 17},   // siddest
    {80, 17, Kind::Text, 54, 4, 80, 17},   // sidsender
    text(97, 27, 58, 97),
    text(124, 20, 85, 124),  text(144, 20, 105, 144), text(164, 20, 125, 164), text(184, 20, 145, 184),
    text(204, 20, 165, 204), text(224, 20, 185, 224), text(244, 20, 205, 244),
    num(264, Kind::I32, 228, 264),
    num(268, Kind::I32, 232, 268),
    num(272, Kind::I64, 236, 272),
    num(280, Kind::I32, 240, 276),
    num(284, Kind::I64, 244, 280),
    num(292, Kind::I32, 248, 284),
    num(296, Kind::I32, 252, 288),
    num(300, Kind::I32, 256, 292),
    num(304, Kind::I32, 260, 296),
    num(308, Kind::I32, 264, 300),
    num(312, Kind::I32, 268, 304),
    text(316, 3, 272, 308), text(319, 3, 275, 311), text(322, 3, 278, 314), text(325, 3, 281, 317),
    text(328, 3, 284, 320),
    text(331, 255, 287, 323),
    text(586, 2, 542, 578), text(588, 2, 544, 580), text(590, 2, 546, 582), text(592, 2, 548, 584),
    text(594, 2, 550, 586),
    text(853, 2, 552, 588),
    text(855, 21, 554, 590),
    num(878, Kind::I16, 576, 612),
};

constexpr Field kResidentFields[] = {
    text(0, 21, 0, 0),
    text(21, 27, 21, 21),
    text(48, 21, 48, 48),
    {69, 17, Kind::Text, 69, 4, 69, 17},   // sidsender
    text(86, 255, 73, 86),
    text(341, 2, 328, 341),
    {343, 3, Kind::Text, 330, 2, 343, 3},  // disp
    num(346, Kind::I16, 332, 346),
    text(348, 2, 334, 348),
    text(350, 255, 336, 350),
    text(605, 21, 591, 605),
    text(626, 21, 612, 626),
    text(647, 51, 633, 647),
    text(698, 20, 684, 698),
    {718, 2, Kind::Text, -1, 0, 718, 2},     // vftyp
    {720, 2, Kind::Text, -1, 0, 720, 2},     // codetrans
    {722, 256, Kind::Text, -1, 0, 722, 256}, // codetable
};

// Version 202 has the current job-start layout; only 200 is listed.
constexpr Field kJobStartFields[] = {
    text(0, 27, 0, 0),
    text(27, 21, 27, 27),
    {65, 17, Kind::Text, 48, 4, 65, 17},   // sidrcv
    num(84, Kind::I32, 52, 84),
    text(88, 255, 56, 88),
    text(343, 21, 311, 343),
    text(364, 51, 332, 364),
    {415, 21, Kind::Text, 383, 20, 415, 21},  // dtlastused
};
// clang-format on

// The current structs agree with the tables.
static_assert(sizeof(ZynCalSendEntry) == 884 && offsetof(ZynCalSendEntry, sid_neighb) == 46 &&
              offsetof(ZynCalSendEntry, cnt_byte) == 272 && offsetof(ZynCalSendEntry, cnt_size) == 284 &&
              offsetof(ZynCalSendEntry, dsn_local) == 331 && offsetof(ZynCalSendEntry, disp) == 853 &&
              offsetof(ZynCalSendEntry, flg_tstamp) == 878);
static_assert(sizeof(ZynCalResidentEntry) == 982 && offsetof(ZynCalResidentEntry, s_disp) == 343 &&
              offsetof(ZynCalResidentEntry, flg_stamp) == 346 && offsetof(ZynCalResidentEntry, codetable) == 722 &&
              offsetof(ZynCalResidentEntry, flg_comp) == 978);
static_assert(sizeof(ZynCalJobStartEntry) == 436 && offsetof(ZynCalJobStartEntry, sidrcv) == 65 &&
              offsetof(ZynCalJobStartEntry, cntsendatt) == 84 && offsetof(ZynCalJobStartEntry, dtlastused) == 415);

struct Layout {
  std::span<const Field> fields;
  size_t size;
};

// The older layout of a record kind for version (size 0: none, copy whole).
Layout send_layout(int version) {
  if (version == ZYNCAL_VERSION_200) return {kSendFields, sizeof(ZynCalSendEntry200)};
  if (version == ZYNCAL_VERSION_202) return {kSendFields, sizeof(ZynCalSendEntry202)};
  return {{}, 0};
}
Layout resident_layout(int version) {
  if (version == ZYNCAL_VERSION_200) return {kResidentFields, sizeof(ZynCalResidentEntry200)};
  if (version == ZYNCAL_VERSION_202) return {kResidentFields, sizeof(ZynCalResidentEntry202)};
  return {{}, 0};
}
Layout jobstart_layout(int version) {
  if (version == ZYNCAL_VERSION_200) return {kJobStartFields, sizeof(ZynCalJobStartEntry200)};
  return {{}, 0};
}

int older_offset(const Field &f, int version) { return version == ZYNCAL_VERSION_200 ? f.o200 : f.o202; }
int older_width(const Field &f, int version) { return version == ZYNCAL_VERSION_200 ? f.w200 : f.w202; }

size_t text_length(const unsigned char *p, size_t width) {
  size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return n;
}

// A text into width bytes: cut to width - 1, NUL-filled.
void put_text(unsigned char *to, size_t width, const unsigned char *from, size_t from_width) {
  size_t n = text_length(from, from_width);
  if (n > width - 1) n = width - 1;
  std::memcpy(to, from, n);
  std::memset(to + n, 0, width - n);
}

int64_t host_int(const unsigned char *p, Kind k) {
  if (k == Kind::I16) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  if (k == Kind::I32) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  int64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void put_host_int(unsigned char *p, Kind k, int64_t v) {
  if (k == Kind::I16) {
    const auto x = static_cast<int16_t>(v);
    std::memcpy(p, &x, sizeof x);
  } else if (k == Kind::I32) {
    const auto x = static_cast<int32_t>(v);
    std::memcpy(p, &x, sizeof x);
  } else {
    std::memcpy(p, &v, sizeof v);
  }
}

void put_le(unsigned char *p, int width, int64_t v) {
  const auto u = static_cast<uint64_t>(v);
  for (int i = 0; i < width; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

int64_t get_le(const unsigned char *p, int width) {
  uint64_t u = 0;
  for (int i = 0; i < width; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
  if (width == 2) return static_cast<int16_t>(u);
  return static_cast<int32_t>(u);
}

int out(int version, const Layout &layout, const unsigned char *cur, size_t cur_size, void *old_record) {
  auto *old = static_cast<unsigned char *>(old_record);
  if (layout.size == 0) {
    std::memcpy(old, cur, cur_size);
    return 0;
  }
  for (const Field &f : layout.fields) {
    const int w = older_width(f, version);
    if (f.kind == Kind::Text && older_offset(f, version) >= 0 && w == 4 && version == ZYNCAL_VERSION_200 &&
        text_length(cur + f.cur, static_cast<size_t>(f.cur_w)) > 3)
      return -1;
  }
  for (const Field &f : layout.fields) {
    const int o = older_offset(f, version);
    if (o < 0) continue;
    const int w = older_width(f, version);
    if (f.kind == Kind::Text)
      put_text(old + o, static_cast<size_t>(w), cur + f.cur, static_cast<size_t>(f.cur_w));
    else
      put_le(old + o, w, host_int(cur + f.cur, f.kind));
  }
  return 0;
}

void in(int version, const Layout &layout, const unsigned char *old, unsigned char *cur, size_t cur_size) {
  if (layout.size == 0) {
    std::memcpy(cur, old, cur_size);
    return;
  }
  std::memset(cur, 0, cur_size);
  for (const Field &f : layout.fields) {
    const int o = older_offset(f, version);
    if (o < 0) continue;
    const int w = older_width(f, version);
    if (f.kind == Kind::Text)
      put_text(cur + f.cur, static_cast<size_t>(f.cur_w), old + o, static_cast<size_t>(w));
    else
      put_host_int(cur + f.cur, f.kind, get_le(old + o, w));
  }
}

template <typename T>
const unsigned char *bytes_of(const T *r) {
  return reinterpret_cast<const unsigned char *>(r);
}
template <typename T>
unsigned char *bytes_of(T *r) {
  return reinterpret_cast<unsigned char *>(r);
}

}  // namespace

extern "C" {

int zyncal_conv_is_old(int version) {
  return version == ZYNCAL_VERSION_200 || version == ZYNCAL_VERSION_202 ? 1 : 0;
}

int zyncal_conv_send_out(int version, const ZynCalSendEntry *cur, void *old) {
  return out(version, send_layout(version), bytes_of(cur), sizeof *cur, old);
}

int zyncal_conv_resident_out(int version, const ZynCalResidentEntry *cur, void *old) {
  return out(version, resident_layout(version), bytes_of(cur), sizeof *cur, old);
}

int zyncal_conv_jobstart_out(int version, const ZynCalJobStartEntry *cur, void *old) {
  return out(version, jobstart_layout(version), bytes_of(cur), sizeof *cur, old);
}

void zyncal_conv_resident_in(int version, const void *old, ZynCalResidentEntry *cur) {
  in(version, resident_layout(version), static_cast<const unsigned char *>(old), bytes_of(cur), sizeof *cur);
}

void zyncal_conv_jobstart_in(int version, const void *old, ZynCalJobStartEntry *cur) {
  in(version, jobstart_layout(version), static_cast<const unsigned char *>(old), bytes_of(cur), sizeof *cur);
}

}  // extern "C"

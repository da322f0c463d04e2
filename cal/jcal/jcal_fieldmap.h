/* Field maps of the Java bridge: which Java field of a calling object holds
   which field of a call-interface record, and the walks that move a whole
   record between the object and the record in both directions. */
#ifndef ZYN_CAL_JCAL_JCAL_FIELDMAP_H
#define ZYN_CAL_JCAL_JCAL_FIELDMAP_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cal/jcal/jcal_frame.h"
#include "core/base/calrec.h"

namespace zyn::jcal {

enum class Kind { kText, kInt32, kInt16 };

struct FieldMap {
  const char* field;  // the Java field
  Kind kind;
  size_t offset;      // in the record
  size_t size;        // text width with the terminator
};

// One entry of a map: JCAL_TEXT (a text), JCAL_INT32, JCAL_INT16 (an int
// field from a 32- or 16-bit value).
#define JCAL_TEXT(rec, java, member) {java, Kind::kText, offsetof(rec, member), sizeof(rec::member)}
#define JCAL_INT32(rec, java, member) {java, Kind::kInt32, offsetof(rec, member), sizeof(rec::member)}
#define JCAL_INT16(rec, java, member) {java, Kind::kInt16, offsetof(rec, member), sizeof(rec::member)}

// Reads every mapped field into rec (zero-filled by the caller).  0, or
// ZYNCAL_PARAMETER_CHECK when a text does not fit its field (every field is
// still read, so that the trace names each one that is too long).
template <size_t N>
inline int read_fields(const JCall& c, const FieldMap (&map)[N], void* rec) {
  auto* base = static_cast<unsigned char*>(rec);
  int rc = 0;
  for (const FieldMap& f : map) {
    unsigned char* at = base + f.offset;
    switch (f.kind) {
      case Kind::kText:
        if (ReadJString(c, f.field, reinterpret_cast<char*>(at), f.size) != kJTextOk) rc = ZYNCAL_PARAMETER_CHECK;
        break;
      case Kind::kInt32: {
        int32_t v = 0;
        ReadJInt(c, f.field, &v);
        std::memcpy(at, &v, sizeof v);
        break;
      }
      case Kind::kInt16: {
        int16_t v = 0;
        ReadJShort(c, f.field, &v);
        std::memcpy(at, &v, sizeof v);
        break;
      }
    }
  }
  return rc;
}

template <size_t N>
inline void write_fields(const JCall& c, const FieldMap (&map)[N], const void* rec) {
  const auto* base = static_cast<const unsigned char*>(rec);
  for (const FieldMap& f : map) {
    const unsigned char* at = base + f.offset;
    switch (f.kind) {
      case Kind::kText: {
        char text[256];  // the widest record field is 255 bytes
        std::memcpy(text, at, f.size);
        text[f.size - 1] = '\0';
        WriteJString(c, f.field, text);
        break;
      }
      case Kind::kInt32: {
        int32_t v;
        std::memcpy(&v, at, sizeof v);
        WriteJInt(c, f.field, v);
        break;
      }
      case Kind::kInt16: {
        int16_t v;
        std::memcpy(&v, at, sizeof v);
        WriteJShort(c, f.field, v);
        break;
      }
    }
  }
}

template <size_t N>
constexpr bool fits_text_buffer(const FieldMap (&map)[N]) {
  for (const FieldMap& f : map)
    if (f.kind == Kind::kText && (f.size > 256 || f.size == 0)) return false;
  return true;
}
}  // namespace zyn::jcal

#endif

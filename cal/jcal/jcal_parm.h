/* The bridge's parameter and auxiliary-data operations: call-interface
   calls whose failures become the bridge's status codes.  Used by the
   natives of CalZynCtrl and CalStation; one thread at a time. */
#ifndef ZYN_CAL_JCAL_JCAL_PARM_H
#define ZYN_CAL_JCAL_JCAL_PARM_H

#include <cstdint>

#include "core/tables/pt.h"

namespace zyn::jcal {

inline constexpr int kParmReadFailed = 83;
inline constexpr int kParmWriteFailed = 84;
inline constexpr int kAuxFailed = 92;
inline constexpr int kAuxDeleteFailed = 94;
inline constexpr int kAuxNextFailed = 96;

// Parameter name into value (40 bytes); rec, when given, receives the whole
// record.  0 or 83.
int zynGetParameter(const char* name, char* value, PTelem* rec = nullptr);
// Writes an existing parameter: its read's code (83) when it cannot be
// read, 84 when the write fails, else 0.
int zynSetParameter(const char* name, const char* value);
// Auxiliary data (key and text pairs): 0, else 92 (get, set), 94 (delete),
// 96 (next, also after the last key).
int zynGetAuxiliaryData(const char* key, char* value, int32_t size);
int zynGetNextAuxiliaryData(char* key, int32_t key_size, char* value, int32_t value_size);
int zynSetAuxiliaryData(const char* key, const char* text);
int zynDeleteAuxiliaryData(const char* key);

}  // namespace zyn::jcal

#endif

// Default values of the dialog's masks (rpbdef): one table of the fields
// each mask starts with; "@user" stands for the operator's user name (the
// process's, lower case), the account of a send and of a receive entry.
// The user mask takes the codes the USER command takes (privilege U, language E).
#include "console/zyndia/rpbdef.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "console/zyndia/rpbcpy_text.h"
#include "console/zyndia/rpbq.h"
#include "core/base/lpstr.h"

namespace {

constexpr char kUser[] = "@user";

struct Defaults {
  const char *mask;
  std::initializer_list<std::pair<int, const char *>> fields;
};

const Defaults kDefaults[] = {
    {"SND", {{4, "K"}, {5, kUser}, {7, "N"}, {10, "N"}, {11, "N"}}},
    {"SNDAP", {{1, "U"}, {2, "A"}, {3, "A"}, {5, "N"}, {6, "N"}}},
    {"SNDL", {{9, "N"}}},
    {"DDT0", {{1, "S"}, {2, "*"}, {3, "*"}, {4, "*"}, {5, "*"}}},
    {"CRRE", {{1, "*"}, {2, "*"}, {3, "*"}, {4, "*"}, {6, kUser}, {7, "N"}, {8, "K"}, {9, "N"}}},
    {"RE", {{1, "*"}, {2, "*"}, {3, "*"}, {4, "*"}}},
    {"CUSR", {{3, "U"}, {4, "E"}}},
    {"JS", {{1, "*"}, {2, "*"}, {3, "*"}, {4, "*"}}},
    {"CJSS", {{1, "*"}, {2, "*"}, {3, "*"}, {4, "0"}}},
};

template <size_t N>
void set(char (&out)[N], const char *text) {
  std::snprintf(out, N, "%s", text);
}

}  // namespace

extern "C" int rpbdef(const char *mask, LPBVS *vs) {
  const char *m = mask != nullptr ? mask : "";
  for (const Defaults &d : kDefaults) {
    if (std::strcmp(m, d.mask) != 0) continue;
    for (const auto &[field, value] : d.fields) {
      const char *text = value;
      char *user = nullptr;
      if (std::strcmp(value, kUser) == 0) {
        (void)lp_user_or_nt(&user, nullptr);  // always gives a name
        text = user != nullptr ? user : "";
      }
      if (!zyn::dia::put_value(vs, field, text)) return zyn::dia::kActionFail;
    }
    if (std::strcmp(m, "SND") == 0) {
      SNDVALS *v = rpbq_sndvals();
      if (v == nullptr) return zyn::dia::kActionFail;
      set(v->codein, "A");
      set(v->codeout, "A");
      set(v->format, "U");
      set(v->compression, "N");
      set(v->encryption, "N");
    }
    return 0;
  }
  return zyn::dia::kActionFail;
}

/*
 * Orders stations and users by a chosen sort key. Text keys share one path: both strings become
 * lower-case wide characters, wcscoll compares them, and the result is cut to -1, 0 or 1. The
 * order therefore follows the process's locale, which must stay the same while a sort runs.
 */
#include "gui/manager/compare.h"

#include <strings.h>

#include <cwchar>
#include <cwctype>
#include <vector>

namespace zyn::gui::manager {
namespace {

// The text as lower-case wide characters (bytes that are no character of
// the locale's encoding are taken one by one).
std::wstring LowerWide(const std::string& s) {
  std::wstring out;
  std::mbstate_t state{};
  const char* p = s.c_str();
  const char* end = p + s.size();
  while (p < end) {
    wchar_t wc = 0;
    const std::size_t n = std::mbrtowc(&wc, p, static_cast<std::size_t>(end - p), &state);
    // mbrtowc gives -1 for an invalid sequence, -2 for one cut off by the end of the text and 0
    // for a NUL byte. One byte is then taken as it stands and the state reset, so each round moves
    // on and the loop ends.
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
      wc = static_cast<unsigned char>(*p);
      state = std::mbstate_t{};
      ++p;
    } else {
      p += n;
    }
    out.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(wc))));
  }
  return out;
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

int CollateIgnoringCase(const std::string& a, const std::string& b) {
  return Sign(std::wcscoll(LowerWide(a).c_str(), LowerWide(b).c_str()));
}

int CompareStations(const CStation& a, const CStation& b, int order) {
  switch (order) {
    case kByName: return CollateIgnoringCase(a.GetStationName(), b.GetStationName());
    case kByOdetteId: return CollateIgnoringCase(a.GetOdetteID(), b.GetOdetteID());
    case kByPhone: return CollateIgnoringCase(a.GetPhone(), b.GetPhone());
    case kByDisabled: {
      const int16_t fa = a.GetSuspendFlag(), fb = b.GetSuspendFlag();
      return fa == fb ? 0 : (fa > fb ? -1 : 1);  // the larger flag (disabled) first
    }
    default: return CollateIgnoringCase(a.GetSID(), b.GetSID());
  }
}

int CUserView::CompareUsers(const CUser& a, const CUser& b, int key) {
  switch (key) {
    case 0: return CollateIgnoringCase(a.GetUID(), b.GetUID());
    case 1: return CollateIgnoringCase(a.GetNameUsr(), b.GetNameUsr());
    case 2: return CollateIgnoringCase(a.GetLanguage(), b.GetLanguage());
    case 3: return CollateIgnoringCase(a.GetPrivUsr(), b.GetPrivUsr());
    // Any other key compares user ids with strcasecmp, without the collation that key 0 uses.
    default: return Sign(strcasecmp(a.GetUID().c_str(), b.GetUID().c_str()));
  }
}

}  // namespace zyn::gui::manager

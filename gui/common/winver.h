// The class of the running system as the flat menus ask for it: 5 (the
// current family) once the kernel's name can be read, 0 when it cannot.
// User-interface thread only.
#ifndef ZYN_GUI_COMMON_WINVER_H
#define ZYN_GUI_COMMON_WINVER_H

struct utsname;

namespace zyn::gui {

// Classes below 8 draw their own menu shadows; 8 would be a system that
// draws them itself (none here).
inline constexpr int kVersionClassUnknown = 0;
inline constexpr int kVersionClassCurrent = 5;
inline constexpr int kVersionClassDrawsMenuShadows = 8;

// The first call that succeeds asks the system and keeps the answer; a
// failure answers 0 and is not kept, so the next call asks again.
int GetWindowsVersionClass();

// The system query (uname by default); a null function restores it and
// forgets the kept answer.  For tests.
using VersionQuery = int (*)(struct utsname*);
// The system's version query through the query in force: 0 with out
// filled, else the failure.
int GetVersionExA(struct utsname* out);
void SetVersionQuery(VersionQuery query);

}  // namespace zyn::gui

#endif

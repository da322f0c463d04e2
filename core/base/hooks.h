/* What a hook answers before it is installed.  A lower layer that calls up
   (the parameter table, the event log's rows, the local ODETTE id) reaches
   the upper layer through a function pointer that zyn_core_start
   (core/corestart.h) sets; until then the default answers this code. */
#ifndef ZYN_CORE_BASE_HOOKS_H
#define ZYN_CORE_BASE_HOOKS_H

/* The hook's upper layer is not installed: the program has not called
   zyn_core_start. */
#define ZYN_NOT_STARTED 24390000

#ifdef __cplusplus
namespace zyn {

// Installs a table of hooks: the defaults first, then each named entry of
// given that is set (a null given, or a null entry, keeps the default).
template <class T, class... M>
void install_hooks(T &table, const T &defaults, const T *given, M T::*...entries) {
  table = defaults;
  if (given == nullptr) return;
  ((table.*entries = given->*entries != nullptr ? given->*entries : table.*entries), ...);
}

}  // namespace zyn
#endif

#endif

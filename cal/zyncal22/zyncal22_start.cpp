// The start of libzyncal22.so: the static core it carries is started once,
// when the library is loaded, before any of its exports can be called.
#include "core/corestart.h"

namespace {

__attribute__((constructor)) void start_core() { (void)zyn_core_start(); }  // always 0

}  // namespace

/* What a hook answers before it is installed.  A lower layer that calls up
   (the parameter table, the event log's rows, the local ODETTE id) reaches
   the upper layer through a function pointer that zyn_core_start
   (core/corestart.h) sets; until then the default answers this code. */
#ifndef ZYN_CORE_BASE_HOOKS_H
#define ZYN_CORE_BASE_HOOKS_H

/* The hook's upper layer is not installed: the program has not called
   zyn_core_start. */
#define ZYN_NOT_STARTED 24390000

#endif

/* The walk over the regular files of one directory, shared by the station
   loader of the administration and exported by the call interface
   (core/cmd/zyncal.h includes this header).  Plain C; no state. */
#ifndef ZYN_CORE_BASE_DIRWALK_H
#define ZYN_CORE_BASE_DIRWALK_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result of dir_for_each_file when the directory cannot be searched (also a
   null or empty directory name or a null fn). */
#define DIRWALK_E_DIRECTORY 22000000

/* Calls fn with the path of every regular file of directory and the two
   values.  The result of the last call; 0 when there is no file (or no such
   directory); 22000000 when the directory cannot be searched. */
typedef int (*dir_file_fn)(const char *path, void *value1, void *value2);
ZYN_NODISCARD int dir_for_each_file(const char *directory, dir_file_fn fn, void *value1, void *value2);

#ifdef __cplusplus
}
#endif
#endif

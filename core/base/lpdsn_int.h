/* Inside the data-set-name service: the derived and unique names for a given
   time-stamp style (the service itself takes the style from the parameter
   TIMESTAMP).  Shared with the service's tests only. */
#ifndef ZYN_CORE_BASE_LPDSN_INT_H
#define ZYN_CORE_BASE_LPDSN_INT_H

#include <stdint.h>

#include <string>

/* The name of action 13 in style mode (0 and 1 counters, 3 date and time,
   4 time and milliseconds, any other time). */
std::string lpdsn_derived_name(const char *name, int mode);
/* The name of action 15 in style mode; empty when no free name is found. */
std::string lpdsn_new_name(const char *name, int mode);

/* Opens name as a record file with header (forced: with the force switch
   on, so that every file type is read as one) and hands out its record
   format and maximum record length; 0 or the record-file layer's code. */
int lpdsn_rec_header(const char *name, int forced, char *recfm, int32_t *maxrecl);
/* Creates name as a record file with header of format recfm ('F' or 'V')
   and maximum record length reclen; 0 or the record-file layer's code. */
int lpdsn_rec_create(const char *name, char recfm, int32_t reclen);

#endif

/* Parameter service: the one entry point through which a process reads,
   writes and lists system parameters, and the process's own mode values
   (ZYNENV, ZYNMODE, TESTMODE).  Process-wide state, one thread at a time. */
#ifndef ZYN_CORE_BASE_RPDPRM_H
#define ZYN_CORE_BASE_RPDPRM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes. */
#define RPDPRM_OK 0
#define RPDPRM_FIXED 4       /* ZYNENV can no longer be set */
#define RPDPRM_BAD_ACTION 8  /* unknown action */
#define RPDPRM_NOT_FOUND 12  /* parameter not found */
#define RPDPRM_BAD_VALUE 16  /* empty opset value, unknown ZYNMODE letter */
#define RPDPRM_NO_VALUE 20   /* a DTCONN parameter without value */
#define RPDPRM_FAIL 99       /* table failure, unknown type, no file name */

/* Longest parameter name, longest ZYNENV path. */
#define RPDPRM_NAME_MAX 19
#define RPDPRM_ZYNENV_MAX 254

/* rpdprm (action, name, value): action "get", "set", "list" or "opset"
   (lower case); the name is cut to 19 characters and upper-cased.
   Names answered by the process itself:
     ZYNENV    get: value is char[255], the environment file's full path
               (resolved on first use); set (char *) and opset (NAME=VALUE):
               only before the first use, else 4.
     ZYNMODE   get: value is char[2], the mode letter n, t, s or w; set takes
               the first character of a char *; other letters give 16.
     TESTMODE  get/set: value is int16_t * (0 off, else on); opset "0" off.
   list prints "ZYN Parameter %s = %s\n"; "ALL" lists the three above.
   Other names are rows of the parameter table, which this process reaches
   only once the table layer is linked in; until then they give 12.
   Any other action: 8. */
int rpdprm(const char *action, const char *name, void *value);

/* Printer of rpdprm_list: name and value text. */
typedef int (*rpdprm_print_fn)(const char *name, const char *value);
/* As action "list" with the caller's printer (null: the default). */
int rpdprm_list(const char *name, rpdprm_print_fn fn);

/* Hook before the statistics and event logs are opened; does nothing, 0. */
int rpxlog_prepare_rotation(const char *log_path, int num_logs);

#ifdef __cplusplus
}
#endif
#endif

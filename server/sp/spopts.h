/* The command line of zynsp: the options record that the dispatcher and
   every worker fill from their own command line, the usage texts, the exit
   line and the exit status.  One command line at a time (the utility
   library's option parser keeps its state in the process). */
#ifndef ZYN_SERVER_SP_SPOPTS_H
#define ZYN_SERVER_SP_SPOPTS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of a path field: at most 259 characters and the NUL. */
#define SP_PATH_SIZE 260

/* Defaults of the options record. */
#define SP_DEFAULT_MAX_INST 4       /* -u, -v, -w */
#define SP_NO_LIMIT (-1)            /* a limit of -1 means no limit */
#define SP_DEFAULT_INTERVAL 4       /* -t, seconds */
#define SP_DEFAULT_GARBAGE 3600     /* -e, seconds */

/* Version of the service, in its trace lines and its usage banner. */
#define SP_VERSION "5.07.16"

/* The parsed command line; every component receives it by pointer. */
typedef struct SpOptions {
  int action;              /* SPACTION code: -d -c -p -y -l -T -?, usage requests */
  int iMaxCnvInst;         /* -u */
  int iMaxComprInst;       /* -v */
  int iMaxCryptInst;       /* -w */
  char jobFile[SP_PATH_SIZE];   /* -j */
  char inputDir[SP_PATH_SIZE];  /* -i */
  char outputDir[SP_PATH_SIZE]; /* -o */
  int interval;            /* -t, seconds */
  int port;                /* -s, kept only */
  int monitorPort;         /* -m, kept only */
  char statusDir[SP_PATH_SIZE]; /* -r, read by the test worker */
  char filesDir[SP_PATH_SIZE];  /* -a, intermediate and diagnostic files */
  int keep;                /* -k: 1 keeps intermediate and diagnostic files */
  int logConnected;        /* 1 while the log-gateway connection is open */
  int debugLevel;          /* -g, -1 when not given */
  int fFlag;               /* 1; -f clears it (kept only) */
  int garbageTimeout;      /* -e, seconds */
  int qValue;              /* -q, kept only */
  int bValue;              /* -b, kept only */
} SpOptions;

/* Zeroes options, sets the defaults and fills them from the command line;
   the last action given wins, arguments that are not options are skipped
   (all those behind the first when POSIXLY_CORRECT is set), an option the
   parser refuses (reported on standard error) asks for the short usage.
   Nothing valid requested gives SPACTION_USAGE.  Returns 0; for the
   dispatcher 24000000 without -i, 24001300 without -o, 24003900 without -a;
   24001000 for the test worker and 24001100 for the other workers without
   -j.  A path value of 260 characters or more is refused, never cut:
   24000100 (-i), 24004000 (-o), 24004100 (-a), 24001100 (-j), 24000200 (-r). */
int ProcessCmdLine(int argc, char **argv, SpOptions *options);
/* Prints the short usage (longUsage 0) or the long one on standard output,
   program as given in argv[0]; 0. */
int PrintUsage(const char *program, int longUsage);
/* Traces the text of code (cut to a multiple of 100) and prints
   "<program>: <text>.\r\n" on standard output; 0. */
int PrintExitText(const char *program, int code);
/* The exit status of a process whose result is code: the code itself from
   0 to 254, else 255 after "exit code <code>" on standard error. */
int SpExitStatus(int code);

#ifdef __cplusplus
}
#endif
#endif

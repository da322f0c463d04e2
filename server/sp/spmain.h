/* The start and end of every zynsp process and the dispatcher's job loop:
   its stop events, its waits on the workers and the end of the service.
   Process-wide state; only the process's main thread calls these. */
#ifndef ZYN_SERVER_SP_SPMAIN_H
#define ZYN_SERVER_SP_SPMAIN_H

#ifdef __cplusplus
extern "C" {
#endif

struct SpOptions;

/* Named events of the dispatcher (manual reset, in the installation's
   runtime directory): the end of the dispatcher alone, and the end of the
   dispatcher and its workers. */
#define SP_EVENT_TERM "ZYNSP_SIGTERM"
#define SP_EVENT_ABORT "ZYNSP_SIGABRT"
/* Unique-process name of the dispatcher, and the monitor's. */
#define SP_UNIQUE_NAME "ZYNSP"
#define SP_MONITOR_NAME "MONITOR"
/* Environment-file key: a number other than 0 keeps the process off the
   database (no wake-up of the monitor then). */
#define SP_KEY_NOLOGINDB "ZYNSPNOLOGINDB"
/* Seconds AbortWorkers gives the workers to end. */
#define SP_ABORT_WAIT_S 30
/* Longest slice of a wait between two looks at the events (ms). */
#define SP_WAIT_SLICE_MS 100

/* The whole process: a usage request ("-h", "-help", "--help", -?, no valid
   action, --showall) prints the usage and gives 0 before anything is read
   or made; without an installation 57; otherwise the options are checked,
   the database opened (unless ZYNSPNOLOGINDB), the log gateway connected,
   and the dispatcher (-d) or the worker (-c -p -y -l -T) run.  A non-zero
   result prints its exit line.  Returns the exit status (SpExitStatus). */
int SpMain(int argc, char **argv);

/* The dispatcher's directories: filesDir, inputDir and outputDir made when
   missing (24004100, 24000100, 24004000 when that fails); claims of dead
   dispatchers go back under their waiting names.  0. */
int Init(struct SpOptions *options);
/* Runs DoJobLoop; its result. */
int StartZynspService(struct SpOptions *options);
/* Nothing to undo; 0. */
int Finit(struct SpOptions *options);
/* One pass over the input directory (dispatcher): the first non-zero code of
   DoDispatching, else 0.  24000200 for any other action. */
int DoJob(struct SpOptions *options);
/* Takes the name "ZYNSP", empties the worker list, opens the two events
   (dispatcher) and catches SIGINT and SIGTERM as ZYNSP_SIGTERM.  0, or
   24001400 when an event cannot be opened. */
int InitDoJobLoop(struct SpOptions *options);
/* Frees the worker list, closes the events, releases "ZYNSP"; 0. */
int FinitDoJobLoop(struct SpOptions *options);
/* The dispatcher's life: passes over the input directory, waits of at most
   options->interval seconds between them (cut short by a worker's end),
   until ZYNSP_SIGTERM or a stop signal (workers go on), ZYNSP_SIGABRT
   (AbortWorkers), the monitor no longer holding its name, or a fatal code.
   A non-fatal code (24007500 at the worker limit) ends only its pass.
   Returns the fatal code that ended it, a non-zero code of the first pass
   (other than the worker limit's), a code of InitDoJobLoop, or 0. */
int DoJobLoop(struct SpOptions *options);
/* Waits up to SP_ABORT_WAIT_S seconds for the running workers to end (they
   stop themselves on ZYNSP_SIGABRT), less when SIGTERM or SIGINT comes; 0. */
int AbortWorkers(struct SpOptions *options);

/* The value of ZYNSPNOLOGINDB read at the start (0 before). */
int SpNoLoginDb(void);
/* 1 while this process has the database open, else 0. */
int SpDatabaseOpen(void);
/* Opens the database again after a close around a worker's start. */
void SpReopenDatabase(void);

#ifdef __cplusplus
}
#endif

#endif

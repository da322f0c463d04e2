/* libzyn_inst.so: the installation library of the setup program.  It
   installs, starts, stops and removes the monitor service, removes the
   panel service and the database, cleans the installation directory and
   the system PATH value at uninstallation and sets environment variables
   of the calling process.  Every action is a program it starts and waits
   for (by argument vector, no shell) or a registry or file operation.

   The installation settings are the machine keys of the registry layer:
   "SOFTWARE\morvel\zyn", its first subkey's "parameters" with the strings
   "path" (installation directory) and "language" (first letter 'D':
   German); "SOFTWARE\morvel\zyn\backup" keeps the user files; the system
   environment key "SYSTEM\CurrentControlSet\Control\Session Manager\
   Environment" with "path" (entries split at ':', ';' accepted) and
   "ZYN_SAVE" (a directory left to delete). */
#ifndef ZYN_CAL_INST_ZYN_INST_H
#define ZYN_CAL_INST_ZYN_INST_H

#ifdef __cplusplus
extern "C" {
#endif

/* Splits the command line into words at blanks outside double quotes (the
   quotes themselves are dropped), starts the first word (looked up in
   PATH when it holds no '/') with the environment of the caller, waits for
   it and returns its exit code; -1 when it cannot be started (also for an
   empty line), -2 when the wait fails, -3 when it ended by a signal. */
int Exec_Application(const char *cmdline);

/* Runs "<monitor> install" (monitor: the path, or "zynmon"); when that
   returns 0, starts the monitor service ("systemctl start
   zynMonitor.service") and returns its result, else the first result. */
int ConfigureZynMonAsService(const char *monitor);

/* Runs "zynstop" and returns its result. */
int StopZynMonService(void);

/* Runs "<monitor> -remove" (default "zynmon"). */
int RemoveZynMonService(const char *monitor);

/* Runs "<program> -remove" (default "panelsvc"). */
int RemoveActivePanelService(const char *program);

/* Runs "<tool> -f" (default "zyndbdel"), with " -e<dir>/zynenv.dat" when
   an installation directory is given. */
int RemoveZynDatabase(const char *tool, const char *instdir);

/* The clean-up of the uninstallation: removes the monitor and panel
   services, cuts "<dir>/system" out of the system PATH value, then (only
   for an absolute directory of two or more components that is no symbolic
   link) deletes the database and the logs, and after a Yes to the question
   on standard input (end of input: No; never asked while the backup key
   exists) the user directories.  owner is not used.  0. */
int UninstInitialize(void *owner);

/* Removes "ZYN_SAVE" from the system environment key and deletes the
   directory it named (texts of more than 3 characters that name an
   absolute directory of two or more components).  0. */
int UninstUnInitialize(void);

/* name=value into the environment of the calling process; 0, -1. */
int PutEnvVar(const char *name, const char *value);

/* Nothing listens for a settings change (programs read the machine keys
   when they start): 0. */
int ZynInstPostMessage(void);

#ifdef __cplusplus
}
#endif
#endif

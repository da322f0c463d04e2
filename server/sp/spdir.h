/* Job directories of zynsp: the scan that offers job files and work
   directories, moves by renaming, faulty jobs and the hand-back of a job
   from its work directory.  Safe across processes (renames are atomic); no
   shared state in the process. */
#ifndef ZYN_SERVER_SP_SPDIR_H
#define ZYN_SERVER_SP_SPDIR_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SpOptions;

/* Directory actions of ProcessDirectory. */
#define DIRACTION_DOJOBS 0      /* files "??????????.job", names of exactly 14 characters */
#define DIRACTION_FINDJOBDIRS 1 /* directories "j??????????", names of exactly 11 characters */

/* Called with the options and the absolute path of a wanted entry; 0 goes
   on, any other code ends the scan. */
typedef int (*SpDirCallback)(struct SpOptions *options, const char *path);

/* 1 when path exists and is a directory, else 0. */
int IsDir(const char *path);
/* 1 when path exists and is a regular file, else 0. */
int IsFile(const char *path);
/* 0 when the directory exists or was created (also by another process
   meanwhile); 24002000 otherwise. */
int MkDir(const char *path);
/* Offers every wanted entry of directory to callback, in the order the
   system lists them.  0 (also for a directory that cannot be read or holds
   nothing wanted), the first non-zero result of the callback, or 24000600
   for an unknown action. */
int ProcessDirectory(const char *directory, int action, SpDirCallback callback, struct SpOptions *options);
/* Renames oldPath to newPath: 0; 24007800 when oldPath is not there (another
   process took it); 24007900 for any other failure. */
int MvFile(const char *oldPath, const char *newPath);
/* Appends text and a line feed to the file at path: 0; 24006900 the open
   failed, 24007000 the write failed (the file is closed all the same),
   24007100 the close failed. */
int AppendText2File(const char *path, const char *text);
/* Marks a job as faulty: appends text to it and renames it to its name plus
   ".err", which jobPath (a buffer of size bytes) then holds.  0, or 24001700
   when the job is no file, the name does not fit or the rename failed (the
   job keeps its name and content; nothing is created).
   options is not read. */
int HandleErrJobFile(struct SpOptions *options, char *jobPath, size_t size, const char *text);
/* Hands a job back from its work directory (parent/jWORK/name.job) to the
   parent: via name.jobtmp to parent/name.job, the work directory removed
   when it is empty.  0; 24002500 the work directory has no parent; 24002100
   a move failed. */
int PutWrkJobBack(const char *jobPath);

/* The worker's mark on its job file: a shared lock on one byte far past the
   data (it never meets the configuration files' lock of the first bytes),
   held through an open descriptor, so it follows the file through renames
   and ends with the process.  Returns the descriptor (the caller owns it
   until UnlockJobFile), or -1 with errno when the file cannot be opened or
   the lock cannot be had. */
int LockJobFile(const char *jobPath);
/* Drops the mark and closes the descriptor; a value below 0 is ignored. */
void UnlockJobFile(int lockFd);
/* 1 when nobody marks the job file right now (an exclusive lock could be
   had), 0 when a worker holds its mark or the file cannot be opened.  Takes
   nothing. */
int IsJobFileUnlocked(const char *jobPath);

#ifdef __cplusplus
}
#endif
#endif

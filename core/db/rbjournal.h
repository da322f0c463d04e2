/* Rollback journal of the ISAM tables: before a byte range of a table's data
   file or a block of its index file is changed for the first time within a
   statement or transaction, its original bytes are appended to the table's
   journal file beside its other two files (KT.DB, KT.IDX, KT.RBJ).  Commit
   drops the journal by clearing its magic (a journal file without it holds
   no journal; the file stays and the next journal overwrites it); rollback
   writes the
   original bytes back, cuts both files to their original lengths and drops
   it.  A journal left behind by a process that died is rolled back by the
   next process that opens the table (it holds the table lock, so the writer
   is gone).

   Journal file, all integers little-endian:

     OFFSET  SIZE  MEANING
     0       8     "ZYNRBJ01" (eight zero bytes: no journal)
     8       8     length of the data file when the journal began
     16      8     length of the index file when the journal began
     24      4     the journal's number, one more than the one before it in
                   the file; it seeds the check words of the records, so
                   that records of an earlier journal behind the end of a
                   shorter later one never count
     28      4     check word of bytes 0 to 27
     32      ...   records, back to back:
                     0   1  kind: 'D' data-file bytes, 'I' index-file bytes,
                            'S' the journal belongs to a transaction of several
                            tables: the payload names its transaction file
                     1   3  zero
                     4   4  payload length n
                     8   8  file offset of the bytes ('D', 'I'), else 0
                     16  4  check word of bytes 0 to 15 and the payload
                     20  n  payload: the original bytes, or the file name

   A record that is cut short or whose check word is wrong ends the journal
   (it was being written when the writer died, so the change it protects never
   reached the table).  A transaction over several tables commits through a
   transaction file (".RBS" in the first table's directory, listing the
   journals, written whole under a temporary name and renamed): each journal
   receives an 'S' record naming it, then removing the transaction file is
   the commit point.  A leftover journal with an 'S'
   record whose transaction file is gone is committed and only removed.

   No fsync unless the environment key DBFSYNC is "Y" (or rbj_set_sync asks
   for it): without it a killed process loses nothing that was committed and
   leaves no partial change, but a power loss may lose recent commits or leave
   a table half changed.

   One thread at a time, like the ISAM layer.  Every function does nothing in
   a process other than the one that attached the table (a forked child shares
   its parent's descriptors but not its tables). */
#ifndef ZYN_CORE_DB_RBJOURNAL_H
#define ZYN_CORE_DB_RBJOURNAL_H

#include <stddef.h>
#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Journal state of one open table (owned by this module). */
typedef struct RBJ RBJ;

#define RBJ_EXT ".RBJ"       /* the journal beside TABLE.DB and TABLE.IDX */
#define RBJ_TXN_EXT ".RBS"   /* transaction file of a commit of several tables */
#define RBJ_HEADER_SIZE 32
#define RBJ_RECORD_HEAD 20

/* Name of the journal of the table whose normalised data-file name is dfname
   (".DB" replaced by ".RBJ") into out (size bytes); 0, or -1 when it does not
   fit. */
ZYN_NODISCARD int rbj_name(const char *dfname, char *out, size_t size);

/* A table was opened: dfd is its data file, ifd its index file (-1 when it has
   none); both stay registered until rbj_detach.  Null when out of memory (the
   table then works without a journal). */
RBJ *rbj_attach(const char *dfname, const char *ifname, int dfd, int ifd);
/* rbj_attach for an open that did not call rbj_recover: both files showed,
   locked, the status saved at their last open in this process, so nobody
   wrote them since, and a journal left behind meanwhile (its writer died
   before its first change reached a file) would change nothing.  The journal
   file kept from the last close is checked (still the file under its name,
   the number of its last journal) at the first write, which overwrites such
   a journal with its own. */
RBJ *rbj_attach_trusted(const char *dfname, const char *ifname, int dfd, int ifd);
/* The index file's descriptor changed (-1: it was closed). */
void rbj_set_index_fd(RBJ *j, int ifd);
/* While on, every write to the table's two files is refused (rbj_prewrite
   gives -1): the table is locked shared by a statement that only reads. */
void rbj_set_read_only(RBJ *j, int on);
/* Forgets the table (an active journal stays on disk for the next opener). */
void rbj_detach(RBJ *j);
/* 1 while the table has changes that are neither committed nor rolled back. */
int rbj_active(const RBJ *j);

/* Called before len bytes are written at offset of descriptor fd.  0: write
   them; 1: the file already holds exactly these bytes, nothing to write; -1:
   their original bytes could not be saved, the write must not happen (also
   in a process that does not own the table).  A descriptor that no table has
   registered gives 0. */
ZYN_NODISCARD int rbj_prewrite(int fd, int64_t offset, const void *data, size_t len);

/* While on, the records that save data-file bytes are kept in memory and
   written by rbj_flush_pending: for a data file whose changes themselves
   wait for the flush (a table kept open by a transaction), which writes
   them first.  Any other record written writes them too. */
void rbj_defer_data(RBJ *j, int on);
/* Writes the records kept back (before the changes they protect reach the
   file): 0, or -1 (they stay kept). */
ZYN_NODISCARD int rbj_flush_pending(RBJ *j);

/* Commits the journals of n tables as one: after the caller has written every
   change of them to their files, the journals are dropped (through a
   transaction file when more than one is active).  0, or -1 when a step
   failed before the commit point (the journals then stay active). */
ZYN_NODISCARD int rbj_commit(RBJ *const *js, int n);
/* Writes the original bytes back into both files, cuts them to their
   original lengths and drops the journal.  The caller has written or
   dropped every buffered change first and keeps the table lock; the index
   file is written through its own descriptor, locked meanwhile, so the
   caller may have closed its own.  0, or -1 (the journal stays, so the next
   opener tries again). */
ZYN_NODISCARD int rbj_rollback(RBJ *j);

/* At the open of a table, holding its lock: a journal left behind is rolled
   back (or, when its transaction committed, removed).  dfd is the open data
   file.  0 nothing left over, 1 rolled back, 2 removed as committed, -1 the
   journal could not be applied (it stays). */
ZYN_NODISCARD int rbj_recover(const char *dfname, const char *ifname, int dfd);
/* Whether a journal left behind waits in the table's journal file, without
   touching it (rbj_recover would roll it back or remove it): 1 yes, 0 no,
   -1 the file cannot be read.  A process holding the table's lock shared
   asks this before it reads, and takes the lock exclusively to recover. */
ZYN_NODISCARD int rbj_left_over(const char *dfname);
/* Removes a table's journal file (its files are being created afresh or
   removed). */
void rbj_discard(const char *dfname);

/* fsync of journals, table files and directories at the points that make a
   commit durable: 1 on, 0 off, -1 back to the environment key DBFSYNC
   (read once, default off). */
void rbj_set_sync(int on);
/* Whether fsync is on. */
int rbj_sync(void);

/* Fault injection for tests: the process kills itself with SIGKILL when a
   commit of several tables reaches step 1 (the transaction file and every
   'S' record written, before the commit point) or step 2 (after the commit
   point, before the journals are removed); 0 turns it off. */
void rbj_test_stop_at(int step);

/* Counters of this process (for tests and the bench): journals begun,
   records written, bytes of original data saved, commits, rollbacks,
   recoveries. */
typedef struct RBJSTATS {
  long begun, records, bytes, commits, rollbacks, recoveries;
} RBJSTATS;
void rbj_stats(RBJSTATS *out);

#ifdef __cplusplus
}
#endif
#endif

/* Record files of the static core: the system's record files behind a
   21-byte header (type V), files with 2-byte record lengths (S), text (T, X,
   D) and unformatted files (U); open, read, write, position, create and copy
   with code conversion.  A handle belongs to one caller; the text-copy state
   of lpiotr/lpiotw is process-wide.  One thread at a time. */
#ifndef ZYN_CORE_BASE_RECFILE_H
#define ZYN_CORE_BASE_RECFILE_H

#include <stdint.h>
#include <stdio.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Marker of the header, at its start and its end: 7D 21 37 2A 23 7E 7B 0A. */
#define RH_MARKER "}!7*#~{\n"
#define RH_MARKER_SIZE 8
#define RHEADER_SIZE 21

/* Header of every type-V file.  On disk, byte for byte:
     offset size content
          0    8 RH_MARKER
          8    1 record format 'F' (fixed) or 'V' (variable)
          9    4 maximum record length, 32-bit signed, least significant byte
                 first; at least 1
         13    8 RH_MARKER again
   The struct holds the bytes in that order (all fields are bytes). */
typedef struct RHEADER {
  char c_marker1[RH_MARKER_SIZE];
  char c_recfm;
  unsigned char c_maxrecl[4];
  char c_marker2[RH_MARKER_SIZE];
} RHEADER;

/* Handle of an open record file, from lpioro to lpiorc. */
typedef struct RECFILE {
  char c_fname[256];  /* file name, up to 255 characters */
  FILE *fp;           /* the stream */
  char vftyp;         /* file type: V S T X D U */
  int32_t l_maxrecl;  /* maximum record length */
  char c_recfm;       /* 'F' or 'V' */
  char c_mode;        /* 'r' after opening or reading, 'w' after writing */
  char *p_rec;        /* record buffer of l_bufsize bytes, owned by the handle */
  int32_t l_bufsize;  /* size of p_rec; a caller that raises l_maxrecl above
                         it gets 81960960 for longer records */
} RECFILE;

/* Size of a block of lpiour and of the text blocks of lpiotr. */
#define LPIO_BLOCKSIZE 50000
/* Longest line of a type-T file. */
#define LPIO_MAXLINE 50000
/* Largest maximum record length of a header when the system parameter
   MAXRECL is not set. */
#define LPIO_MAXRECL_LIMIT 1048576L
/* Maximum record length of files without a header when MAXRECL is not set. */
#define LPIO_DFT_MAXRECL 32767L

/* Result codes (81920000 plus a multiple of 4096).  System error numbers
   are returned for failed opens and seeks. */
#define LPIO_EOF 81944576           /* end of file */
#define LPIO_ERECFM 81956864        /* invalid record format */
#define LPIO_ERECL 81960960         /* invalid record length */
#define LPIO_EMODE 81969152         /* invalid mode */
#define LPIO_EHEADER 81973248       /* invalid or unreadable RHEADER */
#define LPIO_EWSTATE 81981440       /* header or length read in write state */
#define LPIO_ECLOSEMARK 82030592    /* close could not write the end marker */
#define LPIO_ECLOSE 82034688        /* close failed */
#define LPIO_EAPPEND 82046976       /* stream error after positioning for append */
#define LPIO_ESYNC 82051072         /* re-synchronisation before a write failed */
#define LPIO_EWLEN_S 82055168       /* length write failed (S) */
#define LPIO_EWLEN_V 82059264       /* length write failed (V) */
#define LPIO_EWDATA 82063360        /* data write failed */
#define LPIO_ETPOS 82079744         /* text positioning failed */
#define LPIO_ETREAD 82083840        /* text read error */
#define LPIO_ETWRITE 82087936       /* text write error */
#define LPIO_EUSEEK 82100224        /* unformatted seek failed */
#define LPIO_EUREAD 82104320        /* unformatted read error */
#define LPIO_EUWRITE 82108416       /* unformatted write error */
#define LPIO_ERPOS 82112512         /* record positioning failed */
#define LPIO_EHSEEK 82116608        /* header seek failed */
#define LPIO_EHWRITE 82120704       /* header write failed */
#define LPIO_ECY_CLOSE_REC 82124800 /* copy: close of a record copy's output stream failed */
#define LPIO_ECY_CLOSE_S 82128896   /* copy: close of an S output failed */
#define LPIO_ECY_CLOSE_BLK 82132992 /* copy: close of a block copy's output failed */
#define LPIO_ENOMEM 82141184        /* no memory */
#define LPIO_EZEROS 82145280        /* text contains zero bytes (LPIO_BINARY_ZEROS) */
#define LPIO_ERR 99                 /* bad vftyp, failed removal after a failed create */
/* lpiocy adds these bases to the code of a failed open. */
#define LPIO_CY_IN 82186240    /* record-file input (code of lpioro) */
#define LPIO_CY_IN_T 82190336  /* text input (system error number) */
#define LPIO_CY_IN_U 82194432  /* unformatted input (system error number) */
#define LPIO_CY_OUT 82198528   /* S, T or D output of a record copy */
#define LPIO_CY_OUT2 82202624  /* any other output (system error number) */

/* Creates (or truncates) a file.  Type V: writes the RHEADER with the first
   letter of recfm and maxrecl (which must lie in 1 .. the header limit) and
   closes the file; on any failure the file is removed (99 when that fails).
   Other types: an empty file.  A vftyp of 0 means the default type (system
   parameter VFTYP).  0 or a code. */
ZYN_NODISCARD int lpiora(char vftyp, const char *path, const char *recfm, long maxrecl);

/* Opens a file; mode's first letter decides: 'r' read, 'w' write (the
   stream mode is mode itself), 'a' append.  Type V takes format and maximum
   from the file's header (the file must exist; maxrecl is ignored); other
   types take maxrecl (-1: the system parameter MAXRECL, 32767 when unset)
   and format 'V'.  Appending to type V replaces the end marker; other types
   append at the end.  *out receives the handle (null on failure).
   0 or a code. */
ZYN_NODISCARD int lpioro(char vftyp, long maxrecl, RECFILE **out, const char *path, const char *mode);

/* Closes the handle: in write state a type-V file gets its end marker
   first.  The handle is freed in every case; a null handle gives 0. */
ZYN_NODISCARD int lpiorc(RECFILE *rf);

/* Reads the next record into the handle's buffer; *data points into it (valid
   until the next call), *length is its length.  LPIO_EOF at the end. */
ZYN_NODISCARD int lpiorr(RECFILE *rf, char **data, long *length);

/* Writes one record of length bytes.  0 or a code. */
ZYN_NODISCARD int lpiorw(RECFILE *rf, const char *data, long length);

/* Positions the handle before record recno (from 1) of a just opened file;
   *pos receives the byte position of the record's data.  0 or a code. */
ZYN_NODISCARD int lpiorp(RECFILE *rf, long recno, int64_t *pos);

/* Reads the next block of a text stream (up to 49999 bytes) with every LF
   written as CR LF; *text points to a process-wide buffer (valid until the
   next call, NUL-terminated).  When the file does not end with a line end,
   one further call returns "\r\n"; then LPIO_EOF. */
ZYN_NODISCARD int lpiotr(FILE *fp, char **text, long *length);

/* Writes a block of text with CR LF line ends as LF lines.  A CR at the end
   of the block is held back for the next block of the same stream.  Zero
   bytes: refused (LPIO_EZEROS) unless the environment key BINARY_ZEROS (1 to
   255: the replacement character, 0: removed) says otherwise.  0 or a code. */
ZYN_NODISCARD int lpiotw(FILE *fp, const char *data, long length);

/* Positions a text stream before byte pos (from 1, counted as lpiotr counts:
   each LF two bytes).  0 or a code. */
ZYN_NODISCARD int lpiotp(FILE *fp, int64_t pos);

/* Reads the next block of up to LPIO_BLOCKSIZE bytes into data (the
   caller's buffer of at least LPIO_BLOCKSIZE bytes).  LPIO_EOF at the end. */
ZYN_NODISCARD int lpiour(FILE *fp, char *data, long *length);
/* Writes a block.  0 or LPIO_EUWRITE. */
ZYN_NODISCARD int lpiouw(FILE *fp, const char *data, long length);
/* Seeks to byte pos (from 1; pos 1 or less changes nothing).  LPIO_EOF when
   that is at or past the end of the file. */
ZYN_NODISCARD int lpioup(FILE *fp, int64_t pos);

/* Copies in_path to out_path.  in_format: F or V (a record file of the
   default type; one without a valid header is copied as U), T (text) or U
   (unformatted).  out_type: the output type for record inputs (S, T, D ...;
   empty or null: the default type).  cotab: code-table name applied to
   every record or block, or null.  maxrecl: maximum record length of a
   record input without header, or 0.  0 or a code. */
ZYN_NODISCARD int lpiocy(const char *out_path, const char *in_path, const char *in_format, const char *out_type,
           const char *cotab, long maxrecl);

#ifdef __cplusplus
}
#endif
#endif

/* Job files of the post-processing service: the job record JobInfo and its
   file form, a configuration file with the sections Global, "Character and
   File Format Conversion", Compression, Encryption and Delivery.  No shared
   state; a record belongs to its caller. */
#ifndef KOX_JOBFILE_H
#define KOX_JOBFILE_H

#include <stdint.h>

#include "util/kox_cnffile.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A text of a job file that does not fit its field of the job record (next
   code of the configuration-file band); the field is left unchanged. */
#define KOX_JOB_ERR_TOOLONG 24420000

/* Directions. */
#define JOB_NONE 0
#define JOB_SEND 10
#define JOB_RECEIVE 11
/* Character conversion of the conversion part. */
#define JOB_CONV_TABLE 25   /* "T": by code table */
#define JOB_CONV_UNICODE 26 /* "U" */
/* Format conversion. */
#define JOB_FMT_T2V 27
#define JOB_FMT_T2F 28
#define JOB_FMT_U2V 29
#define JOB_FMT_U2F 30
#define JOB_FMT_V2T 31
#define JOB_FMT_V2U 32
#define JOB_FMT_F2T 33
#define JOB_FMT_F2U 34
#define JOB_FMT_NOT_GIVEN 35 /* the key was missing when read */
/* Compression. */
#define JOB_COMPRESS 40
#define JOB_DECOMPRESS 41
#define JOB_ZIP 45
/* Encryption. */
#define JOB_ENCRYPT 50
#define JOB_DECRYPT 51
#define JOB_IDEA 60
#define JOB_DES 61
#define JOB_DES3 62
#define JOB_RSA 63
/* Delivery name suffix and character conversion. */
#define JOB_SUFFIX_3DC 0
#define JOB_SUFFIX_6DC 1
#define JOB_SUFFIX_TIME 2
#define JOB_SUFFIX_DATE 3
#define JOB_DLV_E2A 0
#define JOB_DLV_A2E 1
#define JOB_DLV_TABLE 2
#define JOB_DLV_NONE 3

/* Texts are NUL-terminated; sizes include the NUL. */
typedef struct JobGlobalInfo {
  char version[4];        /* "001" */
  int32_t direction;      /* JOB_SEND, JOB_RECEIVE, JOB_NONE */
  char valueFile[256];
  char format;            /* record format */
  char vfType;            /* virtual-file type */
  int32_t maxRecl;        /* maximum record length */
  int32_t headerVersion;  /* default 1 */
} JobGlobalInfo;

typedef struct JobConversionInfo {
  int32_t charConv;       /* JOB_CONV_TABLE, JOB_CONV_UNICODE, 0 */
  char table[256];        /* code table for JOB_CONV_TABLE */
  int32_t formatConv;     /* JOB_FMT_*, 0 none */
  int32_t recordLength;
  int32_t result;         /* 0 ok, non-zero failed */
  char output[256];
} JobConversionInfo;

typedef struct JobCompressionInfo {
  int32_t toDo;           /* JOB_COMPRESS, JOB_DECOMPRESS, 0 */
  int32_t method;         /* always JOB_ZIP */
  int32_t result;
  char output[256];
} JobCompressionInfo;

typedef struct JobCryptInfo {
  int32_t toDo;           /* JOB_ENCRYPT, JOB_DECRYPT, 0 */
  int32_t method;         /* JOB_IDEA, JOB_DES, JOB_DES3, JOB_RSA */
  char ownPrivKey[512];   /* key file names */
  char partnerPublicKey[512];
  char odetteId[27];
  char pki[4];
  int32_t result;
  int32_t autoRetry;      /* automatic retry possible */
  char output[256];
} JobCryptInfo;

typedef struct JobDeliveryInfo {
  int32_t toDo;           /* 1 when the part is in use */
  char output[256];       /* target file */
  int32_t timestamp;      /* flag */
  char permissions[16];
  int32_t replace;        /* flag */
  int32_t nameSuffix;     /* JOB_SUFFIX_* */
  int32_t charConv;       /* JOB_DLV_* */
  char table[256];
  int32_t result;
} JobDeliveryInfo;

typedef struct JobInfo {
  JobGlobalInfo global;
  JobConversionInfo conversion;
  JobCompressionInfo compression;
  JobCryptInfo crypt;
  JobDeliveryInfo delivery;
} JobInfo;

/* Sets the defaults: version "001", header version 1, compression method
   45, encryption method 60, name suffix Time, delivery conversion None,
   everything else 0 or empty.  Returns 0. */
int initJobInfo(JobInfo *job);

/* Setters copy their texts into the record (null = empty).  A text longer
   than its field leaves the part unchanged and gives KOX_JOB_ERR_TOOLONG;
   else 0. */
ZYN_NODISCARD int setGlobalInfo(JobInfo *job, const char *version, int32_t direction, const char *valueFile,
                  char format, char vfType, int32_t maxRecl, int32_t headerVersion);
ZYN_NODISCARD int setConversionInfo(JobInfo *job, int32_t charConv, const char *table, int32_t formatConv,
                      int32_t recordLength, int32_t result, const char *output);
ZYN_NODISCARD int setCompressionInfo(JobInfo *job, int32_t toDo, int32_t method, int32_t result,
                       const char *output);
ZYN_NODISCARD int setCryptInfo(JobInfo *job, int32_t toDo, int32_t method, const char *ownPrivKey,
                 const char *partnerPublicKey, int32_t result, int32_t autoRetry,
                 const char *output, const char *odetteId, const char *pki);
ZYN_NODISCARD int setDeliveryInfo(JobInfo *job, int32_t toDo, const char *output, int32_t timestamp,
                    const char *permissions, int32_t replace, int32_t nameSuffix,
                    int32_t charConv, const char *table, int32_t result);

/* Writes the job file: Global, then for JOB_SEND conversion (format
   conversion not 0), compression, encryption, delivery (each when its to-do
   is not 0); for JOB_RECEIVE encryption, compression, conversion; for other
   directions Global only.  The file is replaced whole.  0 or an error of the
   configuration files; when a section cannot be built or the file cannot be
   written, the error is returned and no file is left. */
ZYN_NODISCARD int writeJobFile(const char *name, JobInfo job, int32_t direction);
/* Reads a job file into the record (defaults first).  Missing sections other
   than Global are not errors; otherwise the first error met is the result. */
ZYN_NODISCARD int readJobFile(const char *name, JobInfo *job);

/* Kept for the export table; they print nothing.  Return 0. */
int dumpJobInfo(JobInfo job);
int dumpGlobalInfo(JobInfo *job);
int dumpConversionInfo(JobInfo *job);
int dumpCompressionInfo(JobInfo *job);
int dumpCryptInfo(JobInfo *job);
int dumpDeliveryInfo(JobInfo *job);

/* Section writers: create the section and write its keys. */
ZYN_NODISCARD int writeGlobalSection(CnfFile **handle, JobInfo job);
ZYN_NODISCARD int writeConversionSection(CnfFile **handle, JobInfo job);
ZYN_NODISCARD int writeCompressionSection(CnfFile **handle, JobInfo job);
ZYN_NODISCARD int writeCryptSection(CnfFile **handle, JobInfo job);
ZYN_NODISCARD int writeDeliverySection(CnfFile **handle, JobInfo job);

/* Section readers: set their part when every required key was found, else
   return the error (24408000 section missing, 24410000 key missing,
   24419000 integer expected, KOX_JOB_ERR_TOOLONG); a failed delivery read
   resets the delivery part to its defaults. */
ZYN_NODISCARD int readGlobalSection(CnfFile *handle, JobInfo *job);
ZYN_NODISCARD int readConversionSection(CnfFile *handle, JobInfo *job);
ZYN_NODISCARD int readCompressionSection(CnfFile *handle, JobInfo *job);
ZYN_NODISCARD int readCryptSection(CnfFile *handle, JobInfo *job);
ZYN_NODISCARD int readDeliverySection(CnfFile *handle, JobInfo *job);

#ifdef __cplusplus
}
#endif
#endif

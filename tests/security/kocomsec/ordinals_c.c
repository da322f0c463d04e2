/* Drives libkoComSec through its table of ordinals, from C, as a caller that
   imports the library by ordinal does: two installations each generate their
   own key pair, import the other's public key, list and look up their keys,
   seal a file for the other and restore it there, and convert a file to
   base64 and back. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "security/kocomsec/kocomsec.h"
#include "security/zyncs/zsecunit.h"

/* Returns 1 from the enclosing function, so it fits only functions that return int: in main the 1
   becomes the exit status, in install it tells main to stop. A failed check skips the removal of
   the temporary directory at the end of main. */
#define CHECK(cond)                                               \
  do {                                                            \
    if (!(cond)) {                                                \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond);  \
      return 1;                                                   \
    }                                                             \
  } while (0)

/* The cast is unchecked: the type given must match the real signature behind the ordinal, since
   neither compiler nor linker compares them. */
#define PROC(type, ord) ((type)koCSProc(ord))

/* Signatures for PROC. Some serve two ordinals of the same shape: Import for 10 and 19, OwnKey for
   30 and 31, FileToFile for 50 and 51. */
typedef int (*SetName)(const char *);
typedef int (*GenKeyPair)(KocsKeyPairParams *, int);
typedef int (*Import)(const char *, const char *, int);
typedef int (*OwnKey)(char *, void *);
typedef int (*PartnerKey)(char *, const char *, void *);
typedef int (*OpenList)(KocsKeyListHandle **, KocsKeyEntry **);
typedef int (*NextEntry)(KocsKeyListHandle *, KocsKeyEntry **);
typedef int (*CloseList)(KocsKeyListHandle *);
typedef const char *(*ErrorText)(int, char *, int);
typedef int (*FileToFile)(const char *, const char *);
typedef int (*Seal)(uint32_t, KocsCryptParams *, uint32_t);
typedef int (*Restore)(KocsCryptParams *, void *);

/* The whole file into buf (at most size bytes): the bytes read, or -1. */
static long read_whole(const char *path, char *buf, long size) {
  long n;
  FILE *fp = fopen(path, "rb");
  if (fp == NULL) return -1;
  n = (long)fread(buf, 1, (size_t)size, fp);
  fclose(fp);
  return n;
}

static char g_dir[256];

static const char *path_of(const char *name) {
  /* Results rotate through sixteen static buffers, so several calls can stand in one expression,
     but a pointer holds its text only until the sixteenth later call. Copy a path that must last
     longer. */
  static char paths[16][512];
  static int next = 0;
  char *p = paths[next++ % 16];
  snprintf(p, 512, "%s/%s", g_dir, name);
  return p;
}

static void write_text(const char *path, const char *text) {
  FILE *fp = fopen(path, "w");
  if (fp == NULL) return;
  fputs(text, fp);
  fclose(fp);
}

/* An installation: its library configuration file names its key
   configuration file; it generates its own pair into a.pri / a.pub. */
static int install(const char *site, char *pub_out) {
  char cnf[512], text[1200], name[64];
  KocsKeyPairParams req;
  snprintf(cnf, sizeof cnf, "%s", path_of(site));
  snprintf(name, sizeof name, "%s.keys", site);
  snprintf(text, sizeof text, "[CONFIGURATION]\nKEYCNFFILE=%s\n", path_of(name));
  write_text(cnf, text);
  /* Selecting the configuration comes before generation because the new pair is entered in the
     installation selected at that moment. The selection also outlasts this function. */
  CHECK(PROC(SetName, 41)(cnf) == 0);
  memset(&req, 0, sizeof req);
  snprintf(name, sizeof name, "%s.pri", site);
  snprintf(req.privateKeyPath, sizeof req.privateKeyPath, "%s", path_of(name));
  snprintf(name, sizeof name, "%s.pub", site);
  snprintf(req.publicKeyPath, sizeof req.publicKeyPath, "%s", path_of(name));
  snprintf(req.owner, sizeof req.owner, "Site %s", site);
  req.keyLength = 1024;
  /* Valid from one day ago to thirty days ahead, in seconds: 86400 back and 2592000 forward. */
  req.begin = (int32_t)time(NULL) - 86400;
  req.end = (int32_t)time(NULL) + 30 * 86400;
  CHECK(PROC(GenKeyPair, 15)(&req, KOCS_GEN_CREATE) == 0);
  CHECK(req.resultClass == 0);
  strcpy(pub_out, req.publicKeyPath);
  return 0;
}

int main(void) {
  int count = 0, i, rc, entries = 0;
  const CsExport *table = koCSExports(&count);
  char a_pub[512], b_pub[512], path[KOCS_PATH_SIZE], text[256], local[8];
  const char *tmp = getenv("TMPDIR");
  KocsKeyListHandle *h = NULL;
  KocsKeyEntry *e = NULL;

  /* mkdtemp needs the six X at the end and replaces them in place, so path_of gives usable paths
     only after the next line. */
  snprintf(g_dir, sizeof g_dir, "%s/zyn-kcs-XXXXXX", tmp != NULL && tmp[0] != '\0' ? tmp : "/tmp");
  CHECK(mkdtemp(g_dir) != NULL);
  /* Must precede the first install, because the key pairs are generated there. */
  CHECK(setenv(CS_KEY_PASSWORD_FILE_ENV, path_of("keypw"), 1) == 0);

  CHECK(count > 0);
  for (i = 0; i < count; ++i) {
    CHECK(table[i].fn != NULL && table[i].name != NULL);
    CHECK(koCSProc(table[i].ordinal) == table[i].fn);
    /* Strictly rising ordinals also rule out duplicates; the first entry has no predecessor to
       compare with. */
    CHECK(i == 0 || table[i].ordinal > table[i - 1].ordinal);
  }

  /* 40, 42: texts and the local id */
  CHECK(strcmp(PROC(ErrorText, 40)(KOCS_KEY_LENGTH, NULL, 0), "wrong key length") == 0);
  /* 24734017 is shown as 24734000, the same number in hexadecimal (0x1796930), and the remainder
     17. */
  CHECK(strcmp(PROC(ErrorText, 40)(24734017, text, sizeof text), "mkdir failed. (24734000/0x1796930/17)()") == 0);
  /* "LOCALID" is seven characters and fills local exactly with its terminator. */
  CHECK(PROC(int (*)(char *), 42)(local) == 0 && strcmp(local, "LOCALID") == 0);

  /* 41, 15, 10: two installations that know each other's public key */
  if (install("b", b_pub) != 0) return 1;
  /* Installed last, so a stays selected for the calls that follow; b must be selected again before
     anything is done on its behalf. */
  if (install("a", a_pub) != 0) return 1;
  CHECK(PROC(Import, 10)(b_pub, "partner_b", 0) == 0);
  CHECK(PROC(Import, 10)(b_pub, "partner_b", 0) == KOCS_KEY_EXISTS);
  CHECK(PROC(Import, 19)(b_pub, "partner_b", 0) == KOCS_PRIVATE_IS_PUBLIC);

  CHECK(PROC(SetName, 41)(path_of("b")) == 0);
  CHECK(PROC(Import, 10)(a_pub, "partner_a", 0) == 0);
  CHECK(PROC(SetName, 41)(path_of("a")) == 0);

  /* 30 to 32: lookups */
  CHECK(PROC(OwnKey, 30)(path, NULL) == 0 && strcmp(path, path_of("a.pri")) == 0);
  CHECK(PROC(OwnKey, 31)(path, NULL) == 0 && strcmp(path, a_pub) == 0);
  /* The id was imported in lower case and is found in upper case. The path returned is b's
     original file, so the import refers to that file and makes no copy of it; the deletion check
     at the end relies on this. */
  CHECK(PROC(PartnerKey, 32)(path, "PARTNER_B", NULL) == 0 && strcmp(path, b_pub) == 0);
  CHECK(PROC(PartnerKey, 32)(path, "nobody", NULL) == KOCS_NO_MATCH);

  /* 16 to 18: the list holds the own pair and the partner's key */
  CHECK(PROC(OpenList, 16)(&h, &e) == 0);
  /* Opening already delivers the first entry, so the body counts before the first call of 17. With
     three entries, 17 returns 0 twice and then the end code. */
  for (rc = 0; rc == 0; rc = PROC(NextEntry, 17)(h, &e)) ++entries;
  CHECK(rc == KOCS_END_OF_LIST);
  CHECK(entries == 3);
  CHECK(PROC(CloseList, 18)(h) == 0);

  /* 2, 4, 74, 75: a sends b a file sealed for it, b restores it */
  {
    /* One byte larger than data, so a restored file that is too long gives a different length
       instead of being cut to the expected one. */
    static char data[20000], back[20001];
    KocsCryptParams p;
    CsFileHeaderInfo header;
    uint32_t enc = 0, sign = 0;
    FILE *fp;
    /* i * 7 alone would repeat every 256 bytes; i / 100 shifts the pattern along the file, so
       misplaced blocks show up in the comparison. */
    for (i = 0; i < (int)sizeof data; ++i) data[i] = (char)(i * 7 + i / 100);
    fp = fopen(path_of("send.dat"), "wb");
    CHECK(fp != NULL);
    CHECK(fwrite(data, 1, sizeof data, fp) == sizeof data);
    fclose(fp);
    memset(&p, 0, sizeof p);
    snprintf(p.inputPath, sizeof p.inputPath, "%s", path_of("send.dat"));
    snprintf(p.outputPath, sizeof p.outputPath, "%s", path_of("send.oft"));
    snprintf(p.partnerId, sizeof p.partnerId, "%s", "partner_b");
    CHECK(PROC(Seal, 2)(KOCS_CMD_COMPRESS | KOCS_CMD_ENCRYPT, &p, 0) == 0);
    CHECK(p.resultClass == 0);
    CHECK(PROC(int (*)(const char *, CsFileHeaderInfo *), 75)(path_of("send.oft"), &header) == 0);
    CHECK(header.compression != 0 && header.security != 0);
    CHECK(PROC(int (*)(const char *, uint32_t *, uint32_t *), 74)(path_of("send.oft"), &enc, &sign) == 0);
    /* Two different ids: the file is encrypted for one key and signed with another. */
    CHECK(enc == header.encKeyId && sign == header.signKeyId && enc != sign);

    CHECK(PROC(SetName, 41)(path_of("b")) == 0);
    memset(&p, 0, sizeof p);
    snprintf(p.inputPath, sizeof p.inputPath, "%s", path_of("send.oft"));
    snprintf(p.outputPath, sizeof p.outputPath, "%s", path_of("received.dat"));
    /* Installation b has imported only partner_a, so its own id must be refused as the sender. The
       next attempt changes nothing but the partner id. */
    snprintf(p.partnerId, sizeof p.partnerId, "%s", "partner_b");
    CHECK(PROC(Restore, 4)(&p, NULL) == KOCS_NO_MATCH); /* not signed by that partner */
    snprintf(p.partnerId, sizeof p.partnerId, "%s", "partner_a");
    CHECK(PROC(Restore, 4)(&p, NULL) == 0);
    CHECK(read_whole(path_of("received.dat"), back, sizeof back) == (long)sizeof data);
    CHECK(memcmp(back, data, sizeof data) == 0);
    CHECK(PROC(SetName, 41)(path_of("a")) == 0);
  }

  /* 50, 51: base64 and back */
  write_text(path_of("plain"), "some bytes to encode");
  CHECK(PROC(FileToFile, 50)(path_of("plain"), path_of("plain.b64")) == 0);
  CHECK(PROC(FileToFile, 51)(path_of("plain.b64"), path_of("plain.back")) == 0);
  {
    char back[64] = {0};
    FILE *fp = fopen(path_of("plain.back"), "rb");
    CHECK(fp != NULL);
    /* At most 63 bytes go into the zeroed buffer, so the text stays terminated for strcmp. */
    CHECK(fread(back, 1, sizeof back - 1, fp) == strlen("some bytes to encode"));
    fclose(fp);
    CHECK(strcmp(back, "some bytes to encode") == 0);
  }

  /* 11: deletion of the partner's key removes its file */
  {
    KocsKeyList *list = NULL;
    char id[256];
    KocsKeyEntry *k;
    CHECK(PROC(int (*)(KocsKeyList **, void *), 12)(&list, NULL) == 0);
    /* Ends with k null when no entry matches, which the next check catches. The list holds the id
       in upper case. */
    for (k = list->first; k != NULL && strcmp(k->partnerId, "PARTNER_B") != 0; k = k->next) {
    }
    CHECK(k != NULL);
    /* k points into the list, so the id is copied out before the list is handed to 13. */
    snprintf(id, sizeof id, "%s", k->keyId);
    CHECK(PROC(int (*)(KocsKeyList *, void *), 13)(list, NULL) == 0);
    CHECK(PROC(int (*)(const char *, void *), 11)(id, NULL) == 0);
    CHECK(access(b_pub, F_OK) != 0);
  }

  CHECK(PROC(SetName, 41)(NULL) == 0);
  {
    char cmd[400];
    /* g_dir has at most 255 characters, so the command needs no more than 264 and fits. The quotes
       keep a directory name with spaces in one piece. */
    snprintf(cmd, sizeof cmd, "rm -rf '%s'", g_dir);
    CHECK(system(cmd) == 0);
  }
  return 0;
}

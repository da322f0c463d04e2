/* Calls every export of libzyncs through its table of ordinals, from C, as a
   caller that imports the library by ordinal does. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "security/zyncs/zyncs.h"
#include "security/zyncs/zbufcrypt.h"
#include "security/zyncs/zfilecrypt.h"
#include "security/zyncs/zkeyfile.h"
#include "security/zyncs/zsecunit.h"

/* Prints the failed condition with its place and returns 1 from the calling function, so the first
   failure ends the program with a failing exit status. It fits only functions that return int. The
   do-while makes it one statement, usable after an if without braces. */
#define CHECK(cond)                                          \
  do {                                                       \
    if (!(cond)) {                                           \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                              \
    }                                                        \
  } while (0)

static int g_lines = 0;

static int count_line(int pid, int32_t t, const char *text, int len, const char *unit, int ulen, int zero) {
  (void)pid;
  (void)t;
  (void)text;
  (void)len;
  (void)unit;
  (void)ulen;
  (void)zero;
  ++g_lines;
  /* An unusual value, so that the checks of ordinals 70 and 72 can see that the callback's own
     result is passed back to the caller. */
  return 3;
}

/* The function of an ordinal, or a failed check. */
#define PROC(type, ord) ((type)zyncsProc(ord))

/* Ordinals callers may rely on, in ascending order. 33 and 90 to 94 are gaps, which leaves 32 + 56
   + 5 = 93 entries. An entry added to the library's table must be added here at the same position. */
static const int kOrdinals[] = {1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64,
                                65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 95, 96, 97, 98, 99};

/* The steps run in a fixed order and build on each other: units are started before use and ended
   afterwards, files written by one step are read by later ones, and buf, out, len32 and outLen are
   reused throughout. Before moving a step, check what it leaves behind for those after it. */
int main(void) {
  int count = 0, i;
  const CsExport *table = zyncsExports(&count);
  const char *in = "zyncs_ordinals_in.txt";
  const char *uni = "zyncs_ordinals_uni.bin";
  const char *back = "zyncs_ordinals_back.txt";
  char text[64];
  uint8_t buf[128];
  uint8_t out[128];
  uint8_t codes[256];
  CsError e, *pe;
  CsFileHeaderInfo info;
  uint16_t len16 = 0;
  uint32_t len32 = 0, outLen, maxRec = 0, recs = 0, unconsumed = 0;
  const uint8_t *inp;
  uint8_t *outp = NULL;
  CsDiagCallback cb = NULL;
  time_t t;
  FILE *fp;

  /* Comes before the loop, which uses count as the bound for kOrdinals and would run past its end
     if the library had more entries. */
  CHECK(count == (int)(sizeof kOrdinals / sizeof kOrdinals[0]));
  for (i = 0; i < count; ++i) {
    CHECK(table[i].ordinal == kOrdinals[i]);
    CHECK(table[i].fn != NULL && table[i].name != NULL);
    CHECK(zyncsProc(kOrdinals[i]) == table[i].fn);
  }
  CHECK(zyncsProc(33) == NULL);

  /* 50, 51, 63: results */
  pe = PROC(CsError * (*)(CsError *, int, int, int), 51)(&e, 3, 0x31, 2);
  CHECK(pe == &e);
  CHECK(strcmp(PROC(const char *(*)(CsError), 50)(e), "IO-Error (0x01, errno=2): open file error (input-file)") == 0);
  /* The number joins code and class: 0x31 is 49, and 49 * 1000 + 3 = 49003. */
  CHECK(PROC(int (*)(CsError), 63)(e) == 49003);

  /* 52-55, 64-70, 72, 88: levels and diagnostics */
  CHECK(PROC(int (*)(int), 52)(1) == 1);
  CHECK(PROC(int (*)(int), 64)(4) == 4);
  CHECK(PROC(int (*)(int), 65)(2) == 2);
  CHECK(PROC(int (*)(int), 66)(3) == 3);
  CHECK(PROC(int (*)(void), 67)() == 4);
  CHECK(PROC(int (*)(void), 68)() == 2);
  CHECK(PROC(int (*)(void), 69)() == 3);
  CHECK(PROC(int (*)(void), 53)() == 4);
  CHECK(PROC(CsError(*)(CsDiagCallback), 54)(count_line).errClass == 0);
  CHECK(PROC(CsError(*)(CsDiagCallback *), 88)(&cb).errClass == 0 && cb == count_line);
  CHECK(PROC(int (*)(const char *, const char *), 70)("unknown", "a line") == 3);
  CHECK(PROC(int (*)(const char *, const char *, uint32_t), 72)("unknown", "value", 5) == 3);
  /* Takes the callback out again. The same kind of call that returned 3 before now returns 0. */
  CHECK(PROC(CsError(*)(void), 55)().errClass == 0);
  CHECK(PROC(int (*)(const char *, const char *), 70)("unknown", "nobody") == 0);
  /* Puts the level back to 0 so that the steps below do not run with the one set above. */
  CHECK(PROC(int (*)(int), 52)(0) == 0);

  /* 80: the formatter */
  CHECK(PROC(int (*)(char *, size_t, const char *, ...), 80)(text, sizeof text, "%-17.17s=%d", "ab", 42) == 5);
  CHECK(strcmp(text, "ab=42") == 0);

  /* 73-76, 83: bytes and key ids */
  CHECK(PROC(int (*)(uint8_t *, uint32_t), 74)(buf, 0x01020304u) == 0 && buf[0] == 4 && buf[3] == 1);
  CHECK(PROC(uint32_t(*)(const uint8_t *), 75)(buf) == 0x01020304u);
  CHECK(PROC(int (*)(uint8_t *, int), 73)(buf, 0x0102) == 0 && buf[0] == 2);
  CHECK(PROC(uint16_t(*)(const uint8_t *), 76)(buf) == 0x0102);
  CHECK(PROC(uint32_t(*)(const void *, uint32_t), 83)("123456789", 9) == 0xCBF43926u);

  /* 58, 59, 62: time */
  t = 86400 * 10 + 3600;
  PROC(void (*)(time_t *, const char *), 58)(&t, "10");
  CHECK(t == (time_t)-1);
  /* The text without a letter has just turned t into -1, so the start time has to be set again. */
  t = 86400 * 10 + 3600;
  PROC(void (*)(time_t *, const char *), 58)(&t, "1D");
  CHECK(t > 86400 * 10);
  (void)PROC(int (*)(void), 62)();
  t = 86400 * 10 + 7200;
  /* The program runs in whatever zone the machine has, so no fixed time can be expected. A whole
     number of days since 1970 holds in every zone. */
  CHECK(PROC(time_t(*)(time_t *, int), 59)(&t, 0) % 86400 == 0);

  /* 71, 77, 78: streams */
  CHECK(strcmp(PROC(const char *(*)(int), 78)(1), "rb") == 0);
  /* Opened in binary mode so that the six bytes reach the disk unchanged. The file stays in place
     as input for the conversion further down, which checks its size as 6. */
  fp = fopen(in, "wb");
  CHECK(fp != NULL);
  CHECK(PROC(size_t(*)(const void *, size_t, FILE *), 71)("ab\ncd\n", 6, fp) == 6);
  CHECK(fclose(fp) == 0);
  fp = fopen(in, "rb");
  CHECK(fp != NULL);
  CHECK(PROC(size_t(*)(void *, size_t, FILE *), 77)(buf, sizeof buf, fp) == 6);
  CHECK(fclose(fp) == 0);

  /* 79, 89: formats and header version */
  CHECK(strcmp(PROC(const char *(*)(int), 79)(6), "TEXT CR/LF") == 0);
  CHECK(PROC(int (*)(int), 89)(3) == -1);
  CHECK(PROC(int (*)(int), 89)(1) == 0);

  /* 1-8: conversion, 56, 61, 99: headers */
  CHECK(PROC(CsError(*)(void), 1)().errClass == 0);
  /* outLen is the room in out before the call and the number of bytes written after it, so it has
     to be set again before each such use. */
  outLen = sizeof out;
  CHECK(PROC(CsError(*)(const uint8_t *, uint32_t, uint8_t *, uint32_t *, int, uint32_t *, uint32_t *,
                        const uint8_t *, int),
             3)((const uint8_t *)"ab\n", 3, out, &outLen, CS_CV_IN_TEXT, &maxRec, &recs, NULL, 1)
            .errClass == 0);
  /* "ab" is one record of two characters. It is stored as a leading 0x82 and the two characters,
     without the line end, which again makes three bytes. */
  CHECK(outLen == 3 && out[0] == 0x82 && recs == 1 && maxRec == 2);
  /* Ordinal 4 takes the addresses of the input pointer and length because it can stop early and
     report unconsumed input. The output buffer comes from the library through outp, which starts
     as null. */
  inp = out;
  CHECK(PROC(CsError(*)(const uint8_t **, uint32_t *, uint8_t **, uint32_t *, int, uint32_t, uint32_t *,
                        const uint8_t *),
             4)(&inp, &outLen, &outp, &len32, CS_CV_OUT_TEXT_LF, 0, &unconsumed, NULL)
            .errClass == 0);
  CHECK(len32 == 3 && memcmp(outp, "ab\n", 3) == 0 && unconsumed == 0);
  CHECK(PROC(CsError(*)(const char *, const char *, int, int, const CsFormatInfo *, const uint8_t *,
                        const uint32_t *),
             5)(in, uni, CS_FF_TEXT, CS_VAR_TEXT, NULL, NULL, NULL)
            .errClass == 0);
  CHECK(PROC(CsError(*)(const char *, CsFileHeaderInfo *, uint16_t *), 61)(uni, &info, &len16).errClass == 0);
  /* fileSize is the size of the original text, 6 bytes, and not that of the converted file. The
     header takes up the first 55 bytes. */
  CHECK(len16 == 55 && info.fileFormat == CS_FF_TEXT && info.fileSize == 6);
  fp = fopen(uni, "rb");
  CHECK(fp != NULL);
  CHECK(fread(buf, 1, 55, fp) == 55);
  CHECK(fclose(fp) == 0);
  /* The same header, now parsed from memory: its 55 bytes alone are enough, and len32 returns how
     many of them belong to it. */
  CHECK(PROC(CsError(*)(const uint8_t *, uint32_t, uint32_t *, CsFileHeaderInfo *), 99)(buf, 55, &len32, &info)
            .errClass == 0);
  CHECK(len32 == 55);
  CHECK(PROC(CsError(*)(const char *), 56)(uni).errClass == 0);
  CHECK(PROC(CsError(*)(const char *, const char *, const uint8_t *, int), 6)(uni, back, NULL, CS_VAR_TEXT)
            .errClass == 0);
  fp = fopen(back, "rb");
  CHECK(fp != NULL);
  /* Each of the two line ends grows from LF to CRLF, so 6 bytes become 8. The read asks for more
     than that, so a count of 8 also shows that nothing follows. */
  CHECK(fread(buf, 1, sizeof buf, fp) == 8 && memcmp(buf, "ab\r\ncd\r\n", 8) == 0);
  CHECK(fclose(fp) == 0);
  e = PROC(CsError(*)(const char *, uint8_t *), 7)("zyncs_ordinals_missing.tab", codes);
  CHECK(e.errClass == CS_CLASS_IO && e.errCode == 0x61);
  /* Asks the conversion to stop. The request stays pending, and the next file conversion ends with
     CS_CONV_STOPPED although the same call succeeded before. */
  CHECK(PROC(int (*)(void), 8)() == 0);
  e = PROC(CsError(*)(const char *, const char *, int, int, const CsFormatInfo *, const uint8_t *,
                      const uint32_t *),
           5)(in, uni, CS_FF_TEXT, CS_VAR_TEXT, NULL, NULL, NULL);
  CHECK(e.errClass == CS_CLASS_CONVERSION && e.errCode == CS_CONV_STOPPED);
  /* Ends the conversion unit and starts it again once the stop has been reported. */
  CHECK(PROC(CsError(*)(void), 2)().errClass == 0);
  CHECK(PROC(CsError(*)(void), 1)().errClass == 0);
  (void)remove(in);
  (void)remove(back);
  /* 34-49: the compression unit, a buffer there and back */
  CHECK(PROC(CsError(*)(void), 34)().errClass == 0);
  /* The state is 1 while the compression unit is open and becomes -1 after ordinal 35 has closed
     it. */
  CHECK(PROC(int (*)(void), 38)() == 1);
  CHECK(PROC(CsError(*)(int, int, CsError *), 44)(0, 9, &e).errClass == 0);
  /* 128 equal bytes compress well, so a result shorter than the input can be expected. */
  memset(buf, 'z', sizeof buf);
  len32 = sizeof buf;
  outLen = sizeof out;
  e = PROC(CsError(*)(const uint8_t *, const uint32_t *, uint8_t *, uint32_t *, uint32_t *, CsError *), 46)(
      buf, &len32, out, &outLen, &recs, &e);
  CHECK(e.errClass == 0 && outLen < sizeof buf);
  len32 = outLen;
  outLen = sizeof buf;
  /* Clears the buffer so that the letters checked below must come from the decompression and
     cannot be left from the input. */
  memset(buf, 0, sizeof buf);
  e = PROC(CsError(*)(const uint8_t *, uint32_t *, uint8_t *, uint32_t *, uint32_t *, CsError *), 47)(
      out, &len32, buf, &outLen, &maxRec, &e);
  /* The last number reported by 46 is in recs and the one from 47 in maxRec. Both directions must
     give the same value for the same data. */
  CHECK(e.errClass == 0 && outLen == sizeof buf && buf[0] == 'z' && buf[sizeof buf - 1] == 'z' && maxRec == recs);
  CHECK(PROC(int (*)(void), 36)() == 1);
  CHECK(PROC(int (*)(void), 37)() == 1);
  CHECK(PROC(CsError(*)(void), 35)().errClass == 0);
  CHECK(PROC(int (*)(void), 38)() == -1);
  /* 57, 81, 82: a key file written and read */
  {
    CsKeyInfo ki, kr;
    uint32_t kexp = 0;
    memset(&ki, 0, sizeof ki);
    memset(&kr, 0, sizeof kr);
    ki.version = 1;
    ki.notAfter = 1380585599;
    strcpy(ki.owner, "c caller");
    /* Any 20 bytes will do as key data here. What counts is that ordinal 81 returns them and the
       exponent unchanged. */
    e = PROC(CsError(*)(const char *, const CsKeyInfo *, const uint8_t *, uint32_t, uint32_t), 82)(
        "zyncs_ordinals.key", &ki, out, 20, 65537);
    CHECK(e.errClass == 0);
    CHECK(PROC(CsError(*)(const char *, CsKeyInfo *), 57)("zyncs_ordinals.key", &kr).errClass == 0);
    /* publicFlag was 0 in both structures before the calls, so the 1 comes from writing and
       reading the key file. */
    CHECK(kr.publicFlag == 1 && strcmp(kr.owner, "c caller") == 0);
    /* As with outLen, this is the room in buf on entry and the length of the key data on return. */
    len32 = sizeof buf;
    e = PROC(CsError(*)(const char *, CsKeyInfo *, uint8_t *, uint32_t *, uint32_t *), 81)("zyncs_ordinals.key", &kr,
                                                                                        buf, &len32, &kexp);
    CHECK(e.errClass == 0 && len32 == 20 && kexp == 65537 && memcmp(buf, out, 20) == 0);
    (void)remove("zyncs_ordinals.key");
  }
  /* 9, 10, 17, 18, 25: the security unit with a password file of this test */
  CHECK(setenv(CS_KEY_PASSWORD_FILE_ENV, "zyncs_ordinals.pw", 1) == 0);
  CHECK(PROC(CsError(*)(void), 9)().errClass == 0);
  CHECK(PROC(int (*)(void), 17)() == 640);
  CHECK(PROC(int (*)(void), 18)() == 676);
  CHECK(PROC(int (*)(void), 25)() == 1);
  /* 11, 12, 86, 98: buffers */
  e.errClass = 9;
  /* Empty input is accepted even with null buffers and keys. The class of 9 set just before shows
     that the error structure is cleared, and the next call shows that it may be left out. */
  CHECK(PROC(CsError(*)(const uint8_t *, uint32_t, uint8_t *, uint32_t *, const void *, const void *, CsError *), 11)(
            NULL, 0, NULL, NULL, NULL, NULL, &e)
            .errClass == 0 &&
        e.errClass == 0);
  CHECK(PROC(CsError(*)(const uint8_t *, uint32_t, uint8_t *, uint32_t *, const void *, const void *, CsError *), 12)(
            NULL, 0, NULL, NULL, NULL, NULL, NULL)
            .errClass == 0);
  /* A length of 0 does not stop the call from writing 20 bytes, so len32 serves only as output
     here and the caller must provide the room. The bytes are the SHA-1 of "abc", which begins with
     a9 and ends with 9d. */
  len32 = 0;
  CHECK(PROC(CsError(*)(const uint8_t *, uint32_t, uint8_t *, uint32_t *), 86)((const uint8_t *)"abc", 3, out, &len32)
            .errClass == 0);
  CHECK(len32 == 20 && out[0] == 0xa9 && out[19] == 0x9d);
  CHECK(PROC(CsError(*)(CsCryptContext *, CsError *), 98)(NULL, &e).errClass == 0);
  /* 13, 95: a missing key and a missing key file */
  e = PROC(CsError(*)(const char *, const char *, const CsPrivateKeyRecord *, const CsPublicKeyRecord *, CsError *),
           13)(in, uni, NULL, NULL, NULL);
  /* The input file was removed earlier, yet the error is the missing key and not a failed open, so
     the keys are checked first. */
  CHECK(e.errClass == CS_CLASS_SECURITY && e.errCode == 17);
  {
    CsCryptContext *ctx = NULL;
    e = PROC(CsError(*)(CsCryptContext **, const char *, const char *, int, CsError *), 95)(
        &ctx, "zyncs_ordinals_missing.priv", "zyncs_ordinals_missing.pub", CS_BUFFERED_SEAL, NULL);
    /* After a failure the context pointer is still null, so there is nothing to release. */
    CHECK(e.errClass == CS_CLASS_IO && ctx == NULL);
  }
  /* The unit is closed before its password file is removed. */
  CHECK(PROC(CsError(*)(void), 10)().errClass == 0);
  (void)remove("zyncs_ordinals.pw");
  return 0;
}

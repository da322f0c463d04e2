/* Names of values that hold a password (keywords, settings, columns), and
   the password fields of the OFTP commands: one rule for every place that
   hides such values.  Stateless; thread-safe. */
#ifndef ZYN_CORE_BASE_LPSECRET_H
#define ZYN_CORE_BASE_LPSECRET_H

#include <stddef.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a hidden value is shown as. */
#define LPSECRET_SHOWN "***"

/* 1 when the first len characters of name hold "PSW" or "PASSWORD" in any
   case (PASSWORD, PSWFROM, NETPSW, DBDFTPSW ...), else 0.  Null gives 0. */
int lpsecret_name(const char *name, size_t len);

/* lpsecret_name over the whole NUL-terminated name. */
int lpsecret_name_z(const char *name);

/* The password fields of the OFTP commands, the one rule of every trace,
   log and dump that shows them (offsets count from the command letter):
     SSID 'X': SSIDPSWD at offset 27, 8 bytes;
     SFID 'H': SFIDPSWD, the 9 bytes at offset 27 behind SFIDDSN, masked
               whole: the command's table names them reserved (SFIDRSV1,
               blank in our own SFIDs), and partners of older protocol
               versions carry a file password there. */
#define LPSECRET_SSID_PSWD_OFFSET 27
#define LPSECRET_SSID_PSWD_LEN 8
#define LPSECRET_SFID_PSWD_OFFSET 27
#define LPSECRET_SFID_PSWD_LEN 9

/* Replaces by '*' the bytes of the length bytes that lie in a password
   field of the command they begin (letter at offset 0); any other buffer
   stays as it is. */
void lpsecret_mask_command(unsigned char *bytes, long length);

/* The same for a piece of a command: the length bytes are the bytes of the
   command from offset on, and letter is the command's first byte (known
   from an earlier piece).  A piece that begins the command (offset 0) is
   masked as lpsecret_mask_command masks it. */
void lpsecret_mask_piece(int letter, long offset, unsigned char *bytes, long length);

/* lpsecret_mask_command under its first name (an SSID's password was the
   first field it masked). */
void lpsecret_mask_ssid(unsigned char *bytes, long length);

#ifdef __cplusplus
}
#endif
#endif

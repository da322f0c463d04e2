/* libkoComSec's result codes and their texts, and the last failure of a
   libzyncs call that the library remembers.  Process-wide state, one thread
   at a time. */
#ifndef ZYN_SECURITY_KOCOMSEC_KCSERROR_H
#define ZYN_SECURITY_KOCOMSEC_KCSERROR_H

#include <stdint.h>

#include "security/zyncs/zyncs.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes: 0, or a multiple of 1000 from 24701000 on, sometimes plus a
   detail (an errno) below 1000. */
#define KOCS_OK 0
#define KOCS_WRONG_COMMAND 24701000       /* no operation requested, or missing arguments */
#define KOCS_CSAPI_FAILED 24702000        /* a libzyncs call failed: see kocsGetLastCSAPIError */
#define KOCS_NO_INPUT_NAME 24703000
#define KOCS_NO_INPUT_FILE 24704000
#define KOCS_NO_OUTPUT_NAME 24705000
#define KOCS_NO_PRIVATE_KEY_NAME 24706000
#define KOCS_NO_PRIVATE_KEY_FILE 24707000
#define KOCS_NO_PUBLIC_KEY_NAME 24708000
#define KOCS_NO_PUBLIC_KEY_FILE 24709000
#define KOCS_WRONG_PARAMETER 24710000
#define KOCS_END_OF_LIST 24711000
#define KOCS_LIST_EMPTY 24712000
#define KOCS_CONFIG_OPEN 24713000
#define KOCS_NO_MEMORY 24714000
#define KOCS_DUPLICATE_KEY_ID 24715000
#define KOCS_NO_CONFIG_NAME 24716000
#define KOCS_NO_MATCH 24717000
#define KOCS_CREATE_SECTION 24718000
#define KOCS_WRITE_PARAM 24719000
#define KOCS_KEYGEN_PRIVATE_NAME 24720000
#define KOCS_KEYGEN_PUBLIC_NAME 24721000
#define KOCS_WRONG_TIME 24722000
#define KOCS_KEY_LENGTH 24723000
#define KOCS_KEY_EXISTS 24724000
#define KOCS_PERMISSIONS 24725000         /* has no text of its own */
#define KOCS_NO_ENVIRONMENT 24726000
#define KOCS_CONFIG_PARAM 24727000
#define KOCS_KEY_INFO 24728000
#define KOCS_PUBLIC_IS_PRIVATE 24729000
#define KOCS_PUBLIC_KEY_FORMAT 24730000
#define KOCS_PRIVATE_IS_PUBLIC 24731000
#define KOCS_PRIVATE_KEY_FORMAT 24732000
#define KOCS_COPY_FAILED 24733000
#define KOCS_MKDIR_FAILED 24734000        /* + errno */
#define KOCS_NO_KEY_DIR 24735000
#define KOCS_B64_INPUT 24738000
#define KOCS_B64_OUTPUT 24739000
#define KOCS_B64_NO_LINES 24740000
#define KOCS_B64_EOF 24741000
#define KOCS_X509_NO_MEMORY 24742000
#define KOCS_X509_OPEN 24743000
#define KOCS_X509_BASE64 24744000
#define KOCS_X509_END_TIME 24745000
#define KOCS_X509_START_TIME 24746000
#define KOCS_X509_GET_ITEM 24747000
#define KOCS_X509_ITEM_ID 24748000
#define KOCS_P10_NO_MEMORY 24749000
#define KOCS_P10_OUTPUT 24750000
#define KOCS_P10_PUBLIC_KEY 24751000
#define KOCS_P10_PRIVATE_KEY 24752000
#define KOCS_P10_COMMON_NAME 24753000
#define KOCS_P10_ORGANISATION 24754000
#define KOCS_P10_DUMP_FILE 24755000
#define KOCS_KEYINFO_NO_MEMORY 24760000
#define KOCS_READ_KEY_FILE 24761000
#define KOCS_KEYINFO_INIT 24762000
#define KOCS_BUFFER_TOO_SHORT 24763000
#define KOCS_NO_ISSUER_CN 24764000
#define KOCS_OCSP_CERT_OPEN 24770000
#define KOCS_OCSP_CA_OPEN 24771000
#define KOCS_OCSP_CERT_LIST 24772000
#define KOCS_OCSP_CA_LIST 24773000
#define KOCS_OCSP_NO_MEMORY 24774000
#define KOCS_OCSP_WRONG 24775000
#define KOCS_OCSP_MALFORMED 24776000
#define KOCS_OCSP_INTERNAL 24777000
#define KOCS_OCSP_TRY_LATER 24778000
#define KOCS_OCSP_SIG_REQUIRED 24779000
#define KOCS_OCSP_UNAUTHORIZED 24780000
#define KOCS_OCSP_UNKNOWN 24781000
#define KOCS_OCSP_WRONG_CA 24782000
#define KOCS_HEADER_VERSION 24783000
#define KOCS_ASN1_PARSE 24790000

/* The size of the buffer of kocsGetLastCSAPIError. */
#define KOCS_LAST_CSAPI_ERROR_SIZE 2050

/* The text of a code: its table text (by code / 1000 * 1000; "unknown
   errorcode" for a code without one), formatted as
   "%s (%d/0x%x/%d)(%s)" with the base in decimal and hexadecimal, the detail
   (code % 1000) and, for 24702000, the text of the last libzyncs failure.
   With a buffer that holds the formatted text (shorter than length) the text
   is copied there and the buffer returned; otherwise the bare table text (a
   static string). */
const char *koCSGetErrorMessage(int code, char *buffer, int length);

/* Clears KOCS_LAST_CSAPI_ERROR_SIZE bytes of buffer, stores class and code of
   the last libzyncs failure in its first two bytes and its text from the
   third byte on.  0. */
int kocsGetLastCSAPIError(uint8_t *buffer);

#ifdef __cplusplus
}
#endif

#endif

/* Base64 files of libkoComSec: binary files into PEM-style "CERTIFICATE
   REQUEST" text, and base64 text (PEM armour, MIME headers, multipart) back
   into binary files.  One thread at a time. */
#ifndef ZYN_SECURITY_KOCOMSEC_KCSBASE64_H
#define ZYN_SECURITY_KOCOMSEC_KCSBASE64_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The longest file name of a decoder output. */
#define KOCS_B64_NAME_MAX 75

/* Writes "-----BEGIN CERTIFICATE REQUEST-----", the input in base64 in lines
   of 60 characters, and "-----END CERTIFICATE REQUEST-----": 0, 24738000
   (input cannot be opened) or 24739000 (output cannot be written). */
ZYN_NODISCARD int kocsBase64Encode(const char *input, const char *output);
/* Decodes each section of the input into one file: the first into output,
   later ones into the names their MIME headers give (the last component
   only, in output's directory, created exclusively).  Decoding into the
   input's own path replaces it whole.  0; 24738000 (input cannot be opened);
   24739000 (an output cannot be created or written, a section without a
   name or not in base64); 24740000 (a section without base64 lines: no output
   for it); 24741000 (the input ends inside a section's data). */
ZYN_NODISCARD int kocsBase64Decode(const char *input, const char *output);

#ifdef __cplusplus
}
#endif

#endif

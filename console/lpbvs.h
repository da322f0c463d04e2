/* Value streams: the vector of texts a program exchanges with a console
   mask.  Value i belongs to field i; negative indexes address the extra
   values that belong to no field.  Every operation takes the caller's status
   word first: 0 leaves it as it was, an error code is returned and (but 99
   of lpbevs) stored in it. */
#ifndef ZYN_CONSOLE_LPBVS_H
#define ZYN_CONSOLE_LPBVS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LPBVS_MAXLEN 80      /* longest value */
#define LPBVS_BUFSIZE 81     /* a value with its terminating NUL */

#define LPBVS_E_MEMORY 601   /* no memory for the stream or a buffer */
#define LPBVS_E_BIG 602      /* index above the field-value count */
#define LPBVS_E_SMALL 609    /* index 0 or below minus the extra count */
#define LPBVS_E_NULL 610     /* no stream given */
#define LPBVS_E_USED 611     /* lpbnvs on a pointer holding a stream */
#define LPBVS_E_OTHER 99

typedef struct LPBVS LPBVS;

/* Makes a stream of count empty field values at *vs, which must be empty. */
int lpbnvs(int16_t *status, LPBVS **vs, int16_t count);
/* Frees the stream and everything it holds; empties *vs. */
int lpbdvs(int16_t *status, LPBVS **vs);
/* Gives the stream count empty extra values; with extra values already
   there: 0 when there are at least count of them, else 99. */
int lpbevs(int16_t *status, LPBVS *vs, int16_t count);
/* Every value, field and extra, becomes the empty text; buffers stay. */
int lpbcvs(int16_t *status, LPBVS *vs);
/* Copies the value at index into result (LPBVS_BUFSIZE bytes); result is
   the empty text after any failure. */
int lpbgvs(int16_t *status, LPBVS *vs, int16_t index, char *result);
/* Stores text (at most 80 characters, trailing blanks and tabs removed) as
   the value at index. */
int lpbpvs(int16_t *status, const char *text, int16_t index, LPBVS *vs);
/* Stores the field-value count in *count (0 on failure). */
int lpbgva(int16_t *status, int16_t *count, LPBVS *vs);

/* For tests and the screen: whether the slot at index has a buffer
   (1), has none (0), or the index is invalid (-1). */
int lpbvs_has_buffer(const LPBVS *vs, int16_t index);
/* The extra-value count (0 without a stream). */
int16_t lpbvs_extra_count(const LPBVS *vs);

#ifdef __cplusplus
}
#endif

#endif

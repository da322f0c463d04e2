/* The texts of the X.25 kit's codes: the board's status codes (its reply
   cause byte), the card library's return codes, and the X.25 diagnostic
   codes.  Static texts; thread-safe. */
#ifndef ZYN_PLATFORM_X25BOARD_X25TEXT_H
#define ZYN_PLATFORM_X25BOARD_X25TEXT_H

#ifdef __cplusplus
extern "C" {
#endif

/* The text of a board status code; "Unknown error." for a code without one. */
const char *x25b_cause_text(int cause);

/* The text of a card library return code; "* unknown code *" for a code
   without one (code 2 has the empty text). */
const char *ex25_error_text(int code);

/* The text of an X.25 diagnostic code (ITU-T X.25 Annex E);
   "Unknown diagnostic." for a code without one. */
const char *ex25_diag_text(int diag);

#ifdef __cplusplus
}
#endif

#endif

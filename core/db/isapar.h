/* Statement grammar of the ISAM back end: isapar parses one statement text
   (EXECUTE IMMEDIATE ... or PREPARE name FROM ...) and runs or prepares it.
   Process-wide state of the engine, one thread at a time; one nested call
   (DROP TABLE deleting its catalogue rows) is allowed. */
#ifndef ZYN_CORE_DB_ISAPAR_H
#define ZYN_CORE_DB_ISAPAR_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Token codes of the scanner.  Other single characters are their own code. */
#define ISA_TK_IDENT   257 /* identifier (value in upper case) */
#define ISA_TK_STRING  258 /* text between single quotes, '' made single */
#define ISA_TK_INTEGER 259 /* optional sign and digits, 32-bit */
#define ISA_TK_REAL    260 /* decimal point and/or exponent, 32-bit float */
#define ISA_TK_CMP     261 /* comparison; value ISA_CMP_* */
#define ISA_TK_PLUS    331
#define ISA_TK_MINUS   332

/* Values of a comparison token: "==", "<>", ">=", ">", "<=", "<". */
#define ISA_CMP_EQ 0x8000
#define ISA_CMP_NE 0x8001
#define ISA_CMP_GE 0x8002
#define ISA_CMP_GT 0x8003
#define ISA_CMP_LE 0x8004
#define ISA_CMP_LT 0x8005

/* Keyword codes (letters in either case).  The keywords ending in "_P"
   include their opening parenthesis, with no blank before it. */
#define ISA_KW_ADD          262
#define ISA_KW_ALL          263
#define ISA_KW_ANY          264
#define ISA_KW_ALTER        265
#define ISA_KW_AS           266
#define ISA_KW_ASC          267
#define ISA_KW_AVG_P        268
#define ISA_KW_AUTOCOMMIT   269
#define ISA_KW_BETWEEN      270
#define ISA_KW_BY           271
#define ISA_KW_CHAR_P       272
#define ISA_KW_CLOSE        273
#define ISA_KW_CLOSE_DB     274
#define ISA_KW_COMMENT      275
#define ISA_KW_COMMIT       276
#define ISA_KW_CONNECT      277
#define ISA_KW_COUNT_P      278
#define ISA_KW_CREATE       279
#define ISA_KW_CURSOR       280
#define ISA_KW_DECLARE      281
#define ISA_KW_DELETE       282
#define ISA_KW_DESC         283
#define ISA_KW_DESCRIBE     284
#define ISA_KW_DESCRIPTOR   285
#define ISA_KW_DISTINCT     286
#define ISA_KW_DROP         287
#define ISA_KW_EXECUTE      288
#define ISA_KW_EXISTS       289
#define ISA_KW_FETCH        290
#define ISA_KW_FLOAT        291
#define ISA_KW_FOR          292
#define ISA_KW_FROM         293
#define ISA_KW_GROUP        294
#define ISA_KW_HAVING       295
#define ISA_KW_IDENTIFIED   296
#define ISA_KW_IMMEDIATE    297
#define ISA_KW_INDEX        298
#define ISA_KW_INSERT       299
#define ISA_KW_INTEGER      300
#define ISA_KW_IN           301
#define ISA_KW_INTO         302
#define ISA_KW_IS           303
#define ISA_KW_LIKE         304
#define ISA_KW_MAX_P        305
#define ISA_KW_MIN_P        306
#define ISA_KW_NULL         308
#define ISA_KW_OFF          309
#define ISA_KW_OPEN         310
#define ISA_KW_OPEN_DB      311
#define ISA_KW_ON           312
#define ISA_KW_ORDER        313
#define ISA_KW_PREPARE      314
#define ISA_KW_ROLLBACK     315
#define ISA_KW_SELECT       316
#define ISA_KW_SET          317
#define ISA_KW_SMALLINT     318
#define ISA_KW_SUM_P        319
#define ISA_KW_TABLE        320
#define ISA_KW_UNIQUE       321
#define ISA_KW_UPDATE       322
#define ISA_KW_USING        323
#define ISA_KW_VALUES_P     324
#define ISA_KW_VIEW         325
#define ISA_KW_WHERE        326
#define ISA_KW_WORK         327
#define ISA_KW_OR           328
#define ISA_KW_AND          329
#define ISA_KW_NOT          330

/* Result of an INSERT whose numbers of column names and values differ. */
#define ISA_E_VALCOUNT 256402

/* Parses and carries out one statement given as text pieces ended by a null;
   the pieces are joined with one blank between them.  slot (0 to 19) is the
   cursor slot whose input area the "?" of a prepared statement refer to; an
   immediate statement is given -1.  The forms:
     isapar(-1, "EXECUTE IMMEDIATE", text, NULL)
     isapar(slot, "PREPARE", "CURS_00", "FROM", text, NULL)
   Result: 0; 256082 a syntax error (the parser writes "isapar: syntax error"
   and the last token read to standard output); 99 internal error; 123456 not
   implemented (CREATE INDEX without UNIQUE, DROP INDEX, DROP VIEW, "name.*"
   in a select list); 256402 an INSERT with different numbers of columns and
   values; 256514 an expression names a column the table does not have; or
   the code of the first failing action (execution, catalogue).  What earlier
   actions of the same statement did stays done. */
ZYN_NODISCARD int isapar(int slot, const char *piece, ...);

/* The same with the pieces as a null-terminated array. */
ZYN_NODISCARD int isapar_v(int slot, const char *const *pieces);

#ifdef __cplusplus
}
#endif
#endif

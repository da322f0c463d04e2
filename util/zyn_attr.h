/* Compiler attributes for the exported headers of util/ and core/, which C
   and C++ both include.  Constants only, safe everywhere. */
#ifndef ZYN_ATTR_H
#define ZYN_ATTR_H

/* On a function that returns a code: a call that drops the result warns.  An
   error ignored on purpose is written "(void)call(); // why".  C++ gets the
   standard attribute, since g++ does not let a (void) cast silence
   warn_unused_result; C (where the cast does not silence it either) the
   attribute. */
#if defined(__cplusplus)
#define ZYN_NODISCARD [[nodiscard]]
#elif defined(__GNUC__) || defined(__clang__)
#define ZYN_NODISCARD __attribute__((warn_unused_result))
#else
#define ZYN_NODISCARD
#endif

#endif

// What the sender's handlers share inside the session layer: pushing the
// next internal command with the one failure path every handler takes,
// reading and writing fields of the row cache with their trace lines, and
// the run's command type and number text.  One thread per process.
#ifndef ZYN_COMM_SESSION_RPS_INT_H
#define ZYN_COMM_SESSION_RPS_INT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace zyn::rps {

// The handler result after an internal error (the run's "exit" is pushed).
inline constexpr int kInternal = 99;

// The current run: the command's type ("SK", "QS", "" before get_type) and
// the text of its number.
struct Run {
  char type[3] = "";
  char cn_text[16] = "";
};
Run &run();

// Pushes name with params (a single blank where none is needed); rpscmd's
// result.
int push(const char *name, const char *params);

// The failure of a push inside handler word: SENDER/FUNCTION_FAILED with
// word, call (the text of the failed call) and rc; then "status SEND_ERROR"
// and "exit INTERNAL_ERROR" are pushed unchecked.  kInternal.
int push_failed(const char *word, const char *call, int rc);

// Pushes name with params, or takes push_failed with the call's text
// "rpscmd(PUSH, \"name\", \"params\")" (or call when given).  0 or
// kInternal.
int push_or_fail(const char *word, const char *name, const char *params, const char *call = nullptr);

// Pushes "status" status and then "exit" "INTERNAL_ERROR", unchecked.
// kInternal.
int status_and_internal(const char *status);
// Pushes "exit" "INTERNAL_ERROR", unchecked.  kInternal.
int exit_internal();

// A failed read of a cache field: traces "GET_DBF %s %s" with field and
// var, pushes "exit" "INTERNAL_ERROR".  kInternal.
int get_failed(const char *field, const char *var);
// A failed write: "UPDT_DBF %s %s"; then as get_failed.
int update_failed(const char *field, const char *var);

// A text field of the cache into out (size bytes, always terminated): 0 or
// rpscch's code.
int get_text(int field, char *out, std::size_t size);
// A number field of the cache (its width by the field): 0 or rpscch's code.
int get_i32(int field, int32_t *out);
int get_i64(int field, int64_t *out);

// SENDER/INVALID_VALUE_S with word, name and value, then "status
// SEND_ERROR" and "exit INTERNAL_ERROR".  kInternal.
int invalid_value(const char *word, const char *name, const char *value);

// Reads row cn with get, lets change alter it and writes it with put: 0 or
// the first failing code (SK and QS rows share their column names).
template <class Row, class Change>
int change_row(int32_t cn, int (*get)(int32_t, Row *), int (*put)(Row *), Change change) {
  Row row{};
  if (const int rc = get(cn, &row); rc != 0) return rc;
  change(row);
  return put(&row);
}

// SENDER/PARM_UNAVAILABLE for the parameter parm missing in word (one text
// "word: parm", the message's one argument).
void parm_unavailable(const char *word, const char *parm);

}  // namespace zyn::rps

#endif

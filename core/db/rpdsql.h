/* SQL entry point: rpdsql runs one SQL statement of the system's dialect
   (opening the process's database on first use) and rpddcn hands out the
   next command number.  Process-wide state, one thread at a time; between
   processes the engine's table locks apply. */
#ifndef ZYN_CORE_DB_RPDSQL_H
#define ZYN_CORE_DB_RPDSQL_H

#include <stddef.h>
#include <stdint.h>

#include "core/base/dbcodes.h"
#include "core/db/sqlfront.h"
#include "core/db/sqlutil.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of rpdsql besides 0 and the front end's and back end's codes;
   RPDSQL_NO_ROW (no row, or no more rows) is in core/base/dbcodes.h. */
#define RPDSQL_E_CLOSE 24200001     /* CLOSE DB failed */
#define RPDSQL_E_OPEN 24200002      /* database name not available, or the opening failed */
#define RPDSQL_E_ASSEMBLE 99        /* the text could not be assembled */

/* rpdsql(piece, ..., NULL, [inputs..., NULL,] [results..., NULL]):
   one or more text pieces, joined with single blanks, then a null; for a
   statement with parameters ("?", also LIKE ?) one input descriptor per
   parameter in text order and a null (a DECLARE always has this null); for
   DECLARE and FETCH one result descriptor per select column and a null.
   Descriptors come from lpdbi_char, lpdbi_int, lpdbi_short, lpdbi_float and
   lpdbi_typed (sqlutil.h).  The first call of a process, whatever its
   statement, opens the database named by the environment key DBNAME;
   "OPEN DB" then returns 0 and "CLOSE DB" closes it (both compared exactly,
   case-sensitive, with the start of the first piece).  A DECLARE delivers
   the first row; a DECLARE that finds none returns 24200000 and its cursor is
   open all the same (the caller closes it).  With the environment variable
   ZYNTRACESQL defined, each statement but SET AUTOCOMMIT is traced with its
   result (an OPEN_DB's password as "***").
   Result: 0; 24200000 no (more) rows; 24200001; 24200002; 99; else the codes
   of the front end (24201001 to 24201021) and of the engine. */
ZYN_NODISCARD int rpdsql(const char *piece, ...);

/* The same with the whole call as one list of n pointers (pieces, null,
   descriptors with their nulls); entries past n read as null. */
ZYN_NODISCARD int rpdsql_v(const void *const *items, size_t n);

/* Stores the next command number into *number: the LC row is read, raised
   by 1 and written inside one transaction bracket until a second read gives
   the value written, so that numbers are unique among processes.  0; the
   bracket's code when it could not be opened or closed (the number is
   stored all the same).  A read or write of LC that fails ends the process
   with exit code 99, since no caller can go on without a number. */
ZYN_NODISCARD int rpddcn(int32_t *number);

#ifdef __cplusplus
}

#include <array>
#include <initializer_list>
#include <string>

/* rpdsql with pieces and a descriptor list (the form behind every other). */
int rpdsql_run(const char *const *pieces, size_t n, zyn::sqlfront::DescList &list);

/* The C++ form of rpdsql, type-checked at compile time: each variable's type
   decides its descriptor, and a type without a descriptor does not compile.

     zyn::sql::exec("CLOSE KTCN");
     zyn::sql::exec("UPDATE KT SET STATUS = ? WHERE CN = ?", zyn::sql::in(status, cn));
     zyn::sql::exec("DECLARE KTCN CURSOR FOR SELECT STATUS FROM KT WHERE CN = ?",
                  zyn::sql::in(cn), zyn::sql::out(status));
     zyn::sql::exec("FETCH KTCN", zyn::sql::out(status));
     zyn::sql::exec({"DECLARE L CURSOR FOR SELECT CN FROM KT", " WHERE STATUS = ?"},
                  zyn::sql::in(status), zyn::sql::out(cn));

   Inputs: int32_t, int16_t, float, a text (char array, const char *,
   std::string).  Results: int32_t, int16_t, float, char arrays; a text that
   does not fit its array is refused with 24201008.  A DECLARE without
   parameters passes in() with no variables. */
namespace zyn::sql {

struct Hv {
  HOSTVAR hv;
  size_t cap;
};

inline Hv in_var(const int32_t &v) { return {{1, HV_INT, const_cast<int32_t *>(&v)}, 0}; }
inline Hv in_var(const int16_t &v) { return {{1, HV_SHORT, const_cast<int16_t *>(&v)}, 0}; }
inline Hv in_var(const float &v) { return {{1, HV_FLOAT, const_cast<float *>(&v)}, 0}; }
inline Hv in_var(const char *text) { return {{1, HV_CHAR, const_cast<char *>(text)}, 0}; }
inline Hv in_var(const std::string &text) { return {{1, HV_CHAR, const_cast<char *>(text.c_str())}, 0}; }
template <class T>
Hv in_var(const T &) = delete;  // no descriptor for this type

inline Hv out_var(int32_t &v) { return {{1, HV_INT, &v}, 0}; }
inline Hv out_var(int16_t &v) { return {{1, HV_SHORT, &v}, 0}; }
inline Hv out_var(float &v) { return {{1, HV_FLOAT, &v}, 0}; }
template <size_t N>
Hv out_var(char (&v)[N]) {
  return {{1, HV_CHAR, v}, N};
}
template <class T>
Hv out_var(T &) = delete;  // no descriptor for this type

template <size_t K>
struct In {
  std::array<Hv, K> v;
};
template <size_t K>
struct Out {
  std::array<Hv, K> v;
};

template <class... V>
In<sizeof...(V)> in(const V &...vars) {
  return {{{in_var(vars)...}}};
}
template <class... V>
Out<sizeof...(V)> out(V &...vars) {
  return {{{out_var(vars)...}}};
}

namespace detail {

template <size_t K>
void append(std::array<Hv, K> &vars, zyn::sqlfront::Bound *list, size_t &n) {
  for (Hv &h : vars) list[n++] = zyn::sqlfront::Bound{&h.hv, h.cap};
  list[n++] = zyn::sqlfront::Bound{};
}

inline int run(std::initializer_list<const char *> text, zyn::sqlfront::Bound *list, size_t n) {
  zyn::sqlfront::DescList l(list, n);
  return rpdsql_run(text.begin(), text.size(), l);
}

}  // namespace detail

/* A statement without parameters and results. */
inline int exec(std::initializer_list<const char *> text) {
  zyn::sqlfront::Bound none[1];
  return detail::run(text, none, 0);
}
/* DELETE, INSERT, UPDATE with parameters. */
template <size_t KI>
int exec(std::initializer_list<const char *> text, In<KI> in) {
  std::array<zyn::sqlfront::Bound, KI + 1> list;
  size_t n = 0;
  detail::append(in.v, list.data(), n);
  return detail::run(text, list.data(), n);
}
/* FETCH. */
template <size_t KO>
int exec(std::initializer_list<const char *> text, Out<KO> out) {
  std::array<zyn::sqlfront::Bound, KO + 1> list;
  size_t n = 0;
  detail::append(out.v, list.data(), n);
  return detail::run(text, list.data(), n);
}
/* DECLARE. */
template <size_t KI, size_t KO>
int exec(std::initializer_list<const char *> text, In<KI> in, Out<KO> out) {
  std::array<zyn::sqlfront::Bound, KI + KO + 2> list;
  size_t n = 0;
  detail::append(in.v, list.data(), n);
  detail::append(out.v, list.data(), n);
  return detail::run(text, list.data(), n);
}

inline int exec(const char *text) { return exec({text}); }
template <size_t KI>
int exec(const char *text, In<KI> in) {
  return exec({text}, in);
}
template <size_t KO>
int exec(const char *text, Out<KO> out) {
  return exec({text}, out);
}
template <size_t KI, size_t KO>
int exec(const char *text, In<KI> in, Out<KO> out) {
  return exec({text}, in, out);
}

}  // namespace zyn::sql
#endif
#endif

// Password literals of SQL statements, for the SQL traces and the database
// journal.  Stateless; thread-safe.
#ifndef ZYN_CORE_DB_SQLMASK_H
#define ZYN_CORE_DB_SQLMASK_H

#include <stddef.h>

#include <string>
#include <vector>

namespace sqlmask {

enum class Tok { kSpace, kName, kText, kParam, kOp, kOther };

struct Token {
  Tok kind;
  size_t begin;
  size_t end;
};

// Splits s into tokens.  False when a quote has no partner; *quote_at then
// tells where the unmatched quote stands.
bool tokenize(const std::string &s, std::vector<Token> &out, size_t *quote_at);

// For each token of all: true when it is a value ("?" or a quoted text) of a
// password column.
std::vector<bool> password_values(const std::string &s, const std::vector<Token> &all);

// The statement from token from on, with the literals that masked marks shown
// as '***' ("?" kept).
std::string shown_statement(const std::string &s, const std::vector<Token> &toks, const std::vector<bool> &masked,
                            size_t from = 0);

// The statement as a trace may show it: password literals as '***';
// everything from a quote without its partner on as '***; an OPEN_DB as its
// keyword and the first two words of its directory and owner (split at any
// white space), then "***" when anything else follows.  Null gives "".
std::string traced(const char *text);

// True when token (as written, with its quotes) is a password literal of
// text, or text has a quote without its partner and token begins with a
// quote (it may hold a password).
bool is_password_literal(const char *text, const std::string &token);

// True when text is an OPEN_DB statement.  head receives the keyword as
// written; words the words of its first two blank-separated words (the
// directory and owner as the parser reads them) split at any white space;
// *more (optional) whether a further word (the password) follows.
bool open_db_words(const char *text, std::string &head, std::vector<std::string> &words, bool *more = nullptr);

}  // namespace sqlmask

#endif

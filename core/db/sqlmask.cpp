// Password literals of SQL statements: the tokens of a statement and which
// of its values belong to a password column, for the traces and the journal.
//
// The statement is split into tokens (names, quoted texts, "?", operators,
// other characters).  A value belongs to a password column by its position in
// an INSERT's column and value lists, by the assignment in an UPDATE's SET
// list, or by a comparison with the column anywhere else (WHERE, LIKE, a
// back end's rebuilt text alike): a piece of the statement between AND, OR,
// NOT, WHERE and ',' that compares and names the column.  A password column is one whose name holds
// PSW or PASSWORD (lpsecret_name): the columns of BT, OP, LU and AC.
//
// Invariant: every text a trace shows of a statement went through traced(),
// which shows such a literal as '***', an OPEN_DB's password as ***, and
// everything from a quote without its partner on as '***.
#include "core/db/sqlmask.h"

#include <cctype>
#include <string>
#include <vector>

#include "core/base/lpsecret.h"

namespace sqlmask {

namespace {

constexpr const char *kMaskedLiteral = "'***'";

bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.'; }
bool op_char(char c) { return c == '=' || c == '<' || c == '>' || c == '!'; }

std::string upper(const std::string &s, const Token &t) {
  std::string u = s.substr(t.begin, t.end - t.begin);
  for (char &c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// A column that holds a password: its name (after a qualifier) holds PSW or
// PASSWORD.
bool password_column(const std::string &s, const Token &t) {
  if (t.kind != Tok::kName) return false;
  size_t b = t.begin;
  for (size_t i = t.begin; i < t.end; ++i)
    if (s[i] == '.') b = i + 1;
  return lpsecret_name(s.data() + b, t.end - b) != 0;
}

bool is_value(const Token &t) { return t.kind == Tok::kParam || t.kind == Tok::kText; }
bool is_char(const std::string &s, const Token &t, char c) {
  return t.kind == Tok::kOther && t.end == t.begin + 1 && s[t.begin] == c;
}
bool is_word(const std::string &s, const Token &t, const char *w) { return t.kind == Tok::kName && upper(s, t) == w; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Splits s into tokens.  False when a quote has no partner; *quote_at then
// tells where the unmatched quote stands.
bool tokenize(const std::string &s, std::vector<Token> &out, size_t *quote_at) {
  out.clear();
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const char c = s[i];
    const size_t b = i;
    Tok kind = Tok::kOther;
    if (is_space(c)) {
      while (i < n && is_space(s[i])) ++i;
      kind = Tok::kSpace;
    } else if (c == '\'' || c == '"') {
      // Up to the matching quote; the quote written twice stays inside.
      ++i;
      for (;;) {
        while (i < n && s[i] != c) ++i;
        if (i >= n) {
          *quote_at = b;
          return false;
        }
        ++i;
        if (i < n && s[i] == c) {
          ++i;
          continue;
        }
        break;
      }
      kind = Tok::kText;
    } else if (name_start(c)) {
      while (i < n && name_char(s[i])) ++i;
      kind = Tok::kName;
    } else if (c == '?') {
      ++i;
      kind = Tok::kParam;
    } else if (op_char(c)) {
      while (i < n && op_char(s[i])) ++i;
      kind = Tok::kOp;
    } else {
      ++i;
    }
    out.push_back({kind, b, i});
  }
  return true;
}

// Marks the value tokens that belong to a password column.
std::vector<bool> password_values(const std::string &s, const std::vector<Token> &all) {
  std::vector<bool> masked(all.size(), false);
  std::vector<size_t> sig;  // the tokens that are not blanks
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].kind != Tok::kSpace) sig.push_back(i);
  auto tok = [&](size_t k) -> const Token & { return all[sig[k]]; };
  const size_t n = sig.size();
  if (n == 0) return masked;

  // Comparisons: the statement falls into pieces at AND, OR, NOT, WHERE and
  // ','; every value of a piece that compares (an operator or LIKE) and
  // names a password column belongs to it, whatever parentheses or
  // arithmetic stand between them ("PASSWORD = ('x')", "'a' + 'b' = PSW").
  auto divides = [&](const Token &t) {
    return is_char(s, t, ',') || is_word(s, t, "AND") || is_word(s, t, "OR") || is_word(s, t, "NOT") ||
           is_word(s, t, "WHERE");
  };
  for (size_t from = 0; from < n;) {
    size_t to = from;
    bool compares = false, password = false;
    for (; to < n && !divides(tok(to)); ++to) {
      compares = compares || tok(to).kind == Tok::kOp || is_word(s, tok(to), "LIKE");
      password = password || password_column(s, tok(to));
    }
    if (compares && password)
      for (size_t k = from; k < to; ++k)
        if (is_value(tok(k))) masked[sig[k]] = true;
    from = to + 1;
  }

  if (is_word(s, tok(0), "INSERT")) {
    // INSERT INTO table ( names ) VALUES( values ): the i-th value belongs
    // to the i-th name.
    size_t k = 0;
    while (k < n && !is_char(s, tok(k), '(')) ++k;
    std::vector<bool> pw_cols;
    for (++k; k < n && !is_char(s, tok(k), ')'); ++k)
      if (tok(k).kind == Tok::kName) pw_cols.push_back(password_column(s, tok(k)));
    while (k < n && !is_word(s, tok(k), "VALUES")) ++k;
    while (k < n && !is_char(s, tok(k), '(')) ++k;
    int depth = 0;
    size_t index = 0;
    for (; k < n; ++k) {
      if (is_char(s, tok(k), '(')) {
        ++depth;
      } else if (is_char(s, tok(k), ')')) {
        if (--depth == 0) break;
      } else if (depth == 1 && is_char(s, tok(k), ',')) {
        ++index;
      } else if (is_value(tok(k)) && index < pw_cols.size() && pw_cols[index]) {
        masked[sig[k]] = true;
      }
    }
  } else if (is_word(s, tok(0), "UPDATE")) {
    // UPDATE table SET name = value {, name = value} [WHERE ...]
    size_t k = 0;
    while (k < n && !is_word(s, tok(k), "SET")) ++k;
    int depth = 0;
    bool pw = false;
    bool at_start = true;
    for (++k; k < n; ++k) {
      const Token &t = tok(k);
      if (depth == 0 && is_word(s, t, "WHERE")) break;
      if (at_start && t.kind == Tok::kName) {
        pw = password_column(s, t);
        at_start = false;
        continue;
      }
      if (is_char(s, t, '(')) ++depth;
      else if (is_char(s, t, ')')) --depth;
      else if (depth == 0 && is_char(s, t, ',')) at_start = true;
      else if (pw && is_value(t)) masked[sig[k]] = true;
    }
  }
  return masked;
}

// The statement with its password literals masked ("?" kept), from token
// from on; for a text with an unmatched quote, everything from that quote on
// is masked.
std::string shown_statement(const std::string &s, const std::vector<Token> &toks, const std::vector<bool> &masked,
                            size_t from) {
  std::string out;
  for (size_t i = from; i < toks.size(); ++i) {
    if (toks[i].kind == Tok::kText && masked[i]) out += kMaskedLiteral;
    else out.append(s, toks[i].begin, toks[i].end - toks[i].begin);
  }
  return out;
}

bool open_db_words(const char *text, std::string &head, std::vector<std::string> &words, bool *more) {
  if (text == nullptr) return false;
  const char *p = text;
  while (is_space(*p)) ++p;
  const char *start = p;
  while (std::isalnum(static_cast<unsigned char>(*p)) != 0 || *p == '_') ++p;
  head.assign(start, static_cast<size_t>(p - start));
  std::string up = head;
  for (char &c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (up != "OPEN_DB") return false;
  // The parser's words are split at blanks only: the directory and the
  // owner are its first two, the password the third.  Only the first two
  // are shown, themselves split at any white space.
  words.clear();
  size_t parser_words = 0;
  while (*p != '\0') {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    const char *w = p;
    while (*p != '\0' && *p != ' ') ++p;
    if (++parser_words > 2) continue;
    for (const char *q = w; q < p;) {
      while (q < p && is_space(*q)) ++q;
      const char *b = q;
      while (q < p && !is_space(*q)) ++q;
      if (q > b) words.emplace_back(b, static_cast<size_t>(q - b));
    }
  }
  if (more != nullptr) *more = parser_words > 2;
  return true;
}

std::string traced(const char *text) {
  if (text == nullptr) return std::string();
  std::string head;
  std::vector<std::string> words;
  bool more = false;
  if (open_db_words(text, head, words, &more)) {
    std::string out = head;
    for (size_t i = 0; i < words.size() && i < 2; ++i) out += " " + words[i];
    if (more || words.size() > 2) out += " ***";
    return out;
  }
  const std::string stmt = text;
  std::vector<Token> toks;
  size_t quote_at = 0;
  if (!tokenize(stmt, toks, &quote_at)) return stmt.substr(0, quote_at) + "'***";
  return shown_statement(stmt, toks, password_values(stmt, toks));
}

bool is_password_literal(const char *text, const std::string &token) {
  if (text == nullptr || token.empty() || (token[0] != '\'' && token[0] != '"')) return false;
  const std::string stmt = text;
  std::vector<Token> toks;
  size_t quote_at = 0;
  if (!tokenize(stmt, toks, &quote_at)) return true;
  const std::vector<bool> masked = password_values(stmt, toks);
  for (size_t i = 0; i < toks.size(); ++i)
    if (masked[i] && stmt.compare(toks[i].begin, toks[i].end - toks[i].begin, token) == 0) return true;
  return false;
}

}  // namespace sqlmask

// Fuzz entry point of the SQL-statement masker, checked against the SQL
// front end's parser: for a statement the parser accepts, every literal it
// would write into or compare with a password column (INSERT values, UPDATE
// assignments, comparisons and LIKE patterns in WHERE) and an OPEN_DB's
// password must be gone from the traced text: each occurs there at least
// once less, per such use, than in the statement (when its raw form is the
// value itself).  Statements that do not parse only have to be masked
// without a fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/lpsecret.h"
#include "core/db/sqlfront_int.h"
#include "core/db/sqlmask.h"

namespace {

using sqlfront::Node;

void fail(const std::string &what) {
  std::fprintf(stderr, "sqlmask fuzz: %s\n", what.c_str());
  std::abort();
}

bool names_password(const Node *n) {
  if (n == nullptr) return false;
  if (n->kind == Node::kColumn && lpsecret_name_z(n->text.c_str()) != 0) return true;
  return names_password(n->left.get()) || names_password(n->right.get());
}

void literals(const Node *n, std::vector<std::string> &out) {
  if (n == nullptr) return;
  if (n->kind == Node::kString) out.push_back(n->text);
  literals(n->left.get(), out);
  literals(n->right.get(), out);
}

// The literals a condition compares with a password column.
void compared(const Node *n, std::vector<std::string> &out) {
  if (n == nullptr) return;
  switch (n->kind) {
    case Node::kCompare:
      if (names_password(n->left.get()) || names_password(n->right.get())) literals(n, out);
      return;
    case Node::kLike:
      if (names_password(n->left.get())) {
        out.push_back(n->text);
        literals(n->left.get(), out);
      }
      return;
    default:
      compared(n->left.get(), out);
      compared(n->right.get(), out);
  }
}

// Occurrences of v in s (every position); the byte 255 reads as '.' in both,
// as the parser reads it.
size_t count(std::string s, const std::string &v) {
  for (char &c : s)
    if (static_cast<unsigned char>(c) == 0xFF) c = '.';
  size_t n = 0;
  for (size_t at = s.find(v); at != std::string::npos; at = s.find(v, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  text.resize(std::strlen(text.c_str()));
  const std::string shown = sqlmask::traced(text.c_str());
  (void)sqlmask::is_password_literal(text.c_str(), text.substr(0, text.find(' ')));
  sqlfront::Statement st;
  sqlfront::Parser parser(text);
  if (!parser.parse(st)) return 0;
  std::vector<std::string> secrets;
  if (st.kind == sqlfront::Stmt::kOpenDb && st.words.size() > 2) secrets.push_back(st.words[2]);
  if (st.kind == sqlfront::Stmt::kInsert || st.kind == sqlfront::Stmt::kUpdate)
    for (size_t i = 0; i < st.names.size() && i < st.values.size(); ++i)
      if (lpsecret_name_z(st.names[i].c_str()) != 0) literals(st.values[i].get(), secrets);
  compared(st.where.get(), secrets);
  for (const std::string &v : secrets) {
    if (v.empty() || v.find_first_of("'\"*") != std::string::npos) continue;
    size_t copies = 0;
    for (const std::string &o : secrets) copies += o == v ? 1 : 0;
    const size_t in_text = count(text, v), in_shown = count(shown, v);
    if (in_text >= copies && in_shown + copies > in_text)
      fail("password literal left in the trace: " + v + " in |" + shown + "|");
  }
  return 0;
}

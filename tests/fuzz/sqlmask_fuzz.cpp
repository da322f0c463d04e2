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
#include "tests/fuzz/mask_oracle.h"

namespace {

using zyn::sqlfront::Node;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text = maskfuzz::text_of(data, size);
  const std::string shown = sqlmask::traced(text.c_str());
  (void)sqlmask::is_password_literal(text.c_str(), text.substr(0, text.find(' ')));
  zyn::sqlfront::Statement st;
  zyn::sqlfront::Parser parser(text);
  if (!parser.parse(st)) return 0;
  std::vector<std::string> secrets;
  if (st.kind == zyn::sqlfront::Stmt::kOpenDb && st.words.size() > 2) secrets.push_back(st.words[2]);
  if (st.kind == zyn::sqlfront::Stmt::kInsert || st.kind == zyn::sqlfront::Stmt::kUpdate)
    for (size_t i = 0; i < st.names.size() && i < st.values.size(); ++i)
      if (lpsecret_name_z(st.names[i].c_str()) != 0) literals(st.values[i].get(), secrets);
  compared(st.where.get(), secrets);
  maskfuzz::expect_gone("sqlmask", secrets, text, shown, false);
  return 0;
}

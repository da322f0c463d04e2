// The recipient rows (ET) of one send entry or one incoming file as the
// dialog's copy and refresh actions read them: every row of the key in
// table order, with the columns a list line needs.  Header only.
#ifndef ZYN_CONSOLE_ZYNDIA_RPBCPY_ROWS_H
#define ZYN_CONSOLE_ZYNDIA_RPBCPY_ROWS_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"

namespace zyn::dia {

struct Recipient {
  std::string siddest, uid, vdsn, statuset;
  int32_t cnse = 0, cnie = 0, cnsk = 0, cniz = 0;
};

// The rows whose column key ("cnse" or "cnie") is value; a failed read
// counts as no row.
inline std::vector<Recipient> recipients_of(const char *key, int32_t value) {
  std::vector<Recipient> rows;
  char siddest[18] = "", uid[22] = "", vdsn[28] = "", statuset[4] = "";
  int32_t cnse = 0, cnie = 0, cnsk = 0, cniz = 0;
  auto out = [&] { return zyn::sql::out(siddest, uid, vdsn, statuset, cnse, cnie, cnsk, cniz); };
  const std::string q = std::string("DECLARE rpbetc CURSOR FOR SELECT siddest, uid, vdsn, statuset, cnse, cnie, cnsk, "
                                    "cniz FROM et WHERE ") +
                        key + " = ?";
  int rc = zyn::sql::exec(q.c_str(), zyn::sql::in(value), out());
  while (rc == 0) {
    rows.push_back({siddest, uid, vdsn, statuset, cnse, cnie, cnsk, cniz});
    statuset[0] = '\0';
    cnsk = cniz = 0;
    rc = zyn::sql::exec("FETCH rpbetc", out());
  }
  (void)zyn::sql::exec("CLOSE rpbetc");  // read only
  return rows;
}

// The first row that fits, else none.
inline std::optional<Recipient> first_of(const std::vector<Recipient> &rows,
                                         const std::function<bool(const Recipient &)> &fits) {
  for (const Recipient &r : rows)
    if (fits(r)) return r;
  return std::nullopt;
}

}  // namespace zyn::dia

#endif

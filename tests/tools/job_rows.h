// Rows of the job tables written straight into a Site's database, and what
// the database holds afterwards, for the tests of the tools that check and
// clean those tables (zyncheckdb, zyncleanup).  Header only, for
// tests/tools; the functions run inside Site::in_db.
#ifndef ZYN_TESTS_TOOLS_JOB_ROWS_H
#define ZYN_TESTS_TOOLS_JOB_ROWS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/js.h"
#include "core/tables/kt.h"
#include "core/tables/lmlt.h"
#include "core/tables/okecbb.h"
#include "core/tables/qsqe.h"
#include "core/tables/re.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/tabfw.h"
#include "core/tables/vd.h"
#include "tests/support/fields.h"
#include "tests/support/table_rows.h"

namespace zyn::test::tools {

// The command row cn of type in state status.
inline void put_kt(int32_t cn, std::string_view type, std::string_view status = "qn") {
  KTelem kt{};
  kt.CN = cn;
  put(kt.CMDTYPE, type);
  put(kt.STATUS, status);
  put(kt.HELDBY, " ");
  ASSERT_EQ(insKTelem(&kt), 0) << "KT " << cn;
}

inline void put_se(int32_t cn, std::string_view sender = "ALPHA") {
  SEelem se = se_row(cn, "U1", sender, "D", "", 0);
  ASSERT_EQ(insSEelem(&se), 0) << "SE " << cn;
}

inline void put_vd(int32_t cn, std::string_view dsn) {
  VDelem vd = vd_row(cn, dsn, "F", 80, "K", "o");
  ASSERT_EQ(insVDelem(&vd), 0) << "VD " << cn;
}

inline void put_sk(int32_t cn, int32_t cnse, std::string_view vdsn, std::string_view dtavail) {
  SKelem sk = sk_row(cn, cnse, "BRAVO", "BRAVO", vdsn, dtavail);
  ASSERT_EQ(insSKelem(&sk), 0) << "SK " << cn;
}

inline void put_et(int32_t cnse, int32_t cnsk, int32_t cnie, int32_t cniz, std::string_view dest,
                   std::string_view vdsn) {
  ETelem et = et_row("U1", dest, cnse, cnsk, cnie, "qn");
  et.CNIZ = cniz;
  put(et.VDSN, vdsn);
  ASSERT_EQ(insETelem(&et), 0) << "ET " << cnse << "/" << cnie;
}

inline void put_ie(int32_t cn, std::string_view vdsn, std::string_view dtavail) {
  IEelem ie{};
  ie.CN = cn;
  put(ie.SIDNEIGHB, "BRAVO");
  put(ie.SIDSENDER, "BRAVO");
  put(ie.VDSN, vdsn);
  put(ie.DTAVAIL, dtavail);
  put(ie.INFOTYPE, "D");
  ASSERT_EQ(insIEelem(&ie), 0) << "IE " << cn;
}

inline void put_iz(int32_t cn, int32_t cnie, std::string_view dsntemp) {
  IZelem iz{};
  iz.CN = cn;
  iz.CNIE = cnie;
  put(iz.UID, "U1");
  put(iz.CID, " ");
  put(iz.DSNTEMP, dsntemp);
  ASSERT_EQ(insIZelem(&iz), 0) << "IZ " << cn;
}

inline void put_qs(int32_t cn, int32_t cnie) {
  QSelem qs{};
  qs.CN = cn;
  qs.CNIE = cnie;
  put(qs.SIDORIG, "BRAVO");
  put(qs.SIDDEST, "ALPHA");
  put(qs.VDSN, "INVOICE");
  ASSERT_EQ(insQSelem(&qs), 0) << "QS " << cn;
}

// "XX:cn,cn,...;" of a table's rows in list order ("XX:;" when empty).
template <class Row>
std::string numbers_of(const char *name, int (*list)(Row *)) {
  std::string out = std::string(name) + ":";
  Row head{};
  if (list(&head) == 0)
    for (const Row *r = &head; r != nullptr; r = r->next) out += std::to_string(r->CN) + ",";
  (void)zyn::tabfw::free_list(&head);
  return out + ";";
}

// The recipient rows as "ET:cnse/cnsk/cnie/cniz,...;".
inline std::string et_numbers() {
  std::string out = "ET:";
  ETelem head{};
  if (getETelemList(&head) == 0)
    for (const ETelem *r = &head; r != nullptr; r = r->next)
      out += std::to_string(r->CNSE) + "/" + std::to_string(r->CNSK) + "/" + std::to_string(r->CNIE) + "/" +
             std::to_string(r->CNIZ) + ",";
  (void)zyn::tabfw::free_list(&head);
  return out + ";";
}

// The numbers of every job table, in one text.
inline std::string job_tables() {
  return numbers_of("KT", getKTelemList) + et_numbers() + numbers_of("BB", getBBelemList) +
         numbers_of("EC", getECelemList) + numbers_of("IE", getIEelemList) + numbers_of("IZ", getIZelemList) +
         numbers_of("JS", getJSelemList) + numbers_of("LM", getLMelemList) + numbers_of("OK", getOKelemList) +
         numbers_of("QE", getQEelemList) + numbers_of("QS", getQSelemList) + numbers_of("RE", getREelemList) +
         numbers_of("SE", getSEelemList) + numbers_of("SK", getSKelemList) + numbers_of("VD", getVDelemList);
}

}  // namespace zyn::test::tools

#endif

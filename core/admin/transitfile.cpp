// The transit-routing file (rpditr): TR statements into table TR.
//
// The file has the line syntax of the station definition files (logical
// lines, the first '*' outside quotes ends a statement).  Each TR statement
// names all five columns of a transit route, which together are the row's
// key; a route that exists already is accepted without a message, so the
// same file can be loaded twice.  The loader only inserts: emptying the
// table first is the caller's decision.
//
// Invariants:
//   1. The statement table lives for one call and is released on every path.
//   2. A missing keyword ends the file; a row that cannot be written is
//      reported and the file goes on.
//
// Uses: the command language, the definition-file helpers of the station
// loader (comment rule, case-blind open), the table layer's insTRelem.
#include "core/admin/transitfile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/admin/admutil.h"
#include "core/admin/stationfile.h"
#include "core/base/cmdlang.h"
#include "core/base/lpdiag.h"
#include "core/base/lpstr.h"
#include "core/tables/routing.h"
#include "core/tables/tabfw.h"
#include "util/kox_fileio.h"

namespace {

LPHT *g_table = nullptr;
rpditr_report_fn g_report = nullptr;

void report(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void report(const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);  // every report is one short line
  va_end(ap);
  if (g_report != nullptr) (void)g_report(text);  // the caller decides where it goes
}

int32_t store_TR(CMDITEMS *it, void *) {
  static const char *const kKeys[] = {"DIRECTION", "SIDORG", "SIDDEST", "SIDNEIGHB", "VDSN"};
  const char *v[5] = {};
  for (int i = 0; i < 5; ++i) {
    void *data = nullptr;
    long size = 0;
    const int rc = lphtge(it->p_keytab, kKeys[i], &data, &size);
    if (rc != 0 || data == nullptr) {
      report("store_TR: GET_VAL(%s) failed (rc = %ld)", kKeys[i], static_cast<long>(rc));
      return 99;
    }
    v[i] = static_cast<const char *>(data);
  }
  TRelem rec{};
  zyn::adm::copy_cut(rec.DIRECTION, v[0]);
  zyn::adm::copy_cut(rec.SIDORG, v[1]);
  zyn::adm::copy_cut(rec.SIDDEST, v[2]);
  zyn::adm::copy_cut(rec.SIDNEIGHB, v[3]);
  zyn::adm::copy_cut(rec.VDSN, v[4]);
  const int rc = insTRelem(&rec);
  LPDIAG("ZYNEXE", "o", 2, "TR insert %d", rc);
  if (rc != 0 && rc != DBI_E_NO_DUP) report("INSERT TR failed (rc = %ld)", static_cast<long>(rc));
  return 0;
}

}  // namespace

extern "C" {

int rpditr_file(const char *path) {
  FILE *fp = zyn::adm::deffile_open(path);
  if (fp == nullptr) {
    const int err = errno;
    report("Could not open input file \"%s\"\n", path != nullptr ? path : "");
    (void)lp_fprintf(stderr, "%s: %s\n", path != nullptr ? path : "", std::strerror(err));
    return 99;
  }
  int result = 0;
  while (char *raw = lp_read_logical_line(nullptr, 0, fp)) {
    std::string line = raw;
    std::free(raw);
    if (!zyn::adm::deffile_statement(line)) continue;
    result = rpxcie(&g_table, line.c_str(), nullptr);
    if (result != 0) {
      LPDIAG("ZYNEXE", "o", 1, "modtr rpxcie returned with %d", result);
      break;
    }
  }
  (void)rpxci_free_table(&g_table);
  (void)kox_fclose(fp);  // read only
  return result;
}

int rpditr(const char *path, rpditr_report_fn report_fn) {
  g_report = report_fn;
  (void)rpxci_free_table(&g_table);
  if (rpxcid(&g_table, "TR: DIRECTION  SIDORG  SIDDEST  SIDNEIGHB  VDSN", store_TR) != 0) {
    (void)rpxci_free_table(&g_table);
    return 99;
  }
  if (path == nullptr) {
    (void)rpxci_free_table(&g_table);
    return 0;
  }
  return rpditr_file(path);
}

}  // extern "C"

// The database schema and its creation (rpdini).
//
// The schema is one table of 39 entries in creation order: the table's
// name, its declaration in the table layer (columns, CREATE TABLE text and
// key statement CREATE UNIQUE INDEX PRIM_<table>, each written once there)
// and, for the 35 tables with an access module, the table layer's creation
// operation, which runs the declaration's two statements.  rpdini
// walks the entries once: a table with an operation is created by it, the
// others (AC, SV, TC, XP) by their own two statements through the SQL entry
// point, where the key statement runs only when the table statement
// succeeded.  The rows of the one-row tables LC and LD are inserted right
// after their tables are created.
//
// Columns that hold a date and time are INTEGER columns written "INTEGER "
// with one more blank; the engine reads them as plain INTEGER.
//
// Invariants:
//   1. The first non-zero code ends rpdini; no table after it is created.
//   2. Nothing is committed or undone here: the caller holds the bracket.
//
// Uses: the SQL entry point (rpdsql), the table layer's creation operations,
// the utility library's clock (kox_time).
#include "core/admin/schema.h"

#include <cstdio>
#include <cstring>

#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/dbident.h"
#include "core/tables/et.h"
#include "core/tables/fkfs.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/js.h"
#include "core/tables/kt.h"
#include "core/tables/lc.h"
#include "core/tables/lmlt.h"
#include "core/tables/okecbb.h"
#include "core/tables/plaintab.h"
#include "core/tables/pt.h"
#include "core/tables/qsqe.h"
#include "core/tables/re.h"
#include "core/tables/ri.h"
#include "core/tables/routing.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/sl.h"
#include "core/tables/ss.h"
#include "core/tables/station.h"
#include "core/tables/tabcols.h"
#include "core/tables/vd.h"
#include "util/kox_dattim.h"

// The table layer's creation operations: each runs its table statement and
// key statement and returns the OR of both codes.
extern "C" {
int createAVtable(void);
int createBBtable(void);
int createBTtable(void);
int createDBtable(void);
int createECtable(void);
int createETtable(void);
int createFKtable(void);
int createFStable(void);
int createIEtable(void);
int createIZtable(void);
int createJStable(void);
int createKTtable(void);
int createLCtable(void);
int createLDtable(void);
int createLMtable(void);
int createLTtable(void);
int createLUtable(void);
int createLXtable(void);
int createNKtable(void);
int createOKtable(void);
int createOPtable(void);
int createPTtable(void);
int createQEtable(void);
int createQStable(void);
int createREtable(void);
int createRItable(void);
int createRTtable(void);
int createSEtable(void);
int createSKtable(void);
int createSLtable(void);
int createSStable(void);
int createSTtable(void);
int createTRtable(void);
int createTTtable(void);
int createVDtable(void);
}

namespace {

using zyn::adm::SchemaTable;

const SchemaTable kTables[RPD_SCHEMA_TABLES] = {
    {"AC", nullptr, &tabcols::kAC},
    {"BB", createBBtable, &tabcols::kBB},
    {"BT", createBTtable, &tabcols::kBT},
    {"DB", createDBtable, &tabcols::kDB},
    {"EC", createECtable, &tabcols::kEC},
    {"ET", createETtable, &tabcols::kET},
    {"IE", createIEtable, &tabcols::kIE},
    {"IZ", createIZtable, &tabcols::kIZ},
    {"JS", createJStable, &tabcols::kJS},
    {"KT", createKTtable, &tabcols::kKT},
    {"RI", createRItable, &tabcols::kRI},
    {"AV", createAVtable, &tabcols::kAV},
    {"LC", createLCtable, &tabcols::kLC},
    {"LD", createLDtable, &tabcols::kLD},
    {"LM", createLMtable, &tabcols::kLM},
    {"LT", createLTtable, &tabcols::kLT},
    {"LU", createLUtable, &tabcols::kLU},
    {"LX", createLXtable, &tabcols::kLX},
    {"NK", createNKtable, &tabcols::kNK},
    {"OK", createOKtable, &tabcols::kOK},
    {"OP", createOPtable, &tabcols::kOP},
    {"PT", createPTtable, &tabcols::kPT},
    {"QE", createQEtable, &tabcols::kQE},
    {"QS", createQStable, &tabcols::kQS},
    {"RE", createREtable, &tabcols::kRE},
    {"RT", createRTtable, &tabcols::kRT},
    {"TR", createTRtable, &tabcols::kTR},
    {"SE", createSEtable, &tabcols::kSE},
    {"SK", createSKtable, &tabcols::kSK},
    {"SL", createSLtable, &tabcols::kSL},
    {"SS", createSStable, &tabcols::kSS},
    {"ST", createSTtable, &tabcols::kST},
    {"TT", createTTtable, &tabcols::kTT},
    {"FK", createFKtable, &tabcols::kFK},
    {"FS", createFStable, &tabcols::kFS},
    {"SV", nullptr, &tabcols::kSV},
    {"TC", nullptr, &tabcols::kTC},
    {"VD", createVDtable, &tabcols::kVD},
    {"XP", nullptr, &tabcols::kXP},
};

// Runs a statement without parameters or results.
int run(const char *text) { return rpdsql(text, nullptr); }

// The row of LD: the creation time in seconds.
int insert_ld_row() {
  char text[64];
  std::snprintf(text, sizeof text, "INSERT INTO LD (ZYNDATE) VALUES(%ld )",
                static_cast<long>(kox_time(nullptr)));
  return run(text);
}

}  // namespace

namespace zyn::adm {

std::span<const SchemaTable> schema_tables() { return kTables; }

}  // namespace zyn::adm

extern "C" int rpdini(void) {
  for (const SchemaTable &t : kTables) {
    int rc;
    if (t.create_op != nullptr) {
      rc = t.create_op();
    } else {
      rc = run(t.create());
      if (rc == 0) rc = run(t.key());
    }
    if (rc != 0) return rc;
    if (std::strcmp(t.name, "LC") == 0) {
      rc = run("INSERT INTO LC (CN) VALUES(1)");
    } else if (std::strcmp(t.name, "LD") == 0) {
      rc = insert_ld_row();
    }
    if (rc != 0) return rc;
  }
  return 0;
}

/* The database schema: the 39 tables in their creation order with their
   CREATE TABLE and key statements, and rpdini, which creates them in a new
   database.  rpdini uses the process's SQL connection: one thread at a time. */
#ifndef ZYN_CORE_ADMIN_SCHEMA_H
#define ZYN_CORE_ADMIN_SCHEMA_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Number of tables of the schema. */
#define RPD_SCHEMA_TABLES 39

/* Creates every table of the schema in creation order and writes the first
   rows of LC (CN 1) and LD (the creation time).  Runs inside the caller's
   transaction bracket and does not commit.  0, or the code of the first step
   that failed; nothing created before it is removed.
   REQUIRES: the engine's catalogue exists (isa_create_db). */
ZYN_NODISCARD int rpdini(void);

#ifdef __cplusplus
}

#include <span>

#include "core/tables/tabcols.h"

namespace zyn::adm {

/* One table of the schema: its declaration (columns, CREATE TABLE and key
   statements) and the table layer's creation operation (null for the four
   tables without an access module, whose statements rpdini runs itself).
   key() is null for LC and LD. */
struct SchemaTable {
  const char *name;
  int (*create_op)(void);
  const tabcols::Table *table;
  const char *create() const { return table->create; }
  const char *key() const { return table->key; }
};

/* The 39 tables in creation order. */
std::span<const SchemaTable> schema_tables();

}  // namespace zyn::adm
#endif
#endif

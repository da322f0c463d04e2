// Helpers of the administration tests: a temporary installation (environment
// file with database, temporary, INIT and trace directories), checks run in
// child processes (the environment, the parameter service and the engine are
// loaded once per process), typed reads through the SQL entry point, and a
// recorder of the database tools' messages.
#ifndef ZYN_TESTS_CORE_ADMIN_ADMIN_FIXTURE_H
#define ZYN_TESTS_CORE_ADMIN_ADMIN_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/dbmsg.h"
#include "core/base/env_fixture.h"
#include "core/db/catalog.h"
#include "core/db/rpdsql.h"
#include "util/proc_capture.h"

namespace admtest {

using zyntest::in_child;
using zyntest::read_file;
using zyntest::TempDir;
using zyntest::write_file;

class AdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbdir_ = tmp_.file("db");
    tempdir_ = tmp_.file("temp");
    initdir_ = tmp_.file("init");
    for (const std::string &d : {dbdir_, tempdir_, initdir_}) ASSERT_EQ(::mkdir(d.c_str(), 0770), 0);
    env_ = tmp_.file("zynenv.dat");
    diag_ = tmp_.file("diag.log");
    ::setenv("ZYNENV", env_.c_str(), 1);
    ::unsetenv("ZYNTRACESQL");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    environment("");
  }
  void TearDown() override { ::unsetenv("ZYNENV"); }

  // The environment file: the installation's directories, every trace level
  // and topic on, and extra lines.
  void environment(const std::string &extra) { write_env(env_, dbdir_, extra); }
  void write_env(const std::string &path, const std::string &db, const std::string &extra) const {
    write_file(path, "DB = '" + db + "'\nTEMP = '" + tempdir_ + "'\nINIT = '" + initdir_ + "'\nPATH = '" +
                         tmp_.path() + "'\nTRACEDIR = '" + tmp_.path() +
                         "'\nDBG_LVL = 0x7fffffff\nDBG_TPC = 'abcdefghijklmnopqrstuvwxyz'\n" + extra);
  }
  // The engine's catalogue in the database directory, made in a child.
  void make_catalogue() {
    const std::string dir = dbdir_;
    in_child([dir] { ASSERT_EQ(isa_create_db(dir.c_str(), "SYSTEM", nullptr), 0); });
  }
  std::string trace() const { return read_file(diag_); }
  bool traced(const std::string &text) const { return trace().find(text) != std::string::npos; }

  TempDir tmp_;
  std::string dbdir_, tempdir_, initdir_, env_, diag_;
};

// ---- Reads through the SQL entry point ------------------------------------

// Number of rows of a table, counted through a cursor on one of its columns
// (an INTEGER column, or a text column when text is set).
inline int count_rows(const char *table, const char *column, bool text = false) {
  const std::string decl = std::string("DECLARE CNTCUR CURSOR FOR SELECT ") + column + " FROM " + table;
  char buf[2048];
  int32_t num = 0;
  auto desc = [&] { return text ? lpdbi_char(buf) : lpdbi_int(&num); };
  int n = 0;
  int rc = rpdsql(decl.c_str(), nullptr, nullptr, desc(), nullptr);
  while (rc == 0) {
    ++n;
    rc = rpdsql("FETCH CNTCUR", nullptr, desc(), nullptr);
  }
  EXPECT_EQ(rc, RPDSQL_NO_ROW) << table;
  (void)rpdsql("CLOSE CNTCUR", nullptr);
  return n;
}

// ---- The database tools' messages -----------------------------------------

// One message as the tools' output received it: "GROUP/NAME" and its
// arguments as texts.
struct Msg {
  std::string id;
  std::vector<std::string> args;
};

inline std::vector<Msg> &messages() {
  static std::vector<Msg> m;
  return m;
}

// Argument types of the messages: S a text, L a 32-bit number.
inline const char *message_types(const std::string &id) {
  if (id == "DBWD/FUNCTION_FAILED") return "SL";
  if (id == "DBDEL/FUNCTION_FAILED") return "SSL";
  if (id == "DBDEL/SYS_CMD") return "SL";
  return "SSSSSSSS";
}

inline int record_one(const char *, const char *group, const char *name, short nargs, va_list *args,
                      char msgclass[2], char **text) {
  Msg m;
  m.id = std::string(group) + "/" + name;
  const char *types = message_types(m.id);
  for (short i = 0; i < nargs; ++i) {
    if (types[i] == 'L') {
      m.args.push_back(std::to_string(va_arg(*args, int32_t)));
    } else {
      const char *t = va_arg(*args, const char *);
      m.args.push_back(t != nullptr ? t : "(null)");
    }
  }
  std::string shown = m.id;
  for (const auto &a : m.args) shown += " [" + a + "]";
  messages().push_back(m);
  msgclass[0] = 'I';
  msgclass[1] = '\0';
  *text = strdup(shown.c_str());
  return 0;
}

// Installs a formatter that records every message.
inline void record_messages() {
  messages().clear();
  dbmsg_set_formatter(record_one);
}

// "GROUP/NAME" of every message in order.
inline std::vector<std::string> message_ids() {
  std::vector<std::string> ids;
  for (const Msg &m : messages()) ids.push_back(m.id);
  return ids;
}

// True when a message with this id whose arguments begin with args was output.
inline bool has_message(const std::string &id, const std::vector<std::string> &args = {}) {
  for (const Msg &m : messages()) {
    if (m.id != id || m.args.size() < args.size()) continue;
    if (std::equal(args.begin(), args.end(), m.args.begin())) return true;
  }
  return false;
}

}  // namespace admtest

#endif

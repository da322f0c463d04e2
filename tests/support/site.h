// An installation of the tests that run real programs: a temporary
// directory with its own environment file and database (every table, the
// default parameters, a user row with privilege A for the user running the
// test), its local station with the station rows an OFTP session reads, and
// a TCP channel (number 1) on a loopback port that the kernel picked free.
// Partners are other Sites (or hand-made descriptions): each gets its ST,
// NK, OP and TC rows, so that
//
//   Site a("ALPHA"), b("BRAVO");
//   Site::pair(a, b);
//   pid_t rx = b.start("zyncom", {"/P", "T", "/N", "1"});
//   EXPECT_EQ(a.run("zyncom", {"/A", "BRAVO"}), 0);
//
// runs a session between the two.  The test process never opens a Site's
// database itself: rows are written and read in forked children with the
// Site's ZYNENV (the core's state loads once per process), as the other
// fixtures do.  A Site is made and used by one thread.
#ifndef ZYN_TESTS_SUPPORT_SITE_H
#define ZYN_TESTS_SUPPORT_SITE_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zyn::test {

// A partner station as one Site's rows describe it.
struct SitePartner {
  std::string sid;        // station id, at most 16 characters
  std::string odette_id;  // ODETTE id, at most 25 characters
  uint16_t port = 0;      // where the partner listens (TC row, channel 1, 127.0.0.1)
  std::string psw_from;   // the password the partner presents at login
  std::string psw_to;     // the password this Site presents to the partner
  int32_t psessions = 2;  // parallel sessions allowed (NK row)
};

class Site {
 public:
  // An installation whose local station is sid (parameter LID, ST and OP
  // rows).  odette_id defaults to "O" + sid, password (what this Site
  // presents at login) to "PW" + the first six characters of sid.  Test
  // assertions fail when the database cannot be made.
  explicit Site(std::string sid, std::string password = "", std::string odette_id = "");
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  const std::string& sid() const { return sid_; }
  const std::string& odette_id() const { return odette_id_; }
  const std::string& password() const { return password_; }
  // The user of the test (the user row with privilege A).
  const std::string& user() const { return user_; }
  // The port of this Site's own TC row (channel 1), where its receiver
  // listens.
  uint16_t port() const { return port_; }

  // The installation's directory, its environment file, and its
  // directories: DB (the database), TEMP (received files, temporary files),
  // INIT, TRACEDIR (diag.log and the protocol traces).
  const std::string& dir() const { return tmp_.path(); }
  const std::string& env_file() const { return env_; }
  const std::string& db_dir() const { return db_; }
  const std::string& temp_dir() const { return temp_; }
  const std::string& init_dir() const { return init_; }
  const std::string& trace_dir() const { return trace_; }
  // A file of the installation's directory: dir()/name.
  std::string file(const std::string& name) const { return tmp_.file(name); }

  // Adds lines to the environment file (KEY = 'value').
  void add_env(const std::string& lines);
  // Lets the Site's processes log through a log gateway on port of
  // 127.0.0.1 (LOGINDB 0 in place of 2, PORT); the test starts zynlgw.
  void use_gateway(uint16_t port);

  // How another Site describes this one as its partner.
  SitePartner as_partner() const;
  // Inserts the ST, NK, OP and TC rows of partner p.
  void add_partner(const SitePartner& p);
  // Makes a and b partners of each other, with their own passwords.
  static void pair(Site& a, Site& b);
  // Points the TC row (channel 1) of partner sid at 127.0.0.1:port (a proxy
  // in front of the partner).
  void set_partner_port(const std::string& sid, uint16_t port);

  // Sets the value (as text) of an existing parameter row of PT.
  void set_parm(const std::string& name, const std::string& value);

  // Runs fn in a child with this Site's ZYNENV and the database open; the
  // test fails when an assertion of fn fails (the child prints it) or the
  // child does not end within timeout_ms.
  void in_db(const std::function<void()>& fn, int timeout_ms = 20000) const;
  // As in_db, and hands back the text fn returns (empty when the child
  // failed, which also fails the test).
  std::string read(const std::function<std::string()>& fn, int timeout_ms = 20000) const;

  // The path of a program of the build (ZYN_BIN_DIR/name).
  static std::string program(const std::string& name);
  // Starts program name of the build with the argument vector args (argv[0]
  // is added) and ZYNENV naming this Site's environment file; its pid.
  pid_t start(const std::string& name, const std::vector<std::string>& args) const;
  // Waits at most timeout_ms for a started program: its exit code (0 to
  // 255), 128 + signal when a signal ended it, -1 on time-out (it is then
  // killed).
  static int wait(pid_t pid, int timeout_ms = 30000);
  // What a started program wrote on its standard output and error (kept
  // in the installation's directory after it ended).
  std::string output(pid_t pid) const;
  // start, then wait.
  int run(const std::string& name, const std::vector<std::string>& args, int timeout_ms = 30000) const;

 private:
  void make_database() const;

  TempDir tmp_;
  std::string sid_, odette_id_, password_, user_;
  uint16_t port_ = 0;
  std::string env_, db_, temp_, init_, trace_;
};

// A TCP port of 127.0.0.1 that nobody listens on now, that no outgoing
// connection takes, and that no other test of the machine is given while
// this process runs.
uint16_t free_loopback_port();
// Whether some socket of this host listens on TCP port within timeout_ms
// (read from /proc/net/tcp and tcp6, so that no call is made to it).
bool wait_for_listener(uint16_t port, int timeout_ms = 20000);

}  // namespace zyn::test

#endif

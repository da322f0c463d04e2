// zyncleanup: removes the rows that have lost their command.
//
//   zyncleanup [-E<file>] [-L<letter>]
//
// Every row of the job tables is keyed by a command number; a row whose
// number has no command row (KT) any more can never be processed again.
// The tool reads each table whole (the list released before anything is
// deleted), asks the command table for every number and deletes the rows
// whose command row is gone; a row whose command row exists stays, whatever
// its status.  A recipient row (ET) carries four numbers: when one of them
// has lost its command row, the command rows of the others go too, and the
// ET row itself is deleted by its key.  Only deletions that worked are
// counted.  A number whose command row cannot be read for another reason
// than its absence leaves its row alone.  The report goes to standard
// output.
//
// Needs privilege A; refused while the monitor or the transmitter runs.
// Exit codes: 0 done, 57 no installation (also an environment file that
// does not exist: the catalogue is not there either), 89 not privileged,
// 99 a bad option, a running monitor or transmitter.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/dbcodes.h"
#include "core/base/rpxunq.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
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
#include "core/tables/vd.h"
#include "tools/frame/dbargs.h"
#include "tools/frame/toolframe.h"
#include "tools/jobrows.h"

namespace {

constexpr char kGroup[] = "RII";

constexpr char kHelp[] =
    "usage: zyncleanup [-E<file>] [-L<letter>]\n"
    "  Deletes the rows of the job tables whose command row (KT) is gone, and\n"
    "  the recipient rows (ET) that have lost one of their commands together\n"
    "  with the command rows of their other numbers; prints what it deleted.\n"
    "  -E<file>    environment file (else ZYNENV)\n"
    "  -L<letter>  message language\n"
    "  Options may begin with / as well, letters in either case.  Needs\n"
    "  privilege A; the monitor and the transmitter must not run.\n"
    "  Exit codes: 0 done, 57 no installation, 89 not privileged, 99 error.\n";

// The deletion counters in the order of the summary.
enum Counter { kKT, kET, kBB, kEC, kIE, kIZ, kJS, kLM, kOK, kQE, kQS, kRE, kSE, kSK, kVD, kCounters };
constexpr const char *kNames[kCounters] = {"KT", "ET", "BB", "EC", "IE", "IZ", "JS", "LM",
                                           "OK", "QE", "QS", "RE", "SE", "SK", "VD"};

// The command row of cn: 0 it exists, RPDSQL_NO_ROW it is gone, else the
// code of a read that failed.
int command_row(int32_t cn) {
  KTelem kt{};
  return getKTelemByCn(cn, &kt);
}

// The recipient rows: each whose numbers have lost a command row goes,
// with the command rows of its other numbers.
void clean_et(int (&count)[kCounters]) {
  const std::vector<ETelem> rows = zyn::tool::read_all(getETelemList);
  std::printf("%d entries found in ET \n", static_cast<int>(rows.size()));
  if (rows.empty()) return;
  std::printf("checking ET %d entries\n ", static_cast<int>(rows.size()));
  for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
    struct Number {
      int32_t cn;
      const char *lost;
    };
    const Number numbers[] = {{r->CNSE, "set error for se %ld\n"},
                              {r->CNSK, "set error for sk %ld\n"},
                              {r->CNIE, "set error for ie %ld \n"},
                              {r->CNIZ, "set error for iz %ld\n"}};
    bool lost = false, unread = false;
    for (const Number &n : numbers) {
      if (n.cn == 0) continue;
      const int rc = command_row(n.cn);
      if (rc == 0) continue;
      std::printf("rc_sql = %ld\n", static_cast<long>(rc));
      if (rc != RPDSQL_NO_ROW) {
        unread = true;
        continue;
      }
      std::printf(n.lost, static_cast<long>(n.cn));
      lost = true;
    }
    if (!lost || unread) continue;
    for (const Number &n : numbers) {
      if (n.cn == 0) continue;
      std::printf("delete KT : %ld\n", static_cast<long>(n.cn));
      if (delKTelem(n.cn) == 0) ++count[kKT];
    }
    std::printf("delete ET : %ld %ld %ld %ld \n", static_cast<long>(r->CNSE), static_cast<long>(r->CNSK),
                static_cast<long>(r->CNIE), static_cast<long>(r->CNIZ));
    if (const int rc = delETelem(r->UID, r->CID, r->SIDDEST, r->CNSE, r->CNIE); rc == 0)
      ++count[kET];
    else
      std::printf("delete et rc_sql = %ld\n", static_cast<long>(rc));
  }
}

// One table keyed by a command number: its rows whose command row is gone.
template <class Row>
void clean_table(Counter which, int (*list)(Row *), int (*del)(int32_t), bool found_first,
                 int (&count)[kCounters]) {
  const char *name = kNames[which];
  std::vector<int32_t> numbers;
  for (const Row &r : zyn::tool::read_all(list)) numbers.push_back(r.CN);
  if (found_first)
    std::printf("found %d entries in %s \n", static_cast<int>(numbers.size()), name);
  else
    std::printf("%d entries found in %s \n", static_cast<int>(numbers.size()), name);
  if (numbers.empty()) return;
  std::printf("checking %s %d entries\n ", name, static_cast<int>(numbers.size()));
  for (auto cn = numbers.rbegin(); cn != numbers.rend(); ++cn) {
    if (command_row(*cn) != RPDSQL_NO_ROW) continue;
    std::printf("delete %s : %ld\n", name, static_cast<long>(*cn));
    if (del(*cn) == 0) ++count[which];
  }
}

int run(int argc, char **argv) {
  (void)zyn::tool::set_context();
  zyn::tool::print_banner();
  // The options first, so that -E names the installation that is opened.
  zyn::tool::DbArgs args;
  if (zyn::tool::parse_db_args(argc, argv, kGroup, "SYNTAX", "EL", "", &args) != 0) return zyn::tool::kFailed;
  if (zyn_installation_check("zyncleanup") != 0) return zyn::tool::kNoDatabase;
  std::string env;
  if (zyn::tool::existing_envfile(kGroup, &env) != 0) return zyn::tool::kFailed;
  if (zyn::tool::open_db() != 0) return zyn::tool::kNoDatabase;
  if (const int rc = zyn::tool::check_privilege("A", "UTILS", "NO_PRIVILEG"); rc != 0) return rc;
  // A running monitor or transmitter would go on with rows deleted under it.
  for (const char *mark : {"MONITOR", "ZYNXMT"}) {
    if (rpxunq(RPXUNQ_TEST, mark) == 4) {
      zyn::tool::tool_printMessage(kGroup, "PROCESS_RUNS", mark);
      zyn::tool::close_db();
      return zyn::tool::kFailed;
    }
  }

  std::fputs("cleanup started\n", stdout);
  int count[kCounters] = {};
  clean_et(count);
  clean_table(kBB, getBBelemList, delBBelem, true, count);
  clean_table(kEC, getECelemList, delECelem, true, count);
  clean_table(kIE, getIEelemList, delIEelem, false, count);
  clean_table(kIZ, getIZelemList, delIZelem, false, count);
  clean_table(kJS, getJSelemList, delJSelem, false, count);
  clean_table(kLM, getLMelemList, delLMelem, false, count);
  clean_table(kOK, getOKelemList, delOKelem, false, count);
  clean_table(kQE, getQEelemList, delQEelem, false, count);
  clean_table(kQS, getQSelemList, delQSelem, false, count);
  clean_table(kRE, getREelemList, delREelem, false, count);
  clean_table(kSE, getSEelemList, delSEelem, false, count);
  clean_table(kSK, getSKelemList, delSKelem, false, count);
  clean_table(kVD, getVDelemList, delVDelem, false, count);

  std::fputs("\n\n\nsummery:\n\n", stdout);
  for (int i = 0; i < kCounters; ++i)
    if (count[i] != 0) std::printf("%d entries in %s deleted\n", count[i], kNames[i]);
  std::fputs("cleanup ended \n", stdout);
  zyn::tool::close_db();
  return zyn::tool::kDone;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kHelp) != 0) return 0;
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}

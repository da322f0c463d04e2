// Default parameters of a new database (rpdipr, ipr_store).
//
// The defaults are one table in the order of insertion; rpdipr copies each
// entry into the module's PT record (name cut to 19 characters, value to 39)
// and ipr_store inserts it.  The row LID takes the local station id.  Then
// the monitor's initial command file is read logical line by logical line,
// and every line that begins with "setparm " or "sp " (either case) is run
// as an operator command, so that an installation can change defaults before
// the first start.  Such a line that fails, or one that cannot be run at all,
// leaves the default in place and is traced; it does not change the result.
//
// Invariants:
//   1. The rows are inserted in table order; the first failed insertion
//      ends rpdipr with 99 and the rows before it stay.
//   2. Only complete logical lines are run: a line longer than the reader's
//      limit is traced and skipped, never cut.
//
// Uses: the table layer's insPTelem, the environment service (DSN_MON_INIT),
// the definition-file line reader, the utility library's streams, traces.
#include "core/admin/defparms.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/lpstr.h"
#include "core/tables/pt.h"
#include "util/kox_fileio.h"

namespace {

using zyn::adm::DefaultParm;

const DefaultParm kDefaults[RPDIPR_COUNT] = {
    {"ACTPCOUNT", 8, 7, "10"},
    {"AECCHECK", 8, 2, "0"},
    {"STATISTICS", 8, 2, "2"},
    {"RLDB", 8, 2, "0"},
    {"BBCREATE", 8, 2, "0"},
    {"BBPRIO", 8, 4, "90"},
    {"CNTIE", 4, 12, "1000"},
    {"CNTGC", 4, 12, "40"},
    {"CNTMA", 4, 12, "40"},
    {"CMDDELETE", 8, 2, "1"},
    {"CMDTRACE", 8, 2, "0"},
    {"CNSMSGS", 1, 40, "ABEIRWSOL+"},
    {"RECERREX", 1, 255, "recerrex.sh"},
    {"DTCONN01", 1, 40, "00/00/00 00:01:00"},
    {"DTCONN02", 1, 40, "00/00/00 00:02:00"},
    {"DTCONN03", 1, 40, "00/00/00 00:03:00"},
    {"DTCONN05", 1, 40, "00/00/00 00:05:00"},
    {"DTCONN07", 1, 40, "00/00/00 00:07:00"},
    {"DTCONN10", 1, 40, "00/00/00 00:10:00"},
    {"DTCONN15", 1, 40, "00/00/00 00:15:00"},
    {"DTCONN20", 1, 40, "00/00/00 00:20:00"},
    {"DTCOPY", 1, 40, "00/00/00 00:10:00"},
    {"EFIDGAPTIMEOUT", 1, 40, "00/00/00 02:00:00"},
    {"IECLEANTIME", 1, 40, "00/00/14 00:00:00"},
    {"STATCHECKINT", 1, 40, "00/00/00 01:00:00"},
    {"HEAVYDUTY", 1, 40, "00/00/00 01:00:00"},
    {"FORCEDEND", 8, 2, "0"},
    {"IEPRIO", 8, 4, "50"},
    {"INITCMDS", 8, 2, "1"},
    {"IZPRIO", 8, 4, "40"},
    {"JSERRHOLD", 1, 4, "NO"},
    {"KEEPDAYS", 8, 7, "7"},
    {"LDSNPRIO", 8, 4, "50"},
    {"LID", 1, 17, nullptr},
    {"LITRACELVL", 8, 7, "0"},
    {"RPTRACELVL", 8, 7, "0"},
    {"SIDTRACE", 1, 17, "   "},
    {"LMPRIO", 8, 4, "20"},
    {"MASKSND", 8, 2, "0"},
    {"MASKRCV", 8, 2, "0"},
    {"MAXCMD", 4, 12, "1"},
    {"MAXRECL", 4, 12, "99999"},
    {"MAXSENDERS", 8, 7, "1"},
    {"MAXX25RCV", 8, 7, "0"},
    {"SNARCV", 8, 7, "0"},
    {"TCPIPRCV", 8, 7, "0"},
    {"MSGPRIO", 8, 4, "60"},
    {"VDSNCHAR", 1, 10, "ODETTE"},
    {"SECURITY", 1, 10, "OPT"},
    {"COMPFLAGS", 1, 10, "1"},
    {"CRYPFLAGS", 1, 10, "1"},
    {"AUTODECRYP", 1, 2, "Y"},
    {"CHECKMAXPSESSIONS", 1, 2, "N"},
    {"CALLINGNUMCHECK", 1, 2, "N"},
    // Not among the classic rows, read by the programs with these values
    // when the row is missing: a user without a user row is refused, and a
    // system command of the operator runs at most 300 seconds.
    {"ACCEPTUNKNOWNUSER", 4, 12, "0"},
    {"USEPKI", 1, 4, "NO"},
    {"USEULS", 1, 9, "OPTIONAL"},
    {"ROUTING", 1, 2, "B"},
    {"OCREVAL", 4, 12, "99"},
    {"ORETRY", 1, 20, "10111000111011111111"},
    {"ODTRACELVL", 8, 7, "0"},
    {"OEXBUF", 4, 12, "2048"},
    {"OKPRIO", 8, 4, "10"},
    {"OTIMEOUT", 8, 7, "600"},
    {"MONTIMEOUT", 8, 7, "700"},
    {"COMTIMEOUT", 8, 7, "700"},
    {"XMTTIMEOUT", 8, 7, "700"},
    {"MWTIMEOUT", 8, 7, "700"},
    {"SYSCMDTIMEOUT", 4, 12, "300"},
    {"MWSTART", 8, 2, "1"},
    {"MWSTOP", 8, 2, "1"},
    {"QEPRIO", 8, 4, "30"},
    {"QSPRIO", 8, 4, "30"},
    {"RECVBLOCKS", 4, 12, "1000"},
    {"SCPRIO", 8, 4, "10"},
    {"SDSNMAX", 4, 12, "100"},
    {"SDSNPRIO", 8, 4, "40"},
    {"SENDBLOCKS", 4, 12, "1000"},
    {"SEPRIO", 8, 4, "50"},
    {"SLEEP", 8, 7, "30"},
    {"SSCREATE", 8, 2, "0"},
    {"DISKSPACEWARN", 4, 12, "50000"},
    {"DISKSPACEERR", 4, 12, "1000"},
    {"DISKSPACEDELAY", 4, 12, "600"},
    {"DISKSPACEREJECT", 4, 12, "5000"},
    {"CRYPERRDELAY", 4, 12, "300"},
    {"SYNCDL", 4, 12, "500"},
    {"SYNCTO", 4, 12, "120"},
    {"TIMESTAMP", 8, 7, "2"},
    {"TMAXCON", 4, 12, "0"},
    {"TSTODPRCT", 8, 7, "90"},
    {"VFTYP", 1, 2, "V"},
    {"XMCREATE", 8, 2, "1"},
    {"ZYNDIAEXTENDEDMODE", 1, 4, "0"},
    {"JOBIDSTAMP", 1, 4, "0"},
    {"RLOGMAXSIZE", 4, 12, "2000000"},
    {"NUMRLOGS", 4, 12, "NOLIMIT"},
    {"RLCOMAXSIZE", 4, 12, "200000"},
    {"RLSTATMAXSIZE", 4, 12, "2000000"},
    {"NUMRLSTATS", 4, 12, "NOLIMIT"},
    {"RLDBMAXSIZE", 4, 12, "1000000"},
    {"BACKUPINT", 4, 12, "720"},
    {"CDWAIT", 8, 7, "0"},
    {"BRICKOFTPTI", 4, 12, "20"},
    {"CODEIN", 1, 2, "A"},
    {"CODEOUT", 1, 2, "X"},
    {"USERFIELD", 1, 10, " "},
    {"EERP_IN", 1, 10, "NORMAL"},
    {"EERP_OUT", 1, 10, "NORMAL"},
    {"RETRY", 1, 40, "00/00/00 00:01:00"},
    {"TRACEOFF", 4, 12, "0"},
    {"TRACEALWAYSTOFILE", 4, 12, "0"},
    {"TRACECONNERR", 4, 12, "0"},
    {"TRACEMAXITEM", 4, 12, "1024"},
    {"TRACEMAXSIZE", 4, 12, "1024"},
    {"AGENT_LOGLEVEL", 8, 7, "0"},
    {"AGENT_HEARTBEAT", 8, 7, "0"},
    {"DIALCOUNT", 4, 12, "5"},
    {"DIALRTIME", 4, 12, "5"},
    {"REDOMAXSIZE", 4, 12, "1000000"},
    {"NUMREDOLOGS", 4, 12, "NOLIMIT"},
    {"LOGINTIMEOUT", 4, 12, "30"},
    {"MAXLOGINS", 4, 12, "8"},
    {"LOGINFAILMAX", 4, 12, "5"},
    {"LOGINDELAYMAX", 4, 12, "10"},
};

// Longest command-file line that is run (characters, without the NUL).
constexpr size_t kLineMax = 1023;

PTelem g_rec;  // the row rpdipr fills in and ipr_store inserts
rpdipr_opcmd_fn g_opcmd = nullptr;

// Copies text into a fixed field, cut to fit.
template <size_t N>
void copy_cut(char (&field)[N], const char *text) {
  std::strncpy(field, text != nullptr ? text : "", N - 1);
  field[N - 1] = '\0';
}

bool runs_at_creation(const char *line) {
  return strncasecmp(line, "setparm ", 8) == 0 || strncasecmp(line, "sp ", 3) == 0;
}

// Steps 2 to 5: the parameter lines of the monitor's initial command file.
void apply_command_file() {
  char path[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DSN_MON_INIT", path) != 0 || path[0] == '\0') return;
  FILE *fp = kox_fopen(path, "r");
  if (fp == nullptr) return;
  while (char *line = lp_read_logical_line(nullptr, 0, fp)) {
    if (runs_at_creation(line)) {
      if (std::strlen(line) > kLineMax) {
        LPDIAG("ZYNEXE", "o", 1, "rpdipr: line of %s longer than %d characters not run", path,
               static_cast<int>(kLineMax));
      } else if (g_opcmd == nullptr) {
        LPDIAG("ZYNEXE", "o", 1, "rpdipr: no operator-command runner, line not run: %s", line);
      } else {
        const int rc = g_opcmd(line);
        if (rc != 0) LPDIAG("ZYNEXE", "o", 1, "rpdipr: rc = %d for %s", rc, line);
      }
    }
    std::free(line);
  }
  (void)kox_fclose(fp);  // read only
}

}  // namespace

namespace zyn::adm {

std::span<const DefaultParm> default_parms() { return kDefaults; }

}  // namespace zyn::adm

extern "C" {

void rpdipr_set_opcmd(rpdipr_opcmd_fn fn) { g_opcmd = fn; }

int ipr_store(void) {
  const int rc = insPTelem(&g_rec);
  if (rc != 0) {
    LPDIAG("ZYNEXE", "o", 1, "rpdipr, ipr_store: Unable to INSERT parameter \"%s\" (rc = %ld)\n", g_rec.NAME,
           static_cast<long>(rc));
    return 99;
  }
  return 0;
}

int rpdipr(const char *lid) {
  for (const DefaultParm &p : kDefaults) {
    std::memset(&g_rec, 0, sizeof g_rec);
    copy_cut(g_rec.NAME, p.name);
    g_rec.TYPE = p.type;
    g_rec.LEN = p.len;
    copy_cut(g_rec.VAL, p.val != nullptr ? p.val : lid);
    if (ipr_store() != 0) return 99;
  }
  apply_command_file();
  return 0;
}

}  // extern "C"

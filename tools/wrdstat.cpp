// The station definition file of zynwrdstat: its header, each station's
// statements with the comments on missing or surplus definitions, and the
// folding of definition lines.  See wrdstat.h.
#include "tools/wrdstat.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"

namespace zyn::wrdstat {
namespace {

// A value as the loader reads it inside single quotes: every quote doubled.
std::string q(const char *value) {
  // O'Neil becomes O''Neil. The doubling also serves Writer::definition, which flips its quote
  // state at every quote: a doubled one flips it twice with nothing in between, so the text after
  // it still counts as inside the value. The pointer must be to a NUL-terminated string, as there
  // is no check for null.
  std::string out;
  for (const char *p = value; *p != '\0'; ++p) {
    out.push_back(*p);
    if (*p == '\'') out.push_back('\'');
  }
  return out;
}

// The attribute lets the compiler check the arguments against the format string. That is why the
// callers pass c_str() for %s and cast the numeric fields to int for %d.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The text is formatted twice, first to measure it and then to write it. The first vsnprintf
  // uses up ap, so the second pass needs its own copy, taken before that call.
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  // A negative n (a formatting error) and zero both give an empty string. Otherwise the string
  // holds exactly n characters, and the size() + 1 given to the second call makes room for the
  // closing NUL, which falls on the string's own terminator.
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) (void)std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  va_end(again);
  return out;
}

// The output: the text gathered, written out at the end.
class Writer {
 public:
  // Text passes through unfolded, so this is for comment lines; the caller supplies the line feeds
  // and any leading "* ".
  void text(const std::string &s) { out_ += s; }

  // One definition line (ending in its line feed), folded into pieces of
  // at most 78 characters (76 behind the "* " of a commented line); every
  // piece after the first is indented by six blanks and every piece but
  // the last ends with " +".  A break is a blank outside a quoted value; a
  // piece that has none within its room runs on to the next one, so that no
  // value is ever split.
  void definition(const std::string &line, bool commented) {
    const size_t limit = commented ? 76 : 78;
    size_t start = 0;
    bool first = true;
    while (start < line.size()) {
      const size_t room = limit - (first ? 0 : 6);
      std::string piece = line.substr(start);
      size_t next = line.size();
      // The line feed is counted here: 77 characters and a line feed make 78 and stay whole, while
      // 78 characters and a line feed make 79 and go through the search for a break.
      if (line.size() - start > room) {
        // Pieces begin behind a break, so outside any value.
        size_t brk = std::string::npos;
        bool quoted = false;
        for (size_t i = start; i < line.size(); ++i) {
          const char c = line[i];
          if (c == '\'') quoted = !quoted;
          if (c != ' ' || quoted) continue;
          // Some statements end in blanks before the line feed. Breaking there would put out a
          // continuation mark followed by a piece of nothing but blanks, so the search stops and
          // keeps whatever break it had found before.
          if (line.find_first_not_of(" \n", i) == std::string::npos) break;  // only the line's end follows
          // The 2 is for the " +" that follows the text. With a room of 78 the blank may stand at
          // offset 76 at most: 76 characters and the mark fill the piece. Going on after a hit
          // makes the last fitting blank win, which fills each piece as far as possible.
          if (i - start + 2 <= room) {
            brk = i;
            continue;
          }
          if (brk == std::string::npos) brk = i;  // nothing fits: the piece runs on to its first break
          break;
        }
        // Without a usable break, piece and next keep their first values, so the whole rest goes
        // out as one overlong piece and the loop ends.
        if (brk != std::string::npos) {
          piece = line.substr(start, brk - start) + " +\n";
          // The blank at the break is skipped because the one in " +" takes its place. As next is
          // always beyond start, every round moves forward.
          next = brk + 1;
        }
      }
      // Every piece of a commented statement gets its own "* ", ahead of the indent; with the mark
      // on the first piece alone, the continuation lines would stand in the file as active text.
      if (commented) out_ += "* ";
      if (!first) out_ += "      ";
      out_ += piece;
      first = false;
      start = next;
    }
  }

  const std::string &data() const { return out_; }

 private:
  std::string out_;
};

}  // namespace

// Gives callers outside this file the folding that station() uses, since Writer is local to it. An
// empty line gives an empty string.
std::string fold(const std::string &line, bool commented) {
  Writer w;
  w.definition(line, commented);
  return w.data();
}

namespace {

const char *type_name(int32_t type) {
  switch (type) {
    case 0:
      return "NeighborStation";
    case 1:
      return "LocalStation";
    case 2:
      return "RoutedStation";
    case 3:
      return "VirtualStation";
    // For an unknown type, station() leaves out the type line. The later checks name only types 2
    // and 3, so such a station is otherwise written like a neighbour or local one, with its
    // statements active.
    default:
      return nullptr;
  }
}

}  // namespace

// The header with what can be had of the date, ZYNENV and LID.
std::string header() {
  Writer w;
  w.text("******************************************************************************\n");
  w.text("* Define STATION-TABLE (ST), ROUTING-TABLE (RT), NACHBARKNOTEN (NK),          \n");
  w.text("*        ODETTE-PARAMETERS (OP), APPC/LU62-PARAMETERS (LU)                    \n");
  w.text("*        X.25/ISDN-PARAMETERS (XP), TCP/IP PARAMETERS (TC)                    \n*\n");
  // Each of the three lookups stands alone: one that fails costs only its own line, and the header
  // is still complete as a comment block.
  char now[32] = "";
  if (rpxdt(DT_NOW, now) == 0) w.text(format("* created: %s                   \n", now));
  char env[RPDPRM_ZYNENV_MAX + 1] = "";
  if (rpdprm("get", "ZYNENV", env) == 0) w.text(format("* zynenv: %s                   \n", env));
  char lid[32] = "";
  if (rpdprm("get", "LID", lid) == 0) w.text(format("* local station: %s                   \n", lid));
  w.text("******************************************************************************\n*\n");
  return w.data();
}

namespace {

// The lines of one table that a virtual or routed station does not use:
// the note, and the lines commented.
bool not_required(Writer &w, int32_t type, const char *table) {
  // Call this once per table, before its rows: it writes the note as a side effect, and the result
  // is the commented flag for every row that follows. Types other than 2 and 3 get no note and
  // active rows.
  if (type == 3) {
    w.text(format("* %s not required for VirtualStation\n", table));
    return true;
  }
  if (type == 2) {
    w.text(format("* %s not required for RoutedStation\n", table));
    return true;
  }
  return false;
}

}  // namespace

std::string station(const ZynCalStationListElem &e) {
  Writer w;
  const ZynCalStationEntry &s = e.entry;
  // The quoted form is for the statements only; the comment lines show s.sid as it is stored.
  const std::string sid = q(s.sid);
  const int32_t type = e.stationtype;
  w.text(format("*\n* ------ BEGIN OF SID='%s' ------\n", s.sid));
  if (const char *name = type_name(type)) w.text(format("* stationtype is %s\n*\n", name));

  // A null list means the station has no row in that table. The loop below then writes nothing, so
  // only the comment marks the gap.
  if (s.info_st == nullptr) w.text("* ERROR ST missing \n*\n");
  for (const INFO_ST *r = s.info_st; r != nullptr; r = r->next)
    w.definition(format("  ST SID='%s' NETID='%s' STATNAME='%s' PHONE='%s' SIDTYP='%s'\n", sid.c_str(),
                        q(r->netid).c_str(), q(r->statname).c_str(), q(r->phone).c_str(), q(r->sidtyp).c_str()),
                 false);

  if (s.info_rt == nullptr) {
    if (type != 3) w.text(format("* ERROR RT missing for SID >%s< \n*\n", s.sid));
  } else {
    // Unlike the other tables a virtual station can do without, its RT rows stay active under this
    // note, because local delivery may need them.
    if (type == 3) w.text("* RT only required for VirtualStation for local delivery !\n");
    for (const INFO_RT *r = s.info_rt; r != nullptr; r = r->next)
      w.definition(format("  RT SIDDEST='%s' SIDNEIGHB='%s' PRIORITY='%d'\n", sid.c_str(), q(r->sidneighb).c_str(),
                          static_cast<int>(r->pr_rt)),
                   false);
  }

  if (s.info_nk == nullptr) {
    if (type != 3 && type != 2) w.text(format("* ERROR NK missing for SID >%s< \n*\n", s.sid));
  } else {
    const bool commented = not_required(w, type, "NK");
    for (const INFO_NK *r = s.info_nk; r != nullptr; r = r->next) {
      // The first letter of the protocol tells which partner table the row depends on: L needs LU,
      // T needs TC and X needs XP. The check runs for each row, so two L rows without any LU give
      // two comments, each above its NK statement.
      if (r->protocol[0] == 'L' && s.info_lu == nullptr) w.text(format("* ERROR LU missing for SID >%s< \n*\n", s.sid));
      if (r->protocol[0] == 'T' && s.info_tc == nullptr) w.text(format("* ERROR TC missing for SID >%s< \n*\n", s.sid));
      if (r->protocol[0] == 'X' && s.info_xp == nullptr) w.text(format("* ERROR XP missing for SID >%s< \n*\n", s.sid));
      w.definition(format("  NK SID='%s' FTP='%s' PROTOCOL='%s' AUTODIAL='%s' PRIORITY='%d' FLGSUSPND='%d' "
                          "PSESSIONS='%d' DELAY='%d'\n",
                          sid.c_str(), q(r->ftp).c_str(), q(r->protocol).c_str(), q(r->autodial).c_str(),
                          static_cast<int>(r->pr_nk), static_cast<int>(r->flg_suspnd),
                          static_cast<int>(r->cntpsessions), static_cast<int>(r->cntdelay)),
                   commented);
    }
  }

  // OP is expected for every station type, so neither this check nor the rows below look at the
  // type.
  if (s.info_op == nullptr) w.text(format("* ERROR OP missing for SID >%s< \n*\n", s.sid));
  for (const INFO_OP *r = s.info_op; r != nullptr; r = r->next) {
    w.definition(
        format("  OP SID='%s' ODETTEID='%s' PSWFROM='%s' PSWTO='%s' CODEIN='%s'  CODEOUT='%s' USERFIELD='%s' "
               "EERP_IN='%s' EERP_OUT='%s'  VDSNCHAR='%s' RETRY='%s' SENDBLOCKS='%d'  RECVBLOCKS='%d' OCREVAL='%d' "
               "OEXBUF='%d' FLAGCOMP='%d'  FLAGCRYP='%d' ROUTING='%s' SECURITY='%s' USEPKI='%s' USEULS='%s'  "
               "OFTPLEV='%s' USERSEP='%s' DIRECTION='%s'  COMPFLAGS='%s' CRYPFLAGS='%s'  \n",
               sid.c_str(), q(r->odetteid).c_str(), q(r->pswfrom).c_str(), q(r->pswto).c_str(), q(r->codein).c_str(),
               q(r->codeout).c_str(), q(r->userfield).c_str(), q(r->eerp_in).c_str(), q(r->eerp_out).c_str(),
               q(r->vdsnchar).c_str(), q(r->retry).c_str(), static_cast<int>(r->i_sendblocks),
               static_cast<int>(r->i_recvblocks), static_cast<int>(r->i_ocreval), static_cast<int>(r->i_oexbuf),
               static_cast<int>(r->flg_comp), static_cast<int>(r->flg_cryp), q(r->routing).c_str(),
               q(r->security).c_str(), q(r->usepki).c_str(), q(r->useuls).c_str(), q(r->oftplev).c_str(),
               q(r->usersep).c_str(), q(r->direction).c_str(), q(r->compflags).c_str(), q(r->crypflags).c_str()),
        false);
    // The comment comes after each row that has a successor, so three rows give two comments. All
    // the rows are still written as active statements.
    if (r->next != nullptr) w.text(format("* ERROR OP double for SID >%s< \n*\n", s.sid));
  }

  // Nothing is reported here when LU is absent, since only the NK loop above knows whether a
  // protocol calls for it. The same holds for XP and TC below.
  if (s.info_lu != nullptr) {
    const bool commented = not_required(w, type, "LU");
    for (const INFO_LU *r = s.info_lu; r != nullptr; r = r->next)
      w.definition(format("  LU SID='%s' NETID='%s' LUNAME='%s' TPNAME='%s' USERID='%s' PASSWORD='%s' PROFILE='%s' "
                          "MODE='%s' SECURITY='%d' FLGSYNC='%d' FLGCONV='%d'\n",
                          sid.c_str(), q(r->netid_lu).c_str(), q(r->luname).c_str(), q(r->tpname).c_str(),
                          q(r->userid).c_str(), q(r->password).c_str(), q(r->profile).c_str(), q(r->mode).c_str(),
                          static_cast<int>(r->i_security), static_cast<int>(r->flg_sync),
                          static_cast<int>(r->flg_conv)),
                   commented);
  }
  if (s.info_xp != nullptr) {
    const bool commented = not_required(w, type, "XP");
    for (const INFO_XP *r = s.info_xp; r != nullptr; r = r->next)
      w.definition(
          format("  XP SID='%s' N='%d' ALIAS='%s' RECV_ALIAS='%s' XADDRESS='%s' SUBADDRESS='%s' TIMEOUT='%s' "
                 "ISDNNO='%s' LINK='%s' FACILITIES='%s' CUG='%s' USERDATA='%s' VC='%s' ISDN_FAC='%s' "
                 "ISDN_USRDT='%s' ISDN_PROT='%s' SESSIONS='%d' L3PACKETSZ='%d' ISDN_TEI='%d' RCV_N='%d' "
                 "RCVTIMEOUT='%d' DBIT='%d' REQREVERSE='%d' ACCREVERSE='%d' FASTSELECT='%d'\n",
                 sid.c_str(), static_cast<int>(r->cntn), q(r->alias).c_str(), q(r->recv_alias).c_str(),
                 q(r->xaddr).c_str(), q(r->subaddr).c_str(), q(r->timeout).c_str(), q(r->isdnno).c_str(),
                 q(r->link).c_str(), q(r->fac).c_str(), q(r->cug).c_str(), q(r->usrdata).c_str(), q(r->vc).c_str(),
                 q(r->ISDNFacililies).c_str(), q(r->ISDNUserData).c_str(), q(r->ISDNProtocol).c_str(),
                 static_cast<int>(r->cntsessions), static_cast<int>(r->cntL3PacketSize), static_cast<int>(r->cntTei),
                 static_cast<int>(r->cntRcvNo), static_cast<int>(r->cntRcvTimeout), static_cast<int>(r->flgdbit),
                 static_cast<int>(r->flgreqrev), static_cast<int>(r->flgaccrev), static_cast<int>(r->flgfastsel)),
          commented);
  }
  if (s.info_tc != nullptr) {
    const bool commented = not_required(w, type, "TC");
    // The port is printed as an unsigned 16-bit number, so one held as -25536 in a signed field
    // comes out as 40000.
    for (const INFO_TC *r = s.info_tc; r != nullptr; r = r->next)
      w.definition(format("  TC SID='%s' N='%d' PROTOCOL='%s' INADDR='%s' SECURITY='%s' PORT='%hu' MAX_IN='%d' "
                          "MAX_OUT='%d' RCV_N='%d'\n",
                          sid.c_str(), static_cast<int>(r->cntn), q(r->protocol).c_str(), q(r->inaddr).c_str(),
                          q(r->security).c_str(), static_cast<unsigned short>(r->i_port),
                          static_cast<int>(r->i_max_in), static_cast<int>(r->i_max_out), static_cast<int>(r->rcv_n)),
                   commented);
  }
  // LX is optional for every type: no check in this function reports it missing.
  if (s.info_lx != nullptr) {
    const bool commented = not_required(w, type, "LX");
    for (const INFO_LX *r = s.info_lx; r != nullptr; r = r->next)
      // The name stands as the keyword: the loader takes NAME='value'
      // pairs, a quoted name would be refused.
      w.definition(format("  LX SID='%s' %s='%s' \n", sid.c_str(), r->lx_name, q(r->lx_val).c_str()),
                   commented);
  }
  w.text("\n\n");
  return w.data();
}


}  // namespace zyn::wrdstat

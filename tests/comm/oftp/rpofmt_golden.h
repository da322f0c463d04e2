// Golden bytes of the OFTP commands and the request records that the
// engine tests share:
// what the builders write for the test installation's local station LOCAL1
// and its partner PARTNER (an SSID at level 2), and what the checkers take.
#ifndef ZYN_TESTS_COMM_OFTP_RPOFMT_GOLDEN_H
#define ZYN_TESTS_COMM_OFTP_RPOFMT_GOLDEN_H

#include <cstring>
#include <string>

#include "comm/oftp/rporeq.h"

namespace zyn::fmttest {

inline std::string blanks(size_t n) { return std::string(n, ' '); }
// text left-aligned in a field of width bytes, cut to the width.
inline std::string field(const std::string &text, size_t width) { return (text + blanks(width)).substr(0, width); }

inline const std::string kSSRM = "IODETTE FTP READY \r";
inline const std::string kSSID = "X2" + field("O0013LOCAL1", 25) + "TOPW    " + "04096" + "BNYY" + "099" + blanks(5) +
                                 "RF)10800" + "\r";
inline const std::string kSFID = "H" + field("FILE.A", 26) + blanks(9) + "261219" + "133000" + blanks(8) +
                                 field("O0013PARTNER", 25) + field("O0013LOCAL1", 25) + "F" + "00080" + "0000012" +
                                 "000000500";
inline const std::string kXSFID = kSFID + blanks(18) + field("USER1", 26) + blanks(83);
inline const std::string kEERP = "E" + field("FILE.A", 26) + blanks(9) + "261219" + "133000" + blanks(8) +
                                 field("O0013PARTNER", 25) + field("O0013LOCAL1", 25);
inline const std::string kEFID = "T000000003012345678901";

// The start-file request of the file FILE.A from LOCAL1 to PARTNER, of
// format letter format; the tests add what they need beyond it.
inline SessionStartFileParms start_file(char format) {
  SessionStartFileParms sf{};
  std::strcpy(sf.vds, "FILE.A");
  std::strcpy(sf.odt_avail.date, "261219");
  std::strcpy(sf.odt_avail.time, "133000");
  std::strcpy(sf.sid_destination, "PARTNER");
  std::strcpy(sf.sid_originator, "LOCAL1");
  sf.s_recf = format;
  return sf;
}

}  // namespace zyn::fmttest

#endif

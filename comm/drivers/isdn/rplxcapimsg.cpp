// CAPI 2.0 messages of the ISDN driver: the builder behind capi_sendf, the
// structs of the messages it sends, and the tables of message names, info
// texts, reject texts and the mapping of CAPI values to return codes.
//
// A message is built into a zeroed 212-byte buffer from its format string in
// one pass that both counts and copies; parameters that would pass 200 bytes
// refuse the message, so nothing longer than 212 bytes is ever put.  Structs
// built from configuration texts are refused (99) when they pass 255 bytes,
// the most a length byte holds; the attach checks them before it dials.
// The tables are constant: lookups need no lock.
#include "comm/drivers/isdn/rplxcapimsg.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "comm/drivers/isdn/rplxcapictx.h"

namespace {

// Stores byte by byte with the low byte first, so neither the host's byte order nor the alignment
// of p matters: 0x1234 becomes 34 12. Bits above the sixteenth are dropped silently.
void put16(uint8_t *p, unsigned v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Serves format letter q, through which CapiDataB3Req passes the address of a data block.
void put64(uint8_t *p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A CAPI struct starts with its length byte, so a single zero byte is a complete empty struct.
const uint8_t kEmpty[1] = {0};

// The word has the subcommand in its high byte (0x80 request, 0x82 indication) and the command in
// its low byte. Written with put16, the command therefore comes first in the message.
struct NameEntry {
  unsigned word;
  const char *name;
};

// List only requests and indications here, and end each name in REQ or IND: AnswerNames cuts off
// exactly three characters to form the name of the answer.
const NameEntry kNames[] = {
    {0x8001, "ALERT_REQ"},
    {0x8002, "CONNECT_REQ"},
    {0x8202, "CONNECT_IND"},
    {0x8203, "CONNECT_ACTIVE_IND"},
    {0x8004, "DISCONNECT_REQ"},
    {0x8204, "DISCONNECT_IND"},
    {0x8005, "LISTEN_REQ"},
    {0x8008, "INFO_REQ"},
    {0x8208, "INFO_IND"},
    {0x8041, "SELECT_B_PROTOCOL_REQ"},
    {0x8080, "FACILITY_REQ"},
    {0x8280, "FACILITY_IND"},
    {0x8082, "CONNECT_B3_REQ"},
    {0x8282, "CONNECT_B3_IND"},
    {0x8283, "CONNECT_B3_ACTIVE_IND"},
    {0x8084, "DISCONNECT_B3_REQ"},
    {0x8284, "DISCONNECT_B3_IND"},
    {0x8086, "DATA_B3_REQ"},
    {0x8286, "DATA_B3_IND"},
    {0x8087, "RESET_B3_REQ"},
    {0x8287, "RESET_B3_IND"},
    {0x8288, "CONNECT_B3_T90_ACTIVE_IND"},
};

// The names with bit 0 of the subcommand set (CONF for a REQ, RESP for an
// IND), made once from the table.
struct AnswerNames {
  // Runs parallel to kNames: text[i] is the answer to kNames[i], so CapiMessageName can use one
  // index for both.
  std::string text[std::size(kNames)];
  AnswerNames() {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      std::string n = kNames[i].name;
      const bool ind = (kNames[i].word >> 8) == 0x82;
      // The high byte decides the ending: 0x8202 CONNECT_IND gives CONNECT_RESP, 0x8002
      // CONNECT_REQ gives CONNECT_CONF.
      text[i] = n.substr(0, n.size() - 3) + (ind ? "RESP" : "CONF");
    }
  }
};

struct InfoEntry {
  unsigned value;
  const char *text;
};

// CAPI 2.0 info and reason values; 0x34xx are the ISDN causes xx.
const InfoEntry kInfo[] = {
    {0x0000, "OK"},
    {0x0001, "NCPI not supported by current protocol, NCPI ignored"},
    {0x0002, "Flags not supported by current protocol, flags ignored"},
    {0x0003, "Alert already sent by another application"},
    {0x1001, "Too many applications"},
    {0x1002, "Logical block size too small, must be at least 128 bytes"},
    {0x1003, "Buffer exceeds 64 kbytes"},
    {0x1004, "Message buffer size too small, must be at least 1024 bytes"},
    {0x1005, "Max. number of logical connections not supported"},
    {0x1006, "Reserved"},
    {0x1007, "The message could not be accepted because of an internal busy condition"},
    {0x1008, "OS Resource error (out of memory)"},
    {0x1009, "COMMON-ISDN-API not installed"},
    {0x100A, "Controller does not support external equipment"},
    {0x100B, "Controller does only support external equipment"},
    {0x1101, "Illegal application number"},
    {0x1102, "Illegal command or subcommand, or message length less than 12 octets"},
    {0x1103, "Message queue is full"},
    {0x1104, "Message queue is empty"},
    {0x1105, "Queue overflow: a message was lost"},
    {0x1106, "Unknown notification parameter"},
    {0x1107, "The message could not be accepted because of an internal busy condition"},
    {0x1108, "OS resource error (out of memory)"},
    {0x1109, "COMMON-ISDN-API not installed"},
    {0x110A, "Controller does not support external equipment"},
    {0x110B, "Controller does only support external equipment"},
    {0x2001, "Message not supported in current state"},
    {0x2002, "Illegal Controller/PLCI/NCCI"},
    {0x2003, "Out of PLCI"},
    {0x2004, "Out of NCCI"},
    {0x2005, "Out of LISTEN"},
    {0x2006, "Out of FAX resources (protocol T.30)"},
    {0x2007, "Illegal message parameter coding"},
    {0x3001, "B1 protocol not supported"},
    {0x3002, "B2 protocol not supported"},
    {0x3003, "B3 protocol not supported"},
    {0x3004, "B1 protocol parameter not supported"},
    {0x3005, "B2 protocol parameter not supported"},
    {0x3006, "B3 protocol parameter not supported"},
    {0x3007, "B protocol combination not supported"},
    {0x3008, "NCPI not supported"},
    {0x3009, "CIP Value unknown"},
    {0x300A, "Flags not supported (reserved bits)"},
    {0x300B, "Facility not supported"},
    {0x300C, "Data length not supported by current protocol"},
    {0x300D, "Reset procedure not supported by current protocol"},
    {0x3301, "Protocol error layer 1 (broken line or B-channel removed)"},
    {0x3302, "Protocol error layer 2"},
    {0x3303, "Protocol error layer 3"},
    {0x3304, "Another application got the call"},
    {0x3311, "Connecting not successful (remote station is no fax G3 machine)"},
    {0x3312, "Connecting not successful (training error)"},
    {0x3313, "Disconnected before transfer (remote station does not support transfer mode, e.g. resolution)"},
    {0x3314, "Disconnected during transfer (remote abort)"},
    {0x3315, "Disconnected during transfer (remote procedure error, e.g. unsuccessful repetition of T.30 commands)"},
    {0x3316, "Disconnected during transfer (local tx data underrun)"},
    {0x3317, "Disconnected during transfer (local rx data overflow)"},
    {0x3318, "Disconnected during transfer (local abort)"},
    {0x3319, "Illegal parameter coding (e.g. SFF coding error)"},
    {0x3481, "Unallocated (unassigned) number"},
    {0x3482, "No route to specified transit network"},
    {0x3483, "No route to destination"},
    {0x3486, "Channel unacceptable"},
    {0x3487, "Call awarded and being delivered in an established channel"},
    {0x3490, "Normal call clearing"},
    {0x3491, "User busy"},
    {0x3492, "No user responding"},
    {0x3493, "No answer from user (user alerted)"},
    {0x3495, "Call rejected"},
    {0x3496, "Number changed"},
    {0x349A, "Non-selected user clearing"},
    {0x349B, "Destination out of order"},
    {0x349C, "Invalid number format"},
    {0x349D, "Facility rejected"},
    {0x349E, "Response to STATUS ENQUIRY"},
    {0x349F, "Normal, unspecified"},
    {0x34A2, "No circuit/channel available"},
    {0x34A6, "Network out of order"},
    {0x34A9, "Temporary failure"},
    {0x34AA, "Switching equipment congestion"},
    {0x34AB, "Access information discarded"},
    {0x34AC, "Requested circuit/channel not available"},
    {0x34AF, "Resources unavailable, unspecified"},
    {0x34B1, "Quality of service unavailable"},
    {0x34B2, "Requested facility not subscribed"},
    {0x34B9, "Bearer capability not authorized"},
    {0x34BA, "Bearer capability not presently available"},
    {0x34BF, "Service or option not available, unspecified"},
    {0x34C1, "Bearer capability not implemented"},
    {0x34C2, "Channel type not implemented"},
    {0x34C5, "Requested facility not implemented"},
    {0x34C6, "Only restricted digital information bearer capability is available"},
    {0x34CF, "Service or option not implemented, unspecified"},
    {0x34D1, "Invalid call reference value"},
    {0x34D2, "Identified channel does not exist"},
    {0x34D3, "A suspended call exists, but this call identity does not"},
    {0x34D4, "Call identity in use"},
    {0x34D5, "No call suspended"},
    {0x34D6, "Call having the requested call identity has been cleared"},
    {0x34D8, "Incompatible destination"},
    {0x34DB, "Invalid transit network selection"},
    {0x34DF, "Invalid message, unspecified"},
    {0x34E0, "Mandatory information element is missing"},
    {0x34E1, "Message type non-existent or not implemented"},
    {0x34E2, "Message not compatible with call state or message type non-existent or not implemented"},
    {0x34E3, "Information element non-existent or not implemented"},
    {0x34E4, "Invalid information element contents"},
    {0x34E5, "Message not compatible with call state"},
    {0x34E6, "Recovery on timer expiry"},
    {0x34EF, "Protocol error, unspecified"},
    {0x34FF, "Interworking, unspecified"},
};
// CapiInfoValueAt checks its index against CAPI_INFO_COUNT, not against the table. If an entry is
// added or removed without changing the constant, the build stops here instead of reading past the
// end or hiding entries.
static_assert(std::size(kInfo) == CAPI_INFO_COUNT);

// The position in the table is the reject value itself (3 is user busy), so entries must not be
// reordered or left out.
const char *const kReject[] = {
    "Accept the call",
    "Ignore the call",
    "Reject the call, normal call clearing",
    "Reject the call, user busy",
    "Reject the call, requested circuit/channel not available",
    "Reject the call, facility rejected",
    "Reject the call, channel unacceptable",
    "Reject the call, incompatible destination",
    "Reject the call, destination out of order",
};

// A struct of a text's characters after the given prefix octets: 0, or 99
// when it would pass 255 bytes.
int text_struct(const uint8_t *prefix, int np, const char *text, size_t n, uint8_t *out) {
  // The prefix octets count towards the limit: with one prefix octet 254 characters pass and 255
  // do not. The caller's buffer needs 256 bytes, the length byte included. A refusal leaves an
  // empty struct in out, so the buffer is still well formed.
  if (np + n > 255) {
    out[0] = 0;
    return CAPI_RC_FAIL;
  }
  out[0] = static_cast<uint8_t>(np + n);
  std::memcpy(out + 1, prefix, static_cast<size_t>(np));
  std::memcpy(out + 1 + np, text, n);
  return 0;
}

}  // namespace

extern "C" {

// Returns the message length, or -1 when a parameter would pass CAPI_MSG_MAX. After -1 the buffer
// may hold parameters but has no header, so it must not be put. The format has to match the
// arguments exactly: b, w and d each take an unsigned, q a uint64_t and s a pointer to a struct. A
// wrong type shifts every argument after it.
int capi_buildf(uint8_t *out, uint16_t appl_id, unsigned command, uint32_t address, uint16_t number,
                const char *format, va_list args) {
  // Clears the full CAPI_MSG_MAX bytes, so out must be that large however short the message is.
  std::memset(out, 0, CAPI_MSG_MAX);
  // Parameters start behind the 12-byte header, which is filled in last because its first field is
  // the total length.
  int pos = 12;
  for (const char *f = format; *f != '\0'; ++f) {
    int need = 0;
    switch (*f) {
      case 'b': {
        const unsigned v = va_arg(args, unsigned);
        if (pos + 1 > CAPI_MSG_MAX) return -1;
        out[pos] = static_cast<uint8_t>(v);
        need = 1;
        break;
      }
      case 'w': {
        const unsigned v = va_arg(args, unsigned);
        if (pos + 2 > CAPI_MSG_MAX) return -1;
        put16(out + pos, v);
        need = 2;
        break;
      }
      case 'd': {
        const unsigned v = va_arg(args, unsigned);
        if (pos + 4 > CAPI_MSG_MAX) return -1;
        put32(out + pos, v);
        need = 4;
        break;
      }
      // Must be given a true 64-bit argument; callers cast to uint64_t for this reason.
      case 'q': {
        const uint64_t v = va_arg(args, uint64_t);
        if (pos + 8 > CAPI_MSG_MAX) return -1;
        put64(out + pos, v);
        need = 8;
        break;
      }
      case 's': {
        const uint8_t *s = va_arg(args, const uint8_t *);
        if (s == nullptr) s = kEmpty;
        // The struct's own length byte says how much to copy: a first byte of 3 means 4 bytes in
        // all. A null pointer has become kEmpty by now and adds one zero byte.
        need = 1 + s[0];
        if (pos + need > CAPI_MSG_MAX) return -1;
        std::memcpy(out + pos, s, static_cast<size_t>(need));
        break;
      }
      default: (void)va_arg(args, unsigned); break;  // takes its argument, adds nothing
    }
    pos += need;
  }
  // Header layout: length at 0, application at 2, command at 4, message number at 6, address at 8.
  // The length counts the header too, so a message without parameters has 12.
  put16(out, static_cast<unsigned>(pos));
  put16(out + 2, appl_id);
  put16(out + 4, command);
  put16(out + 6, number);
  put32(out + 8, address);
  return pos;
}

// The result is never null and stays valid after the call, since both tables are static; the
// answer names are built on the first call.
const char *CapiMessageName(unsigned command) {
  static const AnswerNames answers;
  // Clearing bit 0 of the subcommand turns an answer into the message it belongs to: 0x8102 is
  // looked up as 0x8002 and gives CONNECT_CONF.
  const unsigned base = command & ~0x0100u;
  for (size_t i = 0; i < std::size(kNames); ++i)
    if (kNames[i].word == base) return (command & 0x0100u) ? answers.text[i].c_str() : kNames[i].name;
  return "* invalid message *";
}

const char *CapiInfoText(unsigned value) {
  for (const InfoEntry &e : kInfo)
    if (e.value == value) return e.text;
  return "* unknown code *";
}

// Out of range gives -1 and not 0, because 0 is a real entry of the table (OK).
int CapiInfoValueAt(int n) { return n >= 0 && n < CAPI_INFO_COUNT ? static_cast<int>(kInfo[n].value) : -1; }

const char *CapiRejectText(unsigned value) { return value < std::size(kReject) ? kReject[value] : "* unknown code *"; }

// Many values fall on one return code, so a caller who wants the exact cause must keep the CAPI
// value: 0x3491 and 0x3490 both give CAPI_RC_ISDN_CAUSE.
int MapCapiInfo(unsigned value) {
  if ((value >> 8) == 0x34) return CAPI_RC_ISDN_CAUSE;
  // The whole 0x11xx range is taken before the switch, so 0x1108 gives CAPI_RC_THREAD although its
  // text resembles that of 0x1008, which has a code of its own.
  if ((value >> 8) == 0x11) return CAPI_RC_THREAD;
  switch (value) {
    // Values 1 to 3 are remarks on a request that was accepted, so they count as success.
    case 0:
    case 1:
    case 2:
    case 3: return CAPI_RC_OK;
    case 0x1008: return CAPI_RC_CAPI_1008;
    case 0x1009: return CAPI_RC_CAPI_1009;
    case 0x2005: return CAPI_RC_CAPI_2005;
    case 0x3301: return CAPI_RC_CAPI_3301;
    case 0x3302: return CAPI_RC_CAPI_3302;
    case 0x3303: return CAPI_RC_CAPI_3303;
    default: return CAPI_RC_CAPI_OTHER;
  }
}

// Fills a struct that later goes unchanged into CONNECT_REQ and CONNECT_RESP; out must hold
// CAPI_CTX_STRUCT bytes. Its length byte ends up as 25 for a B channel (6 protocol, 1 B1, 1 B2, 17
// B3) and as 30 in the D channel, where the B2 part takes 6.
void CapiBuildBProtocol(const CapiCtx *ctx, uint8_t *out) {
  std::memset(out, 0, CAPI_CTX_STRUCT);
  const bool d = ctx->d_channel != 0;
  uint8_t *p = out + 1;
  put16(p, 0);              // B1: 64 kbit/s with HDLC framing
  put16(p + 2, d ? 3 : 0);  // B2: LAPD for X.25 in the D channel, else X.75 SLP
  put16(p + 4, 2);          // B3: ISO 8208
  p += 6;
  *p++ = 0;  // B1 configuration empty
  // Only LAPD gets B2 parameters: the 5 counts the five bytes after it. Address A is the TEI
  // shifted left by one with the lowest bit set, so TEI 64 gives 129; a TEI above 127 would not
  // fit the byte. The X.75 case sends an empty struct.
  if (d) {
    *p++ = 5;
    *p++ = static_cast<uint8_t>(ctx->tei * 2 + 1);  // address A
    *p++ = 0;                                       // address B
    *p++ = 128;                                     // modulo mode
    *p++ = 7;                                       // window size
    *p++ = 0;                                       // XID empty
  } else {
    *p++ = 0;
  }
  *p++ = 16;
  // Eight words make the 16 bytes announced by the length byte just written, so both must change
  // together. Low and high two-way channel are both 1, which leaves a single logical channel.
  const unsigned b3[8] = {0, 0, 1, 1, 0, 0, 8, 7};  // LIC HIC LTC HTC LOC HOC modulo window
  for (unsigned v : b3) {
    put16(p, v);
    p += 2;
  }
  out[0] = static_cast<uint8_t>(p - out - 1);
}

// Packs four nested structs into one and needs a 256-byte buffer. Both context texts are measured
// with strlen, so they must be NUL-terminated.
int BuildAdditionalInfo(const CapiCtx *ctx, uint8_t *out) {
  const size_t u = std::strlen(ctx->isdn_usrdt), f = std::strlen(ctx->isdn_fac);
  out[0] = 0;
  // The 6 is the fixed part: three bytes of B channel information, one for the empty keypad and
  // the length bytes of the two texts. Texts of 10 and 5 characters give a struct length of 21. As
  // the check comes before any copying, each text also fits its own length byte.
  if (6 + u + f > 255) return CAPI_RC_FAIL;
  uint8_t *p = out + 1;
  *p++ = 2;  // B channel information
  // Follows the same d_channel field as the B2 choice in CapiBuildBProtocol; the two must agree on
  // the channel.
  put16(p, ctx->d_channel ? 1 : 0);
  p += 2;
  *p++ = 0;  // keypad facility
  *p++ = static_cast<uint8_t>(u);
  std::memcpy(p, ctx->isdn_usrdt, u);
  p += u;
  *p++ = static_cast<uint8_t>(f);
  std::memcpy(p, ctx->isdn_fac, f);
  p += f;
  out[0] = static_cast<uint8_t>(p - out - 1);
  return 0;
}

// The text "123" becomes 04 80 31 32 33. A null or empty number gives an empty struct without the
// type octet, and that counts as success.
int CapiBuildCalledNumber(const char *number, uint8_t *out) {
  out[0] = 0;
  if (number == nullptr || *number == '\0') return 0;
  const uint8_t type = 0x80;
  return text_struct(&type, 1, number, std::strlen(number), out);
}

// Unlike the called number, a null or empty number still yields the two prefix octets: 02 00 80.
int CapiBuildCallingNumber(const CapiCtx *ctx, const char *number, uint8_t *out) {
  const uint8_t prefix[2] = {0x00, 0x80};  // type, presentation
  size_t n = number == nullptr ? 0 : std::strlen(number);
  // Under 1TR6 only the first character is sent: "4711" becomes 03 00 80 34.
  if (std::strcmp(ctx->isdn_prot, "1TR6") == 0 && n > 1) n = 1;
  return text_struct(prefix, 2, number == nullptr ? "" : number, n, out);
}

// Prepares ctx->ncpi for CapiConnectB3Req and so has to run before it. Ten bytes of call data give
// a length byte of 13 and use 14 bytes. When k is out of range the previous contents stay as they
// were.
int CapiBuildX25CallNcpi(CapiCtx *ctx, const uint8_t *call, int k) {
  if (k < 0 || k + 4 > CAPI_CTX_STRUCT) return CAPI_RC_FAIL;
  // Clearing first keeps bytes of an earlier, longer call out of the new one.
  std::memset(ctx->ncpi, 0, sizeof ctx->ncpi);
  ctx->ncpi[0] = static_cast<uint8_t>(k + 3);  // flags, group, channel stay 0
  if (k > 0) std::memcpy(ctx->ncpi + 4, call, static_cast<size_t>(k));
  return 0;
}

// Needs five bytes in out; only the low eight bits of cause are kept.
void CapiBuildClearNcpi(int cause, uint8_t *out) {
  out[0] = 4;
  out[1] = out[2] = out[3] = 0;
  out[4] = static_cast<uint8_t>(cause);
}

// Addressed to the controller, as no call exists yet. As in the other requests, req_num goes up
// even when the put fails, so a failed request's number is not used for the next one.
unsigned CapiListenReq(CapiCtx *ctx, uint32_t cip_mask) {
  return capi_sendf(ctx, CAPI_LISTEN_REQ, static_cast<uint32_t>(ctx->controller), ctx->req_num++, "dddss", 0x41u,
                    cip_mask, 0u, kEmpty, kEmpty);
}

// Builds the three variable structs only to measure them; nothing is sent and no message number is
// used. It reads ctx->b_protocol as it stands, so that must be filled in before.
int CapiCheckConnectReq(const CapiCtx *ctx, const char *called, const char *calling) {
  uint8_t cd[256], cg[256], ai[256];
  if (CapiBuildCalledNumber(called, cd) != 0 || CapiBuildCallingNumber(ctx, calling, cg) != 0 ||
      BuildAdditionalInfo(ctx, ai) != 0)
    return CAPI_RC_FAIL;
  // 12 header, CIP word, nine structs of which six are given.
  const int total = 12 + 2 + (1 + cd[0]) + (1 + cg[0]) + 2 + (1 + ctx->b_protocol[0]) + 3 + (1 + ai[0]);
  // Must count what the format in CapiConnectReq sends. Called "123", no calling number, a B
  // channel and no additional texts give 14 + 5 + 3 + 2 + 26 + 3 + 7 = 60 bytes.
  return total > CAPI_MSG_MAX ? CAPI_RC_FAIL : 0;
}

unsigned CapiConnectReq(CapiCtx *ctx, const char *called, const char *calling) {
  // This early return gives the driver's own CAPI_RC_FAIL, not a CAPI info value. It also bypasses
  // capi_sendf, so nothing is traced and no waiter is woken.
  if (CapiCheckConnectReq(ctx, called, calling) != 0) return CAPI_RC_FAIL;
  uint8_t cd[256], cg[256], ai[256];
  (void)CapiBuildCalledNumber(called, cd);  // checked above
  (void)CapiBuildCallingNumber(ctx, calling, cg);
  (void)BuildAdditionalInfo(ctx, ai);
  // The local buffers may go out of scope afterwards, because capi_buildf copies structs into the
  // message.
  return capi_sendf(ctx, CAPI_CONNECT_REQ, static_cast<uint32_t>(ctx->controller), ctx->req_num++, "wsssssssss",
                    static_cast<unsigned>(ctx->cip_value), cd, cg, kEmpty, kEmpty, ctx->b_protocol, kEmpty, kEmpty,
                    kEmpty, ai);
}

// PLCI and number come from the indication being answered and not from the context, so a second
// incoming call can be turned away without touching the current one. reject takes the values of
// kReject: 0 accepts, 3 is busy.
unsigned CapiConnectResp(CapiCtx *ctx, uint32_t plci, uint16_t number, unsigned reject) {
  return capi_sendf(ctx, CAPI_CONNECT_RESP, plci, number, "wsssss", reject, ctx->b_protocol, kEmpty, kEmpty, kEmpty,
                    kEmpty);
}

unsigned CapiDisconnectReq(CapiCtx *ctx) {
  return capi_sendf(ctx, CAPI_DISCONNECT_REQ, static_cast<uint32_t>(ctx->plci.load()), ctx->req_num++, "s", kEmpty);
}

// Uses the PLCI because the NCCI does not exist until the X.25 connection is being set up.
unsigned CapiConnectB3Req(CapiCtx *ctx) {
  return capi_sendf(ctx, CAPI_CONNECT_B3_REQ, static_cast<uint32_t>(ctx->plci.load()), ctx->req_num++, "s",
                    ctx->ncpi);
}

// The message carries only the address of the block, so the data must stay in place until its
// DATA_B3_CONF; the send slots exist for that. The handle sent is data_handle before the
// increment, so a caller who files the block under its handle must read the field before this
// call. The message itself is always 30 bytes, 12 of header and 18 of parameters.
unsigned CapiDataB3Req(CapiCtx *ctx, const uint8_t *data, int length, unsigned flags) {
  // Data (32 bits) stays 0: the 64-bit field carries the pointer.
  return capi_sendf(ctx, CAPI_DATA_B3_REQ, static_cast<uint32_t>(ctx->ncci.load()), ctx->req_num++, "dwwwq", 0u,
                    static_cast<unsigned>(length), static_cast<unsigned>(ctx->data_handle++), flags,
                    static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)));
}

// Addresses the NCCI and so ends only the X.25 connection; the call itself stays up until
// CapiDisconnectReq.
unsigned CapiDisconnectB3Req(CapiCtx *ctx, int cause) {
  uint8_t ncpi[5];
  CapiBuildClearNcpi(cause, ncpi);
  return capi_sendf(ctx, CAPI_DISCONNECT_B3_REQ, static_cast<uint32_t>(ctx->ncci.load()), ctx->req_num++, "s", ncpi);
}

// For responses that consist of the header alone. The address and number have to be those of the
// indication, or CAPI cannot match the two.
unsigned CapiPlainResp(CapiCtx *ctx, unsigned command, uint32_t address, uint16_t number) {
  return capi_sendf(ctx, command, address, number, "");
}

// The driver's requests and responses above all pass through here. It returns the CAPI info value
// of the put, which says only that the message was queued; the outcome of a request arrives later
// in its confirmation.
unsigned capi_sendf(CapiCtx *ctx, unsigned command, uint32_t address, uint16_t number, const char *format, ...) {
  uint8_t msg[CAPI_MSG_MAX];
  va_list ap;
  va_start(ap, format);
  const int length = capi_buildf(msg, ctx->appl_id, command, address, number, format, ap);
  va_end(ap);
  // Stands when the build fails. Such a message is not put, but it still runs through the trace
  // and wake steps below like any failed one.
  unsigned rc = CAPI_INFO_BAD_CODING;
  if (length < 0)
    CapiTrace("%s refused: its parameters pass %d bytes\n", CapiMessageName(command), CAPI_PARAMS_MAX);
  else if (ctx->kit.put != nullptr)
    rc = ctx->kit.put(ctx->appl_id, msg);
  else
    rc = 0x1101;  // not registered
  if (rc != 0 && CapiTraceLevel() >= 7) CapiTraceAlways("%4d-CAPI_PUT_MESSAGE: 0x%04x\n", ctx->appl_id, rc);
  CapiTrace("%4d:%4d ===> %s : %04x - %s\n", ctx->appl_id, number, CapiMessageName(command), rc, CapiInfoText(rc));
  // A refused message has no valid header or length, so it is not dumped. For DATA_B3_REQ the dump
  // shows the block's address, not its contents.
  if (CapiTraceLevel() >= 7 && length > 0) {
    std::string hex;
    char two[3];
    for (int i = 0; i < length; ++i) {
      std::snprintf(two, sizeof two, "%02x", msg[i]);
      hex += two;
    }
    std::printf(" data: %s\n", hex.c_str());
    CapiTraceAlways("data sent: %s", hex.c_str());
  }
  // No confirmation follows a message that was not accepted, so threads waiting for one are woken
  // instead of sitting out their time-out. Values 0 to 3 mean the message was accepted. 0x1103, a
  // full queue, is passing, so waits go on and the caller may try again.
  if (rc > 0x1000 && rc != 0x1103) CapiWakeAll(ctx);
  return rc;
}

}  // extern "C"

// The DER item tree: identifier and length octets, the level-by-level
// parser, item texts, base64 decoding, the file reader and the two header
// writers.
//
// A level is a run of bytes that its parent's length (or, outermost, the
// first item's own length) gives; every item of a level must end inside it.
// The parser recurses once per constructed item, so that each child level is
// bounded by its parent and every level by the buffer.
//
// Invariants:
//   1. No read past the bytes of the level being parsed: GetAsn1Item checks
//      its header against the bytes left, the parser the value length.
//   2. A failed parse leaves no tree: the caller's list is only handed out
//      when the whole first item parsed and held at least one item.
//   3. Nesting is bounded by kAsn1MaxDepth, and with it the recursion of the
//      parser and of the tree's destructor.
//   4. Zero-length BOOLEAN, INTEGER and ENUMERATED items and negative
//      lengths are malformed (their texts would read a value that is not
//      there).
#include "security/kocomsec/kcsasn1.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "security/kocomsec/kcsdiag.h"
#include "security/kocomsec/kcserror.h"
#include "security/zyncs/zyncs.h"
#include "util/kox_fileio.h"

namespace zyn::kcs {
namespace {

// The names of the universal tag numbers (by the low 5 bits).
const char* type_name(uint32_t tag) {
  // The class bits are masked off as well, so a context-specific tag gets the name of the
  // universal type with its number: 0x30 gives 16, "SEQUENCE", and 0xA3 gives 3, "BIT STRING".
  switch (tag & kAsn1NumberMask) {
    case 1: return "BOOLEAN";
    case 2: return "INTEGER";
    case 3: return "BIT STRING";
    case 4: return "OCTET STRING";
    case 5: return "NULL";
    case 6: return "OBJECT IDENTIFIER";
    case 7: return "ObjectDescriptor";
    case 8: return "EXTERNAL";
    case 9: return "REAL";
    case 10: return "ENUMERATED";
    case 11: return "EMBEDDED PDV (1993)";
    case 16: return "SEQUENCE";
    case 17: return "SET";
    case 18: return "NumericString";
    case 19: return "PrintableString";
    case 20: return "TeletexString";
    case 21: return "VideotexString";
    case 22: return "IA5String";
    case 23: return "UTCTime";
    case 24: return "GeneralizedTime";
    case 25: return "GraphicString";
    case 26: return "VisibleString";
    case 27: return "GeneralString";
    case 28: return "UniversalString (1993)";
    case 30: return "BMPString (1993)";
    default: return "Unknown (Reserved)";
  }
}

// The well-known object identifiers, searched in this order; each name ends
// with its arcs, from which its encoding is made.
constexpr const char* kOidNames[] = {
    "pkcs-1 (1 2 840 113549 1 1)",
    "rsaEncryption (1 2 840 113549 1 1 1)",
    "md2withRSAEncryption (1 2 840 113549 1 1 2)",
    "md4withRSAEncryption (1 2 840 113549 1 1 3)",
    "md5withRSAEncryption (1 2 840 113549 1 1 4)",
    "sha1withRSAEncryption (1 2 840 113549 1 1 5)",
    "ripemd160WithRSAEncryption (1 2 840 113549 1 1 6)",
    "dhKeyAgreement (1 2 840 113549 1 3 1)",
    "emailAddress (1 2 840 113549 1 9 1)",
    "rc4 (1 2 840 113549 3 4)",
    "sha (1 3 14 2 26 5)",
    "desECB (1 3 14 3 2 6)",
    "desCBC (1 3 14 3 2 7)",
    "desOFB (1 3 14 3 2 8)",
    "desCFB (1 3 14 3 2 9)",
    "dsa (1 3 14 3 2 12)",
    "dsaWithSHA (1 3 14 3 2 13)",
    "sha (1 3 14 3 2 18)",
    "sha1 (1 3 14 3 2 26)",
    "ripemd160 (1 3 14 3 2 27)",
    "commonName (2 5 4 3)",
    "countryName (2 5 4 6)",
    "localityName (2 5 4 7)",
    "stateOrProvinceName (2 5 4 8)",
    "organizationName (2 5 4 10)",
    "organizationalUnitName (2 5 4 11)",
    "description (2 5 4 13)",
    "supportedAlgorithms (2 5 4 52)",
    "rsa (2 5 8 1 1)",
    "subjectKeyIdentifier (2 5 29 14)",
    "keyUsage (2 5 29 15)",
    "privateKeyUsagePeriod (2 5 29 16)",
    "subjectAltName (2 5 29 17)",
    "issuerAltName (2 5 29 18)",
    "basicConstraints (2 5 29 19)",
    "cRLNumber (2 5 29 20)",
    "certificatePolicies (2 5 29 32)",
    "authorityKeyIdentifier (2 5 29 35)",
    "hashedRootKey (2 54 1775 2)",
    "certificateType (2 54 1775 3)",
    "merchantData (2 54 1775 4)",
    "cardCertRequired (2 54 1775 5)",
    "tunneling (2 54 1775 6)",
    "setQualifier (2 54 1775 7)",
    "set-data (2 54 1775 99)",
    "uid (0 9 2342 19200300 100 1 1)",
};

// The name points into kOidNames and is not owned; the value is the encoding made from it, ready
// to be compared with an item's value octets.
struct OidEntry {
  const char* name;
  std::vector<uint8_t> value;
};

// The value octets of the arcs in the parentheses of a name.
std::vector<uint8_t> oid_value_of(const char* name) {
  std::vector<uint32_t> arcs;
  // Starting at the parenthesis keeps the digits of the name itself, as in "sha1" or "pkcs-1", out
  // of the arcs. A name without one yields no arcs and an empty value.
  const char* p = std::strchr(name, '(');
  while (p != nullptr && *p != '\0' && *p != ')') {
    if (std::isdigit(static_cast<unsigned char>(*p)) != 0) {
      uint32_t v = 0;
      while (std::isdigit(static_cast<unsigned char>(*p)) != 0) v = v * 10 + static_cast<uint32_t>(*p++ - '0');
      arcs.push_back(v);
    } else {
      ++p;
    }
  }
  std::vector<uint8_t> out;
  // Writes one number in groups of 7 bits. The groups come out lowest first, so they are collected
  // in tmp and written backwards, all but the last with the high bit set: 840 is 6 * 128 + 72 and
  // becomes 86 48. Five bytes are enough for 32 bits.
  auto put = [&out](uint32_t v) {
    uint8_t tmp[5];
    int n = 0;
    do {
      tmp[n++] = static_cast<uint8_t>(v & 0x7F);
      v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(static_cast<uint8_t>(tmp[--n] | 0x80));
    out.push_back(tmp[0]);
  };
  // The first two arcs share one number: 1 2 gives 42 (2A) and 2 5 gives 85 (55). Under root 2 it
  // can need two bytes: 2 54 gives 134, written 81 06.
  if (arcs.size() >= 2) put(arcs[0] * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  return out;
}

const std::vector<OidEntry>& oid_table() {
  // Built once, at the first lookup; the language makes this initialisation of a local static safe
  // between threads. The order of kOidNames is kept, since oid_text returns the first match.
  static const std::vector<OidEntry> table = [] {
    std::vector<OidEntry> t;
    for (const char* n : kOidNames) t.push_back({n, oid_value_of(n)});
    return t;
  }();
  return table;
}

// The arcs of an identifier's value, decimal, separated by single blanks;
// "??" for a value that ends inside a subidentifier or overflows 64 bits.
std::string oid_arcs(const std::vector<uint8_t>& v) {
  std::string out;
  uint64_t acc = 0;
  int bits = 0;
  bool first = true;
  for (uint8_t b : v) {
    // Nine groups make 63 bits. A tenth is refused before the shift could push the top bits out of
    // acc.
    if (bits > 56) return "??";
    acc = acc << 7 | (b & 0x7F);
    bits += 7;
    if ((b & 0x80) != 0) continue;
    char buf[48];
    if (first) {
      // Undoes the joining of the first two arcs. Only roots 0 and 1 are limited to second arcs
      // below 40, so everything from 80 up belongs to root 2: 42 gives "1 2", and 134 gives "2
      // 54".
      const uint64_t a0 = acc < 40 ? 0 : acc < 80 ? 1 : 2;
      std::snprintf(buf, sizeof buf, "%llu %llu", static_cast<unsigned long long>(a0),
                    static_cast<unsigned long long>(acc - a0 * 40));
      first = false;
    } else {
      std::snprintf(buf, sizeof buf, " %llu", static_cast<unsigned long long>(acc));
    }
    out += buf;
    acc = 0;
    bits = 0;
  }
  if (bits != 0) return "??";
  return out;
}

std::string oid_text(const std::vector<uint8_t>& v) {
  // An empty value must not reach the table, where a comparison of zero bytes would match the
  // first entry. It gets the empty text from oid_arcs instead.
  if (!v.empty()) {
    for (const OidEntry& e : oid_table())
      if (v.size() <= e.value.size() && std::memcmp(v.data(), e.value.data(), v.size()) == 0) return e.name;
  }
  return oid_arcs(v);
}

// The padding sign also gives -1, so a decoder has to test for it before the lookup in the places
// where padding is allowed.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Parses the first item of bytes into a new tree: true when it parsed whole
// and held an item.
bool parse_first_item(const uint8_t* bytes, size_t n, std::unique_ptr<Asn1List>* out) {
  const uint8_t* c = bytes;
  uint32_t tag = 0;
  int32_t length = 0;
  // The sign is tested before the length is cast to size_t, where a negative value would become a
  // huge one.
  if (GetAsn1Item(&c, n, &tag, &length) != kAsn1HeaderItem || length < 0) return false;
  // Header plus value of the first item. The parse is held to these bytes, so whatever follows the
  // item is ignored: for 30 03 02 01 05 and more, total is 5.
  const size_t total = static_cast<size_t>(c - bytes) + static_cast<size_t>(length);
  if (total > n) {
    koCSDiagOutput(0, "asn1_parse (): TLV reports length %d, only %d left\n", length,
              static_cast<int>(n - static_cast<size_t>(c - bytes)));
    return false;
  }
  auto list = std::make_unique<Asn1List>();
  if (asn1_parse(bytes, total, list.get()) != 0 || list->empty()) return false;
  *out = std::move(list);
  return true;
}

bool has_dashes(std::string_view line) { return line.find("-----") != std::string_view::npos; }

// Closes a stream of the utility library on every path.
struct StreamCloser {
  // unique_ptr does not call its deleter for a null pointer, so a failed open needs no special
  // case.
  void operator()(FILE* fp) const { (void)kox_fclose(fp); }  // read only: nothing to lose
};
using Stream = std::unique_ptr<FILE, StreamCloser>;

// The decoded bytes of a text file: armour lines and white space dropped.
int read_text_file(const char* path, std::vector<uint8_t>* bytes) {
  Stream fp(kox_fopen(path, "r"));
  if (!fp) {
    koCSDiagOutput(0, "kocsReadX509Cert (): can't open input file (%s)(1).", path);
    return KOCS_X509_OPEN;
  }
  std::string text;
  char line[1024];
  // True until a line has been read. A dashed line opens the armour only as the very first line;
  // after any other line it ends the text. A file that starts directly with base64 is therefore
  // read too.
  bool first = true;
  while (kox_fgets(line, sizeof line, fp.get()) != nullptr) {
    const std::string_view l(line);
    if (has_dashes(l)) {
      if (first) {
        first = false;
        continue;
      }
      break;
    }
    first = false;
    for (char ch : l)
      if (std::isspace(static_cast<unsigned char>(ch)) == 0) text += ch;
  }
  // Four characters give at most three bytes, so this holds the whole result; the extra byte keeps
  // the buffer from being empty when there is no text.
  bytes->assign(text.size() / 4 * 3 + 1, 0);
  const int n = DecodeBase64String(text.data(), bytes->data(), text.size());
  if (n < 0) return KOCS_X509_BASE64;
  bytes->resize(static_cast<size_t>(n));
  return 0;
}

int read_binary_file(const char* path, std::vector<uint8_t>* bytes) {
  Stream fp(kox_fopen(path, "rb"));
  if (!fp) {
    koCSDiagOutput(0, "kocsReadX509Cert (): can't open input file (%s)(2).", path);
    return KOCS_X509_OPEN;
  }
  // The caller sizes bytes to the file's size plus one, and it must not be empty here, or the
  // subtraction would wrap. The resize then cuts the buffer to what was really read, so a file
  // that has shrunk leaves no trailing zeros to parse.
  const size_t got = kox_fread(bytes->data(), 1, bytes->size() - 1, fp.get());
  bytes->resize(got);
  return 0;
}

int read_file(const char* path, std::unique_ptr<Asn1List>* out) {
  KOX_STAT st{};
  if (path == nullptr || kox_stat(path, &st) != 0) {
    koCSDiagOutput(0, "kocsReadX509Cert (): kox_stat() infile %s failed.", path != nullptr ? path : "(null)");
    return KOCS_X509_OPEN;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.assign(static_cast<size_t>(st.st_size) + 1, 0);
  } catch (const std::bad_alloc&) {
    koCSDiagOutput(0, "kocsReadX509Cert (): can't malloc %d bytes .", static_cast<int>(st.st_size + 1));
    return KOCS_X509_NO_MEMORY;
  }
  // The first five bytes decide the form.
  char head[6] = {};
  {
    // A failed open is passed over here: head stays zero, the binary reader is chosen, and its own
    // open reports the failure.
    Stream fp(kox_fopen(path, "rb"));
    if (fp) (void)kox_fread(head, 1, 5, fp.get());  // a short file keeps zeros
  }
  // A DER SEQUENCE starts with 30, whose upper six bits are 12, the base64 letter 'M'; this
  // recognises base64 without armour lines. The same item in binary starts with the character '0'
  // and goes to the binary reader.
  const bool text = std::memcmp(head, "-----", 5) == 0 || head[0] == 'M';
  const int rc = text ? read_text_file(path, &bytes) : read_binary_file(path, &bytes);
  // An open failure has already been reported and keeps its code. Any other failure, a binary file
  // that does not parse included, ends in the base64 code below.
  if (rc == KOCS_X509_OPEN) return rc;
  if (rc != 0 || !parse_first_item(bytes.data(), bytes.size(), out)) {
    koCSDiagOutput(0, "kocsReadX509Cert (): base64 decode failed");
    return KOCS_X509_BASE64;
  }
  return 0;
}

}  // namespace

// ---- Headers -------------------------------------------------------------------

int GetAsn1Item(const uint8_t** cursor, size_t left, uint32_t* tag, int32_t* length) {
  // Reads one header and moves the cursor to the value. Cursor, tag and length change only when an
  // item is found. The value itself is not checked against left; that is up to the caller.
  const uint8_t* p = *cursor;
  if (left < 1) return kAsn1HeaderBad;
  // Tested before the length octet is asked for, so a single zero octet is enough to end a level.
  if (p[0] == 0) return kAsn1HeaderEnd;
  if ((p[0] & kAsn1NumberMask) == kAsn1NumberMask) return kAsn1HeaderBad;  // multi-octet tag number
  if (left < 2) return kAsn1HeaderBad;
  const uint8_t first = p[1];
  uint32_t len = 0;
  size_t used = 2;
  if (first >= 0x80) {
    const size_t count = first & 0x7F;
    // More than four length octets would not fit the 32 bits of len. Four can still set the top
    // bit, which makes the resulting length negative, so callers have to refuse that. An example
    // of the long form: 82 01 2C is 300.
    if (count > 4 || left < 2 + count) return kAsn1HeaderBad;
    for (size_t i = 0; i < count; ++i) len = len << 8 | p[2 + i];
    used += count;
  } else {
    len = first;
  }
  *tag = p[0];
  *length = static_cast<int32_t>(len);
  *cursor = p + used;
  return kAsn1HeaderItem;
}

// The size of tag and length octets together: 127 needs 2, 200 needs 3 and 300 needs 4. Above
// 65535 the result is 0, which the header writers pass on as their failure.
int Asn1HeaderSize(uint32_t length) {
  if (length < 128) return 2;
  if (length < 256) return 3;
  if (length < 65536) return 4;
  return 0;
}

// Writes a header and leaves the cursor behind it, where the value goes. The room is not checked:
// the caller provides up to 4 bytes. For a length it cannot write it returns 0 and changes
// nothing.
int Asn1PutHeader(uint8_t** cursor, uint32_t tag, uint32_t length) {
  const int n = Asn1HeaderSize(length);
  uint8_t* p = *cursor;
  if (n == 0) return 0;
  p[0] = static_cast<uint8_t>(tag);
  if (n == 2) {
    p[1] = static_cast<uint8_t>(length);
  } else if (n == 3) {
    p[1] = 0x81;
    p[2] = static_cast<uint8_t>(length);
  } else {
    p[1] = 0x82;
    p[2] = static_cast<uint8_t>(length >> 8);
    p[3] = static_cast<uint8_t>(length);
  }
  *cursor = p + n;
  return n;
}

// Puts a header directly before the cursor and moves the cursor to its start, for encodings built
// from the end, where a value's length is known before its header is written. The caller must have
// the 2 to 4 bytes free in front.
int Asn1PrependHeader(uint8_t** cursor, uint32_t tag, uint32_t length) {
  const int n = Asn1HeaderSize(length);
  if (n == 0) return 0;
  uint8_t* start = *cursor - n;
  // A copy, because Asn1PutHeader moves the cursor it is given forward, while the caller needs the
  // header's start.
  uint8_t* p = start;
  (void)Asn1PutHeader(&p, tag, length);  // n, as computed
  *cursor = start;
  return n;
}

// Fills the buffer from its end towards its front, so the pieces of an encoding are added last one
// first. start_ is both the index of the first used byte and the number of bytes still free. A
// piece that does not fit clears ok_, and every later call then does nothing.
void Asn1Back::bytes(const uint8_t* p, size_t n) {
  if (!ok_ || n > start_) {
    ok_ = false;
    return;
  }
  start_ -= n;
  if (n > 0) std::memcpy(buf_.data() + start_, p, n);
}

void Asn1Back::wrap(uint32_t tag, size_t mark) {
  // mark is the size from before the contents were added, so the difference is the length of what
  // the new header encloses.
  const size_t length = size() - mark;
  const int n = Asn1HeaderSize(static_cast<uint32_t>(length));
  // The limit on length also covers the case in which no header can be made: n is then 0 and would
  // pass the test for room.
  if (!ok_ || length > 65535 || static_cast<size_t>(n) > start_) {
    ok_ = false;
    return;
  }
  uint8_t* cursor = buf_.data() + start_;
  (void)Asn1PrependHeader(&cursor, tag, static_cast<uint32_t>(length));  // n, checked above
  start_ -= static_cast<size_t>(n);
}

// With more than four bytes the leading ones are shifted out and the last four remain; no bytes
// give 0.
uint32_t Asn1BigEndianValue(const uint8_t* bytes, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | bytes[i];
  return v;
}

// ---- Parsing ---------------------------------------------------------------------

int asn1_parse(const uint8_t* cursor, size_t left, Asn1List* list, int depth) {
  // The outermost call enters the recursion at depth 1, so that one handler stands around all
  // levels.
  if (depth == 0) {
    // Allocation failures fail the parse like an inconsistency.
    try {
      return asn1_parse(cursor, left, list, 1);
    } catch (const std::bad_alloc&) {
      return -1;
    }
  }
  while (left > 0) {
    // Tested only while the level has bytes left, so an empty constructed item at the deepest
    // level still passes.
    if (depth > kAsn1MaxDepth) {
      koCSDiagOutput(0, "asn1_parse (): objects nested deeper than %d levels", kAsn1MaxDepth);
      return -1;
    }
    const uint8_t* start = cursor;
    uint32_t tag = 0;
    int32_t length = 0;
    const int h = GetAsn1Item(&cursor, left, &tag, &length);
    // A zero octet ends this level successfully, whatever follows it there; the parent steps over
    // the rest by its own length.
    if (h == kAsn1HeaderEnd) return 0;
    if (h == kAsn1HeaderBad) {
      koCSDiagOutput(0, "asn1_parse (): Object has bad length field");
      return -1;
    }
    const size_t header = static_cast<size_t>(cursor - start);
    const size_t rest = left - header;
    if (length >= 0 && static_cast<size_t>(length) > rest) {
      koCSDiagOutput(0, "asn1_parse (): TLV reports length %d, only %d left\n", length, static_cast<int>(rest));
      // The number of missing bytes, for the parent's message: a length of 10 with 7 left gives 3.
      // The parent itself then fails with -1.
      return static_cast<int>(static_cast<size_t>(length) - rest);
    }
    const bool constructed = (tag & kAsn1Constructed) != 0;
    const bool mustHaveValue = !constructed && (tag & kAsn1ClassMask) == kAsn1Universal &&
                               (tag == kAsn1Boolean || tag == kAsn1Integer || tag == kAsn1Enumerated);
    if (length < 0 || (length == 0 && mustHaveValue)) {
      koCSDiagOutput(0, "asn1_parse (): Object has bad length field");
      return -1;
    }
    const size_t n = static_cast<size_t>(length);
    // The item joins the list before its children are parsed, so a failure leaves a partial list,
    // which parse_first_item discards. The reference stays valid during the recursion, since that
    // fills item.list and not this list.
    Asn1Item& item = list->emplace_back();
    item.tag = tag;
    item.length = length;
    item.typeName = type_name(tag);
    if (constructed) {
      // A constructed item keeps its complete octets, header included, while a primitive one keeps
      // only its value: in 30 03 02 01 05 the outer item holds all five bytes and the INTEGER just
      // 05.
      item.encoding.assign(start, cursor + n);
      item.encodingLength = static_cast<uint32_t>(item.encoding.size());
      item.list = std::make_unique<Asn1List>();
      const int rc = asn1_parse(cursor, n, item.list.get(), depth + 1);
      if (rc != 0) {
        koCSDiagOutput(0, "asn1_parse (): inconsistent object length, %d byte%s difference.\n", rc,
                  rc >= 2 ? "s" : "");
        return -1;
      }
    } else {
      item.value.assign(cursor, cursor + n);
      // Has to follow the tag and the value, since the text is made from both.
      item.text = Asn1ItemText(item);
    }
    cursor += n;
    left = rest - n;
  }
  return 0;
}

int Asn1ListFromMem(const uint8_t* buffer, size_t length, int flags, std::unique_ptr<Asn1List>* out) {
  // The old tree is released first, so after any failure the caller holds null and not an earlier
  // result.
  out->reset();
  if (buffer == nullptr) return KOCS_ASN1_PARSE;
  try {
    if ((flags & kAsn1FromBase64) != 0) {
      std::vector<uint8_t> bytes(length / 4 * 3 + 1);
      const int n = DecodeBase64String(reinterpret_cast<const char*>(buffer), bytes.data(), length);
      if (n < 0 || !parse_first_item(bytes.data(), static_cast<size_t>(n), out)) return KOCS_ASN1_PARSE;
      return 0;
    }
    return parse_first_item(buffer, length, out) ? 0 : KOCS_ASN1_PARSE;
  } catch (const std::bad_alloc&) {
    out->reset();
    return KOCS_ASN1_PARSE;
  }
}

int Asn1ListFromFile(const char* path, std::unique_ptr<Asn1List>* out) {
  out->reset();
  try {
    return read_file(path, out);
  } catch (const std::bad_alloc&) {
    out->reset();
    koCSDiagOutput(0, "kocsReadX509Cert (): base64 decode failed");
    return KOCS_X509_BASE64;
  }
}

// Returns the number of bytes written, -1 for a length that is no multiple of 4, or -2 for a wrong
// character, when out may already be partly filled. White space counts as wrong, so callers strip
// it first. out needs length / 4 * 3 bytes.
int DecodeBase64String(const char* text, uint8_t* out, size_t length) {
  if (length % 4 != 0) {
    koCSDiagOutput(0, "DecodeBase64String (): bad length (%d)", static_cast<int>(length));
    return -1;
  }
  size_t n = 0;
  for (size_t i = 0; i < length; i += 4) {
    const int a = base64_value(text[i]);
    const int b = base64_value(text[i + 1]);
    if (a < 0 || b < 0) return -2;
    // Four values of 6 bits become three bytes: "TWFu" is 19, 22, 5, 46 and gives 4D 61 6E.
    out[n++] = static_cast<uint8_t>(a << 2 | b >> 4);
    // Padding in the third place means one byte in this group, in the fourth place two: "TQ=="
    // gives just 4D. Decoding stops there.
    if (text[i + 2] == '=') break;
    const int c = base64_value(text[i + 2]);
    if (c < 0) return -2;
    out[n++] = static_cast<uint8_t>((b & 0x0F) << 4 | c >> 2);
    if (text[i + 3] == '=') break;
    const int d = base64_value(text[i + 3]);
    if (d < 0) return -2;
    out[n++] = static_cast<uint8_t>((c & 0x03) << 6 | d);
  }
  return static_cast<int>(n);
}

std::string EncodeBase64String(const uint8_t* bytes, size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  for (size_t i = 0; i < n; i += 3) {
    // Missing bytes of the last group count as zero, and their characters are replaced by padding:
    // the single byte 4D gives 'T', 'Q' and two padding signs.
    uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < n) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < n) v |= bytes[i + 2];
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < n ? kAlphabet[v >> 6 & 63] : '=';
    out += i + 2 < n ? kAlphabet[v & 63] : '=';
  }
  return out;
}

void FreeAsn1List(std::unique_ptr<Asn1List>* list) {
  if (list != nullptr) list->reset();
}

// ---- Navigation and texts -----------------------------------------------------------

const Asn1Item* Asn1ListFirst(const Asn1List* list) {
  return list != nullptr && !list->empty() ? &list->front() : nullptr;
}

// Looks the item up by its address, so it must be an element of this very list; a copy or an item
// of another level gives null, as does the last item. Each step searches from the front.
const Asn1Item* Asn1ListNext(const Asn1List* list, const Asn1Item* item) {
  if (list == nullptr || item == nullptr) return nullptr;
  for (auto it = list->begin(); it != list->end(); ++it) {
    if (&*it != item) continue;
    ++it;
    return it != list->end() ? &*it : nullptr;
  }
  return nullptr;
}

// Counts children from 0. A null item and a primitive one, which has no list, both give null, so
// calls can be nested to follow a path with one check at the end.
const Asn1Item* Asn1Child(const Asn1Item* item, int n) {
  if (item == nullptr || !item->list || n < 0) return nullptr;
  for (const Asn1Item& child : *item->list)
    if (n-- == 0) return &child;
  return nullptr;
}

std::string Asn1ItemText(const Asn1Item& item) {
  constexpr size_t kMax = 255;
  // Outside the universal class the tag number does not tell the type of the value, so there is no
  // text to make from it.
  if ((item.tag & kAsn1Constructed) != 0 || (item.tag & kAsn1ClassMask) != kAsn1Universal) return "??";
  const std::vector<uint8_t>& v = item.value;
  const uint32_t number = item.tag & kAsn1NumberMask;
  std::string text;
  switch (number) {
    case 1:
      text = !v.empty() && v[0] != 0 ? "TRUE" : "FALSE";
      break;
    case 2:
      // Larger integers do not fit the 32-bit conversion and get no text; their octets remain in
      // the item's value.
      if (v.empty() || v.size() > 4) return "??";
      text = std::to_string(static_cast<int32_t>(Asn1BigEndianValue(v.data(), v.size())));
      break;
    case 6:
      text = oid_text(v);
      break;
    case 7:
    case 12:  // UTF8String, as certificates name their subjects today
    case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 28:
    case 30:
      // The octets are taken as they stand, without any conversion of the character set, so a
      // BMPString keeps its two bytes per character.
      text.assign(v.begin(), v.end());
      break;
    default:
      return "??";
  }
  // The limit counts bytes, not characters; the item's value keeps the full length.
  if (text.size() > kMax) text.resize(kMax);
  return text;
}

}  // namespace zyn::kcs

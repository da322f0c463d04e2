// The DER item tree of libkoComSec: a parser of DER bytes (binary, or base64
// text with or without PEM armour) into lists of items, item texts, and the
// two writers of tag-and-length headers.  Not exported; one thread at a time
// (the diagnostic path is process-wide).
#ifndef ZYN_SECURITY_KOCOMSEC_KCSASN1_H
#define ZYN_SECURITY_KOCOMSEC_KCSASN1_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace zyn::kcs {

struct Asn1Item;

// The items of one level in encoding order: a circular doubly linked list of
// nodes with a head node that holds none (std::list is exactly that).
using Asn1List = std::list<Asn1Item>;

// One parsed item.
struct Asn1Item {
  uint32_t tag = 0;               // the identifier octet: class 0xC0, constructed 0x20, number 0x1F
  int32_t length = 0;             // length of the value in bytes
  std::vector<uint8_t> value;     // primitive item: the value bytes
  std::unique_ptr<Asn1List> list; // constructed item: its children (never null once parsed)
  std::vector<uint8_t> encoding;  // constructed item: identifier, length and value octets
  uint32_t encodingLength = 0;    // length of that copy
  const char* typeName = "";      // the name of the universal tag number of the low 5 bits
  std::string text;               // primitive item: Asn1ItemText
};

// Identifier-octet bits.
constexpr uint32_t kAsn1ClassMask = 0xC0;
constexpr uint32_t kAsn1Universal = 0x00;
constexpr uint32_t kAsn1Context = 0x80;
constexpr uint32_t kAsn1Constructed = 0x20;
constexpr uint32_t kAsn1NumberMask = 0x1F;

// Universal tags as identifier octets.
constexpr uint32_t kAsn1Boolean = 0x01;
constexpr uint32_t kAsn1Integer = 0x02;
constexpr uint32_t kAsn1BitString = 0x03;
constexpr uint32_t kAsn1OctetString = 0x04;
constexpr uint32_t kAsn1Null = 0x05;
constexpr uint32_t kAsn1Oid = 0x06;
constexpr uint32_t kAsn1Enumerated = 0x0A;
constexpr uint32_t kAsn1Ia5String = 0x16;
constexpr uint32_t kAsn1UtcTime = 0x17;
constexpr uint32_t kAsn1GeneralizedTime = 0x18;
constexpr uint32_t kAsn1Sequence = 0x30;
constexpr uint32_t kAsn1Set = 0x31;

// Nesting deeper than this many levels is refused (a certificate needs
// about ten); it bounds the parser's and the destructor's recursion.
constexpr int kAsn1MaxDepth = 64;

// Results of GetAsn1Item.
constexpr int kAsn1HeaderItem = 1;       // a header was read
constexpr int kAsn1HeaderEnd = 0;        // identifier octet 0: the level ends here
constexpr int kAsn1HeaderBad = -1;       // cut off, more than 4 length octets, or a multi-octet tag number

// Reads the identifier and length octets at *cursor, never reading past
// left bytes; on kAsn1HeaderItem advances *cursor past them and sets *tag
// and *length (a length above 2^31 - 1 comes out negative).
int GetAsn1Item(const uint8_t** cursor, size_t left, uint32_t* tag, int32_t* length);

// Appends the items of one level of left bytes at *cursor to list (depth:
// the level's nesting, 0 for the outermost).  0 on success, the excess of a
// length past the level (positive), or -1 for any other inconsistency; the
// items appended before a failure stay in the list.
int asn1_parse(const uint8_t* cursor, size_t left, Asn1List* list, int depth = 0);

// Parses a buffer: flags bit 0 means base64 text (decoded as it is),
// otherwise binary DER.  The parse covers the first item only (trailing
// bytes are ignored).  0, or 24790000 with no list.
constexpr int kAsn1FromBase64 = 1;
int Asn1ListFromMem(const uint8_t* buffer, size_t length, int flags, std::unique_ptr<Asn1List>* out);

// Parses a PEM, bare base64 or binary DER file.  0, or 24742000 (no
// memory), 24743000 (cannot be read), 24744000 (cannot be decoded or
// parsed), with no list.
int Asn1ListFromFile(const char* path, std::unique_ptr<Asn1List>* out);

// Decodes length characters of base64 text (no white space): the number of
// bytes written to out (room for length / 4 * 3), -1 for a length that is
// not a multiple of 4, -2 for a character outside the alphabet.
int DecodeBase64String(const char* text, uint8_t* out, size_t length);

// The base64 text of n bytes (RFC 4648 alphabet, "=" padding, no line
// breaks): 4 characters for every 3 bytes begun.
std::string EncodeBase64String(const uint8_t* bytes, size_t n);

// Frees a tree with every item, copy and child list.
void FreeAsn1List(std::unique_ptr<Asn1List>* list);

// Navigation: the first item of a list and the item after one (null at the
// end or when the list or item is null).  A constructed item's children are
// its list.
const Asn1Item* Asn1ListFirst(const Asn1List* list);
const Asn1Item* Asn1ListNext(const Asn1List* list, const Asn1Item* item);
// The n-th child (0 first) of a constructed item; null when there is none.
const Asn1Item* Asn1Child(const Asn1Item* item, int n);

// The printable text of a primitive item (at most 255 characters).
std::string Asn1ItemText(const Asn1Item& item);

// Write a header forward at *cursor, or backwards in front of it; move the
// cursor and return the header size (2, 3 or 4).  length is at most 65535.
int Asn1PutHeader(uint8_t** cursor, uint32_t tag, uint32_t length);
int Asn1PrependHeader(uint8_t** cursor, uint32_t tag, uint32_t length);
// The header size of a length.
int Asn1HeaderSize(uint32_t length);

// A work buffer of fixed room written backwards from its end, so that a
// structure is wrapped from the inside out: content first, then the header
// of everything written since a mark (a size() taken before it).  A write
// that does not fit sets the buffer failed and every later one does nothing.
class Asn1Back {
 public:
  explicit Asn1Back(size_t room) : buf_(room), start_(room) {}
  void bytes(const uint8_t* p, size_t n);
  void wrap(uint32_t tag, size_t mark);
  void item(uint32_t tag, const uint8_t* p, size_t n) {
    const size_t mark = size();
    bytes(p, n);
    wrap(tag, mark);
  }
  size_t size() const { return buf_.size() - start_; }
  const uint8_t* data() const { return buf_.data() + start_; }
  bool ok() const { return ok_; }

 private:
  std::vector<uint8_t> buf_;
  size_t start_;
  bool ok_ = true;
};

// The big-endian value of n bytes; only the low 32 bits are kept.
uint32_t Asn1BigEndianValue(const uint8_t* bytes, size_t n);

}  // namespace zyn::kcs

#endif

// Result records, their texts, and the diagnostics of libzyncs.
//
// A result is the 8-byte CsError (class, code, system error).  Its text is
// built from constant tables of (code, text) pairs, one per class, searched
// linearly; IO codes carry the failing operation in the low four bits and the
// kind of file in the high four bits.  Diagnostic lines leave the library
// only through the one callback a caller installs; each unit (conversion,
// compression, security) gates its lines by its own 8-bit level.  The line
// builders format with the library's own bounded formatter cs_snprintf,
// whose "%s" ignores width and precision, so a label is sent whole.
//
// Invariants:
//   1. With no callback installed a builder returns 0 at once and builds
//      nothing.
//   2. A builder keeps the caller's errno; the callback's result never
//      changes the outcome of the operation that logs.
//   3. cs_snprintf never writes more than size bytes and always ends the
//      text with a NUL (size > 0).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <ctime>
#include <string>
#include <vector>

#include "security/zyncs/zyncs_int.h"

namespace {

// Turns results into readable texts and exit codes, and passes diagnostic lines to an installed
// callback. createErrorMessage uses the error class as an index into kClasses, then searches that
// class's rows for the code. The line builders format into local buffers and end in send_line,
// directly or by way of printDiagText or printDiag. Their formatter, cs_snprintf, runs
// format_into, which appends to an Out and gives numbers to the platform formatter one directive
// at a time. The callback and the three levels are plain process-wide variables without a lock, so
// set them while no other thread is logging.
struct CodeText {
  uint16_t code;
  const char* text;
};

constexpr CodeText kResult[] = {{0, "no error"}};
constexpr CodeText kSecurity[] = {
    {1, "not enough memory"},
    {2, "init error"},
    {3, "unknown parameter"},
    {4, "mode not implemented"},
    {5, "invalid key length"},
    {6, "security stopped"},
    {7, "corrupted header information"},
    {8, "the loaded key is not a public key"},
    {9, "the loaded key is not a private key"},
    {16, "the file is not a key file"},
    {17, "parameter error"},
};
constexpr CodeText kCompression[] = {
    {1, "init error"}, {2, "not enough memory"}, {3, "mode not implemented"},
    {4, "compression stopped"}, {5, "unknown parameter"},
};
// Codes must stay within 1 to 15, because createErrorMessage masks an IO code with 0x0F before it
// searches here.
constexpr CodeText kIo[] = {
    {1, "open file error"},    {2, "close file error"},     {3, "read file error"},
    {4, "write file error"},   {5, "create file error"},    {6, "wrong buffer size"},
    {7, "wrong file size"},    {8, "fseek file error"},     {9, "wrong format header"},
    {10, "corrupted data"},    {11, "file to big"},
};
// The codes are high four bits left in place, not shifted down: an errCode of 0x31 is looked up
// here as 0x30 and gives "input-file".
constexpr CodeText kFileKind[] = {
    {0x10, "file with the private key"}, {0x20, "file with the public key"}, {0x30, "input-file"},
    {0x40, "output-file"},               {0x50, "tmp-file"},                 {0x60, "codetable"},
};
constexpr CodeText kGz[] = {
    {17, "not enough memory"},
    {18, "invalid compression level"},
    {19, "invalid Parameter"},
    {20, "incompatible version"},
    {21, "inconsistent Stream"},
    {22, "no progress possible"},
    {23, "de-/compression ended while data in stream"},
    {24, "dictionary needed"},
    {25, "false dictionary for decompress"},
    {26, "corrupted Data - false crc or too low windowBits"},
    {27, "different cecksums while decompress"},
    {28, "error in initalisation"},
    {29, "buffer error (from zlib.h)"},
    {30, "unexpected EOF"},
};
constexpr CodeText kCsapi[] = {
    {0, "Success"},
    {101, "Not enough memory"},
    {102, "Out of bounds/buffer overflow"},
    {103, "Not enough random seed bytes"},
    {104, "MAC validation error"},
    {105, "Invalid PKCS padding"},
    {111, "Invalid public exponent type"},
    {112, "Invalid public exponent prime mode"},
    {113, "Invalid modulus length"},
    {114, "Invalid public exponent length"},
    {115, "Invalid public exponent"},
    {121, "Invalid message digest algorithm"},
    {122, "Invalid digital signature algorithm"},
    {131, "Invalid encryption algorithm"},
    {132, "Invalid cipher mode of operation"},
    {133, "Invalid cipher padding method"},
    {138, "Invalid context"},
    {141, "Invalid secret key length"},
    {142, "Invalid secret key"},
    {143, "Invalid public key"},
    {144, "Invalid private key"},
    {145, "Invalid signature length"},
    {146, "Signature validation error"},
    {147, "Invalid initialization vector (IV)"},
    {148, "Invalid data length"},
    {149, "Invalid data"},
    {150, "Decryption error"},
    {151, "Invalid MAC algorithm"},
    {152, "Invalid MAC padding method"},
    {153, "Invalid MAC key length"},
    {154, "Invalid MAC length"},
    {161, "Invalid DSA prime length"},
    {162, "Invalid DSA subprime length"},
    {163, "Invalid DSA base length"},
    {164, "Invalid DSA key generation method"},
    {165, "Invalid DSA r value"},
    {166, "Invalid DSA s value"},
    {167, "DSA signature validation error"},
    {171, "Invalid Diffie-Hellman prime length"},
    {172, "Invalid Diffie-Hellman generator length"},
    {173, "Invalid Diffie-Hellman generator"},
    {174, "Invalid Diffie-Hellman public value/key length"},
    {175, "Invalid Diffie-Hellman private value/key length"},
    {176, "Invalid Diffie-Hellman parameter generation method"},
    {177, "Invalid Diffie-Hellman generator mode"},
    {191, "Function/feature not available"},
};
constexpr CodeText kConversion[] = {
    {1, "too small output-buffer"},   {2, "false data length"},
    {3, "conversion stopped"},        {4, "format not supported by system"},
    {5, "conversion not implemented"}, {6, "unknown format"},
    {7, "too long record"},           {8, "corrupted data"},
    {9, "invalid record length value"},
};
constexpr CodeText kFormat[] = {{1, "no eyecatcher found"}, {2, "wrong header length"}};

// Points at one of the constant arrays above and owns nothing; the arrays have static storage, so
// texts found through it stay valid for the whole run.
struct ClassTable {
  const char* name;
  const CodeText* rows;
  size_t count;
};

// Takes the array by reference so that N is deduced from it; the count follows when a row is added
// or removed.
template <size_t N>
constexpr ClassTable table(const char* name, const CodeText (&rows)[N]) {
  return {name, rows, N};
}

// The order is a contract: errClass is used directly as the index, so a class's value must equal
// its position here. Inserting a row in the middle would give later classes the wrong name and
// texts.
constexpr ClassTable kClasses[] = {
    table("Result", kResult),           table("Security-Error", kSecurity),
    table("Compression-Error", kCompression), table("IO-Error", kIo),
    table("GZ-Error", kGz),             table("CSAPI-Error", kCsapi),
    table("Conversion-Error", kConversion), table("Format-Error", kFormat),
};

// Returns the text of the first row with the code, so a duplicate further down would never be
// seen. nullptr means no match, and callers must supply their own fallback. Rows need no sorting,
// and gaps in the codes are harmless.
const char* lookup(const CodeText* rows, size_t count, unsigned code) {
  for (size_t i = 0; i < count; ++i)
    if (rows[i].code == code) return rows[i].text;
  return nullptr;
}

// Process-wide diagnostic state.
CsDiagCallback g_callback = nullptr;
// The print functions in this file test only the callback, not these levels; a caller has to
// compare its level before it asks for a line.
uint8_t g_conv_level = 0;
uint8_t g_comp_level = 0;
uint8_t g_sec_level = 0;

// Calls the callback with the current process id and time; keeps errno.
int send_line(const char* unit, const char* text, size_t len) {
  if (g_callback == nullptr) return 0;
  // getpid, time and above all the callback may change errno, while the operation being logged may
  // still have to report it.
  const int saved = errno;
  const int rc = g_callback(static_cast<int>(getpid()), static_cast<int32_t>(std::time(nullptr)), text,
                            static_cast<int>(len), unit, static_cast<int>(std::strlen(unit)), 0);
  errno = saved;
  return rc;
}

// ---- The formatter -------------------------------------------------------------

constexpr size_t kDirectiveLimit = 18;  // characters of a directive before it is dropped

// Output into a bounded buffer: at most cap characters.
class Out {
 public:
  // One byte is held back for the closing NUL: a size of 8 leaves 7 characters. A size of 0 or 1
  // leaves none, and the subtraction is avoided for 0 because size_t would wrap.
  Out(char* buf, size_t size) : buf_(buf), cap_(size > 0 ? size - 1 : 0) {}
  // Appends n characters; false when they did not all fit.
  bool put(const char* s, size_t n) {
    // len_ never exceeds cap_, so this difference cannot wrap. With 3 characters of room and n =
    // 5, the first 3 are stored and the result is false; the text is cut, not refused.
    const size_t room = cap_ - len_;
    const size_t take = std::min(room, n);
    if (take > 0) std::memcpy(buf_ + len_, s, take);
    len_ += take;
    return take == n;
  }
  size_t room() const { return cap_ - len_; }
  size_t len() const { return len_; }
  // Must get the same size as the constructor. len_ is at most size - 1, so the NUL lands inside
  // the buffer; with size 0 not even that byte is written.
  void finish(size_t size) {
    if (size > 0) buf_[len_] = '\0';
  }

 private:
  char* buf_;
  size_t cap_;
  size_t len_ = 0;
};

// The length modifier of a collected directive.
enum class Length { kNone, kChar, kShort, kLong, kLongLong, kMax, kSize, kPtrdiff, kLongDouble };

// Finds the length modifier anywhere among the collected flags, width and precision. The doubled
// forms are tested before the single ones, since a search for 'l' also matches "ll" and one for
// 'h' also matches "hh". The answer decides which type va_arg reads, so a wrong one would misread
// the arguments that follow too.
Length length_of(const std::string& directive) {
  if (directive.find("ll") != std::string::npos || directive.find('q') != std::string::npos) return Length::kLongLong;
  if (directive.find('l') != std::string::npos) return Length::kLong;
  if (directive.find("hh") != std::string::npos) return Length::kChar;
  if (directive.find('h') != std::string::npos) return Length::kShort;
  if (directive.find('j') != std::string::npos) return Length::kMax;
  if (directive.find('z') != std::string::npos) return Length::kSize;
  if (directive.find('t') != std::string::npos) return Length::kPtrdiff;
  if (directive.find('L') != std::string::npos) return Length::kLongDouble;
  return Length::kNone;
}

// Formats one argument with the platform formatter and appends what fits.
template <typename T>
bool put_formatted(Out& out, const std::string& fmt, T value) {
  // The temporary holds just what the output can still take, plus a NUL. snprintf returns the full
  // length it wanted, so n > room shows a cut: with room 4 and the value 123456, n is 6, "1234" is
  // appended and the result is false.
  const size_t room = out.room();
  std::vector<char> tmp(room + 1);
  const int n = std::snprintf(tmp.data(), tmp.size(), fmt.c_str(), value);
  if (n < 0) return false;
  return out.put(tmp.data(), std::min(static_cast<size_t>(n), room)) && static_cast<size_t>(n) <= room;
}

bool is_signed_conv(char c) { return c == 'd' || c == 'i'; }

// Formats an integer conversion with the argument type its length names.
bool put_integer(Out& out, const std::string& directive, char conv, va_list& ap) {
  // Rebuilds the directive as it stood in the format, so flags, width and precision are honoured
  // for numbers, unlike for "%s": the directive "02" with conv 'x' becomes "%02x".
  const std::string fmt = "%" + directive + conv;
  const bool sgn = is_signed_conv(conv);
  switch (length_of(directive)) {
    case Length::kLong:
      // Only the chosen branch of the conditional is evaluated, so exactly one argument is
      // consumed.
      return sgn ? put_formatted(out, fmt, va_arg(ap, long)) : put_formatted(out, fmt, va_arg(ap, unsigned long));
    case Length::kLongLong:
      return sgn ? put_formatted(out, fmt, va_arg(ap, long long))
                 : put_formatted(out, fmt, va_arg(ap, unsigned long long));
    case Length::kMax:
      return sgn ? put_formatted(out, fmt, va_arg(ap, intmax_t)) : put_formatted(out, fmt, va_arg(ap, uintmax_t));
    case Length::kSize:
      return put_formatted(out, fmt, va_arg(ap, size_t));
    case Length::kPtrdiff:
      return put_formatted(out, fmt, va_arg(ap, ptrdiff_t));
    // Takes char and short lengths as well as none: variadic arguments of those types are promoted
    // to int, and reading them as char or short would be undefined.
    default:
      return sgn ? put_formatted(out, fmt, va_arg(ap, int)) : put_formatted(out, fmt, va_arg(ap, unsigned));
  }
}

// Copies plain characters and handles one directive at a time, stopping at the first output that
// does not fit. ap is a reference so that the helpers advance the same list. Returns the
// characters written without the NUL, or -1 after a cut; the part that fitted stays in buf,
// properly ended.
int format_into(char* buf, size_t size, const char* format, va_list& ap) {
  Out out(buf, size);
  bool whole = true;
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      if (!out.put(p, 1)) {
        whole = false;
        break;
      }
      ++p;
      continue;
    }
    ++p;  // behind '%'
    std::string directive;
    bool done = false;  // the directive ended (written or dropped)
    bool ok = true;
    while (!done) {
      const char c = *p;
      // p is not moved past the NUL, so the outer loop stops as well. "abc%" gives "abc" and
      // returns 3, not -1.
      if (c == '\0') {  // a '%' at the end ends the output
        done = true;
        break;
      }
      ++p;
      switch (c) {
        case '%':
          ok = out.put("%", 1);
          done = true;
          break;
        case 'c': {
          // A char argument arrives promoted to int, so it has to be read as int and narrowed
          // afterwards.
          const char ch = static_cast<char>(va_arg(ap, int));
          ok = out.put(&ch, 1);
          done = true;
          break;
        }
        case 's': {
          const char* s = va_arg(ap, const char*);
          // A null string is printed as the word NULL, so log calls may pass a pointer that was
          // never set.
          if (s == nullptr) s = "NULL";
          ok = out.put(s, std::strlen(s));
          done = true;
          break;
        }
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
          ok = put_integer(out, directive, c, ap);
          done = true;
          break;
        case 'p':
          ok = put_formatted(out, "%" + directive + "p", va_arg(ap, void*));
          done = true;
          break;
        case 'e': case 'E': case 'f': case 'g':
          if (length_of(directive) == Length::kLongDouble)
            ok = put_formatted(out, "%" + directive + c, va_arg(ap, long double));
          else
            ok = put_formatted(out, "%" + directive + c, va_arg(ap, double));
          done = true;
          break;
        // Stores the characters placed so far and writes nothing; the argument must point to an
        // int, whatever length modifier was given.
        case 'n':
          *va_arg(ap, int*) = static_cast<int>(out.len());
          done = true;
          break;
        default:
          // Anything that is not a conversion letter is collected: flags, digits, dots and length
          // modifiers, but unknown letters too. The 18th such character ends the directive with no
          // output and no argument taken, and this does not count as a cut.
          directive += c;
          if (directive.size() >= kDirectiveLimit) done = true;  // dropped, scanning goes on behind it
          break;
      }
    }
    if (!ok) {
      whole = false;
      break;
    }
  }
  out.finish(size);
  return whole ? static_cast<int>(out.len()) : -1;
}

}  // namespace

namespace zyn::cs {

// Lets a caller skip the cost of preparing values when no one would receive the line.
bool diagActive() { return g_callback != nullptr; }
int convLevel() { return g_conv_level; }
int compLevel() { return g_comp_level; }
int secLevel() { return g_sec_level; }

// The number is turned into text first and then passed as "%s", so it is not padded: the label
// "records" and 42 give "records 42". The longest value has 20 characters, so with 49 usable ones
// a label of up to 28 still leaves it whole.
int printDiagVal64(const char* unit, const char* label, int64_t value) {
  if (g_callback == nullptr) return 0;
  char number[32];
  std::snprintf(number, sizeof number, "%lld", static_cast<long long>(value));
  char line[50];
  (void)cs_snprintf(line, sizeof line, "%-17.17s %-21s", label, number);  // a cut line is still sent
  return line[0] != '\0' ? send_line(unit, line, std::strlen(line)) : 0;
}

// The value is right-aligned in 8 columns, as number widths do count: 255 gives six blanks and
// "ff". A label of up to 20 characters leaves room for all 8 digits in the 29 available; beyond
// that the digits are cut from the right.
int printDiagHex(const char* unit, const char* label, uint32_t value) {
  if (g_callback == nullptr) return 0;
  char line[30];
  (void)cs_snprintf(line, sizeof line, "%-17.17s %8x", label, static_cast<unsigned>(value));  // may be cut
  return line[0] != '\0' ? send_line(unit, line, std::strlen(line)) : 0;
}

// Sends label and text at any length, since the line is allocated to suit. unit and label must not
// be null here; only text has a substitute.
int printDiagText(const char* unit, const char* label, const char* text) {
  if (g_callback == nullptr) return 0;
  if (text == nullptr) text = "NULL";
  std::string line(std::strlen(label) + std::strlen(text) + 21, '\0');
  (void)cs_snprintf(line.data(), line.size(), "%-17s %s", label, text);  // sized to fit
  // The string is larger than its text and filled with NULs, so the length is measured again;
  // line.size() would send the unused tail as well.
  return send_line(unit, line.c_str(), std::strlen(line.c_str()));
}

int printDiagTime(const char* unit, const char* label, const struct tm* local) {
  if (g_callback == nullptr) return 0;
  char when[40];
  // strftime returns 0 when the result does not fit and leaves the array's contents undefined, so
  // it is emptied before being used as a string.
  if (std::strftime(when, sizeof when, "%b %d %X %Y LOC", local) == 0) when[0] = '\0';
  return printDiagText(unit, label, when);
}

int printDiagParam(const char* unit, uint32_t id, uint32_t value) {
  if (g_callback == nullptr) return 0;
  // Two 32-bit values need at most 10 digits each: 10 + 10 + 3 + 10 = 33 characters and a NUL.
  char line[40];
  (void)cs_snprintf(line, sizeof line, "parameter %lu = %lu", static_cast<unsigned long>(id),
                    static_cast<unsigned long>(value));  // fits
  return send_line(unit, line, std::strlen(line));
}

// Sends a heading, then one line for each 16 bytes with offset, hex digits and characters. data
// must hold size readable bytes. The result is that of the last line sent; earlier callback
// results are dropped.
int printDiagDump(const void* data, uint32_t size, bool skipLeadingZeros) {
  if (g_callback == nullptr) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Skipped zeros leave both the address and the size in the heading: 20 bytes with 4 leading
  // zeros are shown as 16. If all bytes are zero, start reaches size and only the heading is sent,
  // with size 0.
  uint32_t start = 0;
  if (skipLeadingZeros && size > 0 && bytes[0] == 0)
    while (start < size && bytes[start] == 0) ++start;
  char line[81];
  (void)cs_snprintf(line, sizeof line, "HEX-DUMP (ADDR: 0x%08lx, SIZE: %08d)",
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bytes + start)),
                    static_cast<int>(size - start));  // fits
  int rc = printDiag("", line);
  for (uint32_t off = start; off < size; off += 16) {
    // The last line may be short: 20 bytes give one line of 16 and one of 4. Offsets count from
    // the first byte shown, not from data.
    const uint32_t n = std::min<uint32_t>(16, size - off);
    std::string text;
    char cell[16];
    (void)cs_snprintf(cell, sizeof cell, "0x%08x: ", static_cast<unsigned>(off - start));  // fits
    text += cell;
    for (uint32_t i = 0; i < n; ++i) {
      (void)cs_snprintf(cell, sizeof cell, "%2.2X ", static_cast<unsigned>(bytes[off + i]));  // fits
      text += cell;
    }
    // Each missing byte is replaced by the three columns its hex cell would take, so the character
    // column stays aligned; a line of 4 bytes gets 36 blanks.
    text.append(static_cast<size_t>(16 - n) * 3, ' ');
    text += ' ';
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t b = bytes[off + i];
      // Control bytes become dots, including 0, which would otherwise end the text early because
      // printDiag measures it with strlen. Bytes from 0x7F up are passed on unchanged.
      text += b < 0x20 ? '.' : static_cast<char>(b);
    }
    rc = printDiag("", text.c_str());
  }
  return rc;
}

// Measures processor time used by the process, not time of day, so waiting hardly counts. Returns
// -1 when the clock is unavailable. Multiplying as double keeps large tick counts from
// overflowing: 250000 ticks at 1000000 per second give 250.
long clockMs() {
  const std::clock_t c = std::clock();
  if (c == static_cast<std::clock_t>(-1)) return -1;
  return static_cast<long>(static_cast<double>(c) * 1000.0 / CLOCKS_PER_SEC);
}

// start is an earlier clockMs result: 1000 with a current 2500 gives "time used: 1.500 sec.". The
// buffer belongs to the calling thread and is overwritten by its next call, so copy the text to
// keep it.
const char* elapsedTimeText(long start) {
  thread_local char text[64];
  const long now = clockMs();
  if (start == -1 && now == -1) {
    text[0] = '\0';
    return text;
  }
  (void)cs_snprintf(text, sizeof text, "time used: %.3f sec.", static_cast<double>(now - start) * 0.001);  // fits
  return text;
}

void printErrno(const char* unit, int sys) { (void)printDiagText(unit, "errno:", std::strerror(sys)); }

}  // namespace zyn::cs

extern "C" {

// Builds "class (code, errno): text" in a buffer of the calling thread that its next call
// overwrites. An IO code of 0x31 with system error 2 gives "IO-Error (0x01, errno=2): open file
// error (input-file)". Unknown classes and codes still give a message, never a null pointer.
const char* createErrorMessage(CsError err) {
  thread_local char text[128];
  const unsigned cls = err.errClass;
  const unsigned code = cls == CS_CLASS_IO ? (err.errCode & 0x0Fu) : err.errCode;
  // Checked before indexing, as errClass is a full byte and may lie beyond the table.
  const ClassTable* t = cls < std::size(kClasses) ? &kClasses[cls] : nullptr;
  char name[30];
  std::snprintf(name, sizeof name, "%s", t != nullptr ? t->name : "Error");
  (void)cs_snprintf(text, sizeof text, "%s (0x%2.2X, errno=%d): ", name, code, static_cast<int>(err.sysError));
  const char* what = t != nullptr ? lookup(t->rows, t->count, code) : nullptr;
  std::string rest = what != nullptr ? what : "unknown error";
  if (cls == CS_CLASS_IO) {
    // Uses the unmasked errCode, because code above has already lost the high four bits that name
    // the file.
    const char* kind = lookup(kFileKind, std::size(kFileKind), err.errCode & 0xF0u);
    rest += kind != nullptr ? std::string(" (") + kind + ")" : std::string(" (unknown file)");
  }
  const size_t used = std::strlen(text);
  // Appends behind the text so far, over its NUL, and is bounded by the space left, so a long text
  // is cut at 127 characters in all.
  std::snprintf(text + used, sizeof text - used, "%s", rest.c_str());
  return text;
}

// Fills the caller's record, which must not be null, and returns it so the call can be used in an
// expression. Class and code keep only their low 8 bits: 0x131 is stored as 0x31.
CsError* createErrorCode(CsError* err, int errClass, int errCode, int sysError) {
  err->errClass = static_cast<uint8_t>(errClass);
  err->errCode = static_cast<uint8_t>(errCode);
  err->sysError = sysError;
  return err;
}

// Packs both parts into one decimal number: code 49 and class 3 give 49003. The class is at most
// 255, so it never runs into the thousands; system error is left out, and a no-error result gives
// 0.
int createExitCode(CsError err) {
  return static_cast<int>(err.errCode) * 1000 + static_cast<int>(err.errClass);
}

// Sets all three units at once, overwriting levels set singly. The level is cut to 8 bits, and the
// stored value is returned: 300 becomes 44 and 256 becomes 0.
int setDebugLevel(int level) {
  g_conv_level = g_comp_level = g_sec_level = static_cast<uint8_t>(level);
  return g_conv_level;
}

// Reports the highest of the three, so after separate settings it need not equal the level of a
// given unit.
int getDebugLevel(void) { return std::max({g_conv_level, g_comp_level, g_sec_level}); }

int setConvDebugLevel(int level) { return g_conv_level = static_cast<uint8_t>(level); }
int setCompDebugLevel(int level) { return g_comp_level = static_cast<uint8_t>(level); }
int setSecDebugLevel(int level) { return g_sec_level = static_cast<uint8_t>(level); }
int getConvDebugLevel(void) { return g_conv_level; }
int getCompDebugLevel(void) { return g_comp_level; }
int getSecDebugLevel(void) { return g_sec_level; }

// Replaces the current callback without returning it; call getCurDiagCallback first to restore it
// later. Passing null has the same effect as removeDiagCallback.
CsError setDiagCallback(CsDiagCallback cb) {
  g_callback = cb;
  return CsError{};
}

CsError removeDiagCallback(void) {
  g_callback = nullptr;
  return CsError{};
}

CsError getCurDiagCallback(CsDiagCallback* cb) {
  if (cb != nullptr) *cb = g_callback;
  return CsError{};
}

// The plain way out for finished text. Null or empty text sends nothing and returns 0; otherwise
// the callback's own result is returned, so 0 does not prove that nothing was sent.
int printDiag(const char* unit, const char* text) {
  if (g_callback == nullptr || text == nullptr || text[0] == '\0') return 0;
  return send_line(unit != nullptr ? unit : "unknown", text, std::strlen(text));
}

// The value is padded on the right to 10 columns, so "length" and 512 give 17 characters, seven of
// them trailing blanks. A label of up to 18 characters leaves the number whole.
int printDiagVal(const char* unit, const char* label, uint32_t value) {
  if (g_callback == nullptr) return 0;
  char line[30];
  (void)cs_snprintf(line, sizeof line, "%-17.17s %-10lu", label, static_cast<unsigned long>(value));  // may be cut
  return line[0] != '\0' ? send_line(unit != nullptr ? unit : "unknown", line, std::strlen(line)) : 0;
}

// Differs from the standard snprintf in its result: a cut gives -1, not the length that would have
// been needed, so it cannot be used to size a buffer. A null buf or format also gives -1, with
// nothing written.
int cs_snprintf(char* buf, size_t size, const char* format, ...) {
  if (buf == nullptr || format == nullptr) return -1;
  va_list ap;
  va_start(ap, format);
  const int n = format_into(buf, size, format, ap);
  va_end(ap);
  return n;
}

}  // extern "C"

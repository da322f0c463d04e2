// Base64 files.  The alphabet is RFC 4648's with "=" as padding.
//
// Encoding writes the PEM armour of a certificate request around lines of 60
// characters.  Decoding reads the input as sections, each giving at most one
// file.  Before a section's first data line (a non-empty line of alphabet
// characters and "=" only) every line is a header line: "Content-Type" may
// name the section's file ("name=..."), "Content-Transfer-Encoding" may mark
// it as not base64.  From the first data line on every character is decoded;
// line ends are passed over, and "=" or any other character ends the section
// (the rest of that line with it).
//
// Invariants:
//  1. A name from a header keeps only its last component, lies in the
//     output's directory and is created exclusively (never through a link).
//  2. Decoding into the input's own file writes a temporary file of its
//     directory and renames it over the input only when the section ended
//     properly; otherwise the input stays as it was.
//  3. A section without a data line creates no file.
#include "security/kocomsec/kcsbase64.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "security/kocomsec/kcsdiag.h"
#include "security/kocomsec/kcserror.h"
#include "security/kocomsec/kcs_int.h"
#include "util/kox_cnffile.h"
#include "util/kox_fileio.h"

namespace zyn::kcs {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineChars = 60;
// Lines are read in pieces of at most this many characters.
constexpr int kReadChars = 79;

constexpr std::array<int8_t, 256> decode_table() {
  std::array<int8_t, 256> t{};
  for (auto &v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr std::array<int8_t, 256> kValue = decode_table();

bool line_end(char c) { return c == '\n' || c == '\r'; }

class Stream {
 public:
  explicit Stream(FILE *fp) : fp_(fp) {}
  ~Stream() { (void)kox_fclose(fp_); }  // the writers check their own close
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;
  FILE *get() const { return fp_; }
  // Closes the stream: 0 or -1.
  int close() {
    FILE *fp = fp_;
    fp_ = nullptr;
    return kox_fclose(fp);
  }

 private:
  FILE *fp_;
};

// ---- Encoding -----------------------------------------------------------

int encode(const char *input, const char *output) {
  if (input == nullptr || output == nullptr) return KOCS_WRONG_PARAMETER;
  Stream in(kox_fopen(input, "rb"));
  if (in.get() == nullptr) {
    koCSDiagOutput(0, "base64Function (): inputfile not found (%s).", input);
    return KOCS_B64_INPUT;
  }
  // The output is emptied first: it must not be the input.
  if (std::strcmp(input, output) == 0 || same_file(input, output)) {
    koCSDiagOutput(0, "base64Function (): outputfile %s is the inputfile.", output);
    return KOCS_B64_OUTPUT;
  }
  Stream out(kox_fopen(output, "w"));
  auto output_failed = [&] {
    koCSDiagOutput(0, "base64Function (): couldn't write outputfile %s for inputfile %s, errno %d.", output, input,
                   errno);
    return KOCS_B64_OUTPUT;
  };
  if (out.get() == nullptr) return output_failed();
  std::string text = "-----BEGIN CERTIFICATE REQUEST-----\n";
  std::string line;
  auto add = [&](char c) {
    line.push_back(c);
    if (line.size() == kLineChars) {
      text += line;
      text.push_back('\n');
      line.clear();
    }
  };
  uint32_t bits = 0;
  int nbits = 0;
  std::vector<uint8_t> buf(32 * 1024);
  for (;;) {
    const size_t n = kox_fread(buf.data(), 1, buf.size(), in.get());
    for (size_t i = 0; i < n; ++i) {
      bits = (bits << 8) | buf[i];
      nbits += 8;
      while (nbits >= 6) {
        nbits -= 6;
        add(kAlphabet[(bits >> nbits) & 0x3F]);
      }
    }
    if (!text.empty() && kox_fwrite(text.data(), 1, text.size(), out.get()) != text.size()) return output_failed();
    text.clear();
    if (n < buf.size()) break;
  }
  if (std::ferror(in.get())) {
    koCSDiagOutput(0, "base64Function (): read error in %s, errno %d.", input, errno);
    return KOCS_B64_INPUT;
  }
  // The remaining bits filled with zeros, then the padding of the last group.
  if (nbits > 0) {
    add(kAlphabet[(bits << (6 - nbits)) & 0x3F]);
    for (const char *pad = nbits == 2 ? "==" : "="; *pad != '\0'; ++pad) add(*pad);
  }
  if (!line.empty()) text += line + "\n";
  text += "-----END CERTIFICATE REQUEST-----\n";
  if (kox_fwrite(text.data(), 1, text.size(), out.get()) != text.size() || out.close() != 0) return output_failed();
  return KOCS_OK;
}

// ---- Decoding -----------------------------------------------------------

// Words of a header line: letters, digits, "-", "." and "/".
bool word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/';
}

std::vector<std::string> words_of(const std::string &line) {
  std::vector<std::string> words;
  std::string w;
  for (char c : line) {
    if (word_char(c)) {
      w.push_back(c);
    } else if (!w.empty()) {
      words.push_back(w);
      w.clear();
    }
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

// The value of the parameter "name" of a Content-Type line: the text after
// "=" up to the next white space, without quotes and a closing ";".
std::string name_parameter(const std::string &line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (!word_char(line[i])) continue;
    size_t j = i;
    while (j < line.size() && word_char(line[j])) ++j;
    const std::string word = line.substr(i, j - i);
    size_t k = j;
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
    if (kox_stricmp(word.c_str(), "name") == 0 && k < line.size() && line[k] == '=') {
      size_t v = k + 1;
      while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
      size_t e = v;
      while (e < line.size() && line[e] != ' ' && line[e] != '\t' && !line_end(line[e])) ++e;
      std::string value = line.substr(v, e - v);
      if (!value.empty() && value.back() == ';') value.pop_back();
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return value;
    }
    i = j - 1;
  }
  return "";
}

bool data_line(const char *line) {
  size_t n = 0;
  for (; line[n] != '\0' && !line_end(line[n]); ++n)
    if (line[n] != '=' && kValue[static_cast<uint8_t>(line[n])] < 0) return false;
  return n > 0;
}

// Where a section's bytes go.
struct Target {
  std::string path;     // what the diagnostics name
  bool in_place = false; // the input's own file: replaced whole at the end
  bool exclusive = false;
};

class Decoder {
 public:
  Decoder(const char *input, const char *output, FILE *in) : input_(input), output_(output), in_(in) {
    std::vector<char> dir(output_.size() + 1);
    kox_dirname(output, dir.data());
    dir_ = dir.data();
    if (dir_.empty() || dir_ == output_) dir_ = ".";
  }

  int run() {
    bool first = true;
    while (!eof_) {
      const int rc = section(first);
      first = false;
      if (rc == kStop) break;
    }
    return result_;
  }

 private:
  static constexpr int kStop = 1;

  // Sets the result unless one is set.
  void fail(int code) {
    if (result_ == 0) result_ = code;
  }

  bool read_piece() {
    piece_[0] = '\0';
    if (kox_fgets(piece_, sizeof piece_, in_) == nullptr) {
      eof_ = true;
      return false;
    }
    return true;
  }

  // One section: header lines up to the first data line, then its data.
  int section(bool first) {
    std::string name = first ? output_ : "";
    std::string header_name;
    bool named_by_header = false;
    bool not_base64 = false;
    bool passed_over = false;
    while (read_piece()) {
      if (passed_over) {
        koCSDiagOutput(3, "base64Function (): Section %s not MIME base64.", name.c_str());
        koCSDiagOutput(0, "base64Function (): No filename given for subsequent section.");
        fail(KOCS_B64_OUTPUT);
        return kStop;
      }
      if (data_line(piece_)) {
        if (not_base64) {
          passed_over = true;
          continue;
        }
        return data(first, named_by_header ? header_name : name, named_by_header);
      }
      const std::string line = piece_;
      const std::vector<std::string> words = words_of(line);
      if (words.empty()) continue;
      if (kox_stricmp(words[0].c_str(), "Content-Type") == 0) {
        const std::string value = name_parameter(line);
        if (!value.empty() && !first) {
          header_name = value;
          named_by_header = true;
        }
      } else if (kox_stricmp(words[0].c_str(), "Content-transfer-encoding") == 0) {
        not_base64 = true;
        for (size_t i = 1; i < words.size(); ++i)
          if (kox_stricmp(words[i].c_str(), "base64") == 0) not_base64 = false;
      }
    }
    // The input ended before a data line.
    if (first || named_by_header) {
      koCSDiagOutput(0, "base64Function (): No MIME base64 lines found in %s.", input_.c_str());
      fail(KOCS_B64_NO_LINES);
    }
    return kStop;
  }

  // The file of a section's data: the given output, or a header's name kept
  // to its last component in the output's directory.
  bool target_of(bool first, const std::string &name, bool from_header, Target *t) {
    if (from_header) {
      const std::string base = kox_basename(name.c_str());
      if (base.empty() || base == "." || base == ".." || base.size() > KOCS_B64_NAME_MAX) return false;
      t->path = dir_ + "/" + base;
      t->exclusive = true;
      return true;
    }
    if (!first || name.empty() || std::strlen(kox_basename(name.c_str())) > KOCS_B64_NAME_MAX) return false;
    t->path = name;
    t->in_place = name == input_ || same_file(name, input_);
    return true;
  }

  // Decodes from the first data line (in piece_) to the end of the section
  // into fd.  0 when the section ended, -1 at the end of the input or on a
  // write error (errno set).
  int decode_into(int fd) {
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int nbits = 0;
    bool ended = false;
    for (;;) {
      for (const char *p = piece_; *p != '\0'; ++p) {
        if (line_end(*p)) continue;
        const int v = kValue[static_cast<uint8_t>(*p)];
        if (v < 0) {  // "=" or any other character
          ended = true;
          break;
        }
        bits = (bits << 6) | static_cast<uint32_t>(v);
        nbits += 6;
        if (nbits >= 8) {
          nbits -= 8;
          out.push_back(static_cast<uint8_t>(bits >> nbits));
        }
      }
      if (out.size() >= 16 * 1024 || ended) {
        if (!out.empty() && kox_write(fd, out.data(), static_cast<unsigned>(out.size())) < 0) {
          write_error_ = true;
          return -1;
        }
        out.clear();
      }
      if (ended) return 0;
      if (!read_piece()) break;
    }
    if (!out.empty() && kox_write(fd, out.data(), static_cast<unsigned>(out.size())) < 0) write_error_ = true;
    return -1;
  }

  int data(bool first, const std::string &name, bool from_header) {
    Target t;
    if (!target_of(first, name, from_header, &t)) {
      koCSDiagOutput(0, "base64Function (): Couldn't open %s for output.", name.c_str());
      koCSDiagOutput(0, "base64Function (): No filename given for subsequent section.");
      fail(KOCS_B64_OUTPUT);
      return kStop;
    }
    koCSDiagOutput(3, "base64Function (): Creating %s.", t.path.c_str());
    int rc = 0;
    if (t.in_place) {
      KOX_STAT st{};
      const int mode = kox_stat(input_.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : 0600;
      rc = replace_file(input_, mode, [&](int fd) { return decode_into(fd); }) == KOX_RPL_OK ? 0 : -1;
      if (rc != 0 && !eof_ && !write_error_) return create_failed(t);
    } else {
      const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (t.exclusive ? O_EXCL : O_TRUNC);
      const int fd = kox_open(t.path.c_str(), flags, 0660);
      if (fd < 0) return create_failed(t);
      rc = decode_into(fd);
      if (kox_close(fd) != 0) write_error_ = true;
    }
    if (write_error_) {
      koCSDiagOutput(0, "base64Function (): write error on %s, errno %d.", t.path.c_str(), errno);
      fail(KOCS_B64_OUTPUT);
      return kStop;
    }
    if (rc != 0) {
      koCSDiagOutput(0, "base64Function (): Unexpected end of file encountered in %s.", input_.c_str());
      fail(KOCS_B64_EOF);
      return kStop;
    }
    return 0;
  }

  int create_failed(const Target &t) {
    koCSDiagOutput(0, "base64Function (): Couldn't open %s for output.", t.path.c_str());
    koCSDiagOutput(0, "base64Function (): No filename given for subsequent section.");
    fail(KOCS_B64_OUTPUT);
    return kStop;
  }

  std::string input_;
  std::string output_;
  std::string dir_;
  FILE *in_;
  char piece_[kReadChars + 1] = {};
  bool eof_ = false;
  bool write_error_ = false;
  int result_ = 0;
};

int decode(const char *input, const char *output) {
  if (input == nullptr || output == nullptr) return KOCS_WRONG_PARAMETER;
  Stream in(kox_fopen(input, "r"));
  if (in.get() == nullptr) {
    koCSDiagOutput(0, "base64Function (): inputfile not found (%s).", input);
    return KOCS_B64_INPUT;
  }
  return Decoder(input, output, in.get()).run();
}

}  // namespace
}  // namespace zyn::kcs

extern "C" {

int kocsBase64Encode(const char *input, const char *output) { return zyn::kcs::encode(input, output); }

int kocsBase64Decode(const char *input, const char *output) { return zyn::kcs::decode(input, output); }

}  // extern "C"

// The frames between the CAPI library and its exchange, and the message
// writer and reader both sides use (see capi_wire.h).  A struct longer than
// 254 bytes is written with the 0xFF escape and a word length, as CAPI 2.0
// gives it; the reader accepts both forms.
#include "platform/capi/capi_wire.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/socket/sockutil.h"

namespace zyn::capi {

// Builds and parses CAPI messages and names the two socket files of an exchange. The writer starts
// from a zeroed 12-byte header and appends parameters behind it; the length field is filled in
// only in the copy that bytes() returns. The reader keeps one cursor that moves forward, so
// parameters must be read in the order they were written. Its error flag is never cleared, so a
// caller can read every field and test bad() once at the end.
std::string exchange_path(const std::string& dir) { return dir + "/exchange"; }
std::string control_path(const std::string& dir) { return dir + "/control"; }

int connect_unix(const std::string& path, int type) { return sock_unix_connect(path.c_str(), type); }

MessageWriter::MessageWriter(std::uint16_t appl, std::uint8_t command, std::uint8_t subcommand,
                             std::uint16_t number, std::uint32_t address)
    : b_(kHeaderSize, 0) {
  put16(b_, kOffApplId, appl);
  b_[kOffCommand] = command;
  b_[kOffSubcommand] = subcommand;
  put16(b_, kOffNumber, number);
  put32(b_, kOffAddress, address);
}

MessageWriter& MessageWriter::byte(std::uint8_t v) {
  b_.push_back(v);
  return *this;
}
MessageWriter& MessageWriter::word(std::uint16_t v) { return byte(static_cast<std::uint8_t>(v)).byte(v >> 8); }
MessageWriter& MessageWriter::dword(std::uint32_t v) {
  return word(static_cast<std::uint16_t>(v)).word(static_cast<std::uint16_t>(v >> 16));
}
MessageWriter& MessageWriter::qword(std::uint64_t v) {
  return dword(static_cast<std::uint32_t>(v)).dword(static_cast<std::uint32_t>(v >> 32));
}

MessageWriter& MessageWriter::structure(std::span<const std::uint8_t> contents) {
  // 0xFF as a length byte is the escape, so 254 is the longest short form; 300 bytes go out as FF
  // 2C 01 and then the contents.
  if (contents.size() < 0xFF) {
    byte(static_cast<std::uint8_t>(contents.size()));
  } else {
    byte(0xFF).word(static_cast<std::uint16_t>(contents.size()));
  }
  b_.insert(b_.end(), contents.begin(), contents.end());
  return *this;
}

std::vector<std::uint8_t> MessageWriter::bytes() const {
  std::vector<std::uint8_t> out = b_;
  put16(out, kOffLength, static_cast<std::uint16_t>(out.size()));
  return out;
}

MessageReader::MessageReader(std::span<const std::uint8_t> message) : m_(message) {
  if (m_.size() < kHeaderSize) bad_ = true;
}

std::uint16_t MessageReader::word() {
  if (at_ + 2 > m_.size()) {
    bad_ = true;
    return 0;
  }
  at_ += 2;
  return get16(m_, at_ - 2);
}

std::uint32_t MessageReader::dword() {
  if (at_ + 4 > m_.size()) {
    bad_ = true;
    return 0;
  }
  at_ += 4;
  return get32(m_, at_ - 4);
}

std::span<const std::uint8_t> MessageReader::structure() {
  if (at_ + 1 > m_.size()) {
    bad_ = true;
    return {};
  }
  std::size_t len = m_[at_++];
  if (len == 0xFF) {
    if (at_ + 2 > m_.size()) {
      bad_ = true;
      return {};
    }
    len = get16(m_, at_);
    at_ += 2;
  }
  if (at_ + len > m_.size()) {
    bad_ = true;
    // With the cursor at the end each later read fails too, so the bytes of a broken struct are
    // not taken for the next parameter.
    at_ = m_.size();
    return {};
  }
  at_ += len;
  return m_.subspan(at_ - len, len);
}

}  // namespace zyn::capi

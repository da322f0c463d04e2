// What the certificate, request and OCSP tests of libkoComSec share: the
// openssl tool run in a temporary directory (certificates, keys, a small
// CA with its index), hex and file helpers.
#ifndef ZYN_TESTS_SECURITY_KOCOMSEC_PKI_SUPPORT_H
#define ZYN_TESTS_SECURITY_KOCOMSEC_PKI_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {

// Runs a shell command line (openssl and its arguments) with its output
// in a file of dir; the exit code (-1 when it did not end normally) and the
// output text.  Every openssl command ends by itself: no input is read from
// the terminal (stdin is /dev/null).
struct ToolResult {
  int code = -1;
  std::string out;
};
inline ToolResult run_tool(const TempDir& dir, const std::string& cmd) {
  const std::string log = dir.file("tool.out");
  const std::string line = "cd '" + dir.path() + "' && " + cmd + " </dev/null >'" + log + "' 2>&1";
  const int status = std::system(line.c_str());
  ToolResult r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(log);
  return r;
}

// Runs cmd and expects success; its output.
inline std::string tool(const TempDir& dir, const std::string& cmd) {
  const ToolResult r = run_tool(dir, cmd);
  EXPECT_EQ(r.code, 0) << cmd << "\n" << r.out;
  return r.out;
}

inline std::vector<uint8_t> from_hex(const std::string& text) {
  std::vector<uint8_t> out;
  int hi = -1;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi << 4 | v));
      hi = -1;
    }
  }
  return out;
}

// A DER item by hand: tag, definite length (up to 65535) and value.
inline std::string der(int tag, const std::string& value) {
  std::string h(1, static_cast<char>(tag));
  if (value.size() < 128) {
    h += static_cast<char>(value.size());
  } else {
    h += '\x82';
    h += static_cast<char>(value.size() >> 8);
    h += static_cast<char>(value.size() & 0xFF);
  }
  return h + value;
}

inline std::string bytes_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The text after "key=" on the line of out that starts with it ("" if none).
inline std::string value_after(const std::string& out, const std::string& key) {
  for (const std::string& l : lines_of(out))
    if (l.rfind(key, 0) == 0) return l.substr(key.size());
  return "";
}

// A self-signed certificate by "openssl req -x509": key file name.key, the
// certificate name.pem (and name.der), subject subj, valid for days.
inline void self_signed(const TempDir& dir, const std::string& name, int bits, int days, const std::string& subj) {
  tool(dir, "openssl req -x509 -newkey rsa:" + std::to_string(bits) + " -nodes -keyout " + name + ".key -out " + name +
                ".pem -days " + std::to_string(days) + " -subj '" + subj + "'");
  tool(dir, "openssl x509 -in " + name + ".pem -outform DER -out " + name + ".der");
}

// A CA in dir: ca.key / ca.pem (subject "/O=zyn test/CN=zyn test CA") and
// what "openssl ca" needs (ca.cnf, index.txt, serial).  issue() makes a
// certificate name.pem for a fresh key name.key signed by it.
inline void make_ca(const TempDir& dir, const std::string& ca = "ca") {
  self_signed(dir, ca, 2048, 3650, "/O=zyn test/CN=zyn test CA " + ca);
  write_file(dir.file(ca + ".index"), "");
  write_file(dir.file(ca + ".serial"), "1000\n");
  write_file(dir.file(ca + ".cnf"),
             "[ca]\ndefault_ca = this\n[this]\ndatabase = " + ca + ".index\nserial = " + ca +
                 ".serial\nnew_certs_dir = .\ncertificate = " + ca + ".pem\nprivate_key = " + ca +
                 ".key\ndefault_md = sha256\npolicy = any\nunique_subject = no\ncopy_extensions = none\n"
                 "[any]\ncommonName = supplied\norganizationName = optional\n");
}
inline void issue(const TempDir& dir, const std::string& name, const std::string& subj, const std::string& ca = "ca",
                  const std::string& dates = "-days 365") {
  tool(dir, "openssl req -new -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name + ".csr -subj '" + subj +
                "'");
  tool(dir, "openssl ca -batch -notext -config " + ca + ".cnf " + dates + " -in " + name + ".csr -out " + name +
                ".pem");
}

}  // namespace zyn::test

#endif

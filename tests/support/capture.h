// Capture of what a standard descriptor receives, descriptors and user
// rights of the test process.
#ifndef ZYN_TESTS_SUPPORT_CAPTURE_H
#define ZYN_TESTS_SUPPORT_CAPTURE_H

#include <cstdio>
#include <string>

namespace zyn::test {

// Everything written to descriptor fd (1 or 2) between construction and
// text() goes to a temporary file instead.
class CaptureFd {
 public:
  explicit CaptureFd(int fd);
  ~CaptureFd();
  CaptureFd(const CaptureFd&) = delete;
  CaptureFd& operator=(const CaptureFd&) = delete;

  // What fd received; the descriptor is restored.
  std::string text();

 private:
  void restore();
  int fd_;
  int saved_ = -1;
  std::FILE* tmp_ = nullptr;
};

// Number of open descriptors of this process (to show that nothing leaks).
int open_fds();

// In a child: gives up root so that file permissions apply (no-op otherwise).
bool drop_root();

// Whether a child can give up root (false in some containers); tests that
// need denied permissions skip otherwise.
bool can_drop_root();

}  // namespace zyn::test

#endif

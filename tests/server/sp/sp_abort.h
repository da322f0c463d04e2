// The operator's stop of running workers, as the monitor gives it: the
// event ZYNSP_SIGABRT of an installation, set from a thread of the test as
// soon as a worker's output file has begun to grow.  Header only.
#ifndef ZYN_TESTS_SERVER_SP_SP_ABORT_H
#define ZYN_TESTS_SERVER_SP_SP_ABORT_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/named/named.h"

namespace zyn::test {

class AbortWhenGrowing {
 public:
  // Holds the event of the database directory db (so that a worker opens
  // it as it is, not a fresh one) and watches output, at most 20 s.
  AbortWhenGrowing(const std::string& db, const std::string& output) {
    bool created = false;
    EXPECT_EQ(event_.open_or_create(db, "ZYNSP_SIGABRT", &created), zyn::named::kNamedOk);
    thread_ = std::thread([this, output] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      struct stat st {};
      while ((::stat(output.c_str(), &st) != 0 || st.st_size == 0) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      (void)event_.set();  // a worker that was not stopped shows in its job
    });
  }
  ~AbortWhenGrowing() { join(); }
  AbortWhenGrowing(const AbortWhenGrowing&) = delete;
  AbortWhenGrowing& operator=(const AbortWhenGrowing&) = delete;

  // Waits for the watch to end (the event is set then).
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // Resets the event for the next run.
  void reset() {
    join();
    EXPECT_EQ(event_.reset(), zyn::named::kNamedOk);
  }

 private:
  zyn::named::NamedEvent event_;
  std::thread thread_;
};

}  // namespace zyn::test

#endif

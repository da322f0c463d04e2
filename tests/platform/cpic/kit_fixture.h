// The CPI-C kit's tests: a network directory of the test's own, side
// information for a partner LU, and a responder in a forked child that
// takes the attach on the LU's socket as the TP starter does and runs the
// test's steps after its Accept.
#ifndef ZYN_TESTS_PLATFORM_CPIC_KIT_FIXTURE_H
#define ZYN_TESTS_PLATFORM_CPIC_KIT_FIXTURE_H

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/cpic/cpicnet.h"
#include "platform/cpic/wcpic32.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace zyn::cpictest {

using Conv = unsigned char[CPIC_CONV_ID_SIZE];

// The 124 bytes of side information, fields blank-padded.
inline std::string side_info(const std::string &dest, const std::string &lu, const std::string &tp,
                             const std::string &mode = "#INTER") {
  std::string s(CPIC_SIDE_INFO_SIZE, '\0');
  auto field = [&](size_t at, size_t width, const std::string &v) {
    for (size_t i = 0; i < width; ++i) s[at + i] = i < v.size() ? v[i] : ' ';
  };
  field(0, 8, dest);
  field(8, 17, lu);
  field(32, 64, tp);
  field(96, 8, mode);
  field(108, 8, "");
  field(116, 8, "");
  return s;
}

// One Receive: its return code, data_received, status and the bytes.
struct Got {
  CM_RETURN_CODE rc = -1;
  CM_INT32 data_received = -1, status = -1;
  std::string bytes;
};
inline Got receive(const unsigned char *conv, CM_INT32 room) {
  Got g;
  std::string buf(static_cast<size_t>(room) + 1, '\0');
  CM_INT32 len = 0, rts = 0;
  cmrcv(conv, reinterpret_cast<unsigned char *>(buf.data()), &room, &g.data_received, &len, &g.status, &rts, &g.rc);
  g.bytes = buf.substr(0, static_cast<size_t>(len));
  return g;
}
inline CM_RETURN_CODE send(const unsigned char *conv, const std::string &data, CM_INT32 send_type) {
  CM_RETURN_CODE rc = -1;
  cmsst(conv, &send_type, &rc);
  if (rc != CM_OK) return rc;
  const CM_INT32 len = static_cast<CM_INT32>(data.size());
  CM_INT32 rts = 0;
  cmsend(conv, reinterpret_cast<const unsigned char *>(data.data()), &len, &rts, &rc);
  return rc;
}

// In a responder's process: takes one attach from listener as the TP
// starter does, answers it with reply_rc (and the initiator's faults) and,
// for CM_OK, leaves the conversation where cmaccp takes it, with the
// responder's faults.  The test fails when no attach comes.
inline void take_attach(int listener, int32_t reply_rc, const std::string &initiator_faults,
                        const std::string &responder_faults) {
  const int fd = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(fd, 3);
  zyn::cpic::Frame f;
  ASSERT_EQ(zyn::cpic::read_frame(fd, &f), 0);
  ASSERT_EQ(f.type, 'A');
  ASSERT_TRUE(zyn::cpic::write_reply(fd, reply_rc, initiator_faults));
  if (reply_rc != CM_OK) return;
  ::setenv(zyn::cpic::kConvFdVar, std::to_string(fd).c_str(), 1);
  ::setenv(zyn::cpic::kAttachVar, f.payload.c_str(), 1);
  ::setenv(zyn::cpic::kFaultVar, responder_faults.c_str(), 1);
}

class Kit : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv(zyn::cpic::kNetVar, tmp_.path().c_str(), 1);
    ::setenv(zyn::cpic::kLuVar, "NETA.INIT", 1);
    ::unsetenv(zyn::cpic::kTraceVar);
  }
  void TearDown() override {
    (void)WinCPICCleanup();
    if (responder_ > 0) (void)zyn::test::wait_for(responder_, 1000);
  }

  // Listens on the LU's socket; the forked child takes one attach, answers
  // it with reply_rc and faults, accepts (expecting accept_rc) and runs body.
  void responder(const std::function<void(const unsigned char *)> &body, int32_t reply_rc = CM_OK,
                 const std::string &initiator_faults = "", const std::string &responder_faults = "",
                 const std::string &lu = "NETB.RESP", CM_RETURN_CODE accept_rc = CM_OK) {
    const int listener = zyn::cpic::listen_at(zyn::cpic::lu_socket(lu));
    ASSERT_GE(listener, 0);
    responder_ = zyn::test::fork_child([&] {
      ASSERT_NO_FATAL_FAILURE(take_attach(listener, reply_rc, initiator_faults, responder_faults));
      if (reply_rc != CM_OK) return;
      Conv conv{};
      CM_RETURN_CODE rc = -1;
      cmaccp(conv, &rc);
      ASSERT_EQ(rc, accept_rc);
      body(conv);
    });
    ::close(listener);
  }
  // The responder's end: 0 when every check of its steps held.
  int responder_result() {
    const int rc = zyn::test::wait_for(responder_, 20000);
    responder_ = -1;
    return rc;
  }

  // Side information for "DEST" and an allocated conversation with sync
  // level sync; the return code of cmallc.
  CM_RETURN_CODE allocate(unsigned char *conv, CM_INT32 sync = CM_NONE, const std::string &lu = "NETB.RESP",
                          const std::string &tp = "ZYNRCV") {
    WCPICDATA data{};
    EXPECT_EQ(WinCPICStartup(1, &data), 0);
    const std::string side = side_info("DEST", lu, tp);
    const CM_INT32 len = CPIC_SIDE_INFO_SIZE;
    CM_RETURN_CODE rc = -1;
    xcmssi(reinterpret_cast<const unsigned char *>(" "), reinterpret_cast<const unsigned char *>(side.data()), &len, &rc);
    EXPECT_EQ(rc, CM_OK);
    cminit(conv, reinterpret_cast<const unsigned char *>("DEST    "), &rc);
    EXPECT_EQ(rc, CM_OK);
    cmssl(conv, &sync, &rc);
    EXPECT_EQ(rc, CM_OK);
    cmallc(conv, &rc);
    return rc;
  }

  zyn::test::TempDir tmp_;
  pid_t responder_ = -1;
};

}  // namespace zyn::cpictest

#endif

// The CPI-C kit's calls between two processes: allocation and accept, the
// send turn, confirmations, records handed out in pieces, the ends of a
// conversation and injected faults.
#include "platform/cpic/wcpic32.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/cpic/kit_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"

namespace zyn::cpictest {
namespace {

// Drives both ends of a conversation: the test process allocates and sends as the initiator, while
// a forked child accepts and runs the lambda given to responder(). That call must come before
// allocate, since it opens the listening socket. The two scripts have to mirror each other, one
// side receiving where the other sends, or a call is left waiting. Checks made in the child reach
// the test through its exit status, which responder_result() collects. The cases go on to
// confirmation, records in pieces, abnormal ends, injected faults, refusals and the call trace.
TEST_F(Kit, AllocateReachesTheResponderWithTheAttachAndTheTurnGoesBackAndForth) {
  responder([](const unsigned char *c) {
    unsigned char name[CPIC_LU_NAME_SIZE];
    CM_INT32 len = 0;
    CM_RETURN_CODE rc = -1;
    cmepln(c, name, &len, &rc);
    EXPECT_EQ(rc, CM_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(name), static_cast<size_t>(len)), "NETA.INIT");
    const Got g = receive(c, 100);
    EXPECT_EQ(g.rc, CM_OK);
    EXPECT_EQ(g.bytes, "SSRM");
    EXPECT_EQ(g.data_received, CM_COMPLETE_DATA_RECEIVED);
    EXPECT_EQ(g.status, CM_SEND_RECEIVED);
    EXPECT_EQ(send(c, "SSID", CM_SEND_AND_PREP_TO_RECEIVE), CM_OK);
    EXPECT_EQ(receive(c, 100).rc, CM_DEALLOCATED_NORMAL);
  });
  Conv conv{};
  ASSERT_EQ(allocate(conv), CM_OK);
  EXPECT_EQ(send(conv, "SSRM", CM_SEND_AND_PREP_TO_RECEIVE), CM_OK);
  const Got g = receive(conv, 100);
  EXPECT_EQ(g.rc, CM_OK);
  EXPECT_EQ(g.bytes, "SSID");
  EXPECT_EQ(g.status, CM_SEND_RECEIVED);
  const CM_INT32 flush = CM_DEALLOCATE_FLUSH;
  CM_RETURN_CODE rc = -1;
  cmsdt(conv, &flush, &rc);
  cmdeal(conv, &rc);
  EXPECT_EQ(rc, CM_OK);
  EXPECT_EQ(responder_result(), 0);
}

TEST_F(Kit, AReceiveInSendStatePassesTheTurn) {
  responder([](const unsigned char *c) {
    // The initiator has sent nothing here. Its own receive hands over the turn, so this one
    // returns a status without data.
    const Got g = receive(c, 100);
    EXPECT_EQ(g.rc, CM_OK);
    EXPECT_EQ(g.data_received, CM_NO_DATA_RECEIVED);
    EXPECT_EQ(g.status, CM_SEND_RECEIVED);
    // Buffered data carries no change of turn, which is why the initiator sees "first" with no
    // status and has to receive again for "second".
    EXPECT_EQ(send(c, "first", CM_BUFFER_DATA), CM_OK);  // the turn stays here
    EXPECT_EQ(send(c, "second", CM_SEND_AND_PREP_TO_RECEIVE), CM_OK);
    EXPECT_EQ(receive(c, 100).rc, CM_DEALLOCATED_NORMAL);
  });
  Conv conv{};
  ASSERT_EQ(allocate(conv), CM_OK);
  const Got first = receive(conv, 100);
  EXPECT_EQ(first.bytes, "first");
  EXPECT_EQ(first.status, CM_NO_STATUS_RECEIVED);
  const Got second = receive(conv, 100);
  EXPECT_EQ(second.bytes, "second");
  EXPECT_EQ(second.status, CM_SEND_RECEIVED);
  CM_RETURN_CODE rc = -1;
  cmdeal(conv, &rc);  // deallocate type sync level with sync level none: a flush
  EXPECT_EQ(rc, CM_OK);
  EXPECT_EQ(responder_result(), 0);
}

TEST_F(Kit, ConfirmWaitsForConfirmedAndSendAndConfirmCarriesTheRequestWithTheData) {
  responder([](const unsigned char *c) {
    Got g = receive(c, 100);
    EXPECT_EQ(g.rc, CM_OK);
    EXPECT_EQ(g.data_received, CM_NO_DATA_RECEIVED);
    EXPECT_EQ(g.status, CM_CONFIRM_RECEIVED);
    CM_RETURN_CODE rc = -1;
    // The initiator's cmcfm is still waiting at this point; this answer is what lets it return.
    cmcfmd(c, &rc);
    EXPECT_EQ(rc, CM_OK);
    g = receive(c, 100);
    EXPECT_EQ(g.bytes, "data");
    EXPECT_EQ(g.status, CM_CONFIRM_RECEIVED);
    cmcfmd(c, &rc);
    EXPECT_EQ(rc, CM_OK);
    g = receive(c, 100);  // a prepare to receive at sync level confirm
    EXPECT_EQ(g.bytes, "turn");
    EXPECT_EQ(g.status, CM_CONFIRM_SEND_RECEIVED);
    cmcfmd(c, &rc);
    EXPECT_EQ(rc, CM_OK);
    EXPECT_EQ(send(c, "back", CM_SEND_AND_PREP_TO_RECEIVE), CM_OK);  // confirmed gave it the turn
    EXPECT_EQ(receive(c, 100).rc, CM_DEALLOCATED_ABEND);
  });
  Conv conv{};
  // Sync level confirm is needed for the whole test. At the default of none, passing the turn asks
  // for no confirmation, as the earlier tests show.
  ASSERT_EQ(allocate(conv, CM_CONFIRM), CM_OK);
  CM_INT32 rts = 0;
  CM_RETURN_CODE rc = -1;
  cmcfm(conv, &rts, &rc);
  EXPECT_EQ(rc, CM_OK);
  EXPECT_EQ(send(conv, "data", CM_SEND_AND_CONFIRM), CM_OK);
  EXPECT_EQ(send(conv, "turn", CM_SEND_AND_PREP_TO_RECEIVE), CM_OK);
  // The responder's send also passes the turn at sync level confirm, so the request to confirm
  // arrives together with "back" and the right to send.
  const Got g = receive(conv, 100);
  EXPECT_EQ(g.bytes, "back");
  EXPECT_EQ(g.status, CM_CONFIRM_SEND_RECEIVED);
  cmcfmd(conv, &rc);  // the responder's send waits for this
  EXPECT_EQ(rc, CM_OK);
  // The default type follows the sync level and would ask the responder to confirm the end. Abend
  // ends the conversation at once, and the responder's last receive reports it.
  const CM_INT32 abend = CM_DEALLOCATE_ABEND;
  cmsdt(conv, &abend, &rc);
  cmdeal(conv, &rc);
  EXPECT_EQ(rc, CM_OK);
  EXPECT_EQ(responder_result(), 0);
}

TEST_F(Kit, ARecordLongerThanTheRoomComesInPiecesWithItsStatusOnTheLast) {
  responder([](const unsigned char *c) {
    std::string joined;
    Got g;
    int calls = 0;
    do {
      // Ten bytes into room for four arrive as 4, 4 and 2, so three calls are expected. The first
      // two say incomplete and carry no status; the turn comes with the last piece.
      g = receive(c, 4);
      EXPECT_EQ(g.rc, CM_OK);
      joined += g.bytes;
      ++calls;
      if (g.data_received == CM_INCOMPLETE_DATA_RECEIVED) {
        EXPECT_EQ(g.status, CM_NO_STATUS_RECEIVED);
      }
    } while (g.data_received == CM_INCOMPLETE_DATA_RECEIVED && calls < 10);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(joined, "0123456789");
    EXPECT_EQ(g.data_received, CM_COMPLETE_DATA_RECEIVED);
    EXPECT_EQ(g.status, CM_SEND_RECEIVED);
  });
  Conv conv{};
  ASSERT_EQ(allocate(conv), CM_OK);
  EXPECT_EQ(send(conv, "0123456789", CM_SEND_AND_PREP_TO_RECEIVE), CM_OK);
  EXPECT_EQ(responder_result(), 0);
}

// A partner that ends abnormally, by deallocating so or by ending without a
// deallocation, is CM_DEALLOCATED_ABEND at the next call, and the
// conversation is gone after it.
struct EndCase {
  const char *name;
  bool dies;  // the partner's process ends without deallocating
};
// Runs each test below for both kinds of end, which the initiator must not be able to tell apart.
class KitEnd : public Kit, public ::testing::WithParamInterface<EndCase> {};

TEST_P(KitEnd, APartnerThatEndsAbnormallyGivesDeallocatedAbend) {
  const bool dies = GetParam().dies;
  responder([dies](const unsigned char *c) {
    const Got g = receive(c, 100);
    EXPECT_EQ(g.status, CM_SEND_RECEIVED);
    // _exit skips destructors and exit handlers, so nothing deallocates on the way out. The kernel
    // just closes the socket, and status 0 still lets the parent's wait succeed.
    if (dies) ::_exit(0);
    const CM_INT32 abend = CM_DEALLOCATE_ABEND;
    CM_RETURN_CODE rc = -1;
    cmsdt(c, &abend, &rc);
    cmdeal(c, &rc);
    EXPECT_EQ(rc, CM_OK);
  });
  Conv conv{};
  ASSERT_EQ(allocate(conv), CM_OK);
  EXPECT_EQ(send(conv, "go", CM_SEND_AND_PREP_TO_RECEIVE), CM_OK);
  // Waiting for the child first settles the order: its end has already happened when the receive
  // is made.
  EXPECT_EQ(responder_result(), 0);
  EXPECT_EQ(receive(conv, 100).rc, CM_DEALLOCATED_ABEND);
  EXPECT_EQ(receive(conv, 100).rc, CM_PROGRAM_PARAMETER_CHECK);  // no such conversation any more
}

TEST_P(KitEnd, ASendAfterThePartnerEndedAbnormallyGivesDeallocatedAbend) {
  const bool dies = GetParam().dies;
  responder([dies](const unsigned char *c) {
    EXPECT_EQ(receive(c, 100).status, CM_SEND_RECEIVED);
    // Gives the turn back before ending, so the initiator is in send state and must learn of the
    // end from a send.
    EXPECT_EQ(send(c, "yours", CM_SEND_AND_PREP_TO_RECEIVE), CM_OK);
    if (dies) ::_exit(0);
    const CM_INT32 abend = CM_DEALLOCATE_ABEND;
    CM_RETURN_CODE rc = -1;
    cmsdt(c, &abend, &rc);
    cmdeal(c, &rc);
  });
  Conv conv{};
  ASSERT_EQ(allocate(conv), CM_OK);
  EXPECT_EQ(send(conv, "go", CM_SEND_AND_PREP_TO_RECEIVE), CM_OK);
  EXPECT_EQ(receive(conv, 100).status, CM_SEND_RECEIVED);
  // Without this wait the send below could run before the partner has ended and be accepted.
  EXPECT_EQ(responder_result(), 0);
  EXPECT_EQ(send(conv, "late", CM_BUFFER_DATA), CM_DEALLOCATED_ABEND);
}

INSTANTIATE_TEST_SUITE_P(Ends, KitEnd, ::testing::Values(EndCase{"Deallocated", false}, EndCase{"ProcessEnded", true}),
                         zyn::test::NamedCase());

TEST_F(Kit, AnInjectedLineLossAnswersThatCallAndEndsTheConversation) {
  // The fault text names the call, the code and which call it hits: the second cmsend answers 95.
  // It travels in the reply to the attach, so the initiator has it before its first send. The
  // child ignores its receive's result because the conversation breaks off.
  responder([](const unsigned char *c) { (void)receive(c, 100); }, CM_OK, "cmsend 95 2;");
  Conv conv{};
  ASSERT_EQ(allocate(conv), CM_OK);
  EXPECT_EQ(send(conv, "one", CM_BUFFER_DATA), CM_OK);
  EXPECT_EQ(send(conv, "two", CM_BUFFER_DATA), ZYNCPIC_LINE_LOST);
  EXPECT_EQ(send(conv, "three", CM_BUFFER_DATA), CM_PROGRAM_PARAMETER_CHECK);  // the conversation is gone
  EXPECT_EQ(responder_result(), 0);
}

TEST_F(Kit, AnAcceptInjectedAsIncompleteIsCompletedByWait) {
  // The responder's fault makes its first cmaccp answer 35, matched by the accept code expected in
  // the last argument. The body ignores the conversation id it is given and takes the one cmwait
  // returns.
  responder(
      [](const unsigned char *) {
        Conv waited{};
        // Two codes come back: rc tells whether the wait itself worked, conv_rc how the pending
        // accept ended.
        CM_RETURN_CODE conv_rc = -1, rc = -1;
        cmwait(waited, &conv_rc, &rc);
        EXPECT_EQ(rc, CM_OK);
        EXPECT_EQ(conv_rc, CM_OK);
        EXPECT_EQ(receive(waited, 10).bytes, "x");
      },
      CM_OK, "", "cmaccp 35 1;", "NETB.RESP", CM_OPERATION_INCOMPLETE);
  Conv conv{};
  ASSERT_EQ(allocate(conv), CM_OK);
  EXPECT_EQ(send(conv, "x", CM_SEND_AND_PREP_TO_RECEIVE), CM_OK);
  EXPECT_EQ(responder_result(), 0);
}

TEST_F(Kit, TheStartersRefusalIsTheAllocationsCodeAndAnLuNobodyServesCannotBeReached) {
  // On a refusal the child returns right after its reply, so the empty body is never run.
  responder([](const unsigned char *) {}, CM_TPN_NOT_RECOGNIZED);
  Conv conv{};
  EXPECT_EQ(allocate(conv), CM_TPN_NOT_RECOGNIZED);
  EXPECT_EQ(responder_result(), 0);
  Conv other{};
  // No socket is listening for this LU. The failure therefore comes from the connection and not
  // from a starter's answer, and its code allows a retry.
  EXPECT_EQ(allocate(other, CM_NONE, "NETB.NOBODY"), CM_ALLOCATE_FAILURE_RETRY);
}

TEST_F(Kit, CallsOutOfTheirStateOrWithBadValuesAreRefused) {
  CM_RETURN_CODE rc = -1;
  Conv conv{};
  cminit(conv, reinterpret_cast<const unsigned char *>("NOSIDE  "), &rc);
  EXPECT_EQ(rc, CM_PROGRAM_PARAMETER_CHECK);  // no side information of that name
  const std::string side = side_info("DEST", "NETB.RESP", "ZYNRCV");
  // Side information is 124 bytes long; 100 must be refused although the buffer itself is
  // complete.
  const CM_INT32 short_len = 100;
  xcmssi(reinterpret_cast<const unsigned char *>(" "), reinterpret_cast<const unsigned char *>(side.data()), &short_len,
         &rc);
  EXPECT_EQ(rc, CM_PROGRAM_PARAMETER_CHECK);
  Conv accepted{};
  ::unsetenv(zyn::cpic::kConvFdVar);
  // A started program finds its conversation through the variable cleared above. Without it the
  // accept is a state error, not a bad parameter.
  cmaccp(accepted, &rc);
  EXPECT_EQ(rc, CM_PROGRAM_STATE_CHECK);  // nothing was handed to this process
  EXPECT_EQ(WinCPICStartup(2, nullptr), 1);
}

TEST_F(Kit, EveryCallIsTracedWithItsValueAndCode) {
  // The variable is set before the fork and before the first kit call, so both processes have it
  // and the startup call is traced too.
  const std::string trace = tmp_.file("calls.trace");
  ::setenv(zyn::cpic::kTraceVar, trace.c_str(), 1);
  responder([](const unsigned char *c) { (void)receive(c, 100); });
  Conv conv{};
  ASSERT_EQ(allocate(conv, CM_NONE), CM_OK);
  EXPECT_EQ(send(conv, "abc", CM_SEND_AND_PREP_TO_RECEIVE), CM_OK);
  EXPECT_EQ(responder_result(), 0);
  const std::string text = zyn::test::read_file(trace);
  // The values come from the calls above: 124 is the side information's length, cmsend 3 the
  // length of "abc", and DEST appears without its blank padding. The lines are looked up one by
  // one, so their order is not checked.
  for (const char *line : {"WinCPICStartup 1 -> 0\n", "xcmssi 124 -> 0\n", "cminit DEST -> 0\n", "cmssl 0 -> 0\n",
                           "cmallc -> 0\n", "cmsst 3 -> 0\n", "cmsend 3 -> 0\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

}  // namespace
}  // namespace zyn::cpictest

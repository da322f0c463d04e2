// The road through the post-processing service on both sides: a user's SEND
// /CREATE with compression and encryption to a partner whose parameters ask
// for header version 1 of both and for the stations' own keys (USEPKI N).
// The sender's service converts, compresses and encrypts the file before
// the transmitter sends it; the receiver's service decrypts with its own
// key, verifies with the sender's, decompresses, converts back and
// delivers; the file arrives at its target byte for byte and the response
// ends the send.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/db/sqlutil.h"
#include "tests/e2e/road.h"
#include "tests/support/files.h"
#include "tests/support/online_keys.h"

namespace zyn::e2e {
namespace {

using zyn::test::read_file;
using zyn::test::write_file;

class SpRoad : public Road {
 protected:
  SpRoad() {
    // The key pairs are made here, before the children that write the rows.
    for (const Site* s : {&a_, &b_}) EXPECT_FALSE(keys_.private_file(s->sid()).empty());
    for (const Site* s : {&a_, &b_}) {
      const std::string own = s->sid(), partner = s == &a_ ? b_.sid() : a_.sid();
      // The key rows carry the key pair ids, by which the receiver finds
      // the keys a file's header names.
      const auto own_id = static_cast<int32_t>(keys_.key_pair_id(own));
      const auto partner_id = static_cast<int32_t>(keys_.key_pair_id(partner));
      s->in_db([&] {
        ASSERT_EQ(keys_.add_row(own_id, own, own, false), 0);
        ASSERT_EQ(keys_.add_row(partner_id, partner, partner, true), 0);
        ASSERT_EQ(zyn::sql::exec("UPDATE OP SET USEPKI = ?, COMPFLAGS = ?, CRYPFLAGS = ? WHERE SID = ?",
                                 zyn::sql::in("N", "1", "1", partner.c_str())),
                  0);
      });
    }
  }
  bool all_ended() const { return open_commands(a_) == "none" && open_commands(b_) == "none"; }
  std::string state() const {
    return "---- " + a_.sid() + ":\n" + all_commands(a_) + "---- " + b_.sid() + ":\n" + all_commands(b_) +
           deliveries(b_) + logs();
  }

  zyn::test::OnlineKeys keys_;
};

TEST_F(SpRoad, ACompressedAndEncryptedSendArrivesByteForByte) {
  start_monitors();
  if (HasFatalFailure()) return;
  const std::string bytes = pattern(300000, 5);
  write_file(a_.file("sealed.dat"), bytes);
  const std::string reply = command(a_, "SEND /CREATE DSN='" + a_.file("sealed.dat") + "' (SID=" + b_.sid() +
                                            " DSNNEW=SEALED COMPRESSION=YES ENCRYPTION=YES)");
  ASSERT_EQ(reply.substr(0, 2), "0 ") << reply;
  ASSERT_TRUE(eventually([&] { return read_file(b_.file("usrdat/SEALED")) == bytes; }, 120000))
      << read_file(b_.file("usrdat/SEALED")).size() << " bytes arrived\n" << state();
  ASSERT_TRUE(eventually([&] { return all_ended(); })) << state();
  // Both monitors handed the file to their service, whose workers ran each
  // step, and took it back.  The gateway writes the lines of different
  // processes in the order they reach it, so order is checked only among
  // the monitor's own lines.
  const std::vector<std::string> a_steps = {"<TO_ZYNSP",     "<CONVERT_READY", "<COMPRESS_READY",
                                            "<CRYPT_READY",  "<FROM_ZYNSP",    "<SK_SENT"};
  const std::vector<std::string> b_steps = {"<OFTP_RCV_END",     "<TO_ZYNSP",         "<DECRYPT_READY",
                                            "<DECOMPRESS_READY", "<CONVERT_RCV_READY", "<FROM_ZYNSP",
                                            "<IZ_DELIVERED",     "<OFTP_SNDEERP"};
  const std::vector<std::string> a_monitor = {"<TO_ZYNSP", "<FROM_ZYNSP"};
  const std::vector<std::string> b_monitor = {"<TO_ZYNSP", "<FROM_ZYNSP", "<IZ_DELIVERED"};
  for (const auto& [site, steps, ordered] : {std::tuple{&a_, a_steps, a_monitor}, std::tuple{&b_, b_steps, b_monitor}}) {
    const Site& s = *site;
    const auto missing = [&] {
      for (const std::string& step : steps)
        if (!missing_step(monitor_log(s), {step}).empty()) return step;
      return missing_step(monitor_log(s), ordered);
    };
    EXPECT_TRUE(eventually([&] { return missing().empty(); }, 20000)) << s.sid() << ": " << missing() << "\n"
                                                                      << monitor_log(s);
  }
}

}  // namespace
}  // namespace zyn::e2e

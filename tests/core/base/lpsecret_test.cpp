// The masker of the OFTP commands' password fields: an SSID's SSIDPSWD and
// an SFID's SFIDPSWD show as asterisks whether the command is given whole or
// in pieces cut anywhere, and every other byte and command stays as it is.
#include "core/base/lpsecret.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_name.h"

namespace {

// An SSID with the password SECRET12 (bytes 27 to 34).
std::string ssid() {
  std::string code = "O0013000000PARTNER1";
  code.resize(25, ' ');
  return "X5" + code + "SECRET12" + "02048" + "BYNN" + "099" + "     " + "USERDATA" + "\r";
}

// An SFID whose password field (bytes 27 to 35) holds "RSV" and the file
// password FILEPW.
std::string sfid() {
  std::string dsn = "PAYROLL";
  dsn.resize(26, ' ');
  std::string s = "H" + dsn + "RSV" + "FILEPW" + "261227" + "120000" + std::string(8, ' ');
  s.resize(128, '0');
  return s;
}

std::string masked(std::string s) {
  lpsecret_mask_command(reinterpret_cast<unsigned char *>(s.data()), static_cast<long>(s.size()));
  return s;
}

// The command masked piece by piece, cut at the given places.
std::string masked_in_pieces(std::string s, std::initializer_list<size_t> cuts) {
  size_t from = 0;
  const int letter = static_cast<unsigned char>(s[0]);
  auto piece = [&](size_t to) {
    lpsecret_mask_piece(letter, static_cast<long>(from), reinterpret_cast<unsigned char *>(s.data() + from),
                        static_cast<long>(to - from));
    from = to;
  };
  for (size_t c : cuts) piece(c);
  piece(s.size());
  return s;
}

struct Whole {
  const char *name;
  std::string command;
  size_t field;
  size_t size;
};

class MaskWhole : public ::testing::TestWithParam<Whole> {};

TEST_P(MaskWhole, HidesThePasswordFieldAndNothingElse) {
  const Whole &c = GetParam();
  const std::string out = masked(c.command);
  ASSERT_EQ(out.size(), c.command.size());
  EXPECT_EQ(out.substr(c.field, c.size), std::string(c.size, '*'));
  EXPECT_EQ(out.substr(0, c.field), c.command.substr(0, c.field));
  EXPECT_EQ(out.substr(c.field + c.size), c.command.substr(c.field + c.size));
}

INSTANTIATE_TEST_SUITE_P(Commands, MaskWhole,
                         ::testing::Values(Whole{"ssid", ssid(), LPSECRET_SSID_PSWD_OFFSET, LPSECRET_SSID_PSWD_LEN},
                                           Whole{"sfid", sfid(), LPSECRET_SFID_PSWD_OFFSET, LPSECRET_SFID_PSWD_LEN}),
                         zyn::test::NamedCase());

TEST(Mask, EveryCutOfACommandGivesTheWholeCommandsMask) {
  for (const std::string &cmd : {ssid(), sfid()}) {
    const std::string want = masked(cmd);
    for (size_t a = 1; a < cmd.size(); ++a) {
      EXPECT_EQ(masked_in_pieces(cmd, {a}), want) << "cut at " << a;
      for (size_t b = a + 1; b < cmd.size() && b < a + 9; ++b)
        EXPECT_EQ(masked_in_pieces(cmd, {a, b}), want) << "cuts at " << a << " and " << b;
    }
  }
}

TEST(Mask, OtherCommandsAndShortBuffersStayAsTheyAre) {
  for (const std::string &cmd : {std::string("D") + std::string(60, 'S'), std::string("E") + std::string(105, 'P'),
                                 std::string("F04\r"), std::string("X2SHORT")}) {
    EXPECT_EQ(masked(cmd), cmd);
  }
  EXPECT_EQ(masked(ssid().substr(0, 30)), ssid().substr(0, 27) + "***") << "what is there of the field";
  lpsecret_mask_command(nullptr, 61);  // no buffer: nothing to do
  lpsecret_mask_piece('X', 27, nullptr, 8);
}

TEST(Mask, TheFirstNameMasksTheSame) {
  std::string s = sfid();
  lpsecret_mask_ssid(reinterpret_cast<unsigned char *>(s.data()), static_cast<long>(s.size()));
  EXPECT_EQ(s, masked(sfid()));
}

}  // namespace

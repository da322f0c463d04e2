// Masking of secret keyword values in command texts.
#include "core/cmd/cmdtext.h"

#include <gtest/gtest.h>

namespace {

// Keywords match in either case, and a doubled quote belongs to the value. Text inside another
// value's quotes and a keyword without a value stay as they are. A null text gives an empty
// string.
TEST(CmdText, SecretValuesAreMasked) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"USER UID=OTTO PASSWORD=geheim NAME=X", "USER UID=OTTO PASSWORD=*** NAME=X"},
      {"USER password = 'with blank' uid=x", "USER password = *** uid=x"},
      {"USER PASSWORD=\"a\"\"b\"", "USER PASSWORD=***"},
      {"MODST (PSWFROM=abc PSWTO=def)", "MODST (PSWFROM=*** PSWTO=***)"},
      {"SEND DSN='PASSWORD=inside a quote'", "SEND DSN='PASSWORD=inside a quote'"},
      {"OPCMD CMD='x' PASSWORD=", "OPCMD CMD='x' PASSWORD="},
      {"PASSWORD", "PASSWORD"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(cmdtext_masked(c.in), c.out) << c.in;
  EXPECT_EQ(cmdtext_masked(nullptr), "");
}

// Without a closing quote the value's end is unknown, so everything after it is hidden.
TEST(CmdText, UnclosedQuoteIsMaskedToTheEnd) {
  EXPECT_EQ(cmdtext_masked("USER PASSWORD='never closed"), "USER PASSWORD=***");
}

}  // namespace

#include <gtest/gtest.h>

#include "remote/port_arg.hpp"
#include "text/error.hpp"

namespace skorra::remote {
namespace {

TEST(PortArg, DecimalFromOneTo65535) {
  EXPECT_EQ(parsePortArg("5432"), 5432);
  EXPECT_EQ(parsePortArg("080"), 80);
  EXPECT_EQ(parsePortArg("+65535"), 65535);
  EXPECT_EQ(parsePortArg("1"), 1);
  for (const char* bad : {"0", "65536", "-1", "-0", "abc", "", "+", "80.0", " 80", "0x50",
                          "99999999999999999999999"}) {
    try {
      parsePortArg(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "PORT must be a port number") << bad;
    }
  }
}

}  // namespace
}  // namespace skorra::remote

/*
 * Checks that switchValue accepts only the exact lowercase words on and off and throws Error
 * otherwise. It also checks that onOffCmd names its command after the first word of the usage,
 * completes on and off, and wants exactly one argument.
 */
#include "commands/on_off.hpp"

#include <gtest/gtest.h>

#include "text/error.hpp"

namespace skorra::commands {
namespace {

TEST(SwitchValue, OnlyTheExactWords) {
  EXPECT_TRUE(switchValue("on"));
  EXPECT_FALSE(switchValue("off"));
  for (const char* bad : {"", "ON", "Off", "on ", "yes", "1", "true"}) {
    try {
      switchValue(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "use on or off") << bad;
    }
  }
}

TEST(OnOffCmd, TakesOneWordAndCompletesBoth) {
  auto cmd = onOffCmd("sleep on|off", "Sleep", [](cli::Command&, const cli::Args&) {});
  EXPECT_EQ(cmd->name(), "sleep");
  EXPECT_EQ(cmd->validArgs, (std::vector<std::string>{"on", "off"}));
  ASSERT_TRUE(cmd->args);
  EXPECT_NO_THROW((*cmd->args)(*cmd, {"on"}));
  // Zero or two arguments are usage errors.
  EXPECT_THROW((*cmd->args)(*cmd, {}), cli::UsageError);
  EXPECT_THROW((*cmd->args)(*cmd, {"on", "off"}), cli::UsageError);
}

}  // namespace
}  // namespace skorra::commands

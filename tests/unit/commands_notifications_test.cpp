/*
 * Tests the notification settings commands. merge folds a server JSON answer into Settings key by
 * key, apply sets switches from KEY=on|off arguments in order, and text lists the three known
 * switches. apply checks every argument before changing anything, so one bad word leaves the
 * settings as they were.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/notifications.hpp"
#include "json/record.hpp"
#include "text/error.hpp"

namespace skorra::notifications {
namespace {

Settings fromJson(const std::string& text) {
  Settings s;
  merge(s, text);
  return s;
}

TEST(Apply, SetsKnownSwitchesInOrder) {
  Settings s = fromJson(R"({"deploy_failed":true,"crashed":true,"weekly":false})");
  apply(s, {"crashed=on", "crashed=off", "weekly=on"});
  // The later argument wins, so crashed ends off, and keys are encoded in sorted order.
  EXPECT_EQ(json::encodeCompact(s), R"({"crashed":false,"deploy_failed":true,"weekly":true})");
}

TEST(Apply, RefusesAndChangesNothing) {
  const std::string message =
      "use KEY=on|off with KEY one of deploy_failed, crashed, backup_failed";
  for (const char* bad : {"crashed=ON", "crashed=true", "crashed", "crashed=on=x",
                          "crashed=", "=on", "backup_failed=on", "Crashed=on"}) {
    SCOPED_TRACE(bad);
    Settings s = fromJson(R"({"crashed":true,"deploy_failed":false})");
    try {
      // The valid first argument is not applied either, because the whole batch is refused.
      apply(s, {"deploy_failed=on", bad});
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), message);
    }
    EXPECT_EQ(json::encodeCompact(s), R"({"crashed":true,"deploy_failed":false})");
  }
}

TEST(Merge, KeepsSwitchesTheAnswerDoesNotMention) {
  Settings s = fromJson(R"({"crashed":true,"deploy_failed":true})");
  merge(s, R"({"crashed":false,"new":true})");
  EXPECT_EQ(json::encodeCompact(s), R"({"crashed":false,"deploy_failed":true,"new":true})");
  // An empty or null answer changes nothing, while a non-boolean value throws.
  merge(s, "");
  merge(s, "null");
  EXPECT_EQ(s.size(), 3u);
  EXPECT_THROW(merge(s, R"({"crashed":"yes"})"), Error);
}

TEST(Text, ShowsTheThreeKnownSwitches) {
  EXPECT_EQ(text(fromJson(R"({"crashed":true,"other":true})")),
            "deploy_failed  off\n"
            "crashed        on\n"
            "backup_failed  off\n");
  // A null answer leaves the settings null, and apply then refuses even a known switch.
  Settings none = fromJson("null");
  EXPECT_EQ(json::encodeCompact(none), "null");
  EXPECT_THROW(apply(none, {"crashed=on"}), Error);
}

}  // namespace
}  // namespace skorra::notifications

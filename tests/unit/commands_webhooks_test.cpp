#include <gtest/gtest.h>

#include <vector>

#include "commands/webhooks.hpp"

namespace skorra::webhooks {
namespace {

Webhook hook(std::string id) {
  Webhook w;
  w.id = std::move(id);
  return w;
}

TEST(MatchWebhook, ExactIdOrPrefixOfAtLeastSixBytes) {
  std::vector<Webhook> list = {hook("abcdef12xyz"), hook("abcdef"), hook("zz")};
  struct Case {
    const char* ref;
    const char* found;  // nullptr: no match
  } cases[] = {
      {"abcdef", "abcdef12xyz"},  // an earlier prefix match beats a later exact match
      {"abcdef12xyz", "abcdef12xyz"},
      {"abcde", nullptr},  // five bytes: only a whole identifier matches
      {"zz", "zz"},
      {"z", nullptr},
      {"abcdef12xyzq", nullptr},
      {"", nullptr},
      {"bcdef1", nullptr},  // a prefix, not a substring
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    const Webhook* w = matchWebhook(list, c.ref);
    if (c.found == nullptr) {
      EXPECT_EQ(w, nullptr);
    } else {
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->id, c.found);
    }
  }
}

TEST(MatchWebhook, SharedPrefixPicksTheFirst) {
  std::vector<Webhook> list = {hook("wh_aaaa1111"), hook("wh_aaaa2222")};
  EXPECT_EQ(matchWebhook(list, "wh_aaaa")->id, "wh_aaaa1111");
  EXPECT_EQ(matchWebhook(list, "wh_aaaa2")->id, "wh_aaaa2222");
}

TEST(ListRows, EventsEnabledAndLastColumn) {
  Webhook a = hook("wh_0123456789");
  a.url = "https://example.com/a";
  a.enabled = true;
  a.lastStatus = 0;
  a.lastError = "timeout";  // the status wins over the error
  Webhook b = hook("short");
  b.url = "https://example.com/b";
  b.events = json::List<std::string>(std::vector<std::string>{"deployment.failed", "x"});
  b.lastError = "refused";
  Webhook c = hook("wh_cccccccc");
  c.events.markPresent();  // an empty list also means all events
  auto rows = listRows({a, b, c});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"wh_01234", "https://example.com/a", "all", "true", "0"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"short", "https://example.com/b",
                                               "deployment.failed,x", "false", "error"}));
  EXPECT_EQ(rows[2][2], "all");
  EXPECT_EQ(rows[2][4], "-");
}

}  // namespace
}  // namespace skorra::webhooks

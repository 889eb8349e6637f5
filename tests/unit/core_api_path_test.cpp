/*
 * Tests that seg percent-escapes one URL path segment, leaving plain identifiers alone but
 * escaping slashes, dot-only segments and UTF-8 bytes. It also tests that Query keeps parameters
 * in insertion order with form encoding, where a space becomes a plus sign.
 */
#include <gtest/gtest.h>

#include "core/api_path.hpp"

namespace skorra {
namespace {

TEST(ApiPath, SegmentsAreEscapedAndPlainIdsUnchanged) {
  EXPECT_EQ(seg("svc_abc-123"), "svc_abc-123");
  EXPECT_EQ(seg("../../projects/P"), "..%2F..%2Fprojects%2FP");
  // Lone dots are escaped so that the segment cannot act as a current or parent directory step.
  EXPECT_EQ(seg(".."), "%2E%2E");
  EXPECT_EQ(seg("."), "%2E");
  EXPECT_EQ(seg("a b?c#d%e+f&g"), "a%20b%3Fc%23d%25e%2Bf%26g");
  EXPECT_EQ(seg("\xc3\xa9"), "%C3%A9");
}

TEST(ApiPath, QueryKeepsOrderAndFormEncodes) {
  Query q;
  q.add("email", "a+b@example.com").add("since", "1h ago").add("x", "&=");
  EXPECT_EQ(q.str(), "?email=a%2Bb%40example.com&since=1h+ago&x=%26%3D");
  EXPECT_EQ(Query().str(), "");
}

}  // namespace
}  // namespace skorra

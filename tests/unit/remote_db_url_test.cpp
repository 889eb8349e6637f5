#include <gtest/gtest.h>

#include "remote/db_url.hpp"

namespace skorra::remote {
namespace {

TEST(DbUrl, ParsesPartsAndWritesThemBack) {
  auto u = parseDbUrl("Postgres://al%40ice:p%3Ass@db.internal:6543/sh%20op?sslmode=require#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "postgres");
  EXPECT_EQ(u->user(), "al@ice");
  EXPECT_EQ(u->password(), "p:ss");
  EXPECT_EQ(u->host, "db.internal");
  EXPECT_EQ(u->port, "6543");
  EXPECT_EQ(u->path(), "/sh op");
  EXPECT_EQ(u->str(), "postgres://al%40ice:p%3Ass@db.internal:6543/sh%20op?sslmode=require#frag");

  auto v6 = parseDbUrl("redis://[::1]:7000");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "[::1]");
  EXPECT_EQ(v6->port, "7000");
  EXPECT_EQ(v6->str(), "redis://[::1]:7000");

  auto emptyUser = parseDbUrl("postgres://@db");
  ASSERT_TRUE(emptyUser);
  EXPECT_TRUE(emptyUser->hasUser);
  EXPECT_EQ(emptyUser->str(), "postgres://@db");
}

TEST(DbUrl, RejectsWhatCannotBeDialled) {
  for (const char* bad :
       {"", "db.internal:5432", "postgres:/db", "postgres://db:abc/x", "postgres://db/%zz",
        "postgres://a%2@db", "1x://db", "postgres://d\tb", "postgres://[::1/x"})
    EXPECT_FALSE(parseDbUrl(bad)) << bad;
}

}  // namespace
}  // namespace skorra::remote

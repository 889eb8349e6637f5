#include <gtest/gtest.h>

#include "remote/db_client.hpp"
#include "remote/db_url.hpp"
#include "text/error.hpp"

namespace skorra::remote {
namespace {

using Vars = std::map<std::string, std::optional<std::string>>;

TEST(DetectDatabase, FirstUsableVariableInOrderAndTheSchemeDecides) {
  struct Case {
    Vars vars;
    const char* kind;
  } cases[] = {
      {{{"DATABASE_URL", std::nullopt}, {"REDIS_URL", "redis://r"}}, "redis"},
      {{{"DATABASE_URL", "redis://r"}, {"MYSQL_URL", "mysql://m"}}, "redis"},
      {{{"MONGO_URL", "mongodb://m"}, {"MYSQL_URL", "mysql://m"}}, "mysql"},
      {{{"DATABASE_URL", ""}, {"MONGO_URL", "MongoDB://m"}}, "mongo"},
      {{{"DATABASE_URL", "postgresql://p"}}, "postgres"},
      {{{"DATABASE_URL", "rediss://p"}}, "redis"},
      {{{"DATABASE_URL", "mongodb+srv://c"}, {"REDIS_URL", "%zz"}, {"MONGO_URL", "mysql://m"}},
       "mysql"},
  };
  for (const auto& c : cases) EXPECT_EQ(detectDatabase(c.vars).kind, c.kind);

  try {
    detectDatabase({{"DATABASE_URL", "mongodb+srv://c"}, {"OTHER_URL", "postgres://p"}});
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "this service has no DATABASE_URL, MYSQL_URL, REDIS_URL or MONGO_URL variable");
  }
}

TEST(DbClient, RemotePortIsTheUrlsOrTheDefault) {
  EXPECT_EQ(detectDatabase({{"DATABASE_URL", "postgres://p:6543"}}).remotePort(), 6543);
  EXPECT_EQ(detectDatabase({{"DATABASE_URL", "postgres://p"}}).remotePort(), 5432);
  EXPECT_EQ(detectDatabase({{"DATABASE_URL", "mysql://p:"}}).remotePort(), 3306);
  EXPECT_EQ(detectDatabase({{"DATABASE_URL", "redis://p"}}).remotePort(), 6379);
  EXPECT_EQ(detectDatabase({{"DATABASE_URL", "mongodb://p"}}).remotePort(), 27017);
  // No range test: the platform is asked for what the URL says.
  EXPECT_EQ(detectDatabase({{"DATABASE_URL", "redis://p:99999"}}).remotePort(), 99999);
  EXPECT_EQ(detectDatabase({{"DATABASE_URL", "redis://p:00006380"}}).remotePort(), 6380);
  // Never another port than the URL's, also for one of many digits.
  EXPECT_EQ(detectDatabase({{"DATABASE_URL", "postgres://p:12345678901/db"}}).remotePort(),
            12345678901);
  EXPECT_EQ(detectDatabase({{"DATABASE_URL", "postgres://p:123456789012345678901"}}).remotePort(),
            INT64_MAX);
}

TEST(DbClient, ClientCommandPerKind) {
  struct Case {
    const char* url;
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> env;
  } cases[] = {
      {"postgres://alice:s3cret@db:6543/shop?sslmode=require",
       "psql",
       {"postgres://alice@127.0.0.1:40000/shop?sslmode=require"},
       {"PGPASSWORD=s3cret"}},
      {"postgres://db/shop", "psql", {"postgres://127.0.0.1:40000/shop"}, {}},
      {"postgres://alice@db/shop", "psql", {"postgres://alice@127.0.0.1:40000/shop"}, {}},
      {"postgres://alice:@db", "psql", {"postgres://alice@127.0.0.1:40000"}, {}},
      // The password never reaches the command line, also without a user name.
      {"postgres://:pw@db/x", "psql", {"postgres://127.0.0.1:40000/x"}, {"PGPASSWORD=pw"}},
      {"mysql://bob:p%40ss@m:3307/app?x=1",
       "mysql",
       {"-h", "127.0.0.1", "-P", "40000", "-u", "bob", "app"},
       {"MYSQL_PWD=p@ss"}},
      {"mysql://m/", "mysql", {"-h", "127.0.0.1", "-P", "40000", "-u", ""}, {}},
      // A database name shaped like an option cannot become one.
      {"mysql://u@m/--init-command=DROP",
       "mysql",
       {"-h", "127.0.0.1", "-P", "40000", "-u", "u", "--database=--init-command=DROP"},
       {}},
      {"redis://:pw@r/3", "redis-cli", {"-h", "127.0.0.1", "-p", "40000"}, {"REDISCLI_AUTH=pw"}},
      {"rediss://u:pw@r",
       "redis-cli",
       {"-h", "127.0.0.1", "-p", "40000", "--user", "u"},
       {"REDISCLI_AUTH=pw"}},
      {"redis://u@r", "redis-cli", {"-h", "127.0.0.1", "-p", "40000"}, {}},
      {"mongodb://u:p@m:27018/admin?authSource=admin",
       "mongosh",
       {"mongodb://u:p@127.0.0.1:40000/admin?authSource=admin"},
       {}},
  };
  for (const auto& c : cases) {
    DbClient db = detectDatabase({{"DATABASE_URL", c.url}});
    ClientCommand cmd = db.clientCommand(40000);
    EXPECT_EQ(cmd.program, c.program) << c.url;
    EXPECT_EQ(cmd.args, c.args) << c.url;
    EXPECT_EQ(cmd.env, c.env) << c.url;
    // The detected database is left as it was.
    EXPECT_EQ(db.url.str(), parseDbUrl(c.url)->str());
  }
}

TEST(DbClient, DecodedNulNamesTheVariableNotTheValue) {
  struct Case {
    const char* variable;
    const char* url;
    const char* error;
  } cases[] = {
      {"DATABASE_URL", "postgres://u:se%00cret@db:5432/app",
       "DATABASE_URL holds a NUL byte (%00), which cannot be passed to psql"},
      {"MYSQL_URL", "mysql://u@db:3306/ap%00p",
       "MYSQL_URL holds a NUL byte (%00), which cannot be passed to mysql"},
      {"REDIS_URL", "redis://us%00er:pw@r",
       "REDIS_URL holds a NUL byte (%00), which cannot be passed to redis-cli"},
  };
  for (const auto& c : cases) {
    try {
      detectDatabase({{c.variable, c.url}}).clientCommand(1);
      ADD_FAILURE() << c.url;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  // Left encoded in a URL that the program decodes itself, a NUL is the program's to refuse.
  EXPECT_NO_THROW(detectDatabase({{"DATABASE_URL", "postgres://db/ap%00p"}}).clientCommand(1));
  EXPECT_NO_THROW(detectDatabase({{"MONGO_URL", "mongodb://u:p%00w@m/db"}}).clientCommand(1));
}

TEST(DbClient, UnknownKindIsUnsupported) {
  DbClient db{"oracle", *parseDbUrl("oracle://o"), "DATABASE_URL"};
  EXPECT_THROW(
      {
        try {
          db.clientCommand(1);
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "unsupported database");
          throw;
        }
      },
      Error);
}

}  // namespace
}  // namespace skorra::remote

/*
 * Tests newClient and apiErrorFrom. newClient strips trailing slashes from the API URL and takes
 * the token from SKORRA_TOKEN when it is non-empty, else from the config. apiErrorFrom builds an
 * ApiError from an HTTP status and a response body.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/client.hpp"
#include "core/config.hpp"

namespace skorra {
namespace {

// The token variable of the environment is unset around each test.
class NewClient : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("SKORRA_TOKEN"); }
  void TearDown() override { unsetenv("SKORRA_TOKEN"); }
};

TEST_F(NewClient, TrimsBaseAndPrefersEnvironmentToken) {
  Config c;
  c.apiUrl = "https://api.example///";
  c.token = "file-token";
  EXPECT_EQ(newClient(c).base, "https://api.example");
  EXPECT_EQ(newClient(c).token, "file-token");
  setenv("SKORRA_TOKEN", "", 1);
  EXPECT_EQ(newClient(c).token, "file-token");
  setenv("SKORRA_TOKEN", "env-token", 1);
  EXPECT_EQ(newClient(c).token, "env-token");
}

TEST(ApiErrorText, EnvelopeStatusAndLoginHint) {
  // A body that is not the JSON error envelope yields only HTTP and the status. A 401 with no
  // message gets the login hint, but an envelope message wins over it.
  EXPECT_STREQ(apiErrorFrom(500, "<html>oops</html>").what(), "HTTP 500");
  EXPECT_STREQ(apiErrorFrom(401, "").what(), "not logged in; run `skorra login`");
  EXPECT_STREQ(apiErrorFrom(401, R"({"error":{"message":"expired"}})").what(), "expired");
  ApiError e = apiErrorFrom(
      422,
      R"({"error":{"code":"invalid","message":"bad","status":200,"fields":{"name":"taken"}}})");
  // The HTTP status is kept even though the envelope claims 200.
  EXPECT_EQ(e.status, 422);
  EXPECT_EQ(e.code, "invalid");
  EXPECT_EQ(e.fields.at("name"), "taken");
}

}  // namespace
}  // namespace skorra

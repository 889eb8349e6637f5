#include <gtest/gtest.h>

#include "core/api_error.hpp"
#include "remote/websocket.hpp"
#include "remote/ws_address.hpp"

namespace skorra::remote {
namespace {

TEST(WsUrl, RewritesOnlyExactLowerCaseSchemes) {
  EXPECT_EQ(wsURL("https://api.example.com/base", "/v1/x?a=1"),
            "wss://api.example.com/base/v1/x?a=1");
  EXPECT_EQ(wsURL("http://localhost:8080", "/v1/x"), "ws://localhost:8080/v1/x");
  EXPECT_EQ(wsURL("HTTPS://api.example.com", "/v1/x"), "HTTPS://api.example.com/v1/x");
  EXPECT_EQ(wsURL("ftp://h", "/p"), "ftp://h/p");
}

TEST(WsAddress, SplitsWhatDiallingNeeds) {
  struct Case {
    const char* url;
    bool secure;
    const char *host, *port, *hostHeader, *target;
  } cases[] = {
      {"ws://127.0.0.1:8080/v1/x?cmd=a", false, "127.0.0.1", "8080", "127.0.0.1:8080",
       "/v1/x?cmd=a"},
      {"wss://api.example.com/v1/x", true, "api.example.com", "443", "api.example.com", "/v1/x"},
      {"HTTP://h", false, "h", "80", "h", "/"},
      {"https://h:8443?x#frag", true, "h", "8443", "h:8443", "/?x"},
      {"ws://[::1]:9/p", false, "::1", "9", "[::1]:9", "/p"},
  };
  for (const auto& c : cases) {
    WsAddress a = parseWsAddress(c.url);
    EXPECT_EQ(a.secure, c.secure) << c.url;
    EXPECT_EQ(a.host, c.host) << c.url;
    EXPECT_EQ(a.port, c.port) << c.url;
    EXPECT_EQ(a.hostHeader, c.hostHeader) << c.url;
    EXPECT_EQ(a.target, c.target) << c.url;
  }
  for (const char* bad : {"localhost:8080/v1", "ftp://h/x", "ws:///x", "ws://h:99999/", "ws://h:x/",
                          "ws://u@h/", "ws://[::1/"})
    EXPECT_THROW(parseWsAddress(bad), Error) << bad;
}

TEST(RefusalError, EnvelopeWithMessageBecomesApiError) {
  auto err = refusalError(
      403, R"({"error":{"code":"forbidden","message":"no exec","fields":{"a":"b"}}})", "fallback");
  try {
    std::rethrow_exception(err);
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status, 403);
    EXPECT_EQ(e.code, "forbidden");
    EXPECT_EQ(e.message, "no exec");
    EXPECT_TRUE(e.fields.empty());
  }
}

TEST(RefusalError, AnythingElseIsTheWebSocketError) {
  for (const char* body : {"", "<html>", R"({"error":{"code":"x","message":""}})",
                           R"({"error":{"code":7,"message":"typed wrong"}})", R"({"message":"m"})",
                           R"({"error":null})", "[1]"}) {
    try {
      std::rethrow_exception(refusalError(401, body, "websocket: refused"));
    } catch (const ApiError&) {
      ADD_FAILURE() << body;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "websocket: refused") << body;
    }
  }
  // Only the first 65,536 bytes are read: an envelope cut there no longer decodes.
  std::string big = R"({"error":{"code":"x","message":")" + std::string(70000, 'm') + "\"}}";
  EXPECT_THROW(
      {
        try {
          std::rethrow_exception(refusalError(400, big, "cut"));
        } catch (const ApiError&) {
          FAIL();
        }
      },
      Error);
}

}  // namespace
}  // namespace skorra::remote

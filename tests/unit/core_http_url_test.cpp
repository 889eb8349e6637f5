#include "core/http_url.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text/error.hpp"

namespace skorra {
namespace {

TEST(HttpUrl, FaultsOfUrlsThatAreNoWebAddress) {
  struct Case {
    const char* url;
    const char* fault;  // nullptr: a web address
  };
  const Case cases[] = {
      {"http://localhost:8080", nullptr},
      {"https://api.example/v1/me?x=1", nullptr},
      {"HTTPS://api.example", nullptr},
      {"Http://127.0.0.1:8080/v1", nullptr},
      {"http://[::1]:8080/v1", nullptr},
      {"http://user:pass@host/v1", nullptr},
      {"http://h", nullptr},
      {"127.0.0.1:8080", "missing scheme"},
      {"127.0.0.1:8080/v1/me", "missing scheme"},
      {"/v1/me", "missing scheme"},
      {"", "missing scheme"},
      {"://host", "missing scheme"},
      {"1http://host", "missing scheme"},
      {"ht tp://host", "missing scheme"},
      {"localhost:8080", "unsupported scheme \"localhost\""},
      {"localhost:8080/v1/me", "unsupported scheme \"localhost\""},
      {"ftp://127.0.0.1:9/", "unsupported scheme \"ftp\""},
      {"file:///etc/passwd", "unsupported scheme \"file\""},
      {"javascript:alert(1)", "unsupported scheme \"javascript\""},
      {"skorra+pay://x", "unsupported scheme \"skorra+pay\""},
      {"ws://host", "unsupported scheme \"ws\""},
      {"http:/127.0.0.1:8080", "missing host"},
      {"http:127.0.0.1:8080", "missing host"},
      {"http:///127.0.0.1:8080", "missing host"},
      {"https://", "missing host"},
      {"http://:8080/v1", "missing host"},
      {"http://user@:8080", "missing host"},
      {"http://?q=1", "missing host"},
      {"http://#x", "missing host"},
      {"http://[]:80", "missing host"},
      {"http://[::1", "missing host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto fault = httpUrlFault(c.url);
    if (c.fault) {
      ASSERT_TRUE(fault.has_value());
      EXPECT_EQ(*fault, c.fault);
    } else {
      EXPECT_FALSE(fault.has_value()) << *fault;
    }
  }
}

TEST(HttpUrl, RequestUrlThatCannotBeCreatedNamesUrlAndReason) {
  try {
    checkRequestUrl("localhost:8080/v1/me");
    FAIL() << "accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "parse \"localhost:8080/v1/me\": unsupported scheme \"localhost\"");
  }
  try {
    checkRequestUrl("http:/h\n/v1");
    FAIL() << "accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "parse \"http:/h\\n/v1\": missing host");
  }
  EXPECT_NO_THROW(checkRequestUrl("http://127.0.0.1:8080/v1/me"));
}

}  // namespace
}  // namespace skorra

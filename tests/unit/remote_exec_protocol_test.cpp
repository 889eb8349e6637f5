#include <gtest/gtest.h>

#include "remote/exec_protocol.hpp"

namespace skorra::remote::exec {
namespace {

TEST(ExecPath, QueryInOrderAndFormEncoded) {
  EXPECT_EQ(execPath("svc_1", "env_1", defaultCommand(), "", true),
            "/v1/services/svc_1/instances/env_1/exec?cmd=%2Fbin%2Fsh&cmd=-c&cmd=command+-v+bash+"
            "%3E%2Fdev%2Fnull+%26%26+exec+bash+-l+%7C%7C+exec+sh+-l&tty=1");
  EXPECT_EQ(execPath("svc_1", "env_1", {"ls", "-la", "a b"}, "web-1", false),
            "/v1/services/svc_1/instances/env_1/exec?cmd=ls&cmd=-la&cmd=a+b&replica=web-1");
  // Identifiers are single path segments.
  EXPECT_EQ(execPath("../x", "e", {"id"}, "", false),
            "/v1/services/..%2Fx/instances/e/exec?cmd=id");
}

TEST(ExecMessages, KindByteThenPayload) {
  EXPECT_EQ(stdinMessage("ab"), std::string("\x00"
                                            "ab",
                                            3));
  EXPECT_EQ(stdinEndMessage(), std::string("\x02", 1));
  EXPECT_EQ(windowSizeMessage(120, 40), "\x01{\"cols\":120,\"rows\":40}");
}

TEST(ExitReport, DecodesWhatItCan) {
  struct Case {
    const char* json;
    int64_t code;
    const char* error;
  } cases[] = {
      {R"({"code":3})", 3, ""},
      {R"({"code":2,"error":"bad"})", 2, "bad"},
      {R"({"error":"boom"})", 0, "boom"},
      {R"({"code":"3","error":"x"})", 0, "x"},
      {R"({"code":1.5})", 0, ""},
      {R"({"code":4,"error":7})", 4, ""},
      {"not json", 0, ""},
      {"", 0, ""},
      {"[3]", 0, ""},
  };
  for (const auto& c : cases) {
    ExitReport r = decodeExitReport(c.json);
    EXPECT_EQ(r.code, c.code) << c.json;
    EXPECT_EQ(r.error, c.error) << c.json;
  }
}

TEST(ExitReport, CodesAndProcessStatus) {
  EXPECT_EQ(exitCodeOf({0, "boom"}), 1);
  EXPECT_EQ(exitCodeOf({2, "bad"}), 2);
  EXPECT_EQ(exitCodeOf({5, ""}), 5);
  EXPECT_EQ(exitCodeOf({0, ""}), 0);
  EXPECT_EQ(processStatus(3), 3);
  EXPECT_EQ(processStatus(255), 255);
  EXPECT_EQ(processStatus(257), 1);
  EXPECT_EQ(processStatus(256), 1);
  EXPECT_EQ(processStatus(-1), 255);
  EXPECT_EQ(processStatus(0), 0);
}

}  // namespace
}  // namespace skorra::remote::exec

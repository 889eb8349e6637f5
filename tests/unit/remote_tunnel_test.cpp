#include <gtest/gtest.h>

#include "remote/tunnel.hpp"

namespace skorra::remote {
namespace {

TEST(TunnelPath, PortInTheQuery) {
  EXPECT_EQ(tunnelPath("svc_1", "env_1", 5432),
            "/v1/services/svc_1/instances/env_1/tunnel?port=5432");
}

}  // namespace
}  // namespace skorra::remote

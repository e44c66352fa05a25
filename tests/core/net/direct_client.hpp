#pragma once

#include <utility>

#include <gtest/gtest.h>

#include "core/net/http_client.hpp"
#include "core/net/proxy_config.hpp"

namespace velmora::testkit {

// A client that never uses a proxy: loopback test requests must not reach
// one named in the environment.
inline HttpClient direct_client() {
  ProxySettings direct;
  direct.mode = "none";
  auto client = build_http_client(direct);
  EXPECT_TRUE(client.ok());
  return std::move(client).value();
}

}  // namespace velmora::testkit

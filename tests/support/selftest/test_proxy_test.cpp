/*
 * Drives a test proxy with libcurl and compares what the client received with what the proxy and
 * the origin each recorded. The cases cover proxy authentication, host routing, CONNECT tunnels
 * and fixed answers.
 */
#include "tests/support/test_proxy.hpp"

#include <gtest/gtest.h>

#include "tests/support/selftest/curl_fetch.hpp"
#include "tests/support/test_server.hpp"

namespace velmora::testkit {
namespace {

TEST(TestProxy, ForwardsAbsoluteFormRequestsAndRecordsProxyAuthorization) {
  TestServer origin;
  origin.serve("/file", {.body = Body::text("through the proxy")});
  TestProxy proxy;
  proxy.require_auth("pu", "pp");

  const Fetched refused = fetch(origin.url("/file"), {.proxy = proxy.url()});
  EXPECT_EQ(refused.status, 407);
  // The refusal has to come from the proxy itself, before anything reaches the origin.
  EXPECT_EQ(origin.request_count(), 0u);

  const Fetched got =
      fetch(origin.url("/file?x=1"), {.proxy = proxy.url(), .proxy_user_password = "pu:pp"});
  EXPECT_EQ(got.code, CURLE_OK);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "through the proxy");

  ASSERT_EQ(proxy.request_count(), 2u);
  // Index 0 is the refused attempt, which the proxy records too.
  const RecordedRequest seen = proxy.requests().at(1);
  EXPECT_EQ(seen.target, origin.url("/file?x=1"));
  EXPECT_EQ(seen.header("Proxy-Authorization"), "Basic cHU6cHA=");
  const RecordedRequest arrived = origin.requests().at(0);
  EXPECT_EQ(arrived.target, "/file?x=1");
  // The credentials are meant for the proxy alone and must not be passed on.
  EXPECT_EQ(arrived.header("Proxy-Authorization"), std::nullopt);
}

TEST(TestProxy, RoutesMadeUpHostsToTheOriginAndRefusesOthers) {
  TestServer origin;
  origin.serve("/f", {.body = Body::text("routed")});
  TestProxy proxy;
  // No route is set yet, so the made-up host has nowhere to go.
  EXPECT_EQ(fetch("http://files.example/f", {.proxy = proxy.url()}).status, 502);
  proxy.route_all_to(origin.port());
  const Fetched got = fetch("http://files.example/f", {.proxy = proxy.url()});
  EXPECT_EQ(got.body, "routed");
  // Routing changes where the proxy connects, while the Host header keeps the name the client
  // asked for.
  EXPECT_EQ(origin.requests().at(0).header("Host"), "files.example");
}

TEST(TestProxy, TunnelsConnectOnlyWhenAllowed) {
  TestServer origin;
  origin.serve("/t", {.body = Body::generated(70'000)});
  TestProxy proxy;
  const FetchOptions tunnelled{.proxy = proxy.url(), .proxy_tunnel = true};
  // A refused tunnel fails the whole transfer in libcurl, so the result code is checked.
  EXPECT_NE(fetch(origin.url("/t"), tunnelled).code, CURLE_OK);
  proxy.allow_connect(true);
  const Fetched got = fetch(origin.url("/t"), tunnelled);
  EXPECT_EQ(got.code, CURLE_OK);
  // Relies on generated() giving the same bytes for the same size.
  EXPECT_EQ(got.body, Body::generated(70'000).bytes());
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "CONNECT");
  EXPECT_EQ(requests[1].target, "127.0.0.1:" + std::to_string(origin.port()));
  // The refused attempt never got here, so the first request is the tunnelled one, in origin form.
  EXPECT_EQ(origin.requests().at(0).target, "/t");
}

TEST(TestProxy, AnswersFixedResponsesItself) {
  TestProxy proxy;
  proxy.answer_fixed(503, "busy", {{"Retry-After", "1"}});
  // The host need not resolve, because libcurl hands the full URL to the proxy.
  const Fetched got = fetch("http://nowhere.example/x", {.proxy = proxy.url()});
  EXPECT_EQ(got.status, 503);
  EXPECT_EQ(got.body, "busy");
  EXPECT_EQ(got.header("Retry-After"), "1");
}

}  // namespace
}  // namespace velmora::testkit

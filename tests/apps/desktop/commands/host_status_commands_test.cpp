// What the page asks the host about things the user relies on: where saved
// passwords are kept, and whether the browser extension can reach the program.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "apps/desktop/server/browser_server.hpp"
#include "tests/apps/desktop/commands/command_fixture.hpp"
#include "tests/support/browser_client.hpp"

namespace velmora::testkit {
namespace {

using nlohmann::json;

// A keyring service that answers but has no collection to store into.
class KeyringWithoutCollection final : public SecretStore {
 public:
  bool available() override { return true; }
  SecretLookup lookup(const std::string&) override { return SecretLookup::absent(); }
  bool store(const std::string&, const std::string&) override { return false; }
  void remove(const std::string&) override {}
};

const json login = {{"id", "936da01f-9abd-4d9d-80c7-02af85c822a8"},
                    {"domain", "example.com"},
                    {"username", "ann"},
                    {"password", "p@ss"},
                    {"created_at", "2024-05-01T10:20:30Z"}};

class HostStatusCommands : public CommandFixture {};

TEST_F(HostStatusCommands, SecretStorageSaysWhenPasswordsAreKeptInTheDatabase) {
  struct Case {
    const char* keyring_name;
    std::shared_ptr<SecretStore> keyring;
    bool in_database;
  };
  const Case cases[] = {
      {"no keyring answering", make_null_secret_store(), true},
      {"a keyring without a usable collection", std::make_shared<KeyringWithoutCollection>(), true},
      {"a keyring that keeps them", make_memory_secret_store(), false},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.keyring_name);
    if (core_) core_->shutdown();
    // A shell keeps the first state it manages: each case has a shell of its own.
    shell_ = std::make_shared<testing::FakeShellPort>();
    CoreOptions options;
    options.secrets = one.keyring;
    start_core(std::move(options));
    logs_.clear();
    ok("add_credential", {{"credential", login}});
    EXPECT_EQ(ok("get_secret_storage"), json({{"in_database", one.in_database}}));
    const auto warning = logs_.find("stays in the database");
    EXPECT_EQ(warning.has_value() && warning->level == spdlog::level::warn, one.in_database)
        << logs_.dump();
  }
}

TEST_F(HostStatusCommands, BrowserIntegrationReportsAPortHeldByAnotherProgram) {
  start_core();
  EXPECT_EQ(ok("get_browser_integration"), json({{"bind_failure", nullptr}}));

  // Another program listening on 127.0.0.1 holds the port.
  TestServer held;
  ASSERT_NE(held.port(), 0);
  Settings settings = core_->current_settings();
  settings.browser_integration_port = held.port();
  ASSERT_TRUE(core_->apply_settings(settings).ok());
  launch_browser_server(shell_, state_);

  const json answer = ok("get_browser_integration");
  ASSERT_TRUE(answer["bind_failure"].is_object()) << answer.dump();
  EXPECT_EQ(answer["bind_failure"]["port"], held.port());
  EXPECT_EQ(answer["bind_failure"]["port_in_use"], true);
  EXPECT_EQ(answer["bind_failure"]["error"], "Address already in use (os error 98)");
}

// A Firefox install that asked to use the program waits for the user, who
// allows or denies it through the page; the answer is stored, can be
// changed later (a revocation), and outlives the program.
TEST_F(HostStatusCommands, TheUserAnswersForAFirefoxInstallThatAsked) {
  start_core();
  state_->extension_origins = std::make_shared<ExtensionOrigins>(core_->download_manager->pool());
  BrowserServer::Options options;
  options.port = 0;
  options.extension_origins = state_->extension_origins;
  options.hand_overs = state_->hand_overs;
  auto server = BrowserServer::start(shell_, *core_, options);
  ASSERT_TRUE(server.ok()) << server.error();
  const std::uint16_t port = server.value()->port();
  const std::string origin = "moz-extension://5e0c2a9d-7f41-4b6e-9a3c-1d2e3f405162";
  const auto status_from_install = [&] {
    return browser_request(port, "GET", "/api/status", {{"Origin", origin}});
  };

  EXPECT_EQ(ok("get_extension_origins"), json::array());
  EXPECT_EQ(error("set_extension_origin", {{"origin", origin}, {"allowed", true}}),
            "Invalid operation: Unknown extension origin: " + origin);
  EXPECT_EQ(status_from_install().status, 403u);
  json waiting = ok("get_extension_origins");
  ASSERT_EQ(waiting.size(), 1u);
  // When it first asked, which the answers keep.
  const json asked_at = waiting[0]["asked_at"];
  ASSERT_TRUE(asked_at.is_string() && parse_rfc3339(asked_at.get<std::string>())) << asked_at;
  EXPECT_EQ(waiting, json::parse(R"([{"origin":")" + origin +
                                 R"(","browser":"Firefox","state":"waiting","asked_at":)" +
                                 asked_at.dump() + "}]"));

  EXPECT_EQ(ok("set_extension_origin", {{"origin", origin}, {"allowed", true}}), nullptr);
  EXPECT_EQ(status_from_install().status, 200u);
  EXPECT_EQ(ok("get_extension_origins")[0]["state"], "allowed");
  EXPECT_EQ(ok("get_extension_origins")[0]["asked_at"], asked_at);

  EXPECT_EQ(ok("set_extension_origin", {{"origin", origin}, {"allowed", false}}), nullptr);
  EXPECT_EQ(status_from_install().status, 403u);
  server.value()->stop();

  // What the store kept.
  ExtensionOrigins reread(core_->download_manager->pool());
  const auto kept = reread.list();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].origin, origin);
  EXPECT_EQ(kept[0].verdict, OriginVerdict::denied);
  EXPECT_EQ(json_time_text(kept[0].asked_at), asked_at);
}

TEST(BrowserIntegrationStatus, TellsAPortInUseFromOtherBindErrors) {
  struct Case {
    const char* error;
    bool port_in_use;
  };
  for (const Case& one : {Case{"Address already in use (os error 98)", true},
                          Case{"Permission denied (os error 13)", false},
                          Case{"Too many open files (os error 24)", false}}) {
    BrowserIntegrationStatus status;
    EXPECT_FALSE(status.bind_failure().has_value());
    status.record_bind_failure(80, one.error);
    ASSERT_TRUE(status.bind_failure().has_value());
    EXPECT_EQ(status.bind_failure()->port, 80);
    EXPECT_EQ(status.bind_failure()->error, one.error);
    EXPECT_EQ(status.bind_failure()->port_in_use, one.port_in_use) << one.error;
  }
}

}  // namespace
}  // namespace velmora::testkit

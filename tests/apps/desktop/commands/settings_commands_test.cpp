/*
 * Checks that the settings commands store, apply and announce a change together or not at all, and
 * that the credential commands read, write and list logins. SetUp registers a callback that
 * collects each settings value the host is told about, and the tests compare that list with the
 * answers. The callback refers to the fixture, so it has to be removed before the fixture is torn
 * down.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "apps/desktop/commands/settings_saved.hpp"
#include "tests/apps/desktop/commands/command_fixture.hpp"

namespace velmora::testkit {
namespace {

using nlohmann::json;

class SettingsCommands : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    start_core();
    set_settings_saved_callback([this](const Settings& saved) {
      std::lock_guard lock(mutex_);
      saved_.push_back(saved);
    });
  }
  void TearDown() override {
    set_settings_saved_callback(nullptr);
    CommandFixture::TearDown();
  }
  // Returns a copy made under the lock, so a test can index it without holding the mutex.
  std::vector<Settings> saved() {
    std::lock_guard lock(mutex_);
    return saved_;
  }

  // Guards saved_, so the callback may run on a thread other than the test's.
  std::mutex mutex_;
  std::vector<Settings> saved_;
};

TEST_F(SettingsCommands, UpdateStoresAppliesAndTellsTheHostOnlyOnSuccess) {
  json settings = ok("get_settings");
  // Counts the top-level keys, so a setting added or removed has to be reflected here.
  EXPECT_EQ(settings.size(), 16u);
  settings["default_segments"] = 7;
  settings["start_on_boot"] = true;
  // These three may be left out: they come back with their defaults, and the unknown key below is
  // ignored.
  settings.erase("proxy");
  settings.erase("temp_storage");
  settings.erase("language");
  settings["unknown_key"] = 1;
  EXPECT_EQ(ok("update_settings", {{"settings", settings}}), json(nullptr));
  const json read = ok("get_settings");
  EXPECT_EQ(read.at("default_segments"), 7);
  EXPECT_EQ(read.at("proxy").at("mode"), "");
  EXPECT_EQ(read.at("temp_storage").at("mode"), "auto");
  EXPECT_EQ(read.at("language"), "");
  ASSERT_EQ(saved().size(), 1u);
  EXPECT_TRUE(saved()[0].start_on_boot);
  EXPECT_TRUE(logs_.contains("update_settings called with default_segments=7"));

  // Unlike those three, the theme is required.
  json broken = read;
  broken.erase("theme");
  EXPECT_EQ(error("update_settings", {{"settings", broken}}),
            "invalid args `settings` for command `update_settings`: missing field `theme`");
  // The language may be absent, but null is not accepted in its place.
  broken = read;
  broken["language"] = nullptr;
  EXPECT_TRUE(error("update_settings", {{"settings", broken}})
                  .starts_with("invalid args `settings` for command `update_settings`: "));
  // Still one: neither refused update reached the callback.
  EXPECT_EQ(saved().size(), 1u);
}

TEST_F(SettingsCommands, AFailedSaveChangesNothingAndCallsNothing) {
  json settings = ok("get_settings");
  {
    auto connection = core_->download_manager->pool()->acquire();
    // The arguments stay valid, so the failure comes from the database write itself.
    connection->db().exec("DROP TABLE settings");
  }
  settings["default_segments"] = 3;
  EXPECT_TRUE(error("update_settings", {{"settings", settings}}).starts_with("Database error: "));
  EXPECT_TRUE(saved().empty());
  // The new value must not be in force after the failed save, so it cannot be applied before the
  // write succeeds.
  EXPECT_NE(ok("get_settings").at("default_segments"), 3);
}

TEST_F(SettingsCommands, CredentialsAreWrittenByIdAndListedByDomain) {
  EXPECT_EQ(ok("get_credentials"), json::array());
  // Protocol and enabled are left out to show their defaults, and the upper-case id comes back in
  // lower case.
  const json login = {{"id", "936DA01F-9ABD-4D9D-80C7-02AF85C822A8"},
                      {"domain", "b.example"},
                      {"username", "u"},
                      {"password", "p"},
                      {"created_at", "2024-01-01T00:00:00Z"}};
  const json added = ok("add_credential", {{"credential", login}});
  EXPECT_EQ(added.at("protocol"), "any");
  EXPECT_EQ(added.at("enabled"), true);
  EXPECT_EQ(added.at("id"), "936da01f-9abd-4d9d-80c7-02af85c822a8");
  json other = login;
  other["id"] = "00000000-0000-0000-0000-000000000001";
  // No row has this id yet, so the update inserts one. It is added last but listed first, since
  // '*' sorts before 'b'.
  other["domain"] = "*.a.example";
  ok("update_credential", {{"credential", other}});
  const json listed = ok("get_credentials");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].at("domain"), "*.a.example");
  EXPECT_EQ(listed[1].at("password"), "p");

  json missing = login;
  missing.erase("domain");
  EXPECT_EQ(error("add_credential", {{"credential", missing}}),
            "invalid args `credential` for command `add_credential`: missing field `domain`");
  EXPECT_EQ(error("delete_credential", {{"id", "abc"}}),
            "invalid length: expected length 32 for simple format, found 3");
  // The same id without hyphens and in upper case still finds the first login.
  EXPECT_EQ(ok("delete_credential", {{"id", "93859FEE58FAB17DB9F64BE6B2776DB9"}}), json(nullptr));
  EXPECT_EQ(ok("get_credentials").size(), 1u);
}

}  // namespace
}  // namespace velmora::testkit

/*
 * Checks how a Settings value travels into the single settings row and back, with the proxy
 * password kept apart in a secret store where one accepts it. Most tests write through save(),
 * then either look at the raw row with column() or damage it with exec(), and finally read it
 * through load(). The later tests reopen the same data directory with different secret stores to
 * show which copy of the password wins.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/store/persistence.hpp"
#include "tests/core/store/stalling_secret_store.hpp"
#include "tests/core/store/store_test_fixture.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scoped_env.hpp"

namespace velmora {
namespace {

using testing_store::StoreTest;

// Leaves the proxy password unset, so tests that aren't about the keyring don't depend on one.
// Tests that are set it themselves.
Settings custom_settings() {
  Settings settings;
  settings.default_download_path = "/home/u/Downloads/Velmora Downloader";
  // Above the signed 32-bit maximum of 2,147,483,647 but within 32 unsigned bits, so a signed
  // conversion on the way to or from the row would show up.
  settings.max_concurrent_downloads = 4'000'000'000u;
  settings.default_segments = 16;
  // Too large for SQLite's signed 64-bit integers: the same 64 bits read as signed are -1, which
  // is what the round-trip test finds in the column.
  settings.global_speed_limit = std::numeric_limits<std::uint64_t>::max();
  settings.theme = Theme::Dark;
  settings.dev_mode = true;
  settings.minimize_to_tray = false;
  settings.start_on_boot = true;
  settings.browser_integration_port = 65535;
  settings.remember_last_path = false;
  settings.max_retries = 9;
  settings.retry_delay_seconds = 1;
  settings.proxy = {"manual", "http://p:1", "http://p:2", "localhost", "user", std::nullopt};
  settings.temp_storage = {"custom", "/scratch"};
  settings.language = "de";
  settings.font = "Inter";
  return settings;
}

class SettingsStoreTest : public StoreTest {
 protected:
  // Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
  // After a failure the caller carries on with a plain Settings{}.
  Settings load() {
    auto settings = store_->load_settings();
    EXPECT_TRUE(settings.ok()) << core_error_message(settings.error());
    return settings.ok() ? *settings : Settings{};
  }

  // A failed ASSERT leaves only this helper; the calling test goes on.
  void save(const Settings& settings) {
    const auto saved = store_->save_settings(settings);
    ASSERT_TRUE(saved.ok()) << core_error_message(saved.error());
  }

  // Pastes the name into the SQL as an expression, so "count(*)" works as well as a column name.
  // The typeof prefix keeps NULL ("null:") apart from empty text ("text:"), which ifnull alone
  // would merge.
  std::string column(const std::string& name) {
    auto connection = store_->acquire();
    EXPECT_TRUE(connection.ok());
    return connection->db()
        .execAndGet("SELECT typeof(" + name + ") || ':' || ifnull(" + name + ", '') FROM settings")
        .getString();
  }
};

TEST_F(SettingsStoreTest, FirstLoadStoresTheDefaultsAndSaysSo) {
  testkit::LogCapture logs;
  const Settings first = load();
  EXPECT_EQ(first, default_settings());
  const auto line = logs.find("Settings saved to database");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text, "Settings saved to database: default_segments=4");
  EXPECT_EQ(line->target, persistence_log_target);
  EXPECT_EQ(line->level, spdlog::level::info);

  // Without this, the line logged by the first load would still match below, and the second load
  // couldn't be shown to write nothing.
  logs.clear();
  EXPECT_EQ(load(), first);
  EXPECT_FALSE(logs.contains("Settings saved"));
  EXPECT_EQ(column("language"), "text:");
  EXPECT_EQ(column("proxy_settings"),
            "text:{\"mode\":\"\",\"http_proxy\":null,\"https_proxy\":null,\"no_proxy\":null,"
            "\"username\":null,\"password\":null}");
  EXPECT_EQ(column("temp_storage"), "text:{\"mode\":\"auto\",\"custom_path\":null}");
}

TEST_F(SettingsStoreTest, EveryFieldRoundTripsAndSavingTwiceKeepsOneRow) {
  save(custom_settings());
  EXPECT_EQ(load(), custom_settings());
  EXPECT_EQ(column("global_speed_limit"), "integer:-1");

  // Saved over a full row, so the two cleared fields must overwrite the old values with NULL
  // rather than leave them in place.
  Settings sparse = custom_settings();
  sparse.global_speed_limit.reset();
  sparse.font.reset();
  save(sparse);
  EXPECT_EQ(load(), sparse);
  EXPECT_EQ(column("global_speed_limit"), "null:");
  EXPECT_EQ(column("font"), "null:");
  // Together with the id check, this shows that the second save reused row 1 instead of adding a
  // row or replacing it under a new id.
  EXPECT_EQ(column("count(*)"), "integer:1");
  EXPECT_EQ(column("max(id)"), "integer:1");
}

TEST_F(SettingsStoreTest, ColumnsReadWithTheirFallbacks) {
  struct Case {
    const char* assignment;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*check)(const Settings&);
  };
  // Theme names match case-sensitively, so 'Dark' falls back to System. Integers too wide for
  // their field keep only the low bits: 65536 + 80 becomes port 80, and 4294967296 + 3 becomes 3
  // retries.
  const Case cases[] = {
      {"theme = 'dark'", [](const Settings& s) { EXPECT_EQ(s.theme, Theme::Dark); }},
      {"theme = 'light'", [](const Settings& s) { EXPECT_EQ(s.theme, Theme::Light); }},
      {"theme = 'Dark'", [](const Settings& s) { EXPECT_EQ(s.theme, Theme::System); }},
      {"theme = 'sepia'", [](const Settings& s) { EXPECT_EQ(s.theme, Theme::System); }},
      {"proxy_settings = NULL", [](const Settings& s) { EXPECT_EQ(s.proxy, ProxySettings{}); }},
      {"proxy_settings = '{}'",
       [](const Settings& s) {
         // An object that lacks a mode reads as "system", whereas NULL or text that isn't JSON
         // gives a default-constructed ProxySettings.
         EXPECT_EQ(s.proxy.mode, "system");
         EXPECT_FALSE(s.proxy.http_proxy.has_value());
       }},
      {"proxy_settings = 'not json'",
       [](const Settings& s) { EXPECT_EQ(s.proxy, ProxySettings{}); }},
      {"proxy_settings = '{\"mode\":\"none\",\"extra\":1}'",
       [](const Settings& s) { EXPECT_EQ(s.proxy.mode, "none"); }},
      {"temp_storage = 'not json'",
       [](const Settings& s) { EXPECT_EQ(s.temp_storage, default_temp_storage()); }},
      {"temp_storage = NULL",
       [](const Settings& s) { EXPECT_EQ(s.temp_storage, default_temp_storage()); }},
      {"temp_storage = 7",
       [](const Settings& s) { EXPECT_EQ(s.temp_storage, default_temp_storage()); }},
      {"temp_storage = '{\"custom_path\":\"/x\"}'",
       [](const Settings& s) {
         // A missing mode becomes "auto" while the given path is kept. The outer parentheses stop
         // the macro from splitting its arguments at the comma inside the braces.
         EXPECT_EQ(s.temp_storage, (TempStorageSettings{"auto", "/x"}));
       }},
      {"language = 'pt-BR'", [](const Settings& s) { EXPECT_EQ(s.language, "pt-BR"); }},
      {"language = x'656e'", [](const Settings& s) { EXPECT_EQ(s.language, "en"); }},
      {"font = NULL", [](const Settings& s) { EXPECT_FALSE(s.font.has_value()); }},
      {"font = x'00'", [](const Settings& s) { EXPECT_FALSE(s.font.has_value()); }},
      {"global_speed_limit = NULL",
       [](const Settings& s) { EXPECT_FALSE(s.global_speed_limit.has_value()); }},
      {"global_speed_limit = 1048576",
       [](const Settings& s) { EXPECT_EQ(s.global_speed_limit, 1048576u); }},
      {"browser_integration_port = 65536 + 80",
       [](const Settings& s) { EXPECT_EQ(s.browser_integration_port, 80); }},
      {"max_retries = 4294967296 + 3", [](const Settings& s) { EXPECT_EQ(s.max_retries, 3u); }},
      {"dev_mode = 7", [](const Settings& s) { EXPECT_TRUE(s.dev_mode); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    // Rewrites the whole row, so damage from the previous case can't leak into this one. It also
    // makes fallbacks visible: the theme is Dark before each case, so System can only come from
    // the read.
    save(custom_settings());
    exec(std::string("UPDATE settings SET ") + c.assignment);
    c.check(load());
  }
}

TEST_F(SettingsStoreTest, StoredRelativeDefaultFolderReadsAsAFolderOfTheHome) {
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "velmora-home";
  const ScopedEnv home_env("HOME", home.string());
  // Keeps the configuration folder of the machine running the test from influencing the fallback
  // path.
  const ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
  struct Case {
    const char* stored;
    std::string read;
  };
  const std::string fallback = (home / "Downloads" / "Velmora Downloader").string();
  // Only a leading ~ is resolved against the home. Another relative path isn't joined to it but
  // replaced: "relative/folder" reads as the home's Downloads/Velmora Downloader.
  const Case cases[] = {
      // What older versions stored for a home without user-dirs.dirs.
      {".", fallback},
      {"relative/folder", fallback},
      {"", fallback},
      {"~/dl", (home / "dl").string()},
      {"~", home.string()},
      // Existing folders stay as they are, files already in them found.
      {"/srv/dl", "/srv/dl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Settings settings = custom_settings();
    settings.default_download_path = c.stored;
    save(settings);
    EXPECT_EQ(load().default_download_path, c.read);
  }
}

TEST_F(SettingsStoreTest, ColumnWithoutFallbackFailsNamingIt) {
  struct Case {
    const char* assignment;
    const char* named;
  };
  // Here the stored type is wrong, not just the content. Unknown text in theme or proxy_settings
  // falls back, but a blob there is an error; likewise dev_mode accepts 7 but not 1.5.
  const Case cases[] = {
      {"theme = x'6461726b'", "settings.theme"},
      {"default_download_path = x'00'", "settings.default_download_path"},
      {"max_retries = 'five'", "settings.max_retries"},
      {"dev_mode = 1.5", "settings.dev_mode"},
      {"global_speed_limit = 'fast'", "settings.global_speed_limit"},
      {"proxy_settings = x'7b7d'", "settings.proxy_settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    save(custom_settings());
    exec(std::string("UPDATE settings SET ") + c.assignment);
    // Calls the store directly, since load() would report the expected error as a test failure.
    const auto loaded = store_->load_settings();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind, CoreErrorKind::UnknownError);
    EXPECT_NE(loaded.error().text.find(c.named), std::string::npos) << loaded.error().text;
  }
}

TEST_F(SettingsStoreTest, ProxyPasswordGoesToTheKeyringWhenOneTakesIt) {
  Settings settings = custom_settings();
  settings.proxy.password = "s3cret";
  save(settings);
  EXPECT_EQ(secrets_->lookup(proxy_secret_item), SecretLookup::found("s3cret"));
  EXPECT_NE(column("proxy_settings").find("\"password\":null"), std::string::npos);
  // Searches the whole column, so the secret can't have ended up in some other field of the JSON
  // either.
  EXPECT_EQ(column("proxy_settings").find("s3cret"), std::string::npos);
  EXPECT_EQ(load(), settings);

  // Clearing a password that load() has returned must also delete the keyring entry; otherwise the
  // next load would fill the password in again.
  settings.proxy.password.reset();
  save(settings);
  EXPECT_EQ(secrets_->lookup(proxy_secret_item), SecretLookup::absent());
  EXPECT_EQ(load(), settings);
}

TEST_F(SettingsStoreTest, ProxyPasswordStaysInTheRowWithoutAKeyring) {
  // Nothing takes the password here, so the row is the only place that can keep it.
  reopen(make_null_secret_store());
  Settings settings = custom_settings();
  settings.proxy.password = "s3cret";
  save(settings);
  EXPECT_NE(column("proxy_settings").find("\"password\":\"s3cret\""), std::string::npos);
  EXPECT_EQ(load(), settings);
}

TEST_F(SettingsStoreTest, KeyringEntryFillsOnlyARowWithoutPassword) {
  Settings settings = custom_settings();
  settings.proxy.password = "from-keyring";
  save(settings);

  // A later save that the keyring refused put the new password in the row;
  // the keyring entry left behind is older.
  const auto keyring = secrets_;
  // Replaces secrets_, so the copy taken above is what keeps the first keyring and its entry
  // alive.
  reopen(make_null_secret_store());
  settings.proxy.password = "newer";
  save(settings);
  reopen(keyring);
  // Sets the older value again after reopening, so row and keyring are certain to disagree when
  // load() runs.
  keyring->store(proxy_secret_item, "from-keyring");
  EXPECT_EQ(load().proxy.password, "newer");

  // Raw SQL empties the row's password without touching the keyring, leaving the entry as the only
  // source.
  exec("UPDATE settings SET proxy_settings = '{\"mode\":\"manual\",\"password\":null}'");
  EXPECT_EQ(load().proxy.password, "from-keyring");
}

TEST_F(SettingsStoreTest, AStalledKeyringLosesNoProxyPasswordOverALoadAndSaveCycle) {
  const auto keyring = std::make_shared<testing_store::StallingSecretStore>();
  reopen(keyring);
  Settings settings = custom_settings();
  settings.proxy.password = "s3cret";
  save(settings);

  keyring->stall();
  Settings shown = load();
  EXPECT_EQ(shown.proxy.password, std::nullopt);  // not read, so not shown
  shown.default_segments = 6;
  // The missing password means "not read", not "deleted". If this save sent a removal, the stalled
  // store would queue it and erase the entry in answer_again().
  save(shown);
  keyring->answer_again();
  // The same value now meets a keyring that would carry out a removal at once, so the earlier
  // unanswered lookup must still count.
  save(shown);  // and again once the keyring answers

  Settings expected = settings;
  expected.default_segments = 6;
  EXPECT_EQ(load(), expected);

  // A password given while the keyring hangs is the user's newest word.
  keyring->stall();
  shown = load();
  shown.proxy.password = "changed";
  // The stalled store reports failure yet queues the write, so the password has to survive the
  // refusal and still read as "changed" after the late write lands.
  save(shown);
  keyring->answer_again();
  EXPECT_EQ(load().proxy.password, "changed");
}

}  // namespace
}  // namespace velmora

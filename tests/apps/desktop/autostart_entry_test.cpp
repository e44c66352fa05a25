/*
 * Checks how a program path is quoted for a desktop entry, and that the autostart entry comes and
 * goes with the start_on_boot setting. The fixture runs setup_app on a temporary folder with a
 * fake shell, and its keep_autostart hook writes the entry below that folder. Settings are changed
 * through the commands, so the test covers the way from a save to the file.
 */
#include "apps/desktop/host/autostart_entry.hpp"

#include <gtest/gtest.h>

#include "apps/desktop/commands/settings_saved.hpp"
#include "apps/desktop/host/setup_app.hpp"
#include "core/store/secret_store.hpp"
#include "tests/apps/desktop/commands/command_fixture.hpp"
#include "tests/apps/desktop/fake_shell_port.hpp"
#include "tests/apps/desktop/update/update_test_files.hpp"

namespace velmora {
namespace {

using testkit::read_file;

// Two layers of escaping add up. Quoting turns $ into \$, and the escaping of string values then
// doubles the backslash, giving \\$. A lone backslash becomes two and then four. A percent sign is
// doubled because a single one would begin a field code.
TEST(AutostartEntry, QuotesThePathByTheDesktopEntryRules) {
  struct Case {
    const char* path;
    const char* exec;
  };
  const Case cases[] = {
      {"/usr/bin/velmora-downloader", R"("/usr/bin/velmora-downloader")"},
      {"/home/a b/bin/velmora", R"("/home/a b/bin/velmora")"},
      {"/opt/100%/v", R"("/opt/100%%/v")"},
      {"/opt/$HOME/`x`/\"q\"", R"("/opt/\\$HOME/\\`x\\`/\\"q\\"")"},
      {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.path), c.exec) << c.path;
}

// The entry follows `start_on_boot` at start-up and after every save the
// page makes through update_settings.
class AutostartFollowsSettings : public ::testing::Test {
 protected:
  void TearDown() override {
    // Cleared first, because the keep_autostart hook captures this fixture and must not be called
    // once it is gone.
    set_settings_saved_callback(nullptr);
    if (auto state = shell_ ? shell_->app_state() : nullptr; state && state->core) {
      state->core->shutdown();
    }
  }

  // A second call acts as a restart: the old engine is shut down before a new one opens the same
  // data folder, where the saved settings are found again.
  void start() {
    if (shell_) {
      if (auto state = shell_->app_state(); state && state->core) state->core->shutdown();
    }
    shell_ = std::make_shared<testing::FakeShellPort>();
    SetupDependencies d;
    d.log_forwarder = std::make_shared<LogForwarder>();
    d.data_dir = [this]() -> Result<std::filesystem::path, std::string> {
      return folder_.path() / "data";
    };
    d.core_options.secrets = make_memory_secret_store();
    d.keep_autostart = [this](const Settings& settings) {
      ASSERT_TRUE(apply_autostart(settings.start_on_boot, config_home_, executable_).ok());
    };
    ASSERT_TRUE(setup_app(shell_, std::move(d)).ok());
  }

  // Reads the settings whole, changes one key and sends them all back, so the other settings keep
  // their values.
  void save_start_on_boot(bool on) {
    auto settings = testkit::invoke(shell_, "get_settings", nlohmann::json::object());
    ASSERT_TRUE(settings.ok());
    (*settings)["start_on_boot"] = on;
    ASSERT_TRUE(testkit::invoke(shell_, "update_settings", {{"settings", *settings}}).ok());
  }

  testkit::TempFolder folder_;
  // Declared after folder_, since members are initialised in order of declaration and these paths
  // are built from it; entry_ likewise needs config_home_. The blank in "opt dir" makes the test
  // cover a path that needs its quotes.
  std::filesystem::path config_home_ = folder_.path() / "config";
  std::filesystem::path executable_ = folder_.path() / "opt dir" / "velmora-downloader";
  std::filesystem::path entry_ = autostart_entry_path(config_home_);
  std::shared_ptr<testing::FakeShellPort> shell_;
};

TEST_F(AutostartFollowsSettings, WrittenWhenOnRemovedWhenOff) {
  EXPECT_EQ(entry_, config_home_ / "autostart" / "com.velmora.downloader.desktop");
  start();
  EXPECT_FALSE(std::filesystem::exists(entry_));  // off by default

  save_start_on_boot(true);
  ASSERT_TRUE(std::filesystem::exists(entry_));
  const std::string text = read_file(entry_);
  // rfind with position 0 can match only at the start, so the group header must be the first line.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"" + executable_.string() + "\"\n"), std::string::npos) << text;

  // At the next start the entry is written again from the saved setting.
  std::filesystem::remove(entry_);
  start();
  EXPECT_TRUE(std::filesystem::exists(entry_));

  save_start_on_boot(false);
  EXPECT_FALSE(std::filesystem::exists(entry_));
  // Switching off removes the entry alone; the autostart folder stays.
  EXPECT_TRUE(std::filesystem::exists(entry_.parent_path()));
}

}  // namespace
}  // namespace velmora

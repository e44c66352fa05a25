/*
 * Runs setup_app against a fake shell and a temporary data directory, with a browser launcher that
 * only records what it was given. The successful run is checked for the order of its steps, and
 * then for a working event forwarder and link listener. The failing runs check that the error is
 * returned, and for a damaged database also that no state was published and the file was left
 * alone.
 */
#include "apps/desktop/host/setup_app.hpp"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/store/secret_store.hpp"
#include "tests/apps/desktop/fake_shell_port.hpp"
#include "tests/support/log_capture.hpp"

namespace velmora {
namespace {

using testing::FakeShellPort;

class SetupApp : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-setup-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // A failed start publishes no state, so there may be nothing to shut down. Where there is, the
    // engine stops before its directory is removed.
    if (auto state = shell_->app_state(); state && state->core) state->core->shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  SetupDependencies dependencies() {
    SetupDependencies d;
    d.log_forwarder = std::make_shared<LogForwarder>();
    d.data_dir = [this]() -> Result<std::filesystem::path, std::string> {
      return root_ / "com.velmora.downloader";
    };
    d.launch_browser_server = [this](std::shared_ptr<ShellPort>,
                                     std::shared_ptr<const AppState> state) {
      // The order is caught at the moment of the call: a null app_state() here means that the
      // launcher ran before the state was published.
      launched_with_ = std::move(state);
      launched_before_state_ = shell_->app_state() == nullptr;
    };
    d.core_options.secrets = make_memory_secret_store();
    return d;
  }

  std::filesystem::path root_;
  std::shared_ptr<FakeShellPort> shell_ = std::make_shared<FakeShellPort>();
  // Stays null until the launcher runs, which is how a test sees that nothing was launched.
  std::shared_ptr<const AppState> launched_with_;
  bool launched_before_state_ = false;
};

TEST_F(SetupApp, StartsTheEngineThenForwarderLauncherStateAndLinks) {
  testkit::LogCapture logs;
  ASSERT_TRUE(setup_app(shell_, dependencies()));
  const auto state = shell_->app_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->data_dir, root_ / "com.velmora.downloader");
  // Shared pointers compare by address, so the launcher must have received the very object the
  // shell now holds.
  EXPECT_EQ(launched_with_, state);
  EXPECT_TRUE(launched_before_state_);
  const auto info = logs.find("Velmora Downloader initialized successfully");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->target, "velmora_downloader_lib");

  // The forwarder follows the engine's channel.
  state->core->event_tx.send(events::QueueCompleted{});
  // The event may arrive after send has returned, so the test looks again every 5 ms, for up to 10
  // seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto forwarded = [&] {
    for (const auto& e : shell_->emitted()) {
      if (e.event == "queue-completed") return true;
    }
    return false;
  };
  while (!forwarded() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(forwarded());

  // The link listener is the hook's last step.
  shell_->emit_native("deep-link://new-url", "velmora-downloader://add-download?url=x%20y");
  // There is no wait here: the dialog event must be the last one emitted by the time emit_native
  // returns. Its payload is the decoded url parameter, so "x%20y" arrives as "x y".
  const auto emitted = shell_->emitted();
  EXPECT_EQ(emitted.back().event, "show-new-download-dialog");
  EXPECT_EQ(emitted.back().payload, "x y");
}

TEST_F(SetupApp, ABrokenDatabaseEndsStartUpWithOneErrorAndNothingStarted) {
  const auto dir = root_ / "com.velmora.downloader";
  std::filesystem::create_directories(dir);
  const std::string garbage(4096, '\x5a');
  // The unnamed stream closes at the end of this statement, so the bytes are written out before
  // setup_app opens the file.
  std::ofstream(dir / "downloads.db", std::ios::binary) << garbage;

  testkit::LogCapture logs;
  const auto result = setup_app(shell_, dependencies());
  ASSERT_FALSE(result);
  const auto errors = logs.entries_for("velmora_downloader_lib");
  // A failure logged both where it arose and again by its caller under this target would give two
  // entries.
  ASSERT_EQ(errors.size(), 1u) << logs.dump();
  EXPECT_EQ(errors[0].level, spdlog::level::err);
  EXPECT_EQ(errors[0].text, "Failed to initialize Velmora Downloader: " + result.error());
  EXPECT_FALSE(logs.contains("initialized successfully"));
  EXPECT_FALSE(launched_with_);
  EXPECT_FALSE(shell_->app_state());
  std::ifstream in(dir / "downloads.db", std::ios::binary);
  // A start that replaced the damaged file with a fresh database would fail here.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

TEST_F(SetupApp, NoDataDirectoryEndsStartUp) {
  auto d = dependencies();
  d.data_dir = []() -> Result<std::filesystem::path, std::string> {
    return fail(std::string("Failed to get app data directory"));
  };
  const auto result = setup_app(shell_, std::move(d));
  ASSERT_FALSE(result);
  // The text of the data_dir callback must come through unchanged, with no prefix.
  EXPECT_EQ(result.error(), "Failed to get app data directory");
}

}  // namespace
}  // namespace velmora

#include "core/store/secret_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include "tests/support/scoped_env.hpp"

namespace velmora {
namespace {

TEST(MemorySecretStore, KeepsReplacesAndForgetsSecrets) {
  auto store = make_memory_secret_store();
  EXPECT_TRUE(store->available());
  EXPECT_EQ(store->lookup("proxy"), SecretLookup::absent());
  ASSERT_TRUE(store->store("proxy", "first"));
  ASSERT_TRUE(store->store("proxy", "second"));
  EXPECT_EQ(store->lookup("proxy"), SecretLookup::found("second"));
  store->remove("proxy");
  EXPECT_EQ(store->lookup("proxy"), SecretLookup::absent());
  store->remove("never-stored");
}

TEST(NullSecretStore, StoresNothing) {
  auto store = make_null_secret_store();
  EXPECT_FALSE(store->available());
  EXPECT_FALSE(store->store("proxy", "secret"));
  EXPECT_EQ(store->lookup("proxy"), SecretLookup::absent());
}

TEST(KeyringSecretStoreWithoutSession, IsUnavailableAndStoresNothing) {
  ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
  auto store = make_keyring_secret_store(std::filesystem::temp_directory_path() / "velmora-none");
  EXPECT_FALSE(store->available());
  EXPECT_FALSE(store->store("proxy", "secret"));
  EXPECT_EQ(store->lookup("proxy"), SecretLookup::absent());
  store->remove("proxy");
}

// Needs a session bus with an unlocked keyring: scripts/keyring-tests,
// which CTest runs as its entry KeyringTests.
class KeyringSecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* enabled = std::getenv("VELMORA_KEYRING_TESTS");
    if (enabled == nullptr || std::string(enabled) != "1") {
      GTEST_SKIP() << "skipped without a keyring: set VELMORA_KEYRING_TESTS=1 (see "
                      "scripts/keyring-tests)";
    }
    root_ =
        std::filesystem::temp_directory_path() / ("velmora-keyring-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "one");
    std::filesystem::create_directories(root_ / "two");
  }
  void TearDown() override {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  std::filesystem::path root_;
};

TEST_F(KeyringSecretStoreTest, KeepsSecretsPerDataDirectory) {
  auto one = make_keyring_secret_store(root_ / "one");
  auto two = make_keyring_secret_store(root_ / "two");
  ASSERT_TRUE(one->available());
  ASSERT_TRUE(two->available());

  const std::string awkward("p\xC3\xA4ss\0word \"'\n", 14);
  ASSERT_TRUE(one->store("cred", awkward));
  ASSERT_TRUE(two->store("cred", "other"));
  EXPECT_EQ(one->lookup("cred"), SecretLookup::found(awkward));
  EXPECT_EQ(two->lookup("cred"), SecretLookup::found("other"));

  // The same directory spelt differently reaches the same entries.
  auto one_again = make_keyring_secret_store(root_ / "two" / ".." / "one" / "");
  EXPECT_EQ(one_again->lookup("cred"), SecretLookup::found(awkward));

  ASSERT_TRUE(one->store("cred", "changed"));
  EXPECT_EQ(one->lookup("cred"), SecretLookup::found("changed"));

  one->remove("cred");
  EXPECT_EQ(one->lookup("cred"), SecretLookup::absent());
  EXPECT_EQ(two->lookup("cred"), SecretLookup::found("other"));
  two->remove("cred");
  EXPECT_EQ(two->lookup("cred"), SecretLookup::absent());
}

// Stops a process for a scope, as a hung keyring daemon would be.
class StoppedProcess {
 public:
  explicit StoppedProcess(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
  ~StoppedProcess() { ::kill(pid_, SIGCONT); }
  StoppedProcess(const StoppedProcess&) = delete;
  StoppedProcess& operator=(const StoppedProcess&) = delete;

 private:
  pid_t pid_;
};

TEST_F(KeyringSecretStoreTest, AKeyringThatStopsAnsweringIsGivenUpOn) {
  const char* daemon = std::getenv("VELMORA_KEYRING_DAEMON_PID");
  if (daemon == nullptr || std::atoi(daemon) <= 0) {
    GTEST_SKIP() << "skipped without a keyring: needs VELMORA_KEYRING_DAEMON_PID (see "
                    "scripts/keyring-tests)";
  }
  auto store = make_keyring_secret_store(root_ / "one");
  ASSERT_TRUE(store->store("cred", "value"));
  {
    StoppedProcess stopped(std::atoi(daemon));
    // Without the time limit this would wait for the daemon for ever; the
    // bound is far above the limit and only tells a hang from an answer.
    const auto started = std::chrono::steady_clock::now();
    // Unknown, never absent: the entry is there, it just was not read.
    EXPECT_EQ(store->lookup("cred"), SecretLookup::unknown());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  }
  // The abandoned call ends a moment after the daemon is back; from then on
  // the keyring answers again.
  SecretLookup found = SecretLookup::unknown();
  for (int attempt = 0; attempt < 100 && !found.is_found(); ++attempt) {
    found = store->lookup("cred");
    if (!found.is_found()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(found, SecretLookup::found("value"));
  store->remove("cred");
}

TEST_F(KeyringSecretStoreTest, AStoreThatRanOutItsTimeKeepsLaterStoresOutOfTheKeyring) {
  const char* daemon = std::getenv("VELMORA_KEYRING_DAEMON_PID");
  if (daemon == nullptr || std::atoi(daemon) <= 0) {
    GTEST_SKIP() << "skipped without a keyring: needs VELMORA_KEYRING_DAEMON_PID (see "
                    "scripts/keyring-tests)";
  }
  auto store = make_keyring_secret_store(root_ / "two");
  ASSERT_TRUE(store->store("cred", "value"));
  {
    StoppedProcess stopped(std::atoi(daemon));
    EXPECT_FALSE(store->store("cred", "changed"));
  }
  // The keyring answers again (its lookups do), yet a Save no longer waits
  // for it: the caller keeps the secret in its database for this run.
  SecretLookup found = SecretLookup::unknown();
  for (int attempt = 0; attempt < 100 && found.is_unknown(); ++attempt) {
    found = store->lookup("cred");
    if (found.is_unknown()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(found.is_unknown());
  EXPECT_FALSE(store->store("cred", "later"));
  store->remove("cred");
}

}  // namespace
}  // namespace velmora

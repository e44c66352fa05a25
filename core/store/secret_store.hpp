#pragma once

// Where passwords live when the desktop offers a keyring. Every call is
// bounded in time: a keyring that does not answer makes the store fall back
// to the database rather than hang a download or a command.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // A keyring answered; probed once and remembered.
  virtual bool available() = 0;
  // nullopt: no entry, or no keyring to ask.
  virtual std::optional<std::string> lookup(const std::string& item) = 0;
  // false: the secret was not stored (the caller keeps it elsewhere).
  virtual bool store(const std::string& item, const std::string& secret) = 0;
  virtual void remove(const std::string& item) = 0;
};

// Secrets of one data directory in the session keyring (Secret Service);
// two data directories never see each other's entries.
std::shared_ptr<SecretStore> make_keyring_secret_store(const std::filesystem::path& data_dir);
// Keeps secrets in memory, for tests.
std::shared_ptr<SecretStore> make_memory_secret_store();
// Stores nothing: every secret stays in the database.
std::shared_ptr<SecretStore> make_null_secret_store();

}  // namespace velmora

#pragma once

// Where passwords live when the desktop offers a keyring. Every call is
// bounded in time, so a keyring that does not answer never hangs a download
// or a command: a store it did not take goes to the database, and a lookup
// it did not answer is "unknown".

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace velmora {

// What a keyring said about one item. "Unknown" (it did not answer in time,
// or answered with an error) is not "absent": a secret that could not be
// read may well exist, and nothing may be removed or blanked on its account.
class SecretLookup {
 public:
  enum class Answer { found, absent, unknown };

  static SecretLookup found(std::string secret) {
    return SecretLookup(Answer::found, std::move(secret));
  }
  static SecretLookup absent() { return SecretLookup(Answer::absent, {}); }
  static SecretLookup unknown() { return SecretLookup(Answer::unknown, {}); }

  Answer answer() const { return answer_; }
  bool is_found() const { return answer_ == Answer::found; }
  bool is_unknown() const { return answer_ == Answer::unknown; }
  // The secret when found, else nullopt.
  std::optional<std::string> secret() const {
    return is_found() ? std::optional<std::string>(secret_) : std::nullopt;
  }

  friend bool operator==(const SecretLookup&, const SecretLookup&) = default;
  friend std::ostream& operator<<(std::ostream& out, const SecretLookup& lookup) {
    if (lookup.is_found()) return out << "found \"" << lookup.secret_ << '"';
    return out << (lookup.is_unknown() ? "unknown" : "absent");
  }

 private:
  SecretLookup(Answer answer, std::string secret) : answer_(answer), secret_(std::move(secret)) {}

  Answer answer_;
  std::string secret_;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // A keyring answered; probed once and remembered.
  virtual bool available() = 0;
  // Absent only when the keyring answered that it holds no such entry (or
  // when there is no keyring at all and secrets never leave the database).
  virtual SecretLookup lookup(const std::string& item) = 0;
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

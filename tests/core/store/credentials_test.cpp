/*
 * Checks how a credential is split between a database row and a keyring entry filed under its id:
 * the password goes to the keyring if that takes it and otherwise stays in the row. The tests save
 * and list through saved() and listed(), then use column() and the keyring's lookup() to see where
 * the password lies. reopen() puts another keyring over the same database, among them ones that
 * are missing, refuse or stall. The last two tests use the real session keyring and are skipped
 * unless the environment asks for them.
 */
#include "core/store/credentials.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "tests/core/store/stalling_secret_store.hpp"
#include "tests/core/store/store_test_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace velmora {
namespace {

using testing_store::StoreTest;

// Gives each record a new id, so two calls make two rows even for the same domain. The creation
// time has a fraction of a second, which a later test looks for in the stored text.
SiteCredential make_credential(std::string domain, std::string password = "secret") {
  SiteCredential credential;
  credential.id = new_uuid_v4();
  credential.domain = std::move(domain);
  credential.protocol = "https";
  credential.username = "ann";
  credential.password = std::move(password);
  credential.created_at = *parse_rfc3339("2024-05-01T10:20:30.250Z");
  return credential;
}

// A keyring that can be told to refuse new entries while keeping old ones.
class RefusingSecretStore final : public SecretStore {
 public:
  // Claims to be there, so the store does try it and meets the refusal in store().
  bool available() override { return true; }
  SecretLookup lookup(const std::string& item) override {
    auto found = entries.find(item);
    if (found == entries.end()) return SecretLookup::absent();
    return SecretLookup::found(found->second);
  }
  bool store(const std::string&, const std::string&) override { return false; }
  void remove(const std::string& item) override { entries.erase(item); }

  // Public, so that a test can plant an entry that store() would refuse.
  std::map<std::string, std::string> entries;
};

class CredentialStoreTest : public StoreTest {
 protected:
  SiteCredential saved(SiteCredential credential) {
    // The save must return the record as given, password included, wherever the password went. A
    // record with an empty password comes back with an empty one too.
    auto result = save_credential(*store_, credential);
    EXPECT_TRUE(result.ok()) << core_error_message(result.error());
    EXPECT_EQ(result.value(), credential);
    return credential;
  }

  std::vector<SiteCredential> listed() {
    auto result = list_credentials(*store_);
    EXPECT_TRUE(result.ok()) << core_error_message(result.error());
    // A failed list has been reported above; an empty vector lets the test go on without touching
    // a missing value.
    return result.ok() ? result.value() : std::vector<SiteCredential>{};
  }

  // The raw value of one column of one row.
  std::string column(const Uuid& id, const std::string& expression) {
    auto connection = store_->acquire();
    EXPECT_TRUE(connection.ok());
    // The expression is pasted into the SQL, so it can be more than a column name: "last_used_at
    // IS NULL AND notes IS NULL" gives "1". Reading the row directly shows what is stored, without
    // the password that listing adds from the keyring.
    SQLite::Statement query(connection->db(),
                            "SELECT " + expression + " FROM site_credentials WHERE id = ?");
    query.bind(1, uuid_text(id));
    EXPECT_TRUE(query.executeStep());
    return query.getColumn(0).getString();
  }
};

TEST_F(CredentialStoreTest, ListsInByteOrderOfDomain) {
  EXPECT_TRUE(listed().empty());
  // By byte value '*' is 42, 'A' is 65 and 'b' is 98; the records are saved in another order, so
  // the list has to sort them.
  for (const char* domain : {"b.example", "*.example", "A.example"}) saved(make_credential(domain));
  std::vector<std::string> domains;
  for (const auto& credential : listed()) domains.push_back(credential.domain);
  EXPECT_EQ(domains, (std::vector<std::string>{"*.example", "A.example", "b.example"}));
}

TEST_F(CredentialStoreTest, RunsTheDocumentedStatements) {
  // Save, touch, delete and list each run once, so that all four statements are in the log before
  // it is read.
  const SiteCredential credential = saved(make_credential("example.com"));
  ASSERT_TRUE(touch_credential_at(*store_, credential.id, utc_now()).ok());
  ASSERT_TRUE(delete_credential_record(*store_, credential.id).ok());
  (void)listed();
  const std::vector<std::string> expected = {
      "INSERT INTO site_credentials (\nid, domain, protocol, username, password, enabled,\n"
      "created_at, last_used_at, notes\n) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
      "ON CONFLICT(id) DO UPDATE SET\ndomain = excluded.domain,\nprotocol = excluded.protocol,\n"
      "username = excluded.username,\npassword = excluded.password,\n"
      "enabled = excluded.enabled,\nlast_used_at = excluded.last_used_at,\n"
      "notes = excluded.notes",
      "UPDATE site_credentials SET last_used_at = ? WHERE id = ?",
      "DELETE FROM site_credentials WHERE id = ?",
      "SELECT * FROM site_credentials ORDER BY domain ASC",
  };
  const auto statements = log_->statements();
  // Each text must match exactly, line breaks included, but neither the order nor other statements
  // in the log matter.
  for (const auto& statement : expected) {
    EXPECT_NE(std::find(statements.begin(), statements.end(), statement), statements.end())
        << statement;
  }
}

TEST_F(CredentialStoreTest, SavingAgainReplacesEverythingButCreatedAt) {
  SiteCredential first = saved(make_credential("example.com", "old"));
  // The copy keeps the id, so saving it updates the row instead of adding one.
  SiteCredential second = first;
  second.domain = "*.example.org";
  second.protocol = "any";
  second.username = "bob";
  second.password = "new";
  second.enabled = false;
  second.created_at = *parse_rfc3339("2030-01-01T00:00:00Z");
  // Noon at +02:00 is 10:00 UTC, the form in which the column is checked below.
  second.last_used_at = *parse_rfc3339("2024-06-01T12:00:00+02:00");
  second.notes = "moved";
  // The returned record still carries the creation time of 2030; only the row, read back by the
  // list, keeps the one from 2024.
  saved(second);

  const auto all = listed();
  ASSERT_EQ(all.size(), 1u);
  SiteCredential expected = second;
  expected.created_at = first.created_at;
  EXPECT_EQ(all[0], expected);
  // Times are stored as UTC with a written offset. A fraction is kept as .250, and a time without
  // one has no fraction at all.
  EXPECT_EQ(column(first.id, "created_at"), "2024-05-01T10:20:30.250+00:00");
  EXPECT_EQ(column(first.id, "last_used_at"), "2024-06-01T10:00:00+00:00");
  EXPECT_EQ(column(first.id, "enabled"), "0");
}

TEST_F(CredentialStoreTest, ReadsStoredValuesLeniently) {
  const SiteCredential credential = saved(make_credential("example.com"));
  EXPECT_EQ(column(credential.id, "last_used_at IS NULL AND notes IS NULL"), "1");
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_EQ(listed()[0].last_used_at, std::nullopt);
  EXPECT_EQ(listed()[0].notes, std::nullopt);

  // Any number but zero reads as enabled, and an unreadable time of last use reads as none. An
  // unreadable id or creation time is treated differently, as the next test shows.
  exec("UPDATE site_credentials SET enabled = 5, last_used_at = 'yesterday'");
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_TRUE(listed()[0].enabled);
  EXPECT_EQ(listed()[0].last_used_at, std::nullopt);
}

TEST_F(CredentialStoreTest, OneBadRowFailsTheWholeList) {
  saved(make_credential("a.example"));
  // The first row has a bad id, the second a valid id but an unreadable creation time. Either
  // fails the list, though a good row stands beside it.
  const char* bad_rows[] = {
      "INSERT INTO site_credentials (id, domain, username, password, created_at) "
      "VALUES ('not-a-uuid', 'b.example', 'u', 'p', '2024-05-01T10:20:30+00:00')",
      "INSERT INTO site_credentials (id, domain, username, password, created_at) "
      "VALUES ('0f8fad5b-d9cb-469f-a165-70867728950e', 'b.example', 'u', 'p', 'May 1st')",
  };
  for (const char* insert : bad_rows) {
    SCOPED_TRACE(insert);
    exec(insert);
    auto result = list_credentials(*store_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, CoreErrorKind::UnknownError);
    // Takes the bad row out again, so that the next round fails by its own row alone.
    exec("DELETE FROM site_credentials WHERE domain = 'b.example'");
  }
}

TEST_F(CredentialStoreTest, TouchRecordsTheTimeOfUse) {
  const SiteCredential credential = saved(make_credential("example.com"));
  // The half second has to survive the way into the row and back.
  const UtcTime used = *parse_rfc3339("2024-07-01T08:00:00.5Z");
  ASSERT_TRUE(touch_credential_at(*store_, credential.id, used).ok());
  EXPECT_EQ(listed()[0].last_used_at, used);
  // An id without a row updates nothing, and that is no error.
  EXPECT_TRUE(touch_credential_at(*store_, new_uuid_v4(), used).ok());

  // Read before the call, so the recorded time can't be earlier than this.
  const UtcTime before = utc_now();
  // This form works in the background and takes the shared pointer, not a reference to the store.
  // The test must wait for it before listing; the 30 s only bound a hang.
  ASSERT_TRUE(touch_credential(store_, credential.id).wait_for(std::chrono::seconds(30)));
  ASSERT_TRUE(listed()[0].last_used_at.has_value());
  EXPECT_GE(*listed()[0].last_used_at, before);
}

TEST_F(CredentialStoreTest, DeleteRemovesRowAndKeyringEntry) {
  const SiteCredential credential = saved(make_credential("example.com"));
  // Without this check, the missing entry after the delete could just mean that none was ever
  // made.
  ASSERT_TRUE(secrets_->lookup(uuid_text(credential.id)).is_found());
  ASSERT_TRUE(delete_credential_record(*store_, credential.id).ok());
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(secrets_->lookup(uuid_text(credential.id)), SecretLookup::absent());
  // Deleting again finds neither row nor entry and still succeeds.
  EXPECT_TRUE(delete_credential_record(*store_, credential.id).ok());
}

TEST_F(CredentialStoreTest, KeyringKeepsThePasswordOutOfTheDatabase) {
  const SiteCredential credential = saved(make_credential("example.com", "p@ss"));
  // The column is empty, not the password; the list below puts the two halves together again.
  EXPECT_EQ(column(credential.id, "password"), "");
  EXPECT_EQ(secrets_->lookup(uuid_text(credential.id)), SecretLookup::found("p@ss"));
  EXPECT_EQ(listed()[0].password, "p@ss");
}

TEST_F(CredentialStoreTest, WithoutKeyringThePasswordStaysInTheDatabase) {
  reopen(make_null_secret_store());
  const SiteCredential credential = saved(make_credential("example.com", "p@ss"));
  EXPECT_EQ(column(credential.id, "password"), "p@ss");
  EXPECT_EQ(listed()[0].password, "p@ss");
}

TEST_F(CredentialStoreTest, PasswordFromBeforeTheKeyringMovesAtTheNextSave) {
  reopen(make_null_secret_store());
  const SiteCredential credential = saved(make_credential("example.com", "early"));
  // The keyring is new and empty, while the row still holds the password. Listing has to fall back
  // to the row.
  reopen(make_memory_secret_store());
  ASSERT_EQ(listed()[0].password, "early");

  // An ordinary save of the listed record is enough: it fills the keyring entry and empties the
  // column.
  saved(listed()[0]);
  EXPECT_EQ(column(credential.id, "password"), "");
  EXPECT_EQ(secrets_->lookup(uuid_text(credential.id)), SecretLookup::found("early"));
  EXPECT_EQ(listed()[0].password, "early");
}

TEST_F(CredentialStoreTest, RefusedKeyringDropsItsStaleEntry) {
  auto refusing = std::make_shared<RefusingSecretStore>();
  reopen(refusing);
  SiteCredential credential = make_credential("example.com", "new");
  // An older password under the same id. The refused save must remove it, or keyring and database
  // would hold different passwords for one record.
  refusing->entries[uuid_text(credential.id)] = "stale";
  saved(credential);
  EXPECT_TRUE(refusing->entries.empty());
  EXPECT_EQ(column(credential.id, "password"), "new");
  EXPECT_EQ(listed()[0].password, "new");
}

// Wherever a password goes to the database, a WARN line says so and the
// store reports it: with no keyring answering, and with one that answers but
// refuses to store (a service without a usable collection).
TEST_F(CredentialStoreTest, APasswordKeptInTheDatabaseIsWarnedOfAndReported) {
  struct Case {
    const char* keyring_name;
    std::shared_ptr<SecretStore> keyring;
    bool in_database;
  };
  const Case cases[] = {
      {"no keyring", make_null_secret_store(), true},
      {"a keyring that refuses to store", std::make_shared<RefusingSecretStore>(), true},
      {"a keyring that takes it", make_memory_secret_store(), false},
  };
  // The third round expects no report, although the first two have put passwords in the database.
  // Each round reopens the store, so the answer concerns what was saved through it since.
  for (const Case& one : cases) {
    SCOPED_TRACE(one.keyring_name);
    reopen(one.keyring);
    testkit::LogCapture logs;
    const SiteCredential credential = saved(make_credential("example.com", "p@ss"));
    const auto warning = logs.find("stays in the database");
    // Compares both ways: a missing warning fails the test, and so does one given when the keyring
    // took the password.
    ASSERT_EQ(warning.has_value(), one.in_database) << logs.dump();
    if (warning) {
      EXPECT_EQ(warning->level, spdlog::level::warn);
      // The line must name the record, so that a reader of the log can tell which password is
      // meant.
      EXPECT_NE(warning->text.find(uuid_text(credential.id)), std::string::npos) << warning->text;
    }
    EXPECT_EQ(store_->secrets_in_database(), one.in_database);
  }
}

TEST_F(CredentialStoreTest, AStalledKeyringLosesNoSecretOverAListAndSaveCycle) {
  const auto keyring = std::make_shared<testing_store::StallingSecretStore>();
  reopen(keyring);
  // All three passwords enter the keyring while it still answers. Their domains sort as a, b, c,
  // so the indexes below stand for the same records in each list.
  const SiteCredential kept = saved(make_credential("a.example", "kept"));
  const SiteCredential replaced = saved(make_credential("b.example", "old"));
  const SiteCredential later = saved(make_credential("c.example", "later"));

  keyring->stall();
  std::vector<SiteCredential> shown = listed();
  ASSERT_EQ(shown.size(), 3u);
  // The list succeeds without the passwords, so an empty one here means "not read" and not "has
  // none".
  for (const auto& credential : shown) EXPECT_EQ(credential.password, "");  // not read
  shown[0].notes = "saved while the keyring hung";
  // The record goes back with its empty password, as a form would send it. That must not wipe out
  // "kept", which the store can't read at this moment.
  saved(shown[0]);
  // A password given meanwhile is the user's newest word and wins.
  shown[1].password = "new";
  // The keyring can't take "new" now and may still hold "old" once it answers, yet the list at the
  // end has to show "new".
  saved(shown[1]);
  keyring->answer_again();
  shown[2].notes = "saved once the keyring answered again";
  // The keyring answers again, but the record still comes from the stalled list. Its empty
  // password must be taken as unread, so that "later" survives.
  saved(shown[2]);

  const std::vector<SiteCredential> after = listed();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].id, kept.id);
  EXPECT_EQ(after[0].password, "kept");
  EXPECT_EQ(after[0].notes, "saved while the keyring hung");
  EXPECT_EQ(after[1].id, replaced.id);
  EXPECT_EQ(after[1].password, "new");
  EXPECT_EQ(after[2].id, later.id);
  EXPECT_EQ(after[2].password, "later");
  EXPECT_EQ(after[2].notes, "saved once the keyring answered again");
}

// Needs a session bus with an unlocked keyring: scripts/keyring-tests,
// which CTest runs as its entry KeyringTests. A suite of its own, so that
// its plain entry reports Skipped without hiding any other test.
using CredentialKeyringTest = CredentialStoreTest;

TEST_F(CredentialKeyringTest, KeyringRoadThroughTheSessionKeyring) {
  // Only the exact value "1" turns the test on; unset or anything else skips it.
  const char* enabled = std::getenv("VELMORA_KEYRING_TESTS");
  if (enabled == nullptr || std::string(enabled) != "1") {
    GTEST_SKIP() << "skipped without a keyring: set VELMORA_KEYRING_TESTS=1 (see "
                    "scripts/keyring-tests)";
  }
  reopen(make_keyring_secret_store(dir_.path()));
  // Once the test is asked for, a keyring that can't be reached is a failure, not a reason to
  // skip.
  ASSERT_TRUE(secrets_->available());
  const SiteCredential credential = saved(make_credential("example.com", "p@ss"));
  EXPECT_EQ(column(credential.id, "password"), "");
  EXPECT_EQ(listed()[0].password, "p@ss");
  // The session keyring outlives the temporary directory, so the test has to remove its own entry.
  ASSERT_TRUE(delete_credential_record(*store_, credential.id).ok());
  EXPECT_EQ(secrets_->lookup(uuid_text(credential.id)), SecretLookup::absent());
}

// Needs the daemon's pid as well: scripts/keyring-tests.
TEST_F(CredentialKeyringTest, KeyringThatStopsAnsweringLosesNoSecretOverAListAndSaveCycle) {
  const char* enabled = std::getenv("VELMORA_KEYRING_TESTS");
  const char* daemon = std::getenv("VELMORA_KEYRING_DAEMON_PID");
  // atoi gives 0 for text that is no number, and kill() with 0 or a negative pid would signal a
  // whole group of processes, perhaps this test's own.
  if (enabled == nullptr || std::string(enabled) != "1" || daemon == nullptr ||
      std::atoi(daemon) <= 0) {
    GTEST_SKIP() << "skipped without a keyring: needs VELMORA_KEYRING_TESTS=1 and "
                    "VELMORA_KEYRING_DAEMON_PID (see scripts/keyring-tests)";
  }
  reopen(make_keyring_secret_store(dir_.path()));
  ASSERT_TRUE(secrets_->available());
  const SiteCredential credential = saved(make_credential("example.com", "p@ss"));

  std::vector<SiteCredential> shown;
  {
    // Continued on every way out of the scope, a failed assertion included.
    struct Stopped {
      pid_t pid;
      ~Stopped() { ::kill(pid, SIGCONT); }
    } stopped{std::atoi(daemon)};
    ::kill(stopped.pid, SIGSTOP);
    // With the daemon stopped, listing must come back without the password and not wait for it
    // forever.
    shown = listed();
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].password, "");
  // The abandoned call ends a moment after the daemon is back; the record
  // read meanwhile is saved once the keyring answers again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Up to 100 tries with 50 ms between them, about 5 s plus the lookups. Running out is not
    // reported here; the password check after the save would show it.
    if (secrets_->lookup(uuid_text(credential.id)).is_found()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  shown[0].notes = "edited while the keyring hung";
  // Saves the record with the empty password it was listed with; the list must still find "p@ss".
  saved(shown[0]);
  EXPECT_EQ(listed()[0].password, "p@ss");
  ASSERT_TRUE(delete_credential_record(*store_, credential.id).ok());
}

}  // namespace
}  // namespace velmora

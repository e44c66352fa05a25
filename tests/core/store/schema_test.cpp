/*
 * These tests check the store's database file from outside: its tables and connection settings,
 * its constraints, how an older file is brought up to date, and how opening it fails or sets
 * permissions. The StoreTest cases start from the fixture's store and read the schema back through
 * a pooled connection. The StoreSchemaUpgrade cases first write a downloads.db by hand with plain
 * SQLite, close it, and only then let Persistence::open upgrade it. The StoreOpen cases prepare a
 * temporary directory and look at the error, the modes or the log lines that follow.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/store/persistence.hpp"
#include "core/store/private_paths.hpp"
#include "store_test_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace velmora {
namespace {

using testing_store::StoreTest;
using testing_store::TempDir;

std::vector<std::string> column_names(SQLite::Database& db, const std::string& table) {
  SQLite::Statement query(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
  query.bind(1, table);
  std::vector<std::string> names;
  while (query.executeStep()) names.push_back(query.getColumn(0).getString());
  return names;
}

// One string per schema object, with the full SQL text included, so that a changed column or
// constraint shows as well as a new or dropped object. The indexes SQLite makes itself for a
// primary key have a NULL sql. Without ifnull the whole concatenation would be NULL and such a row
// would lose its type and name.
std::vector<std::string> schema_snapshot(SQLite::Database& db) {
  SQLite::Statement query(db,
                          "SELECT type || ' ' || name || ' ' || ifnull(sql, '') "
                          "FROM sqlite_master ORDER BY type, name");
  std::vector<std::string> rows;
  while (query.executeStep()) rows.push_back(query.getColumn(0).getString());
  return rows;
}

// Returns the permission bits together with setuid, setgid and sticky, but without the file type,
// so a directory of mode 0700 compares equal to plain 0700. EXPECT is used because ASSERT can't
// return from a function that has a result. When stat fails, the zeroed struct makes the result 0.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST_F(StoreTest, NewFileHasEveryTableColumnAndIndexInOrder) {
  // The connection has to stay in scope for the whole test, since db below is only a reference
  // into it.
  auto connection = store_->acquire();
  ASSERT_TRUE(connection.ok());
  SQLite::Database& db = connection->db();

  // clang-format off
  EXPECT_EQ(column_names(db, "downloads"),
            (std::vector<std::string>{
                "id",          "url",        "final_url",     "filename",       "destination",
                "size",        "downloaded", "status",        "queue_id",       "category_id",
                "color",       "error",      "speed_limit",   "created_at",     "completed_at",
                "retry_count", "etag",       "last_modified", "supports_range", "cookies",
                "referrer",    "saved_without_sound"}));
  // clang-format on
  EXPECT_EQ(column_names(db, "segments"),
            (std::vector<std::string>{"download_id", "segment_index", "start_byte", "end_byte",
                                      "downloaded_bytes", "complete", "temp_file_path"}));
  EXPECT_EQ(column_names(db, "settings"),
            (std::vector<std::string>{
                "id", "default_download_path", "max_concurrent_downloads", "default_segments",
                "global_speed_limit", "theme", "dev_mode", "minimize_to_tray", "start_on_boot",
                "browser_integration_port", "remember_last_path", "max_retries",
                "retry_delay_seconds", "proxy_settings", "language", "font", "temp_storage"}));
  EXPECT_EQ(column_names(db, "site_credentials"),
            (std::vector<std::string>{"id", "domain", "protocol", "username", "password", "enabled",
                                      "created_at", "last_used_at", "notes"}));
  EXPECT_EQ(column_names(db, "extension_approvals"),
            (std::vector<std::string>{"origin", "browser", "allowed", "decided_at", "asked_at"}));

  // Rows of sqlite_master are read by rowid so that the indexes come in the order they were
  // entered, which is why the filename index is expected last and not beside the other two on
  // downloads. The name pattern leaves out SQLite's own sqlite_autoindex entries.
  SQLite::Statement indexes(db,
                            "SELECT name || ' ON ' || tbl_name FROM sqlite_master "
                            "WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY rowid");
  std::vector<std::string> names;
  while (indexes.executeStep()) names.push_back(indexes.getColumn(0).getString());
  EXPECT_EQ(names, (std::vector<std::string>{"idx_downloads_status ON downloads",
                                             "idx_downloads_queue ON downloads",
                                             "idx_segments_download ON segments",
                                             "idx_site_credentials_domain ON site_credentials",
                                             "idx_downloads_filename ON downloads"}));
}

// The write-ahead log with unsynced commits: readers and the writer never
// wait for each other, and a commit holds the write lock for an append.
TEST_F(StoreTest, ConnectionsUseTheWriteAheadLogAndEnforceForeignKeys) {
  // Several connections at once, so that more than the first one is checked.
  std::vector<PooledConnection> held;
  for (int i = 0; i < 3; ++i) {
    auto connection = store_->acquire();
    ASSERT_TRUE(connection.ok());
    // Keeping each connection in the vector stops the pool from handing the same one out again in
    // the next round.
    held.push_back(std::move(connection).value());
  }
  for (auto& connection : held) {
    // Foreign keys, the busy timeout and the synchronous level belong to a connection and not to
    // the file, so each new connection has to set them for itself. The write-ahead mode is stored
    // in the file. The timeout is in milliseconds, so a connection that meets a lock retries for
    // up to five seconds.
    EXPECT_EQ(connection.db().execAndGet("PRAGMA foreign_keys").getInt(), 1);
    EXPECT_EQ(connection.db().execAndGet("PRAGMA busy_timeout").getInt(), 5000);
    EXPECT_EQ(connection.db().execAndGet("PRAGMA journal_mode").getString(), "wal");
    EXPECT_EQ(connection.db().execAndGet("PRAGMA synchronous").getInt(), 1);  // NORMAL
  }
}

// Migrations must be repeatable: running them on a file that already has the full schema may
// neither fail nor alter an object. The snapshots hold the SQL text, so even a column added twice
// under another name would be seen.
TEST_F(StoreTest, SecondOpenChangesNothing) {
  std::vector<std::string> before;
  {
    // The inner scope gives the connection back before the store it came from is replaced by
    // reopen.
    auto connection = store_->acquire();
    ASSERT_TRUE(connection.ok());
    before = schema_snapshot(connection->db());
  }
  reopen(make_memory_secret_store());
  ASSERT_TRUE(store_->run_migrations().ok());
  auto connection = store_->acquire();
  ASSERT_TRUE(connection.ok());
  EXPECT_EQ(schema_snapshot(connection->db()), before);
}

// Covers both halves of the foreign key from segments to downloads: a segment can't be inserted
// without its download, and deleting the download deletes its segments.
TEST_F(StoreTest, SegmentRowsNeedTheirDownloadAndGoWithIt) {
  exec(
      "INSERT INTO downloads (id, url, filename, destination, status, queue_id, created_at) "
      "VALUES ('d', 'u', 'f', '/tmp', 'pending', 'q', 't')");
  // The parent row must be there first, because the key is checked on this insert. Both ends of a
  // byte range are inclusive: 0 to 9 and 10 to 19 are two neighbouring segments of ten bytes.
  exec(
      "INSERT INTO segments (download_id, segment_index, start_byte, end_byte) "
      "VALUES ('d', 0, 0, 9), ('d', 1, 10, 19)");
  EXPECT_ANY_THROW(
      exec("INSERT INTO segments (download_id, segment_index, start_byte, end_byte) "
           "VALUES ('missing', 0, 0, 9)"));
  exec("DELETE FROM downloads WHERE id = 'd'");
  auto connection = store_->acquire();
  ASSERT_TRUE(connection.ok());
  // The DELETE named only the downloads table, so a count of 0 shows that both segment rows were
  // removed by the cascade.
  EXPECT_EQ(connection->db().execAndGet("SELECT count(*) FROM segments").getInt(), 0);
}

// The same insert is tried with two ids. Since id 1 is accepted with otherwise equal values, the
// refusal of id 2 comes from the id and not from a missing column. The accepted insert also
// depends on there being no settings row yet, as a second row 1 would break the primary key.
TEST_F(StoreTest, SettingsTableHoldsOnlyRowOne) {
  EXPECT_ANY_THROW(exec("INSERT INTO settings (id, default_download_path) VALUES (2, '/x')"));
  exec("INSERT INTO settings (id, default_download_path) VALUES (1, '/x')");
}

// The file made here has 19 columns in downloads and 13 in settings, and no segments or
// site_credentials table. After opening it must have 22 and 17 columns and the missing tables,
// with the user's settings row still in place.
TEST(StoreSchemaUpgrade, OldFileGainsNewColumnsAndTable) {
  TempDir dir;
  {
    // The raw handle lives in its own scope so that it is closed, and its writes are finished,
    // before the store opens the same file.
    SQLite::Database db(dir.path() / "downloads.db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(
        "CREATE TABLE downloads (id TEXT PRIMARY KEY, url TEXT NOT NULL, final_url TEXT, "
        "filename TEXT NOT NULL, destination TEXT NOT NULL, size INTEGER, "
        "downloaded INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL, queue_id TEXT NOT NULL, "
        "category_id TEXT, color TEXT, error TEXT, speed_limit INTEGER, created_at TEXT NOT NULL, "
        "completed_at TEXT, retry_count INTEGER NOT NULL DEFAULT 0, etag TEXT, "
        "last_modified TEXT, supports_range INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE settings (id INTEGER PRIMARY KEY CHECK (id = 1), "
        "default_download_path TEXT NOT NULL, max_concurrent_downloads INTEGER NOT NULL DEFAULT 4, "
        "default_segments INTEGER NOT NULL DEFAULT 4, global_speed_limit INTEGER, "
        "theme TEXT NOT NULL DEFAULT 'system', dev_mode INTEGER NOT NULL DEFAULT 0, "
        "minimize_to_tray INTEGER NOT NULL DEFAULT 1, start_on_boot INTEGER NOT NULL DEFAULT 0, "
        "browser_integration_port INTEGER NOT NULL DEFAULT 7899, "
        "remember_last_path INTEGER NOT NULL DEFAULT 1, max_retries INTEGER NOT NULL DEFAULT 5, "
        "retry_delay_seconds INTEGER NOT NULL DEFAULT 30);"
        "INSERT INTO settings (id, default_download_path, default_segments, theme) "
        "VALUES (1, '/old/path', 8, 'dark');");
  }

  // Opening is enough to upgrade the file; the test makes no separate call to run the migrations.
  auto opened = Persistence::open(dir.path(), make_memory_secret_store());
  ASSERT_TRUE(opened.ok()) << core_error_message(opened.error());
  auto store = std::move(opened).value();
  {
    auto connection = store->acquire();
    ASSERT_TRUE(connection.ok());
    const auto download_columns = column_names(connection->db(), "downloads");
    // SQLite appends an added column to the end of the table, so the last three names are the
    // added ones, in the order they were added. A new file must list them in the same order, which
    // the column test for new files checks.
    EXPECT_EQ(std::vector<std::string>(download_columns.end() - 3, download_columns.end()),
              (std::vector<std::string>{"cookies", "referrer", "saved_without_sound"}));
    const auto settings_columns = column_names(connection->db(), "settings");
    EXPECT_EQ(std::vector<std::string>(settings_columns.end() - 4, settings_columns.end()),
              (std::vector<std::string>{"proxy_settings", "language", "font", "temp_storage"}));
    // The old file had no such table at all, so nine columns mean that it was created whole.
    EXPECT_EQ(column_names(connection->db(), "site_credentials").size(), 9u);
    // The free-name check's index comes to old files too.
    EXPECT_EQ(connection->db()
                  .execAndGet("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = "
                              "'idx_downloads_filename'")
                  .getInt(),
              1);
  }

  auto settings = store->load_settings();
  ASSERT_TRUE(settings.ok()) << core_error_message(settings.error());
  // The stored row was written without the four added columns, so language, proxy, temporary
  // storage and font must come back as their defaults, with the font left unset. The path, the 8
  // segments and the dark theme differ from what a fresh row would hold and so prove that the old
  // row was kept.
  EXPECT_EQ(settings->language, "en");
  EXPECT_EQ(settings->default_download_path, "/old/path");
  EXPECT_EQ(settings->default_segments, 8u);
  EXPECT_EQ(settings->theme, Theme::Dark);
  EXPECT_EQ(settings->proxy, ProxySettings{});
  EXPECT_EQ(settings->temp_storage, default_temp_storage());
  EXPECT_FALSE(settings->font.has_value());
}

// Files written by earlier versions: one from before the cookies column,
// one from before the referrer column. Their downloads read back unchanged,
// without a referrer, and take one from then on.
TEST(StoreSchemaUpgrade, DownloadsOfAnOlderFileReadBackAndThenKeepAReferrer) {
  // The downloads table as it stands before either column is added, with 19 columns. Both cases
  // start from it, and the second adds cookies with its own ALTER TABLE.
  constexpr const char* downloads_before_cookies =
      "CREATE TABLE downloads (id TEXT PRIMARY KEY, url TEXT NOT NULL, final_url TEXT, "
      "filename TEXT NOT NULL, destination TEXT NOT NULL, size INTEGER, "
      "downloaded INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL, queue_id TEXT NOT NULL, "
      "category_id TEXT, color TEXT, error TEXT, speed_limit INTEGER, created_at TEXT NOT NULL, "
      "completed_at TEXT, retry_count INTEGER NOT NULL DEFAULT 0, etag TEXT, "
      "last_modified TEXT, supports_range INTEGER NOT NULL DEFAULT 0);";
  // This table has no foreign key clause, which is why its row can be inserted before the download
  // it belongs to. The row is segment 0 with bytes 0 to 99, 40 of them downloaded, not complete
  // and without a temporary file.
  const std::string segments =
      "CREATE TABLE segments (download_id TEXT NOT NULL, segment_index INTEGER NOT NULL, "
      "start_byte INTEGER NOT NULL, end_byte INTEGER NOT NULL, "
      "downloaded_bytes INTEGER NOT NULL DEFAULT 0, complete INTEGER NOT NULL DEFAULT 0, "
      "temp_file_path TEXT, PRIMARY KEY (download_id, segment_index));"
      "INSERT INTO segments VALUES ('0f0e0d0c-0b0a-4908-8706-050403020100', 0, 0, 99, 40, 0, "
      "NULL);";
  // The column list and the value list below are both left without their closing parenthesis, so
  // that a case can append the cookies column and its value before closing them. Whatever is
  // appended to one must be appended to the other.
  constexpr const char* row_columns =
      "INSERT INTO downloads (id, url, final_url, filename, destination, size, downloaded, "
      "status, queue_id, category_id, color, error, speed_limit, created_at, completed_at, "
      "retry_count";
  constexpr const char* row_values =
      " VALUES ('0f0e0d0c-0b0a-4908-8706-050403020100', 'https://cdn.example/f.iso', "
      "'https://cdn2.example/f.iso', 'f.iso', '/home/u/Downloads', 100, 40, 'paused', "
      "'00000000-0000-0000-0000-000000000000', NULL, '#00ff00', NULL, 2048, "
      "'2024-05-01T00:00:10.250+00:00', NULL, 1";
  struct Case {
    const char* name;
    std::string schema;
    // What the loaded record must hold: nothing when the file had no such column, otherwise the
    // stored text.
    std::optional<std::string> cookies;
  };
  const Case cases[] = {
      {"before cookies",
       std::string(downloads_before_cookies) + segments + row_columns + ")" + row_values + ");",
       std::nullopt},
      {"before the referrer",
       std::string(downloads_before_cookies) + "ALTER TABLE downloads ADD COLUMN cookies TEXT;" +
           segments + row_columns + ", cookies)" + row_values + ", 'k=v');",
       "k=v"},
  };
  // Dereferenced without a check because the literal is a well-formed id; it must match the id in
  // the SQL text above.
  const Uuid id = *parse_uuid("0f0e0d0c-0b0a-4908-8706-050403020100");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    {
      SQLite::Database db(dir.path() / "downloads.db",
                          SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      db.exec(c.schema);
    }
    auto opened = Persistence::open(dir.path(), make_memory_secret_store());
    ASSERT_TRUE(opened.ok()) << core_error_message(opened.error());
    auto store = std::move(opened).value();

    auto loaded = store->get_download(id);
    ASSERT_TRUE(loaded.ok()) << core_error_message(loaded.error());
    ASSERT_TRUE(loaded->has_value());
    // A copy, since the record is changed further down and then compared with a fresh read. The
    // first star opens the result and the second the optional, which is empty when no such
    // download exists.
    Download record = **loaded;
    EXPECT_EQ(record.url, "https://cdn.example/f.iso");
    EXPECT_EQ(record.final_url, "https://cdn2.example/f.iso");
    EXPECT_EQ(record.filename, "f.iso");
    EXPECT_EQ(record.size, 100u);
    EXPECT_EQ(record.downloaded, 40u);
    EXPECT_EQ(record.status, DownloadStatus::Paused);
    EXPECT_EQ(record.color, "#00ff00");
    EXPECT_EQ(record.speed_limit, 2048u);
    EXPECT_EQ(record.retry_count, 1u);
    // The segment comes from its own table, so this also shows that the load joined the two by
    // download id.
    EXPECT_EQ(record.segments, (std::vector<Segment>{{0, 0, 99, 40, false}}));
    EXPECT_EQ(record.cookies, c.cookies);
    // Neither file has these two columns. After the upgrade they are NULL for the existing row and
    // must read as unset, not as empty text.
    EXPECT_FALSE(record.referrer.has_value());
    EXPECT_FALSE(record.saved_without_sound.has_value());

    // Both added columns are filled and the record goes through a save and a load. Comparing whole
    // records catches a column that the save leaves out or writes to the wrong place, as well as
    // an old value damaged by the save.
    record.referrer = "https://shop.example/item";
    record.saved_without_sound = kSoundJoinFailed;
    ASSERT_TRUE(store->save_download(record).ok());
    auto again = store->get_download(id);
    // The order matters: has_value may be asked only once the result is known to be ok.
    ASSERT_TRUE(again.ok() && again->has_value());
    EXPECT_EQ(**again, record);
  }
}

// The error kind tells which stage failed. A data directory that can't be made or used is an
// IoError, while a usable directory whose downloads.db can't be opened or read as a database is a
// DatabaseError.
TEST(StoreOpen, FailsWithIoErrorOrDatabaseError) {
  TempDir dir;
  {
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before the store looks at it.
    std::ofstream(dir.path() / "plain-file") << "x";
    std::filesystem::create_directory(dir.path() / "garbage");
    // SQLite recognises a database by the header at the start of the file. These bytes don't begin
    // with it, so the file is refused although it is longer than a header.
    std::ofstream(dir.path() / "garbage" / "downloads.db")
        << std::string(4096, 'x') << "this is not a database";
    // The last path component becomes a directory, so the name of the database is taken by
    // something that can't be opened as a file.
    std::filesystem::create_directories(dir.path() / "dir-as-file" / "downloads.db");
  }
  struct Case {
    const char* name;
    std::filesystem::path data_dir;
    CoreErrorKind expected;
  };
  const Case cases[] = {
      {"data dir below a regular file", dir.path() / "plain-file" / "data", CoreErrorKind::IoError},
      {"data dir is a regular file", dir.path() / "plain-file", CoreErrorKind::IoError},
      {"file that is not SQLite", dir.path() / "garbage", CoreErrorKind::DatabaseError},
      {"database path is a directory", dir.path() / "dir-as-file", CoreErrorKind::DatabaseError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = Persistence::open(c.data_dir, make_memory_secret_store());
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, c.expected) << core_error_message(opened.error());
  }
}

// Neither nested nor data exists beforehand, so opening has to create the parents too. Only the
// data directory and the database file have their modes checked.
TEST(StoreOpen, CreatesPrivateDirectoryAndFile) {
  TempDir dir;
  const auto data_dir = dir.path() / "nested" / "data";
  auto opened = Persistence::open(data_dir, make_memory_secret_store());
  ASSERT_TRUE(opened.ok()) << core_error_message(opened.error());
  EXPECT_EQ(mode_of(data_dir), 0700u);
  EXPECT_EQ(mode_of(data_dir / "downloads.db"), 0600u);
}

// The expected mode is the old one masked with 0700 for a directory or 0600 for a file. So 0755
// becomes 0700 for a directory but 0600 for a file, while 0500 and 0400 stay as they are, because
// missing owner bits are not added.
TEST(StoreOpen, NarrowsWiderModesOnlyAndSaysSo) {
  struct Case {
    bool directory;
    unsigned before;
    unsigned after;
  };
  const Case cases[] = {
      {true, 0755, 0700},  {true, 0777, 0700},  {true, 0700, 0700},
      {true, 0500, 0500},  {false, 0644, 0600}, {false, 0666, 0600},
      {false, 0755, 0600}, {false, 0600, 0600}, {false, 0400, 0400},
  };
  for (const auto& c : cases) {
    // Modes are printed in octal, so a failing case reads "dir 755" and not a decimal number.
    SCOPED_TRACE(::testing::Message() << (c.directory ? "dir " : "file ") << std::oct << c.before);
    TempDir dir;
    const auto path = dir.path() / "entry";
    if (c.directory) {
      std::filesystem::create_directory(path);
    } else {
      std::ofstream(path) << "x";
    }
    // The mode is set explicitly because the umask takes part in the mode an entry is created
    // with.
    ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    // Capturing starts just before the call under test, so that the log lines looked at below are
    // its own.
    testkit::LogCapture logs;
    const auto result = c.directory ? ensure_private_dir(path) : ensure_private_file(path);
    ASSERT_TRUE(result.ok()) << core_error_message(result.error());
    EXPECT_EQ(mode_of(path), c.after);
    // The log line must appear exactly when the mode changed: for 0644 turned into 0600, but not
    // for 0600 or 0400, which are left alone.
    EXPECT_EQ(logs.contains("Narrowed the permissions of " + path.string()), c.before != c.after);
  }
}

TEST(StoreOpen, PrivatePathHelpersRefuseTheWrongKindOfEntry) {
  TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  std::filesystem::create_directory(dir.path() / "dir");
  const auto file_as_dir = ensure_private_dir(dir.path() / "file");
  ASSERT_FALSE(file_as_dir.ok());
  EXPECT_EQ(file_as_dir.error().kind, CoreErrorKind::IoError);
  // The parent is a regular file here, so no file can be created under it. The helper has to
  // report this as an error like the two mismatched kinds of entry.
  const auto under_file = ensure_private_file(dir.path() / "file" / "downloads.db");
  ASSERT_FALSE(under_file.ok());
  EXPECT_EQ(under_file.error().kind, CoreErrorKind::IoError);
  const auto dir_as_file = ensure_private_file(dir.path() / "dir");
  ASSERT_FALSE(dir_as_file.ok());
  EXPECT_EQ(dir_as_file.error().kind, CoreErrorKind::IoError);
}

// Opening succeeds in each case, with or without a keyring. A null pointer is accepted and counts
// the same as a store that is never available: one warning, not one for each secret or attempt.
TEST(StoreOpen, WarnsOnceWhenNoKeyringAnswers) {
  struct Case {
    const char* name;
    std::shared_ptr<SecretStore> secrets;
    std::size_t warnings;
  };
  const Case cases[] = {{"no keyring", make_null_secret_store(), 1},
                        {"no secret store at all", nullptr, 1},
                        {"keyring", make_memory_secret_store(), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Must exist before the open, because the warning is logged while opening.
    testkit::LogCapture logs;
    auto opened = Persistence::open(dir.path(), c.secrets);
    ASSERT_TRUE(opened.ok());
    std::size_t warnings = 0;
    // Only warnings under the store's own log target are counted, so other messages can't change
    // the number.
    for (const auto& entry : logs.entries_for(persistence_log_target)) {
      if (entry.level == spdlog::level::warn) ++warnings;
    }
    EXPECT_EQ(warnings, c.warnings) << logs.dump();
  }
}

}  // namespace
}  // namespace velmora

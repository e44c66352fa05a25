// The store's operations on the one row of the `settings` table.

#include <SQLiteCpp/Column.h>

#include <exception>
#include <string>
#include <utility>

#include "core/runtime/log.hpp"
#include "core/store/persistence.hpp"
#include "core/store/row_reader.hpp"
#include "types/download_folder.hpp"

namespace velmora {

namespace {

// The table holds a single row, id 1. Column order in the table does not matter here, since
// settings_from_row asks for each column by name.
constexpr const char* select_settings_sql = "SELECT * FROM settings WHERE id = 1";

// The id is the literal 1, so the sixteen placeholders follow the column list from its second
// name: default_download_path is bind index 1, global_speed_limit 4, temp_storage 16. A new column
// needs a place in the list, a placeholder, a line in the update part and a bind in
// save_settings_row; inserting it in the middle shifts every index after it.
constexpr const char* upsert_settings_sql =
    "INSERT INTO settings (\n"
    "id, default_download_path, max_concurrent_downloads, default_segments,\n"
    "global_speed_limit, theme, dev_mode, minimize_to_tray, start_on_boot,\n"
    "browser_integration_port, remember_last_path, max_retries, retry_delay_seconds,\n"
    "proxy_settings, language, font, temp_storage\n"
    ") VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "default_download_path = excluded.default_download_path,\n"
    "max_concurrent_downloads = excluded.max_concurrent_downloads,\n"
    "default_segments = excluded.default_segments,\n"
    "global_speed_limit = excluded.global_speed_limit,\n"
    "theme = excluded.theme,\n"
    "dev_mode = excluded.dev_mode,\n"
    "minimize_to_tray = excluded.minimize_to_tray,\n"
    "start_on_boot = excluded.start_on_boot,\n"
    "browser_integration_port = excluded.browser_integration_port,\n"
    "remember_last_path = excluded.remember_last_path,\n"
    "max_retries = excluded.max_retries,\n"
    "retry_delay_seconds = excluded.retry_delay_seconds,\n"
    "proxy_settings = excluded.proxy_settings,\n"
    "language = excluded.language,\n"
    "font = excluded.font,\n"
    "temp_storage = excluded.temp_storage";

// The match is exact, so "Dark" or a text from elsewhere reads as System instead of failing the
// load.
Theme theme_from_text(const std::string& text) {
  if (text == "dark") return Theme::Dark;
  if (text == "light") return Theme::Light;
  return Theme::System;
}

// Reads the row field by field in the documented order; the first column
// that does not hold what the schema promises fails the read.
CoreResult<Settings> settings_from_row(SQLite::Statement& row) {
  const RowReader reader(row, "settings");
  Settings settings;
  std::optional<CoreError> failure;
  // The column's integer, or 0 once any read has failed (then unused).
  const auto integer = [&](const char* column) -> std::int64_t {
    // The first error is kept and later integer reads are skipped, so the failure returned names
    // the earliest bad column. Callers of this lambda must test `failure` before the settings
    // leave the function.
    if (failure) return 0;
    auto value = reader.integer(column);
    if (!value) failure = std::move(value).error();
    return value.ok() ? *value : 0;
  };

  auto theme = reader.text("theme");
  if (!theme) return fail(std::move(theme).error());
  settings.theme = theme_from_text(*theme);
  auto path = reader.text("default_download_path");
  if (!path) return fail(std::move(path).error());
  settings.default_download_path = std::move(path).value();

  settings.max_concurrent_downloads =
      static_cast<std::uint32_t>(integer("max_concurrent_downloads"));
  settings.default_segments = static_cast<std::uint32_t>(integer("default_segments"));
  // Tested here, ahead of the speed limit, so that a bad integer column above is reported before
  // an error from a later column.
  if (failure) return fail(std::move(*failure));
  auto limit = reader.optional_integer("global_speed_limit");
  if (!limit) return fail(std::move(limit).error());
  // With no value in the column the field stays as Settings initialises it. read_u64 undoes the
  // stored_u64 conversion save_settings_row applies.
  if (*limit) settings.global_speed_limit = read_u64(**limit);
  // Any nonzero integer reads as true, though a save writes only 0 or 1.
  settings.dev_mode = integer("dev_mode") != 0;
  settings.minimize_to_tray = integer("minimize_to_tray") != 0;
  settings.start_on_boot = integer("start_on_boot") != 0;
  settings.browser_integration_port =
      static_cast<std::uint16_t>(integer("browser_integration_port"));
  settings.remember_last_path = integer("remember_last_path") != 0;
  settings.max_retries = static_cast<std::uint32_t>(integer("max_retries"));
  settings.retry_delay_seconds = static_cast<std::uint32_t>(integer("retry_delay_seconds"));
  if (failure) return fail(std::move(*failure));

  // NULL is the state of a row from before the column existed; text that
  // does not read falls back to the record's default as well.
  auto proxy = reader.optional_text("proxy_settings");
  if (!proxy) return fail(std::move(proxy).error());
  if (*proxy) {
    auto parsed = read_proxy_settings_text(**proxy);
    if (parsed) settings.proxy = std::move(parsed).value();
  }

  auto temp_storage = reader.text_if_text("temp_storage");
  if (!temp_storage) return fail(std::move(temp_storage).error());
  // Set before the text is looked at, so a missing value and a text that does not parse both end
  // with this default.
  settings.temp_storage = default_temp_storage();
  if (*temp_storage) {
    auto parsed = read_temp_storage_settings_text(**temp_storage);
    if (parsed) settings.temp_storage = std::move(parsed).value();
  }

  auto language = reader.text_if_text("language");
  if (!language) return fail(std::move(language).error());
  // A row without a language gets "en"; the font below has no such fallback and stays empty.
  settings.language = language->value_or("en");

  auto font = reader.text_if_text("font");
  if (!font) return fail(std::move(font).error());
  settings.font = std::move(font).value();
  return settings;
}

}  // namespace

// Reads the row, or creates it from the defaults when there is none, then completes a stored row
// with the keyring's password and a settled download folder.
CoreResult<Settings> Persistence::load_settings() {
  // Filled inside the block below, so the statement and its connection are released before
  // save_settings or the keyring is reached. Otherwise the save would acquire a second connection
  // while this one was still held.
  std::optional<Settings> stored;
  {
    auto connection = acquire();
    if (!connection) return fail(std::move(connection).error());
    // SQLiteCpp reports failures by throwing; they are turned into a database error here so that
    // callers see only results.
    try {
      auto query = connection->prepare(select_settings_sql);
      if (query->executeStep()) {
        auto settings = settings_from_row(*query);
        if (!settings) return fail(std::move(settings).error());
        stored = std::move(settings).value();
      }
    } catch (const std::exception& error) {
      return fail(CoreError::database(error.what()));
    }
  }
  // No row yet: the defaults are stored and returned as they are, without the keyring lookup or
  // the folder step below. When they cannot be stored the load itself fails.
  if (!stored) {
    Settings defaults = default_settings();
    if (auto saved = save_settings(defaults); !saved) return fail(std::move(saved).error());
    return defaults;
  }
  // A password in the row is what the last save could not hand to the
  // keyring, so it is newer than any keyring entry; only a row without one
  // takes the keyring's.
  if (!stored->proxy.password) stored->proxy.password = read_secret(proxy_secret_item).secret();
  settle_stored_download_folder(*stored);
  return std::move(*stored);
}

CoreStatus Persistence::save_settings(const Settings& settings) {
  // A copy, because the password written to the row may differ from the one in `settings`, which
  // the caller keeps unchanged.
  ProxySettings stored_proxy = settings.proxy;
  // Whatever place_secret returns goes into the row. By the rule in load_settings, a password
  // there means the keyring did not take it.
  stored_proxy.password = place_secret(proxy_secret_item, settings.proxy.password);
  return save_settings_row(settings, stored_proxy);
}

CoreStatus Persistence::save_settings_row(const Settings& settings,
                                          const ProxySettings& stored_proxy) {
  auto connection = acquire();
  if (!connection) return fail(std::move(connection).error());
  try {
    auto upsert = connection->prepare(upsert_settings_sql);
    // Bind indexes start at 1 and must keep the order of the column list in upsert_settings_sql.
    upsert->bind(1, settings.default_download_path);
    upsert->bind(2, static_cast<std::int64_t>(settings.max_concurrent_downloads));
    upsert->bind(3, static_cast<std::int64_t>(settings.default_segments));
    if (settings.global_speed_limit) {
      upsert->bind(4, stored_u64(*settings.global_speed_limit));
    } else {
      // A bind with an index and no value stores NULL, which is how "no limit" is kept apart from
      // a limit of 0.
      upsert->bind(4);
    }
    upsert->bind(5, theme_text(settings.theme));
    upsert->bind(6, static_cast<std::int64_t>(settings.dev_mode ? 1 : 0));
    upsert->bind(7, static_cast<std::int64_t>(settings.minimize_to_tray ? 1 : 0));
    upsert->bind(8, static_cast<std::int64_t>(settings.start_on_boot ? 1 : 0));
    upsert->bind(9, static_cast<std::int64_t>(settings.browser_integration_port));
    upsert->bind(10, static_cast<std::int64_t>(settings.remember_last_path ? 1 : 0));
    upsert->bind(11, static_cast<std::int64_t>(settings.max_retries));
    upsert->bind(12, static_cast<std::int64_t>(settings.retry_delay_seconds));
    upsert->bind(13, proxy_settings_text(stored_proxy));
    upsert->bind(14, settings.language);
    bind_optional_text(*upsert, 15, settings.font);
    upsert->bind(16, temp_storage_text(settings.temp_storage));
    upsert->exec();
  } catch (const std::exception& error) {
    return fail(CoreError::database(error.what()));
  }
  // Reached only after exec() returned without throwing, so the line stands for a completed write.
  log::logger(persistence_log_target)
      ->info("Settings saved to database: default_segments={}", settings.default_segments);
  return Unit{};
}

}  // namespace velmora

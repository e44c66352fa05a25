#include "core/store/schema.hpp"

namespace velmora {

namespace {

#define VELMORA_SITE_CREDENTIALS_TABLE              \
  "CREATE TABLE IF NOT EXISTS site_credentials (\n" \
  "    id TEXT PRIMARY KEY,\n"                      \
  "    domain TEXT NOT NULL,\n"                     \
  "    protocol TEXT NOT NULL DEFAULT 'any',\n"     \
  "    username TEXT NOT NULL,\n"                   \
  "    password TEXT NOT NULL,\n"                   \
  "    enabled INTEGER NOT NULL DEFAULT 1,\n"       \
  "    created_at TEXT NOT NULL,\n"                 \
  "    last_used_at TEXT,\n"                        \
  "    notes TEXT\n"                                \
  ")"

#define VELMORA_SITE_CREDENTIALS_INDEX \
  "CREATE INDEX IF NOT EXISTS idx_site_credentials_domain ON site_credentials(domain)"

// The `cookies`, `referrer` and `saved_without_sound` columns of downloads
// are not here: upgrade statements add them, to new and old files alike, so
// they are always the last columns, in that order.
constexpr std::string_view creation_batch =
    "CREATE TABLE IF NOT EXISTS downloads (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    url TEXT NOT NULL,\n"
    "    final_url TEXT,\n"
    "    filename TEXT NOT NULL,\n"
    "    destination TEXT NOT NULL,\n"
    "    size INTEGER,\n"
    "    downloaded INTEGER NOT NULL DEFAULT 0,\n"
    "    status TEXT NOT NULL,\n"
    "    queue_id TEXT NOT NULL,\n"
    "    category_id TEXT,\n"
    "    color TEXT,\n"
    "    error TEXT,\n"
    "    speed_limit INTEGER,\n"
    "    created_at TEXT NOT NULL,\n"
    "    completed_at TEXT,\n"
    "    retry_count INTEGER NOT NULL DEFAULT 0,\n"
    "    etag TEXT,\n"
    "    last_modified TEXT,\n"
    "    supports_range INTEGER NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS segments (\n"
    "    download_id TEXT NOT NULL,\n"
    "    segment_index INTEGER NOT NULL,\n"
    "    start_byte INTEGER NOT NULL,\n"
    "    end_byte INTEGER NOT NULL,\n"
    "    downloaded_bytes INTEGER NOT NULL DEFAULT 0,\n"
    "    complete INTEGER NOT NULL DEFAULT 0,\n"
    "    temp_file_path TEXT,\n"
    "    PRIMARY KEY (download_id, segment_index),\n"
    "    FOREIGN KEY (download_id) REFERENCES downloads(id) ON DELETE CASCADE\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS settings (\n"
    "    id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "    default_download_path TEXT NOT NULL,\n"
    "    max_concurrent_downloads INTEGER NOT NULL DEFAULT 4,\n"
    "    default_segments INTEGER NOT NULL DEFAULT 4,\n"
    "    global_speed_limit INTEGER,\n"
    "    theme TEXT NOT NULL DEFAULT 'system',\n"
    "    dev_mode INTEGER NOT NULL DEFAULT 0,\n"
    "    minimize_to_tray INTEGER NOT NULL DEFAULT 1,\n"
    "    start_on_boot INTEGER NOT NULL DEFAULT 0,\n"
    "    browser_integration_port INTEGER NOT NULL DEFAULT 7899,\n"
    "    remember_last_path INTEGER NOT NULL DEFAULT 1,\n"
    "    max_retries INTEGER NOT NULL DEFAULT 5,\n"
    "    retry_delay_seconds INTEGER NOT NULL DEFAULT 30,\n"
    "    proxy_settings TEXT,\n"
    "    language TEXT NOT NULL DEFAULT 'en',\n"
    "    font TEXT,\n"
    "    temp_storage TEXT\n"
    ");\n" VELMORA_SITE_CREDENTIALS_TABLE
    ";\n"
    "CREATE INDEX IF NOT EXISTS idx_downloads_status ON downloads(status);\n"
    "CREATE INDEX IF NOT EXISTS idx_downloads_queue ON downloads(queue_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_segments_download ON "
    "segments(download_id);\n" VELMORA_SITE_CREDENTIALS_INDEX ";\n";

}  // namespace

const std::string_view schema_creation_batch = creation_batch;

const std::array<std::string_view, 12> schema_upgrade_statements = {
    "ALTER TABLE settings ADD COLUMN proxy_settings TEXT",
    "ALTER TABLE settings ADD COLUMN language TEXT NOT NULL DEFAULT 'en'",
    "ALTER TABLE settings ADD COLUMN font TEXT",
    "ALTER TABLE settings ADD COLUMN temp_storage TEXT",
    VELMORA_SITE_CREDENTIALS_TABLE,
    VELMORA_SITE_CREDENTIALS_INDEX,
    "ALTER TABLE downloads ADD COLUMN cookies TEXT",
    // The free-name check asks whether one name is taken in one folder; with
    // a long history that must not read every row. Added here rather than
    // in the batch so that new and old files get it the same way.
    "CREATE INDEX IF NOT EXISTS idx_downloads_filename ON downloads(filename, destination)",
    "ALTER TABLE downloads ADD COLUMN referrer TEXT",
    // The Firefox installs of the extension the user allowed or denied; each
    // install has an origin of its own (see extension_approvals.hpp).
    "CREATE TABLE IF NOT EXISTS extension_approvals (\n"
    "    origin TEXT PRIMARY KEY,\n"
    "    browser TEXT NOT NULL,\n"
    "    allowed INTEGER NOT NULL,\n"
    "    decided_at TEXT NOT NULL\n"
    ")",
    "ALTER TABLE downloads ADD COLUMN saved_without_sound TEXT",
    // When the install first asked, which tells two installs of one browser
    // apart; older rows have none and read their answer's time.
    "ALTER TABLE extension_approvals ADD COLUMN asked_at TEXT",
};

#undef VELMORA_SITE_CREDENTIALS_TABLE
#undef VELMORA_SITE_CREDENTIALS_INDEX

}  // namespace velmora

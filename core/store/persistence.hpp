#pragma once

// The store: one SQLite file in the application data directory holding the
// downloads with their segments, the settings row and the site credentials.
// Every operation takes a pooled connection for its duration and gives it
// back; none keeps state of its own or takes a lock, and none logs except
// the settings save. Handles are shared: the manager and every download task
// keep one.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/connection_pool.hpp"
#include "core/store/progress_writes.hpp"
#include "core/store/secret_store.hpp"
#include "core/store/segment_completions.hpp"
#include "types/core_error.hpp"
#include "types/download.hpp"
#include "types/settings.hpp"
#include "types/uuid.hpp"

namespace velmora {

inline constexpr const char* database_file_name = "downloads.db";
inline constexpr const char* persistence_log_target = "velmora_core::engine::persistence";
// The keyring item that holds the proxy password of the settings.
inline constexpr const char* proxy_secret_item = "proxy";

struct PersistenceOptions {
  ConnectionPoolOptions pool;
  // How often the noted progress of running downloads is written; zero:
  // only by flush_progress() (tests).
  std::chrono::milliseconds progress_period{1'000};
};

class Persistence {
  struct PrivateTag {};

 public:
  // Opens (creating when missing) <data_dir>/downloads.db, brings its schema
  // up to date and returns the store. The data directory is created as 0700
  // and the file as 0600; wider modes found on them are narrowed.
  // IoError when the directory cannot be created; DatabaseError when the
  // file cannot be opened or is not an SQLite database. A null `secrets`
  // keeps every password in the database.
  static CoreResult<std::shared_ptr<Persistence>> open(const std::filesystem::path& data_dir,
                                                       std::shared_ptr<SecretStore> secrets,
                                                       PersistenceOptions options = {});

  Persistence(PrivateTag, std::filesystem::path data_dir, std::shared_ptr<SecretStore> secrets,
              PersistenceOptions options);
  Persistence(const Persistence&) = delete;
  Persistence& operator=(const Persistence&) = delete;

  // Creates the missing tables and indexes, then applies the upgrade
  // statements (whose failures are expected once applied and ignored).
  // Idempotent; open() runs it.
  CoreStatus run_migrations();

  CoreResult<PooledConnection> acquire();

  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path database_path() const { return data_dir_ / database_file_name; }
  SecretStore& secrets() { return *secrets_; }

  // ---- Secrets of the rows ----------------------------------------------------

  // The keyring's answer for `item`. An unknown answer is remembered for the
  // rest of the run: the record that was read without its secret may come
  // back in a save, and must not take the secret with it.
  SecretLookup read_secret(const std::string& item);
  // Puts a row's secret where it is kept and returns what the row itself
  // must hold: nullopt when the keyring took it (or there is none), else the
  // secret. No secret removes the keyring's entry, unless that entry could
  // not be read during this run: then it stays as it is, as nothing here
  // knows what it holds.
  std::optional<std::string> place_secret(const std::string& item,
                                          const std::optional<std::string>& secret);
  // Whether passwords go to the database: no keyring answers, or the one
  // that answers refused the latest password it was given (a keyring
  // service without a usable collection does).
  bool secrets_in_database();
  ConnectionPool& pool() { return pool_; }

  // ---- Downloads and their segments ---------------------------------------

  // The row and all its segments, replaced in one transaction; a later save
  // keeps the first save's `created_at`.
  CoreStatus save_download(const Download& download);
  // The same, except that a stored row keeps its status: what a running
  // task saves of its record (its plan, its progress) must not put back
  // the status it started with over a pause or a resume stored since.
  CoreStatus save_download_keeping_status(const Download& download);
  // save_download for many rows in one transaction: all are stored, or
  // none (a batch add of a thousand links is one commit, not a thousand).
  CoreStatus save_downloads(std::span<const Download> downloads);
  // save_download for a finished download (stored with its status and
  // completion time), on disk before it returns: what follows removes the
  // parts, and no power cut may bring back a row that still needs them.
  // Every other write may lose its last moments to a power cut (never to a
  // crash of the program): the part files say how far a download got.
  CoreStatus save_completed_download(const Download& download);
  // nullopt when no row has that id.
  CoreResult<std::optional<Download>> get_download(const Uuid& id);
  // Completed also sets `completed_at` to now; no error text clears it.
  CoreStatus update_status(const Uuid& id, DownloadStatus status,
                           const std::optional<std::string>& error);
  // A segment's count (and whether it is complete), written now: the last
  // word of a run. What was noted for that segment is dropped first. A
  // complete segment's row is committed together with the others ending
  // meanwhile (segment_completions.hpp), before this returns.
  CoreStatus update_segment(const Uuid& download_id, std::uint32_t index, std::uint64_t downloaded,
                            bool complete);
  CoreStatus update_downloaded(const Uuid& id, std::uint64_t downloaded);
  // The count a stopped run ends with (a pause, a cancel, the engine's
  // shutdown), written now over whatever was noted for the download, and
  // with it `total` when one is known (a stream's estimate, which its row
  // shows after a restart). A completed row is left as it is: its figures
  // are the file's.
  CoreStatus store_last_count(const Uuid& id, std::uint64_t downloaded,
                              std::optional<std::uint64_t> total);
  // The periodic counts of a running download, written with everyone
  // else's within a period (progress_writes.hpp); never fails, never waits
  // for the store. `total`: as in store_last_count.
  void note_segment_progress(const Uuid& download_id, std::uint32_t index,
                             std::uint64_t downloaded);
  void note_download_progress(const Uuid& id, std::uint64_t downloaded,
                              std::optional<std::uint64_t> total = std::nullopt);
  // Writes the noted counts now; false when the store did not take them.
  bool flush_progress();
  // Its segments go with it.
  CoreStatus delete_download_record(const Uuid& id);
  // Newest first, each with its segments in index order; one bad row fails
  // the whole list.
  CoreResult<std::vector<Download>> get_queue_downloads(const Uuid& queue_id);
  CoreResult<std::vector<Download>> get_all_downloads();
  // The queue's downloads in one of `statuses`, newest first.
  CoreResult<std::vector<Download>> get_queue_downloads_in(
      const Uuid& queue_id, const std::vector<DownloadStatus>& statuses);
  // The same for the downloads stored with `status` (served by its index).
  CoreResult<std::vector<Download>> get_downloads_with_status(DownloadStatus status);
  // The folders of the downloads stored with `status`, each once (served by
  // the status index; no other column is read).
  CoreResult<std::vector<std::filesystem::path>> destinations_with_status(DownloadStatus status);
  // How many downloads are stored, in any status.
  CoreResult<std::uint64_t> count_downloads();
  // The id of every stored download whose name `pick` accepts. The names
  // are read from their index (no row, nothing copied), then only the rows
  // of the names picked.
  CoreResult<std::vector<Uuid>> ids_named_where(const std::function<bool(std::string_view)>& pick);
  // Whether a stored download other than `leave_out` is named `filename` in
  // `folder` (the same folder component by component: a trailing or doubled
  // separator makes no difference). Only rows of that name are read.
  CoreResult<bool> filename_taken(const std::string& filename, const std::filesystem::path& folder,
                                  const std::optional<Uuid>& leave_out);

  // ---- Settings row ---------------------------------------------------------

  // The stored settings; when there is no row yet, the defaults, saved.
  CoreResult<Settings> load_settings();
  // Replaces the row; the proxy password goes to the keyring when one takes it.
  CoreStatus save_settings(const Settings& settings);

 private:
  CoreStatus save_row(const Download& download, bool keep_status);
  CoreStatus write_complete_segments(std::span<const CompletedSegment> rows);
  CoreStatus save_settings_row(const Settings& settings, const ProxySettings& stored_proxy);

  std::filesystem::path data_dir_;
  std::shared_ptr<SecretStore> secrets_;
  std::mutex unread_mutex_;
  std::set<std::string> unread_secrets_;  // guarded by unread_mutex_
  std::atomic<bool> keyring_refused_{false};
  ConnectionPool pool_;
  // After the pool: its writer stops, and writes once more, before the
  // pool closes.
  ProgressWrites progress_;
  SegmentCompletions completions_;
};

}  // namespace velmora

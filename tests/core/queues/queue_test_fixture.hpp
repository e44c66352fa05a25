#pragma once

// An in-memory engine for the queue code: a list of stored downloads that
// answers like the store (a queue's downloads newest first) and records
// every resume and pause, plus helpers to read the events a test caused.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/queues/queue_engine_port.hpp"
#include "core/queues/queue_manager.hpp"
#include "core/runtime/broadcast.hpp"
#include "types/core_event.hpp"
#include "types/time_text.hpp"

namespace velmora::queue_testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-queues-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// 2024-05-06 (a Monday) at the given UTC time of day.
inline UtcTime at(int hour, int minute, int second = 0,
                  std::chrono::nanoseconds fraction = std::chrono::nanoseconds(0)) {
  using namespace std::chrono;
  return sys_days{year{2024} / May / 6} + hours(hour) + minutes(minute) + seconds(second) +
         fraction;
}

inline Download make_download(std::string filename, Uuid queue_id, DownloadStatus status,
                              UtcTime created_at) {
  Download download;
  download.id = new_uuid_v4();
  download.url = "http://127.0.0.1/" + filename;
  download.filename = std::move(filename);
  download.queue_id = queue_id;
  download.status = status;
  download.created_at = created_at;
  return download;
}

inline Queue make_queue(std::string name, std::uint32_t max_concurrent, Uuid id = new_uuid_v4()) {
  Queue queue;
  queue.id = id;
  queue.name = std::move(name);
  queue.color = "#112233";
  queue.max_concurrent = max_concurrent;
  queue.created_at = at(9, 0);
  return queue;
}

class FakeQueueEngine : public QueueEnginePort {
 public:
  // Downloads are held in the order added; ties in created_at keep it.
  Uuid add(Download download) {
    std::lock_guard lock(mutex_);
    downloads_.push_back(download);
    return download.id;
  }

  // Pauses are announced on `events` like the engine's pause does.
  void announce_pauses_on(BroadcastSender<CoreEvent> events) {
    std::lock_guard lock(mutex_);
    events_ = std::move(events);
  }

  void fail_resume_of(const Uuid& id) {
    std::lock_guard lock(mutex_);
    failing_resumes_.insert(id);
  }
  void fail_pause_of(const Uuid& id) {
    std::lock_guard lock(mutex_);
    failing_pauses_.insert(id);
  }
  // The engine's cap holds the start of `id`: it waits for a slot.
  void hold_for_slot(const Uuid& id) {
    std::lock_guard lock(mutex_);
    held_.insert(id);
  }
  void fail_listing(bool failing) {
    std::lock_guard lock(mutex_);
    listing_fails_ = failing;
  }
  void remove(const Uuid& id) {
    std::lock_guard lock(mutex_);
    std::erase_if(downloads_, [&](const Download& download) { return download.id == id; });
  }

  // How many single records were read (get_download).
  std::size_t record_reads() const {
    std::lock_guard lock(mutex_);
    return record_reads_;
  }
  std::vector<Uuid> resumed() const {
    std::lock_guard lock(mutex_);
    return resumed_;
  }
  std::vector<Uuid> paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
  }
  DownloadStatus status_of(const Uuid& id) const {
    std::lock_guard lock(mutex_);
    for (const Download& download : downloads_) {
      if (download.id == id) return download.status;
    }
    throw std::logic_error("no such download");
  }

  CoreResult<std::vector<Download>> get_queue_downloads(const Uuid& queue_id) override {
    std::lock_guard lock(mutex_);
    if (listing_fails_) return fail(CoreError::database("disk I/O error"));
    std::vector<Download> listed;
    for (const Download& download : downloads_) {
      if (download.queue_id == queue_id) listed.push_back(download);
    }
    std::stable_sort(listed.begin(), listed.end(), [](const Download& a, const Download& b) {
      return a.created_at > b.created_at;
    });
    return listed;
  }

  CoreResult<std::optional<Download>> get_download(const Uuid& id) override {
    std::lock_guard lock(mutex_);
    ++record_reads_;
    for (const Download& download : downloads_) {
      if (download.id == id) return std::optional<Download>(download);
    }
    return std::optional<Download>();
  }

  // Records the start only: the stored status changes once the download's
  // own task runs, which the fake never does.
  CoreResult<bool> start_chosen(const Uuid& id,
                                const std::vector<DownloadStatus>& chosen_by) override {
    std::lock_guard lock(mutex_);
    resumed_.push_back(id);
    if (failing_resumes_.contains(id)) return fail(CoreError::network("connection refused"));
    for (const Download& download : downloads_) {
      if (download.id != id) continue;
      return std::find(chosen_by.begin(), chosen_by.end(), download.status) != chosen_by.end();
    }
    return fail(CoreError::download_not_found(id));
  }

  // Stores Queued over a status the start chose by, as the engine does.
  CoreResult<bool> wait_queue_turn(const Uuid& id,
                                   const std::vector<DownloadStatus>& chosen_by) override {
    std::lock_guard lock(mutex_);
    for (Download& download : downloads_) {
      if (download.id != id) continue;
      if (std::find(chosen_by.begin(), chosen_by.end(), download.status) == chosen_by.end()) {
        return false;
      }
      download.status = DownloadStatus::Queued;
      return true;
    }
    return fail(CoreError::download_not_found(id));
  }

  bool waits_for_slot(const Uuid& id) override {
    std::lock_guard lock(mutex_);
    return held_.contains(id);
  }

  CoreStatus pause_download(const Uuid& id) override {
    std::lock_guard lock(mutex_);
    paused_.push_back(id);
    if (failing_pauses_.contains(id)) return fail(CoreError::database("database is locked"));
    for (Download& download : downloads_) {
      if (download.id == id) download.status = DownloadStatus::Paused;
    }
    if (events_) events_->send(events::DownloadStatusChanged{id, DownloadStatus::Paused, {}});
    return Unit{};
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Download> downloads_;
  std::set<Uuid> failing_resumes_;
  std::set<Uuid> failing_pauses_;
  std::set<Uuid> held_;
  bool listing_fails_ = false;
  std::vector<Uuid> resumed_;
  std::size_t record_reads_ = 0;
  std::vector<Uuid> paused_;
  std::optional<BroadcastSender<CoreEvent>> events_;
};

// One download of `queue_id` per status, created a minute apart from
// `first` on, oldest first; their ids in that order.
inline std::vector<Uuid> add_minute_apart(FakeQueueEngine& engine, const Uuid& queue_id,
                                          const std::vector<DownloadStatus>& statuses,
                                          UtcTime first) {
  std::vector<Uuid> ids;
  for (const DownloadStatus status : statuses) {
    ids.push_back(engine.add(make_download("x", queue_id, status, first)));
    first += std::chrono::minutes(1);
  }
  return ids;
}

// Every event already waiting for `receiver`.
inline std::vector<CoreEvent> drain(BroadcastReceiver<CoreEvent>& receiver) {
  std::vector<CoreEvent> events;
  for (auto received = receiver.try_recv(); received.has_value(); received = receiver.try_recv()) {
    events.push_back(std::move(received).value());
  }
  return events;
}

// A registry over a fresh channel, with a receiver subscribed before
// anything is sent.
struct QueueBench {
  explicit QueueBench(std::vector<Queue> queues, std::filesystem::path data_dir = {})
      : sender(make_broadcast<CoreEvent>(1024)),
        events(sender.subscribe()),
        manager(new_queue_manager(std::move(queues), sender, std::move(data_dir))),
        engine(std::make_shared<FakeQueueEngine>()) {}

  BroadcastSender<CoreEvent> sender;
  BroadcastReceiver<CoreEvent> events;
  std::shared_ptr<QueueManager> manager;
  std::shared_ptr<FakeQueueEngine> engine;
};

}  // namespace velmora::queue_testing

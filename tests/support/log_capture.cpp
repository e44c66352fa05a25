/*
 * Collects log lines in memory through an spdlog sink and lets tests search them. The sink is
 * registered on construction and removed on destruction, and logging threads append to it in
 * between. Searches and dump() work on a copied snapshot, so they miss lines logged after the
 * copy; wait_for() instead watches the live list and is woken by new entries.
 */
#include "tests/support/log_capture.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

#include "core/runtime/log.hpp"

namespace velmora::testkit {
namespace {

// The "::" test keeps out names that merely share a prefix: for parent "a::b", "a::b::c" leaves
// "::c" and matches, while "a::bc" leaves "c" and does not.
bool under(std::string_view parent, std::string_view target) {
  if (target.substr(0, parent.size()) != parent) return false;
  const std::string_view rest = target.substr(parent.size());
  return rest.empty() || rest.substr(0, 2) == "::";
}

}  // namespace

// Entries are kept behind their own lock: the base sink's lock only
// serialises writers, while readers are the test thread.
class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogEntry> snapshot() const {
    std::lock_guard lock(entries_mutex_);
    return entries_;
  }

  void clear() {
    std::lock_guard lock(entries_mutex_);
    entries_.clear();
  }

  bool wait_for(std::string_view fragment, std::chrono::milliseconds limit) const {
    std::unique_lock lock(entries_mutex_);
    // The condition is tested before the first sleep, so a line logged before the call counts,
    // unless clear() has dropped it.
    return added_.wait_for(lock, limit, [&] {
      return std::any_of(entries_.begin(), entries_.end(), [&](const LogEntry& entry) {
        return entry.text.find(fragment) != std::string::npos;
      });
    });
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The message only views its name and payload, so both are copied into strings the entry owns.
    LogEntry entry{msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()),
                   std::string(msg.payload.data(), msg.payload.size())};
    {
      std::lock_guard lock(entries_mutex_);
      entries_.push_back(std::move(entry));
    }
    // Waiters may look for different fragments, so all of them have to check again.
    added_.notify_all();
  }
  void flush_() override {}

 private:
  mutable std::mutex entries_mutex_;
  mutable std::condition_variable added_;
  std::vector<LogEntry> entries_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
  log::add_sink(sink_, log::SinkScope::Everything);
}

LogCapture::~LogCapture() {
  log::remove_sink(sink_);
}

std::vector<LogEntry> LogCapture::entries() const {
  return sink_->snapshot();
}

std::vector<LogEntry> LogCapture::entries_for(std::string_view target) const {
  std::vector<LogEntry> matching;
  for (LogEntry& entry : sink_->snapshot()) {
    if (under(target, entry.target)) matching.push_back(std::move(entry));
  }
  return matching;
}

std::optional<LogEntry> LogCapture::find(std::string_view fragment) const {
  for (LogEntry& entry : sink_->snapshot()) {
    // The loop walks a temporary copy, so moving out of it leaves the sink's entry intact.
    if (entry.text.find(fragment) != std::string::npos) return std::move(entry);
  }
  return std::nullopt;
}

bool LogCapture::contains_in_order(std::initializer_list<std::string_view> fragments) const {
  const std::vector<LogEntry> all = sink_->snapshot();
  auto from = all.begin();
  for (std::string_view fragment : fragments) {
    from = std::find_if(from, all.end(), [&](const LogEntry& entry) {
      return entry.text.find(fragment) != std::string::npos;
    });
    if (from == all.end()) return false;
    // Stepping past the match stops one entry from serving two fragments: {"x", "x"} needs two
    // entries.
    ++from;
  }
  return true;
}

bool LogCapture::wait_for(std::string_view fragment, std::chrono::milliseconds limit) const {
  return sink_->wait_for(fragment, limit);
}

void LogCapture::clear() {
  sink_->clear();
}

std::string LogCapture::dump() const {
  std::string text;
  for (const LogEntry& entry : sink_->snapshot()) {
    const auto level = spdlog::level::to_string_view(entry.level);
    text.append(level.data(), level.size()).append(" ").append(entry.target);
    text.append(": ").append(entry.text).append("\n");
  }
  return text;
}

}  // namespace velmora::testkit

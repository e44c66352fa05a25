#pragma once

// Records every log line of every target while alive, whatever the filter
// says: loggers let trace and debug lines through for as long as a capture
// exists. Entries can be read from any thread while others keep logging.
//
//   LogCapture logs;
//   run_the_thing();
//   EXPECT_TRUE(logs.contains_in_order({"[resume] start", "[resume] done"}));

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>

namespace velmora::testkit {

struct LogEntry {
  spdlog::level::level_enum level;
  std::string target;
  std::string text;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogEntry> entries() const;
  // Entries of `target` and of the targets below it ("a::b" also gives "a::b::c").
  std::vector<LogEntry> entries_for(std::string_view target) const;

  // The first entry whose text contains `fragment`.
  std::optional<LogEntry> find(std::string_view fragment) const;
  bool contains(std::string_view fragment) const { return find(fragment).has_value(); }
  // True when entries containing each fragment appear in this order (other
  // entries may sit between them).
  bool contains_in_order(std::initializer_list<std::string_view> fragments) const;

  // Blocks until an entry containing `fragment` has been logged, for lines
  // that other threads write. The real-time limit only keeps a broken test
  // from hanging; returns false when it hit.
  bool wait_for(std::string_view fragment,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  void clear();

  // Every entry as "LEVEL target: text" lines, for failure messages.
  std::string dump() const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace velmora::testkit

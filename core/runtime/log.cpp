/*
 * Keeps a registry of named loggers that all write through one dispatching sink. The sink holds an
 * immutable routing table, made of the filter and the attached sinks; each change copies the
 * table, edits the copy, publishes it and then sets every logger's level anew. A line first has to
 * pass its logger's level, then the dispatcher takes the current table and offers the line to each
 * route. The registry's mutex serializes changes and logger creation, while the dispatcher's own
 * mutex guards just the table pointer.
 */
#include "core/runtime/log.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace velmora::log {
namespace {

struct Route {
  spdlog::sink_ptr sink;
  SinkScope scope;
};

// Immutable once published; replaced as a whole when sinks or the filter change.
struct Routing {
  LogFilter filter;
  std::vector<Route> routes;

  // One such route is enough to open every logger down to trace, because a logger drops lines
  // below its level before the dispatcher sees them.
  bool wants_everything() const {
    return std::any_of(routes.begin(), routes.end(),
                       [](const Route& route) { return route.scope == SinkScope::Everything; });
  }
};

class DispatchSink final : public spdlog::sinks::sink {
 public:
  explicit DispatchSink(std::shared_ptr<const Routing> routing) : routing_(std::move(routing)) {}

  void publish(std::shared_ptr<const Routing> routing) {
    std::lock_guard lock(mutex_);
    // After the swap the parameter holds the old table, which is released once the lock is gone,
    // so destroying a sink along with it does not happen under the mutex.
    routing_.swap(routing);
  }
  std::shared_ptr<const Routing> routing() const {
    std::lock_guard lock(mutex_);
    return routing_;
  }

  void log(const spdlog::details::log_msg& msg) override {
    // The snapshot keeps its table and sinks alive for the whole loop. A line under way therefore
    // finishes with the routes it started with, even if a sink is removed meanwhile.
    const auto routing = this->routing();
    const bool passes = routing->filter.enabled(
        msg.level, std::string_view(msg.logger_name.data(), msg.logger_name.size()));
    for (const Route& route : routing->routes) {
      // With a filter that admits a target from info up, a debug line let through for an
      // Everything route is skipped here for the console.
      if (route.scope == SinkScope::Filtered && !passes) continue;
      if (route.sink->should_log(msg.level)) route.sink->log(msg);
    }
  }

  void flush() override {
    for (const Route& route : routing()->routes) route.sink->flush();
  }

  // Each attached sink keeps its own format.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  // A plain lock rather than std::atomic<std::shared_ptr>: held for a pointer
  // copy only, and thread sanitizers understand it.
  mutable std::mutex mutex_;
  std::shared_ptr<const Routing> routing_;
};

// Upper-case level names padded to one width: "TRACE", " INFO", " WARN".
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    static constexpr std::string_view kNames[] = {"TRACE", "DEBUG", " INFO", " WARN",
                                                  "ERROR", " CRIT", "  OFF"};
    // The table follows the numeric order of spdlog's levels, trace = 0 to off = 6, so warn = 3
    // picks " WARN".
    const std::string_view name = kNames[static_cast<std::size_t>(msg.level)];
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelFlag>();
  }
};

spdlog::sink_ptr make_console_sink(spdlog::color_mode mode) {
  auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(mode);
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // The custom flag has to be added before set_pattern, which compiles the pattern with the flags
  // known by then. The literal Z is correct only because the formatter was built for UTC, and the
  // colour range covers the level name alone.
  formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v");
  sink->set_formatter(std::move(formatter));
  return sink;
}

LogFilter filter_from_env() {
  const char* value = std::getenv(kFilterVariable);
  return LogFilter::parse(value != nullptr ? value : "info");
}

class Registry {
 public:
  Registry() {
    const char* no_color = std::getenv("NO_COLOR");
    const bool plain = no_color != nullptr && *no_color != '\0';
    console_ = make_console_sink(plain ? spdlog::color_mode::never : spdlog::color_mode::automatic);
    auto routing = std::make_shared<Routing>();
    routing->filter = filter_from_env();
    routing->routes.push_back({console_, SinkScope::Filtered});
    dispatch_ = std::make_shared<DispatchSink>(std::move(routing));
  }

  std::shared_ptr<spdlog::logger> logger(std::string_view target) {
    std::lock_guard lock(mutex_);
    auto found = loggers_.find(target);
    if (found != loggers_.end()) return found->second;
    auto created = std::make_shared<spdlog::logger>(std::string(target), dispatch_);
    // Set under the same lock that changes take, so a new logger either starts from the latest
    // table or is already in the map when the next change sets levels.
    created->set_level(level_for(*dispatch_->routing(), created->name()));
    loggers_.emplace(std::string(target), created);
    return created;
  }

  // The callback edits a private copy while mutex_ is held. That mutex is not recursive, so the
  // callback must not call back into the registry.
  template <typename Change>
  void change(Change&& change) {
    std::lock_guard lock(mutex_);
    auto routing = std::make_shared<Routing>(*dispatch_->routing());
    change(*routing);
    dispatch_->publish(routing);
    for (auto& [name, logger] : loggers_) logger->set_level(level_for(*routing, name));
  }

  void replace_console(spdlog::sink_ptr console) {
    change([&](Routing& routing) {
      for (Route& route : routing.routes) {
        // Swapping the sink inside its route keeps the console's position and scope.
        if (route.sink == console_) route.sink = console;
      }
    });
    std::lock_guard lock(mutex_);
    console_ = std::move(console);
  }

 private:
  static spdlog::level::level_enum level_for(const Routing& routing, std::string_view target) {
    return routing.wants_everything() ? spdlog::level::trace : routing.filter.level_for(target);
  }

  std::mutex mutex_;
  spdlog::sink_ptr console_;
  std::shared_ptr<DispatchSink> dispatch_;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers_;
};

// Never destroyed: detached tasks may still log while static objects are
// being torn down at exit.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

}  // namespace

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  return registry().logger(target);
}

void init_from_env() {
  registry().change([](Routing& routing) { routing.filter = filter_from_env(); });
}

void set_filter(std::string_view directives) {
  registry().change([&](Routing& routing) { routing.filter = LogFilter::parse(directives); });
}

void set_console_colour(bool colour) {
  registry().replace_console(
      make_console_sink(colour ? spdlog::color_mode::always : spdlog::color_mode::never));
}

void add_sink(spdlog::sink_ptr sink, SinkScope scope) {
  registry().change([&](Routing& routing) { routing.routes.push_back({std::move(sink), scope}); });
}

void remove_sink(const spdlog::sink_ptr& sink) {
  registry().change([&](Routing& routing) {
    // Matches by pointer and drops every route to that sink, so one attached twice goes entirely.
    // When the last Everything route leaves, the loggers fall back to the filter's levels.
    std::erase_if(routing.routes, [&](const Route& route) { return route.sink == sink; });
  });
}

}  // namespace velmora::log

#pragma once

// A unit of work on its own thread with cooperative stop.
//
// `Task` runs a body `void(std::stop_token)` on a std::jthread whose stop
// source belongs to that task alone. Whatever the body throws is caught and
// logged: nothing escapes the thread. When the body has returned (and its
// captured state is destroyed) the task's completion is signalled; other
// threads can wait on it through `completion()` without owning the task.
//
// Destroying a Task requests stop and joins, like std::jthread, except on
// the task's own thread (a body that drops its own handle), where joining
// would deadlock: there the thread is let go instead. `release()` lets go of
// the handle deliberately without stopping the work.
//
// `TaskGroup` owns a changing set of tasks and stops and joins all of them.

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora {

// The completion signal of a task. Copies share it. A default-constructed
// one is already complete.
class TaskCompletion {
 public:
  TaskCompletion() = default;

  bool done() const;
  void wait() const;
  // Waits until complete or stop is requested; returns done().
  bool wait(std::stop_token stop) const;
  template <typename Rep, typename Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) const {
    if (!state_) return true;
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->done; });
  }

 private:
  friend class Task;
  struct State {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool done = false;
  };

  static TaskCompletion make();
  void finish() const;

  std::shared_ptr<State> state_;
};

namespace detail {
// Logs an exception that escaped the body of the task `name`.
void log_escaped_exception(const std::string& name, std::exception_ptr error) noexcept;
}  // namespace detail

class Task {
 public:
  // An empty handle: no thread, complete.
  Task() = default;

  template <typename Body>
  requires std::invocable < std::decay_t<Body>
  &,
      std::stop_token > Task(std::string name, Body&& body)
      : name_(std::move(name)),
  completion_(TaskCompletion::make()) {
    thread_ = std::jthread([name = name_, completion = completion_,
                            body = std::optional<std::decay_t<Body>>(std::forward<Body>(body))](
                               std::stop_token stop) mutable {
      try {
        std::invoke(*body, std::move(stop));
      } catch (...) {
        detail::log_escaped_exception(name, std::current_exception());
      }
      body.reset();  // captured state is gone before anyone hears "done"
      completion.finish();
    });
  }

  Task(Task&& other) noexcept = default;
  Task& operator=(Task&& other) noexcept;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task();

  const std::string& name() const { return name_; }

  // True while this handle owns a thread (not joined, not released).
  bool joinable() const { return thread_.joinable(); }

  // Asks the body to stop; returns false when it already was asked or when
  // the handle owns no thread.
  bool request_stop() { return thread_.request_stop(); }
  std::stop_source stop_source() { return thread_.get_stop_source(); }
  std::stop_token stop_token() const { return thread_.get_stop_token(); }

  TaskCompletion completion() const { return completion_; }
  bool done() const { return completion_.done(); }
  void wait() const { completion_.wait(); }
  template <typename Rep, typename Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) const {
    return completion_.wait_for(timeout);
  }

  // Waits for the thread to end (without asking it to stop).
  void join();
  // Asks the body to stop, then joins.
  void stop_and_join();
  // Lets go of the thread without stopping it; completion() stays usable.
  void release();

 private:
  std::string name_;
  TaskCompletion completion_;
  std::jthread thread_;
};

// A set of tasks stopped and joined together. Thread-safe.
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { stop_and_join_all(); }

  // Takes ownership of `task`; handles of tasks that already finished are
  // dropped on the way so a long-lived group does not grow.
  void add(Task task);

  template <typename Body>
  void spawn(std::string name, Body&& body) {
    add(Task(std::move(name), std::forward<Body>(body)));
  }

  void request_stop_all();
  // Asks every task to stop and joins them all, including tasks added while
  // this runs.
  void stop_and_join_all();
  // Joins every task without asking it to stop.
  void join_all();

  // Number of tasks held, finished ones included until the next add.
  std::size_t size() const;

 private:
  std::vector<Task> take_all();

  mutable std::mutex mutex_;
  std::vector<Task> tasks_;
};

}  // namespace velmora

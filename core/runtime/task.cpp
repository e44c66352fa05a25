/*
 * Implements the completion signal, the thread handle and the group that owns many handles. The
 * completion state is shared by pointer, so waiters can outlive the handle. The group moves its
 * tasks out under its mutex and joins them after unlocking, so a task that calls into the group
 * while ending does not deadlock with the joiner.
 */
#include "core/runtime/task.hpp"

#include "core/runtime/log.hpp"

namespace velmora {

TaskCompletion TaskCompletion::make() {
  TaskCompletion completion;
  completion.state_ = std::make_shared<State>();
  return completion;
}

void TaskCompletion::finish() const {
  {
    // The flag changes under the mutex because a waiter that has just read it as false, but is not
    // yet asleep, would otherwise miss the notification.
    std::lock_guard lock(state_->mutex);
    state_->done = true;
  }
  state_->changed.notify_all();
}

bool TaskCompletion::done() const {
  // The state is also null in a moved-from completion, which therefore counts as done.
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

void TaskCompletion::wait() const {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->done; });
}

bool TaskCompletion::wait(std::stop_token stop) const {
  if (!state_) return true;
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait(lock, stop, [&] { return state_->done; });
}

namespace detail {

// Rethrowing recovers the exception's type. The outer try keeps a failure in the logger from
// leaving this noexcept function, which would terminate the program.
void log_escaped_exception(const std::string& name, std::exception_ptr error) noexcept {
  try {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& exception) {
      log::logger("velmora_core::runtime")
          ->error("[task] {} ended with an exception: {}", name, exception.what());
    } catch (...) {
      log::logger("velmora_core::runtime")
          ->error("[task] {} ended with an unknown exception", name);
    }
  } catch (...) {
    // Logging itself failed; there is nobody left to tell.
  }
}

}  // namespace detail

Task& Task::operator=(Task&& other) noexcept {
  if (this != &other) {
    // Must come before the thread is replaced: assigning over a joinable jthread joins it too, but
    // without the own-thread check in join().
    stop_and_join();
    name_ = std::move(other.name_);
    completion_ = std::move(other.completion_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

Task::~Task() {
  stop_and_join();
}

void Task::join() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // joining itself would deadlock; the thread ends on its own
    return;
  }
  thread_.join();
}

void Task::stop_and_join() {
  if (!thread_.joinable()) return;  // a released task must not be stopped
  thread_.request_stop();
  join();
}

void Task::release() {
  if (!thread_.joinable()) return;
  thread_.detach();
  thread_ = std::jthread();  // sever the stop source too: the handle is done with
}

void TaskGroup::add(Task task) {
  // Declared before the lock so that it is destroyed after the lock is released.
  std::vector<Task> finished;  // joined outside the lock
  std::lock_guard lock(mutex_);
  std::vector<Task> running;
  running.reserve(tasks_.size() + 1);
  for (Task& held : tasks_) (held.done() ? finished : running).push_back(std::move(held));
  running.push_back(std::move(task));
  tasks_ = std::move(running);
}

std::vector<Task> TaskGroup::take_all() {
  std::lock_guard lock(mutex_);
  return std::exchange(tasks_, {});
}

void TaskGroup::request_stop_all() {
  std::lock_guard lock(mutex_);
  for (Task& task : tasks_) task.request_stop();
}

void TaskGroup::stop_and_join_all() {
  // Each pass takes the tasks added during the previous one; the loop ends when a pass finds none.
  for (auto tasks = take_all(); !tasks.empty(); tasks = take_all()) {
    // All are asked before the first join, so they wind down side by side instead of one after
    // another.
    for (Task& task : tasks) task.request_stop();
    for (Task& task : tasks) task.join();
  }
}

void TaskGroup::join_all() {
  for (auto tasks = take_all(); !tasks.empty(); tasks = take_all()) {
    for (Task& task : tasks) task.join();
  }
}

std::size_t TaskGroup::size() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

}  // namespace velmora

/*
 * Checks the life of a Task, a named body on its own thread, from its start to its completion.
 * Destroying the handle requests a stop and joins, release() lets the body run on, and a
 * TaskCompletion can be waited on without the handle. TaskGroup does the same for several tasks.
 * Latches hold a body at a known point, so the checks don't depend on timing.
 */
#include "core/runtime/task.hpp"

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/runtime/sleep.hpp"
#include "tests/support/log_capture.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Runs until told to stop; records that it saw the request.
auto until_stopped(std::atomic<bool>& saw_stop) {
  return [&saw_stop](std::stop_token stop) {
    // A full hour slept returns true and goes round again; only a stop ends the loop.
    while (sleep_for(stop, 1h)) {
    }
    saw_stop = true;
  };
}

TEST(TaskTest, DestroyingTheHandleStopsAndJoinsTheBody) {
  // The body holds a reference to this flag, so it is declared outside the scope whose end joins
  // the task.
  std::atomic<bool> saw_stop = false;
  {
    Task task("sleeper", until_stopped(saw_stop));
    EXPECT_FALSE(task.done());
  }
  EXPECT_TRUE(saw_stop);
}

TEST(TaskTest, CompletionIsSignalledOnlyAfterTheBodyReturnedAndDroppedItsState) {
  std::latch finish(1);
  auto state = std::make_shared<int>(0);
  std::weak_ptr<int> watched = state;
  // The closure owns the last reference to the state, so the weak pointer expires only when the
  // closure itself is destroyed.
  Task task("worker", [&finish, state = std::move(state)](std::stop_token) { finish.wait(); });
  TaskCompletion completion = task.completion();

  EXPECT_FALSE(completion.done());
  EXPECT_FALSE(completion.wait_for(1ms));
  finish.count_down();
  completion.wait();
  EXPECT_TRUE(task.done());
  EXPECT_TRUE(watched.expired());
}

TEST(TaskTest, EscapingExceptionIsLoggedAndStillCompletesTheTask) {
  testkit::LogCapture logs;
  Task task("thrower", [](std::stop_token) { throw std::runtime_error("disk on fire"); });
  task.wait();

  auto entry = logs.find("disk on fire");
  ASSERT_TRUE(entry.has_value()) << logs.dump();
  EXPECT_EQ(entry->level, spdlog::level::err);
  EXPECT_EQ(entry->target, "velmora_core::runtime");
  EXPECT_NE(entry->text.find("thrower"), std::string::npos);
}

TEST(TaskTest, ReleasedTaskKeepsRunningUnstopped) {
  std::latch finish(1);
  // Starts as true, so only the body's own reading can turn it false.
  std::atomic<bool> stop_was_requested = true;
  TaskCompletion completion;
  {
    Task task("released", [&](std::stop_token stop) {
      // Holds the body until the handle is gone; a stop sent by the destructor would then be seen.
      finish.wait();
      stop_was_requested = stop.stop_requested();
    });
    completion = task.completion();
    task.release();
    EXPECT_FALSE(task.joinable());
  }
  finish.count_down();
  // The body uses locals of this test by reference, so it must finish before they go.
  completion.wait();
  EXPECT_FALSE(stop_was_requested);
}

TEST(TaskTest, BodyMayDropItsOwnHandle) {
  std::optional<Task> holder;
  std::latch handle_stored(1);
  holder.emplace("self-dropping", [&](std::stop_token) {
    // Keeps the body from resetting the holder before emplace() has finished filling it.
    handle_stored.wait();
    holder.reset();  // joining itself here would deadlock or abort
  });
  // Taken before the latch opens, since the holder may be empty at any moment after that.
  TaskCompletion completion = holder->completion();
  handle_stored.count_down();
  completion.wait();
  EXPECT_TRUE(completion.done());
}

TEST(TaskGroupTest, StopAndJoinAllStopsEveryMember) {
  std::atomic<bool> first = false;
  std::atomic<bool> second = false;
  TaskGroup group;
  group.spawn("first", until_stopped(first));
  group.add(Task("second", until_stopped(second)));

  group.stop_and_join_all();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(group.size(), 0u);
}

TEST(TaskGroupTest, DestructorStopsMembersAndAddingDropsFinishedOnes) {
  std::atomic<bool> saw_stop = false;
  {
    TaskGroup group;
    Task quick("quick", [](std::stop_token) {});
    quick.wait();
    group.add(std::move(quick));
    group.spawn("long", until_stopped(saw_stop));
    // The finished task no longer counts, so one member is left of the two handed over.
    EXPECT_EQ(group.size(), 1u);
  }
  EXPECT_TRUE(saw_stop);
}

}  // namespace
}  // namespace velmora

#include "host/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace vx::host {
namespace {

using namespace std::chrono_literals;

// Whatever owns a runtime and is shared with its tasks, as the application handle is.
struct Owner {
  TaskRuntime runtime{2};
};

bool wait_until(const std::atomic<bool>& flag, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!flag && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  return flag;
}

TEST(TaskRuntime, DroppedElsewhereItWaitsForEveryTask) {
  std::atomic<bool> ended = false;
  {
    TaskRuntime runtime(1);
    runtime.spawn([&] {
      std::this_thread::sleep_for(50ms);
      ended = true;
    });
  }
  EXPECT_TRUE(ended);
}

TEST(TaskRuntime, ATaskThatDropsTheLastHoldOnItsRuntimeRunsOnAndSoDoTheOthers) {
  auto owner = std::make_shared<Owner>();
  std::promise<void> release_other;
  std::shared_future<void> other_released = release_other.get_future().share();
  std::atomic<bool> other_ended = false;
  std::atomic<bool> dropper_ended = false;
  owner->runtime.spawn([other_released, &other_ended] {
    other_released.wait();
    other_ended = true;
  });
  std::promise<void> start_dropper;
  std::shared_future<void> dropper_started = start_dropper.get_future().share();
  owner->runtime.spawn([held = owner, dropper_started, &dropper_ended]() mutable {
    dropper_started.wait();
    held.reset();  // the last hold: the runtime goes from its own worker thread
    dropper_ended = true;
  });
  owner.reset();
  start_dropper.set_value();

  // The dropping task does not wait for the other one, which is still busy.
  const bool dropper_went_on = wait_until(dropper_ended, 10s);
  release_other.set_value();
  EXPECT_TRUE(dropper_went_on);
  EXPECT_TRUE(wait_until(other_ended, 10s));
}

}  // namespace
}  // namespace vx::host

#include "sidecar/state/import_check_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace vx::sidecar {
namespace {

TEST(ImportCheckCache, OverlappingAsksRunOneCheckAndANewGenerationRunsItAgain) {
  ImportCheckCache cache;
  std::atomic<int> runs{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto slow_check = [&] {
    ++runs;
    released.wait();
    return true;
  };
  std::vector<std::future<bool>> asks;
  for (int i = 0; i < 4; ++i) {
    asks.push_back(std::async(std::launch::async, [&] { return cache.answer("rapid", 1, slow_check); }));
  }
  while (runs.load() == 0) std::this_thread::yield();
  release.set_value();
  for (auto& ask : asks) EXPECT_TRUE(ask.get());
  EXPECT_EQ(runs.load(), 1);

  EXPECT_FALSE(cache.answer("paddle", 1, [&] { return ++runs, false; }));
  EXPECT_FALSE(cache.answer("paddle", 1, [&] { return ++runs, true; }));
  EXPECT_EQ(runs.load(), 2);
  // The environment changed: every answer is asked again.
  EXPECT_TRUE(cache.answer("paddle", 2, [&] { return ++runs, true; }));
  EXPECT_EQ(runs.load(), 3);
}

}  // namespace
}  // namespace vx::sidecar

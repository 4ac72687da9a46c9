#include "sidecar/state/import_check_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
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

// A caller that read the generation before the environment last changed finds the newer answers and
// leaves them in place.
TEST(ImportCheckCache, AnOlderGenerationDoesNotTurnTheCacheBack) {
  ImportCheckCache cache;
  int runs = 0;
  auto check = [&] { return ++runs, true; };
  EXPECT_TRUE(cache.answer("rapid", 5, check));
  EXPECT_TRUE(cache.answer("rapid", 4, check));
  EXPECT_TRUE(cache.answer("rapid", 5, check));
  EXPECT_EQ(runs, 1);
  // A key first asked by such a caller is stored for the newer generation.
  EXPECT_TRUE(cache.answer("paddle", 4, check));
  EXPECT_TRUE(cache.answer("paddle", 5, check));
  EXPECT_EQ(runs, 2);
  // A check of such a caller that throws leaves no answer behind: the next caller asks again.
  EXPECT_THROW(cache.answer("torch", 4, []() -> bool { throw std::runtime_error("no thread"); }), std::runtime_error);
  EXPECT_TRUE(cache.answer("torch", 5, check));
  EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace vx::sidecar

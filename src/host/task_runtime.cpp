#include "host/task_runtime.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/log.hpp"

namespace vx::host {

struct TaskRuntime::Pool {
  explicit Pool(unsigned threads) : threads(threads) {}
  asio::thread_pool threads;
  struct LongThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::mutex long_mutex;
  std::vector<LongThread> long_threads;

  // Waits for every long task's thread but the caller's own, which is left to end by itself.
  void join_long_threads() {
    std::vector<LongThread> all;
    {
      std::lock_guard lock(long_mutex);
      all.swap(long_threads);
    }
    for (auto& [thread, ended] : all) {
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
  }

  bool on_own_thread() {
    if (threads.get_executor().running_in_this_thread()) return true;
    std::lock_guard lock(long_mutex);
    for (const LongThread& entry : long_threads) {
      if (entry.thread.get_id() == std::this_thread::get_id()) return true;
    }
    return false;
  }
};

namespace {

void run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log::error("vellumorix::host::task_runtime", std::string("task failed: ") + e.what());
  } catch (...) {
    log::error("vellumorix::host::task_runtime", "task failed with an unknown exception");
  }
}

}  // namespace

TaskRuntime::TaskRuntime(unsigned worker_threads)
    : pool_(std::make_unique<Pool>(worker_threads == 0 ? 1 : worker_threads)) {}

TaskRuntime::~TaskRuntime() {
  if (!pool_->on_own_thread()) {
    pool_->join_long_threads();
    pool_->threads.join();
    return;
  }
  // One of the pool's own tasks dropped the last hold on whatever owns the runtime. A thread cannot
  // wait for itself, so the wait for the workers, and the pool's release after it, go to a thread
  // of no pool; this task ends as it would have, and the pool outlives it.
  Pool* pool = pool_.release();
  try {
    std::thread([pool] {
      pool->join_long_threads();
      pool->threads.join();
      delete pool;
    }).detach();
  } catch (const std::exception& e) {
    // Without a thread to wait on them, the workers run on and the pool is never released.
    log::error("vellumorix::host::task_runtime", std::string("cannot release the task runtime: ") + e.what());
  }
}

void TaskRuntime::spawn(std::function<void()> task) {
  asio::post(pool_->threads, [task = std::move(task)] { run_guarded(task); });
}

Result<void> TaskRuntime::spawn_long(std::function<void()> task) {
  std::lock_guard lock(pool_->long_mutex);
  // Threads of tasks that have ended are joined here, so they do not pile up.
  std::erase_if(pool_->long_threads, [](Pool::LongThread& entry) {
    if (!entry.ended->load()) return false;
    entry.thread.join();
    return true;
  });
  auto ended = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([task = std::move(task), ended] {
      run_guarded(task);
      ended->store(true);
    });
    pool_->long_threads.push_back({std::move(thread), ended});
  } catch (const std::system_error& e) {
    return fail(std::string("cannot start a task thread: ") + e.what());
  }
  return {};
}

}  // namespace vx::host

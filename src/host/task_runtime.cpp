#include "host/task_runtime.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <exception>
#include <string>
#include <thread>

#include "common/log.hpp"

namespace vx::host {

struct TaskRuntime::Pool {
  explicit Pool(unsigned threads) : threads(threads) {}
  asio::thread_pool threads;
};

TaskRuntime::TaskRuntime(unsigned worker_threads)
    : pool_(std::make_unique<Pool>(worker_threads == 0 ? 1 : worker_threads)) {}

TaskRuntime::~TaskRuntime() {
  if (!pool_->threads.get_executor().running_in_this_thread()) {
    pool_->threads.join();
    return;
  }
  // One of the pool's own tasks dropped the last hold on whatever owns the runtime. A thread cannot
  // wait for itself, so the wait for the workers, and the pool's release after it, go to a thread
  // of no pool; this task ends as it would have, and the pool outlives it.
  Pool* pool = pool_.release();
  try {
    std::thread([pool] {
      pool->threads.join();
      delete pool;
    }).detach();
  } catch (const std::exception& e) {
    // Without a thread to wait on them, the workers run on and the pool is never released.
    log::error("vellumorix::host::task_runtime", std::string("cannot release the task runtime: ") + e.what());
  }
}

void TaskRuntime::spawn(std::function<void()> task) {
  asio::post(pool_->threads, [task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& e) {
      log::error("vellumorix::host::task_runtime", std::string("task failed: ") + e.what());
    } catch (...) {
      log::error("vellumorix::host::task_runtime", "task failed with an unknown exception");
    }
  });
}

}  // namespace vx::host

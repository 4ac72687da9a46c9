#include "host/task_runtime.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <exception>
#include <string>

#include "common/log.hpp"

namespace vx::host {

struct TaskRuntime::Pool {
  explicit Pool(unsigned threads) : threads(threads) {}
  asio::thread_pool threads;
};

TaskRuntime::TaskRuntime(unsigned worker_threads)
    : pool_(std::make_unique<Pool>(worker_threads == 0 ? 1 : worker_threads)) {}

TaskRuntime::~TaskRuntime() { pool_->threads.join(); }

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

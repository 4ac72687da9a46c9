#pragma once

#include <asio/thread_pool.hpp>
#include <functional>

namespace vx::host {

// The asynchronous task runtime: commands and the OCR setup run here, on worker threads,
// never on the window's event-loop thread. Its executor also drives timers.
class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned worker_threads);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs the task on a worker thread. Nothing waits for it; an exception that escapes it is
  // logged and ends only that task.
  void spawn(std::function<void()> task);

  asio::thread_pool::executor_type executor() { return pool_.get_executor(); }

 private:
  asio::thread_pool pool_;
};

}  // namespace vx::host

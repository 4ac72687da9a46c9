#pragma once

#include <functional>
#include <memory>

namespace vx::host {

// The asynchronous task runtime: commands and the OCR setup run here, on worker threads,
// never on the window's event-loop thread.
class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned worker_threads);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs the task on a worker thread. Nothing waits for it; an exception that escapes it is
  // logged and ends only that task.
  void spawn(std::function<void()> task);

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace vx::host

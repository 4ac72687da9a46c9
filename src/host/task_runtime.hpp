#pragma once

#include <functional>
#include <memory>

namespace vx::host {

// The asynchronous task runtime: commands and the OCR setup run here, on worker threads,
// never on the window's event-loop thread.
class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned worker_threads);
  // Waits for every task spawned so far to end. Dropped by one of its own tasks (a task holding
  // the last reference to the runtime's owner), it cannot wait for that task: a thread of its own
  // then waits for the workers and releases them, and the dropping task runs on to its end.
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

#pragma once

#include <functional>
#include <memory>

#include "common/result.hpp"

namespace vx::host {

// The asynchronous task runtime: commands and the OCR setup run here, never on the window's
// event-loop thread. Quick work shares a small pool of workers; long work (provisioning, downloads,
// recognitions, the OCR server's watch) gets a thread of its own, so it never keeps a quick
// command waiting for a worker.
class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned worker_threads);
  // Waits for every task spawned so far to end, long ones included. Dropped by one of its own tasks
  // (a task holding the last reference to the runtime's owner), it cannot wait for that task: a
  // thread of its own then waits for the others and releases them, and the dropping task runs on
  // to its end.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs the task on a worker thread. Nothing waits for it; an exception that escapes it is
  // logged and ends only that task.
  void spawn(std::function<void()> task);

  // Runs the task on a new thread of its own, for work that may take minutes or never end. Fails
  // with the system's text when no thread can be created (the task does not run). An exception
  // that escapes the task is logged and ends only that task.
  Result<void> spawn_long(std::function<void()> task);

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace vx::host

/*
 * Stands in for the application in tests. Code under test gets folders and a task runtime from it
 * and sends events to it, and the test reads those back with events(). A mutex guards the record
 * because events may come from the runtime's workers.
 */
#pragma once

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "host/app_handle.hpp"

namespace vx::testing {

// An application handle for tests without a window: a chosen (or unresolvable) app data folder,
// a real task runtime, and a record of every event sent.
class FakeAppHandle final : public host::AppHandle {
 public:
  explicit FakeAppHandle(std::filesystem::path app_data_dir = {}, unsigned workers = 2)
      : app_data_dir_(std::move(app_data_dir)), runtime_(workers) {}

  Result<std::filesystem::path> app_data_dir() const override {
    // An empty path means that the folder cannot be resolved, which lets a test reach the failure
    // branch.
    if (app_data_dir_.empty()) return fail("unknown path");
    return app_data_dir_;
  }
  Result<std::filesystem::path> resource_dir() const override {
    if (resource_dir_.empty()) return fail("unknown path");
    return resource_dir_;
  }
  void emit(std::string_view event, const nlohmann::ordered_json& payload) const override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  host::TaskRuntime& runtime() const override { return runtime_; }

  // Takes no lock, so call it before starting tasks that ask for the folder.
  void set_resource_dir(std::filesystem::path dir) { resource_dir_ = std::move(dir); }

  // Returns a copy, so later events do not change it.
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::filesystem::path app_data_dir_;
  std::filesystem::path resource_dir_;
  // Mutable because the interface's methods are const yet hand out the runtime and record events.
  mutable host::TaskRuntime runtime_;
  mutable std::mutex mutex_;
  mutable std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

}  // namespace vx::testing

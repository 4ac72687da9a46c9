#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/result.hpp"
#include "host/task_runtime.hpp"

namespace vx::host {

// A cheap, shared handle to the running application that commands and tasks may keep:
// its folders, its events to the window and its task runtime.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The per-user application-data folder joined with the application identifier; fails with
  // "unknown path" when the platform folder cannot be resolved.
  virtual Result<std::filesystem::path> app_data_dir() const = 0;

  // The folder that holds the running program's resources.
  virtual Result<std::filesystem::path> resource_dir() const = 0;

  // Sends an event to the window. Callable from any thread; a page that is not listening yet
  // does not receive it.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) const = 0;

  virtual TaskRuntime& runtime() const = 0;
};

using AppHandlePtr = std::shared_ptr<const AppHandle>;

}  // namespace vx::host

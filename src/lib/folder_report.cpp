#include "lib/folder_report.hpp"

#include <iostream>

#include "config/app_context.hpp"
#include "host/platform_paths.hpp"
#include "sidecar/state/engine_paths.hpp"

namespace vx {
namespace {

// The application's folders as a running window's handle gives them, for a process that opens
// no window: it sends no events and runs no tasks.
class WindowlessHandle final : public host::AppHandle {
 public:
  Result<std::filesystem::path> app_data_dir() const override {
    return host::application_data_dir(config::kIdentifier);
  }
  Result<std::filesystem::path> resource_dir() const override { return host::application_resource_dir(); }
  void emit(std::string_view, const nlohmann::ordered_json&) const override {}
  host::TaskRuntime& runtime() const override { return runtime_; }

 private:
  mutable host::TaskRuntime runtime_{1};
};

std::string shown(const Result<std::filesystem::path>& folder) { return folder ? folder->string() : "unknown"; }

}  // namespace

int print_folders() {
  const WindowlessHandle app;
  std::cout << "resources: " << shown(app.resource_dir()) << '\n'
            << "ocr server: " << sidecar::sidecar_dir(app).string() << '\n'
            << "data: " << shown(app.app_data_dir()) << '\n';
  std::cout.flush();
  return std::cout ? 0 : 1;
}

}  // namespace vx

#include "lib/folder_report.hpp"

#include <iostream>

#include "commands/history/history_dir.hpp"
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

// The front end writes each presentation it converts into this folder of the cache folder.
Result<std::filesystem::path> presentations_dir() {
  auto cache = host::application_cache_dir(config::kIdentifier);
  if (!cache) return cache;
  return *cache / "pptx";
}

}  // namespace

int print_folders() {
  const WindowlessHandle app;
  std::cout << "resources: " << shown(app.resource_dir()) << '\n'
            << "ocr server: " << sidecar::sidecar_dir(app).string() << '\n'
            << "data: " << shown(app.app_data_dir()) << '\n'
            << "web view storage: " << shown(host::web_view_storage_dir(config::kIdentifier)) << '\n'
            << "presentations: " << shown(presentations_dir())
            << '\n'
            // The folder chosen in Settings lives in the page's storage, which only the page reads.
            << "history (unless another is chosen in Settings): " << shown(history::default_history_dir(app)) << '\n'
            << "log: standard error\n";
  std::cout.flush();
  return std::cout ? 0 : 1;
}

}  // namespace vx

// Provisions the OCR engine in a process of its own, as the program's setup does before it starts
// the server: the runtime and the OCR venv, the RapidOCR models, then the engine check, with the
// settings the environment gives. Every event goes to standard output as one JSON line
// {"event", "payload"}; a failure ends it with the line {"error": <its text>} and exit code 1.
//
// Usage: provision_runner <app data folder> <resource folder (the one holding "sidecar")>
#include <iostream>
#include <mutex>

#include "host/app_handle.hpp"
#include "sidecar/provisioning/python_env.hpp"
#include "sidecar/provisioning/rapid_models.hpp"
#include "sidecar/state/engine_paths.hpp"

namespace {

namespace fs = std::filesystem;

class PrintingAppHandle final : public vx::host::AppHandle {
 public:
  PrintingAppHandle(fs::path app_data, fs::path resources)
      : app_data_(std::move(app_data)), resources_(std::move(resources)), runtime_(1) {}

  vx::Result<fs::path> app_data_dir() const override { return app_data_; }
  vx::Result<fs::path> resource_dir() const override { return resources_; }
  void emit(std::string_view event, const nlohmann::ordered_json& payload) const override {
    std::lock_guard lock(mutex_);
    std::cout << nlohmann::ordered_json{{"event", event}, {"payload", payload}}.dump() << std::endl;
  }
  vx::host::TaskRuntime& runtime() const override { return runtime_; }

 private:
  fs::path app_data_;
  fs::path resources_;
  mutable vx::host::TaskRuntime runtime_;
  mutable std::mutex mutex_;
};

int failed(const vx::Error& error) {
  std::cout << nlohmann::json{{"error", error.message}}.dump() << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: provision_runner <app data folder> <resource folder>" << std::endl;
    return 2;
  }
  auto app = std::make_shared<const PrintingAppHandle>(argv[1], argv[2]);
  vx::sidecar::EngineState engine;
  if (auto env = vx::sidecar::ensure_python_env(app, engine); !env) return failed(env.error());
  if (auto models = vx::sidecar::ensure_rapid_models(app, engine); !models) return failed(models.error());
  fs::path interpreter = vx::sidecar::venv_python_path(vx::sidecar::venv_dir(*app));
  if (auto verified = vx::sidecar::verify_rapid_engine(app, engine, interpreter); !verified) {
    return failed(verified.error());
  }
  return 0;
}

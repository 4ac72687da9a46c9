#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fake_python.hpp"
#include "log_capture.hpp"
#include "loopback_http_server.hpp"
#include "sidecar/state/engine_state.hpp"
#include "support/fake_app_handle.hpp"
#include "support/temp_files.hpp"

// What the provisioning tests share: an app data folder, a resource folder with the OCR server's
// "sidecar" folder, the fake Python, a loopback server standing in for every download host, and the
// progress the flows send.
namespace vx::testing {

struct Progress {
  std::string phase;
  int percent;
  std::string state;
  std::string message;
  bool operator==(const Progress&) const = default;
  friend void PrintTo(const Progress& p, std::ostream* out) {
    *out << "{" << p.phase << ", " << p.percent << ", " << p.state << ", \"" << p.message << "\"}";
  }
};

class ProvisioningTest : public ::testing::Test {
 protected:
  ProvisioningTest() {
    app->set_resource_dir(temp / "resources");
    write_file(sidecar_folder / "server.py", "");
    point_at_server();
  }

  // Every download host of the engine's settings is the loopback server.
  void point_at_server() {
    std::string host = server.url("");
    engine->settings.hosts.runtime_releases = host;
    engine->settings.hosts.model_hub = host;
    engine->settings.hosts.model_archives = host;
    engine->settings.lama_model_url = server.url("/lama/big-lama.pt");
  }

  // Every "setup-progress" record so far, "downloading" ones included unless left out.
  std::vector<Progress> progress(bool with_downloads = true) const {
    std::vector<Progress> all;
    for (const auto& [name, payload] : app->events()) {
      if (name != "setup-progress") continue;
      if (!with_downloads && payload["state"] == "downloading") continue;
      all.push_back({payload["phase"], payload["percent"].get<int>(), payload["state"], payload["message"]});
    }
    return all;
  }

  // An empty app data folder, a fresh handle (no events), engine and fake log, for the next case of
  // a table.
  void start_over() {
    std::filesystem::remove_all(app_data);
    app = std::make_shared<FakeAppHandle>(app_data);
    app->set_resource_dir(temp / "resources");
    engine = std::make_shared<sidecar::EngineState>();
    point_at_server();
    python = FakePython(python.control_dir());
  }

  std::vector<std::string> requested_paths() const {
    std::vector<std::string> paths;
    for (const auto& request : server.requests()) paths.push_back(request.path);
    return paths;
  }

  TempDir temp;
  std::filesystem::path app_data = temp / "appdata";
  std::filesystem::path sidecar_folder = temp / "resources" / "sidecar";
  std::filesystem::path runtime_python = app_data / "python-runtime" / "3.12.13-20260414" / "bin" / "python3";
  std::filesystem::path venv = app_data / "ocr-venv";
  std::filesystem::path venv_python = venv / "bin" / "python";
  std::filesystem::path manifests = app_data / "manifests";
  LoopbackHttpServer server;
  FakePython python{temp / "fake-python"};
  std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>(app_data);
  std::shared_ptr<sidecar::EngineState> engine = std::make_shared<sidecar::EngineState>();
  LogCapture logs;
};

}  // namespace vx::testing

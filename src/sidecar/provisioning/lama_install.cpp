/*
 * Installs the precise eraser in order: PyTorch through pip, the model file by download, then a
 * combined check and a manifest. install_lama answers from the ready flag when it can, otherwise
 * takes the provisioning lock and lets install_locked do the work. check_lama_ready serves both as
 * the test for an existing install and as the final proof of a new one. Each step returns on
 * failure, so the ready flag is set only at the end or when an existing install passes the check.
 */
#include "sidecar/provisioning/lama_install.hpp"

#include <string>

#include "host/file_system.hpp"
#include "sidecar/download/verified_download.hpp"
#include "sidecar/provisioning/python_checks.hpp"
#include "sidecar/provisioning/python_env.hpp"
#include "sidecar/provisioning/setup_commands.hpp"
#include "sidecar/state/engine_paths.hpp"
#include "sidecar/state/provisioning_files.hpp"
#include "sidecar/state/provisioning_lock.hpp"
#include "sidecar/support/setup_progress.hpp"

namespace vx::sidecar {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPhase = "lama";

// Sends the "failed" record and gives the failure the command rejects with.
Error failed(const host::AppHandlePtr& app, const char* message, Error error) {
  emit_setup_failed(app, kPhase, message, error.message);
  return error;
}

Result<LamaInstall> install_locked(const host::AppHandlePtr& app, EngineState& engine, const fs::path& python) {
  const host::AppHandle& handle = *app;
  // A call that waited for another install finds its work done.
  if (engine.lama_ready.load(std::memory_order_relaxed)) return LamaInstall::AlreadyReady;
  // The flag may be unset although an earlier run left everything on disk, so the files and
  // PyTorch are checked before any work starts.
  if (check_lama_ready(handle, engine, python)) {
    engine.lama_ready.store(true, std::memory_order_relaxed);
    return LamaInstall::AlreadyReady;
  }
  const auto limit = engine.settings.check_time_limit;
  if (!check_venv_ready(venv_dir(handle), limit)) {
    // This comes before the first progress record, so the refusal is returned without a "failed"
    // record.
    return fail("OCR engine is not set up yet. Please wait for initial setup to complete.");
  }

  // Percents climb through the steps: 5 and 15 here, 15 to 45 for pip, 46 to 90 for the model.
  emit_setup_running(app, kPhase, "Installing precise erasure engine...", 5);
  auto pip_args = pip_install_args(sidecar_dir(handle), "requirements-lama.txt", {"torch>=2.0.0"});
  emit_setup_running(app, kPhase, "Installing PyTorch (this may take a few minutes)...", 15);
  // A check that gives no answer fails the install with its text; pip would not mend what it cannot see.
  auto torch = python_check_answer(python, kTorchImportCheck, limit);
  // The check has three outcomes: an error when there was no answer, false when the import failed,
  // true when it worked. Only false leads to pip.
  if (!torch) return failed(app, "Failed to verify PyTorch", torch.error());
  if (!*torch) {
    auto installed =
        run_setup_step(app, SetupStep{kPhase, python, pip_args, pip_environment(), 15, 45, "Installing PyTorch..."});
    if (!installed) return failed(app, "Failed to install PyTorch", installed.error());
  }
  // Asked again because pip can succeed and still leave a PyTorch that does not import. It also
  // runs when pip was skipped.
  torch = python_check_answer(python, kTorchImportCheck, limit);
  if (!torch) return failed(app, "Failed to verify PyTorch", torch.error());
  if (!*torch) return failed(app, "Failed to verify PyTorch", fail("PyTorch verification failed after install"));

  fs::path model = lama_model_path(handle);
  // A complete model from an earlier attempt is kept, so a retry after a later failure need not
  // transfer it again. Halfway through, the bar shows 46 + 22 = 68.
  auto downloaded =
      fetch_file(app, DownloadSpec{kPhase, "Downloading LaMa model (196 MB)...", engine.settings.lama_model_url, model,
                                   kLamaModelBytes, 46, 90, pinned(engine.settings.lama_model_sha256)});
  if (!downloaded) return failed(app, "Failed to download LaMa model", downloaded.error());
  // Covers size, digest and import in one go, by the same test that later calls use to recognise
  // the install.
  if (!check_lama_ready(handle, engine, python)) {
    return failed(app, "Failed to verify precise erasure engine", fail("Precise erasure engine verification failed"));
  }

  fs::path manifests = manifests_dir(handle);
  if (auto created = create_folder(manifests); !created) {
    return created.error().with_context("Failed to create LaMa manifest directory");
  }
  nlohmann::ordered_json record;
  record["model"] = model.string();
  record["bytes"] = kLamaModelBytes;
  if (auto written = write_manifest(manifests / "lama.json", record); !written) {
    return written.error().with_context("Failed to write LaMa manifest");
  }
  emit_setup_ready(app, kPhase, "Precise erasure engine is ready");
  // Set after the manifest is written, so a failed write leaves the flag unset and the next call
  // goes through the checks again.
  engine.lama_ready.store(true, std::memory_order_relaxed);
  return LamaInstall::Installed;
}

}  // namespace

bool check_lama_ready(const host::AppHandle& app, const EngineState& engine, const fs::path& python) {
  fs::path model = lama_model_path(app);
  auto metadata = host::file_metadata(model);
  // The cheap size test comes first; hashing the whole model and starting Python follow only when
  // it passes.
  if (!metadata || metadata->size != kLamaModelBytes) return false;
  const std::string& pin = engine.settings.lama_model_sha256;
  if (!pin.empty() && !file_matches_sha256(model, pin)) return false;
  // Starts the interpreter, so a call can take up to the configured time limit.
  return python_check_passes(python, kTorchImportCheck, engine.settings.check_time_limit);
}

Result<LamaInstall> install_lama(const host::AppHandlePtr& app, EngineState& engine) {
  // A shortcut that avoids waiting for the lock; install_locked repeats the test because the flag
  // can change during the wait.
  if (engine.lama_ready.load(std::memory_order_relaxed)) return LamaInstall::AlreadyReady;
  fs::path python = venv_python_path(venv_dir(*app));
  ProvisioningLock lock(engine);
  return install_locked(app, engine, python);
}

}  // namespace vx::sidecar

/*
 * Brings the managed Python runtime, and then the OCR venv built from it, to a usable state under
 * one provisioning lock. The runtime is judged by asking its interpreter for its version, and the
 * venv by marker files, two Python checks and a manifest tag. Whatever answers "no" is rebuilt or
 * repaired, and the records of a complete venv are written last. A check that gives no answer is
 * returned as an error before anything is removed on its account.
 */
#include "sidecar/provisioning/python_env.hpp"

#include <string>
#include <vector>

#include "common/log.hpp"
#include "host/child_process.hpp"
#include "host/file_system.hpp"
#include "sidecar/download/archive_extract.hpp"
#include "sidecar/download/verified_download.hpp"
#include "sidecar/provisioning/python_checks.hpp"
#include "sidecar/provisioning/setup_commands.hpp"
#include "sidecar/state/engine_paths.hpp"
#include "sidecar/state/provisioning_files.hpp"
#include "sidecar/state/provisioning_lock.hpp"
#include "sidecar/support/log_target.hpp"
#include "sidecar/support/setup_progress.hpp"
#include "sidecar/support/tree_removal.hpp"

namespace vx::sidecar {
namespace {

namespace fs = std::filesystem;

// Written to runtime.json as a record. The check that decides on a reinstall looks at the
// interpreter's major and minor version, not at this text.
constexpr const char* kRuntimeVersion = "3.12.13+20260414";
constexpr const char* kRuntimeArchiveName = "python-3.12-runtime.tar.gz";
// Used when the sidecar folder has no requirements-base.txt; otherwise that file decides what pip
// installs.
const std::vector<std::string> kRapidOcrPackages = {"rapidocr==3.8.1", "onnxruntime==1.25.1", "Pillow>=12.0.0",
                                                    "numpy>=2.3.0", "opencv-python>=4.10.0"};

bool manifest_matches(const fs::path& manifests) {
  return file_contains_tag(manifests / "ocr-deps.json", kOcrDepsVersion);
}

// For "data/venv" this gives "data/manifests". A bare "venv" has no parent path, so the result is
// the relative folder "manifests".
fs::path manifests_beside(const fs::path& venv) {
  return venv.has_parent_path() ? venv.parent_path() / "manifests" : fs::path("manifests");
}

// check_venv_ready with the checks' answers kept apart from no answer at all.
Result<bool> venv_ready_answer(const fs::path& venv, std::chrono::milliseconds time_limit) {
  fs::path venv_python = venv_python_path(venv);
  // The file tests come first because they cost little: an absent or half-built venv is answered
  // without starting Python.
  if (!path_exists(venv / ".setup-complete") || !path_exists(venv / ".ocr-deps-complete") ||
      !path_exists(venv_python)) {
    return false;
  }
  for (const PythonCheck* check : {&kPythonVersionCheck, &kRapidImportCheck}) {
    auto passed = python_check_answer(venv_python, *check, time_limit);
    // Passes on an error as well as a plain false, so the import check is not started once the
    // version check has failed or given no answer.
    if (!passed || !*passed) return passed;
  }
  return manifest_matches(manifests_beside(venv));
}

// Downloads (or reuses) the runtime archive and unpacks it as the runtime folder.
Result<void> install_runtime(const host::AppHandlePtr& app, EngineState& engine, const fs::path& interpreter) {
  const host::AppHandle& handle = *app;
  emit_setup_running(app, "runtime", "Preparing managed Python 3.12 runtime...", 5);
  engine.set_status_message("Preparing managed Python 3.12 runtime");

  const auto limit = engine.settings.check_time_limit;
  fs::path runtime = python_runtime_dir(handle);
  // A runtime that failed its check goes first; if it cannot, the extraction below replaces it.
  (void)remove_tree(runtime);

  fs::path archive = downloads_dir(handle) / kRuntimeArchiveName;
  const ProvisioningSettings& settings = engine.settings;
  // The download moves the progress from 5 to 15. The steps around it report 5, 16 and 18, so the
  // bar does not run backwards within this stage.
  auto fetched = fetch_file(
      app, DownloadSpec{"runtime", "Downloading managed Python 3.12 runtime...", runtime_archive_url(settings.hosts),
                        archive, settings.runtime_archive_size, 5, 15, pinned(settings.runtime_archive_sha256)});
  if (!fetched) return fetched.error();

  emit_setup_running(app, "runtime", "Installing managed Python runtime...", 16);
  if (auto extracted = extract_archive(archive, "python", runtime, true); !extracted) {
    // The archive is given up here and after a failed version check below, since a later attempt
    // would otherwise reuse the same file and could fail in the same way.
    discard_unless_digest_pinned(archive, settings.runtime_archive_sha256);
    return extracted.error();
  }

  // A check that gives no answer says nothing about the archive: it stays, as does what it unpacked.
  auto valid = python_check_answer(interpreter, kPythonVersionCheck, limit);
  if (!valid) return valid.error();
  // Unpacking without an error does not prove that the interpreter runs, so it must answer as
  // Python 3.12 before the manifest is written.
  if (!*valid) {
    discard_unless_digest_pinned(archive, settings.runtime_archive_sha256);
    return fail("Managed Python runtime is invalid after install: " + interpreter.string());
  }
  fs::path manifests = manifests_dir(handle);
  if (auto created = create_folder(manifests); !created) {
    return created.error().with_context("Failed to create runtime manifest directory");
  }
  // The ordered JSON type keeps the keys in the order they are added: python, then version.
  nlohmann::ordered_json manifest;
  manifest["python"] = interpreter.string();
  manifest["version"] = kRuntimeVersion;
  if (auto written = write_manifest(manifests / "runtime.json", manifest); !written) {
    return written.error().with_context("Failed to write runtime manifest");
  }
  emit_setup_running(app, "runtime", "Managed Python runtime is ready", 18);
  return {};
}

// Creates the venv with the runtime interpreter; its output is not read.
Result<void> create_venv(const fs::path& runtime_python, const fs::path& venv) {
  // Runs `python -m venv <folder>` and waits for it to end. The child is tied to this process, so
  // it is not left building the venv after the application has gone.
  auto child = host::spawn_child(
      host::ChildSpec{.program = runtime_python, .args = {"-m", "venv", venv.string()}, .die_with_parent = true});
  if (!child) return child.error().with_context("Failed to create venv");
  auto status = (*child)->wait();
  // Failing to start, failing to wait and a non-zero exit are three separate failures. The first
  // two carry the system's error, the last only a fixed text.
  if (!status) return status.error().with_context("Failed to create venv");
  if (!status->success()) return fail("managed Python 3.12 venv creation failed");
  return {};
}

// Expects a venv whose interpreter already answered as Python 3.12. It writes no markers; the
// caller does that after this returns without an error.
Result<void> install_ocr_packages(const host::AppHandlePtr& app, EngineState& engine, const fs::path& venv_python) {
  const auto limit = engine.settings.check_time_limit;
  emit_setup_running(app, "venv", "Installing OCR dependencies (this may take a few minutes)...", 22);
  engine.set_status_message("Installing OCR dependencies...");
  auto installed =
      run_setup_step(app, SetupStep{"venv", venv_python,
                                    pip_install_args(sidecar_dir(*app), "requirements-base.txt", kRapidOcrPackages),
                                    pip_environment(), 23, 52, "Installing RapidOCR dependencies..."});
  if (!installed) return installed.error();
  // A successful pip run shows that packages were installed, not that they load. A native library
  // that cannot be loaded, for instance, appears only on import.
  auto imports = python_check_answer(venv_python, kRapidImportCheck, limit);
  if (!imports) return imports.error();
  if (!*imports) return fail("OCR dependency verification failed after pip install");
  return {};
}

// Markers first, then the manifest: together they are what check_venv_ready trusts, so they are
// written only once the packages import.
Result<void> record_venv_complete(const host::AppHandle& app, const fs::path& venv, const fs::path& venv_python) {
  // The markers lie inside the venv, so removing that folder removes them too and a rebuilt venv
  // cannot inherit them. If a write fails, setup ends with an error, and a later run that finds
  // the packages importing skips pip and writes these records again.
  if (auto written = write_marker(venv / ".ocr-deps-complete"); !written) {
    return written.error().with_context("Failed to write OCR dependency marker");
  }
  if (auto written = write_marker(venv / ".setup-complete"); !written) {
    return written.error().with_context("Failed to write setup marker");
  }
  fs::path manifests = manifests_dir(app);
  if (auto created = create_folder(manifests); !created) {
    return created.error().with_context("Failed to create OCR manifest directory");
  }
  nlohmann::ordered_json manifest;
  manifest["python"] = venv_python.string();
  manifest["requirements"] = "base";
  manifest["version"] = kOcrDepsVersion;
  // Last of the three records. venv_ready_answer wants both markers and this tag, so a new venv
  // does not count as ready before this write has succeeded.
  if (auto written = write_manifest(manifests / "ocr-deps.json", manifest); !written) {
    return written.error().with_context("Failed to write OCR dependency manifest");
  }
  return {};
}

// Does the least that repairs the venv: the folder is removed only for a wrong or broken Python,
// created only when absent, and pip runs only when the import check fails. Expects the caller to
// hold the provisioning lock and `runtime_python` to have passed its version check.
Result<fs::path> ensure_venv(const host::AppHandlePtr& app, EngineState& engine, const fs::path& runtime_python) {
  const host::AppHandle& handle = *app;
  fs::path venv = venv_dir(handle);
  fs::path venv_python = venv_python_path(venv);
  const auto limit = engine.settings.check_time_limit;
  // Throughout, a check that gives no answer ends the stage with its text and removes nothing.
  auto ready = venv_ready_answer(venv, limit);
  if (!ready) return ready.error();
  if (*ready) {
    // Relaxed order is enough for a flag that stands alone: it makes the store atomic but
    // publishes no other data to a thread that reads it.
    engine.venv_ready.store(true, std::memory_order_relaxed);
    return venv;
  }

  emit_setup_running(app, "venv", "Setting up OCR engine...", 18);
  engine.set_status_message("Setting up OCR engine (first launch)");
  if (path_exists(venv)) {
    // A venv folder without its interpreter also answers false, so leftovers of an interrupted
    // creation are removed and built afresh.
    auto compatible = python_check_answer(venv_python, kPythonVersionCheck, limit);
    if (!compatible) return compatible.error();
    if (!*compatible) {
      emit_setup_running(app, "venv", "Replacing incompatible OCR environment...", 19);
      // Removal has to succeed here. With the old folder still present, the creation step below
      // would be skipped and the incompatible environment kept.
      if (auto removed = remove_tree(venv); !removed) {
        return removed.error().with_context("Failed to remove incompatible OCR environment " + venv.string());
      }
    }
  }
  log::info(kLogTarget, "Creating venv at " + venv.string() + " using " + runtime_python.string());
  // Tested again instead of remembered, because the folder may have been absent from the start or
  // removed just above.
  if (!path_exists(venv)) {
    emit_setup_running(app, "venv", "Creating OCR Python environment...", 20);
    if (auto created = create_venv(runtime_python, venv); !created) return created.error();
  }
  if (!path_exists(venv_python)) return fail("Venv python not found at " + venv_python.string());
  // Covers both a venv just created and one that was kept, so packages are not installed into an
  // environment on another Python version.
  auto on_312 = python_check_answer(venv_python, kPythonVersionCheck, limit);
  if (!on_312) return on_312.error();
  if (!*on_312) return fail("OCR venv is not using managed Python 3.12: " + venv_python.string());

  // A venv just created holds none of these packages, so the check answers false and pip runs. A
  // kept venv that only lost a marker passes and goes straight to the records.
  auto imports = python_check_answer(venv_python, kRapidImportCheck, limit);
  if (!imports) return imports.error();
  bool manifest = ocr_deps_manifest_matches(handle);
  if (!*imports) {
    if (auto installed = install_ocr_packages(app, engine, venv_python); !installed) return installed.error();
  } else if (!manifest) {
    emit_setup_running(app, "venv", "Verifying OCR dependencies...", 50);
  }
  emit_setup_running(app, "venv", "OCR dependencies installed successfully", 54);
  if (auto recorded = record_venv_complete(handle, venv, venv_python); !recorded) return recorded.error();
  emit_setup_running(app, "venv", "OCR dependencies are ready", 55);
  engine.venv_ready.store(true, std::memory_order_relaxed);
  return venv;
}

}  // namespace

Result<fs::path> ensure_python_env(const host::AppHandlePtr& app, EngineState& engine) {
  // Held until this function returns, across both stages. The helpers above take no lock of their
  // own and rely on this one.
  ProvisioningLock lock(engine);
  const auto limit = engine.settings.check_time_limit;
  fs::path runtime_python = runtime_python_path(python_runtime_dir(*app));
  // Only the interpreter's own answer condemns the runtime; without one (a hang, a system that
  // cannot start it) setup fails with the check's text and the runtime stays for the next attempt.
  auto runtime_ok = python_check_answer(runtime_python, kPythonVersionCheck, limit);
  if (!runtime_ok) return runtime_ok.error();
  if (*runtime_ok) {
    auto ready = venv_ready_answer(venv_dir(*app), limit);
    if (!ready) return ready.error();
    // Stores false as well as true, so an earlier true does not stand while the venv is being
    // repaired. ensure_venv asks again, so a setup that is already complete starts five Python
    // processes: one for the runtime and two for each look at the venv.
    engine.venv_ready.store(*ready, std::memory_order_relaxed);
  } else if (auto installed = install_runtime(app, engine, runtime_python); !installed) {
    return installed.error();
  }
  // Reached with a runtime that passed its version check, either just now or at the end of
  // install_runtime.
  return ensure_venv(app, engine, runtime_python);
}

bool check_venv_ready(const fs::path& venv, std::chrono::milliseconds time_limit) {
  // A timeout or a failed start is reported as not ready. Code that removes or rebuilds uses
  // venv_ready_answer instead, which keeps the error.
  auto ready = venv_ready_answer(venv, time_limit);
  return ready && *ready;
}

bool ocr_deps_manifest_matches(const host::AppHandle& app) { return manifest_matches(manifests_dir(app)); }

}  // namespace vx::sidecar

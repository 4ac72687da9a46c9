/*
 * Provisions the PaddleOCR server engine in three steps: Python packages, two model folders, and a
 * trial run that builds the engine from them. ensure_paddle_server_models runs them in that order
 * under the provisioning lock, because the trial needs both the packages and the models. Packages
 * and models are each skipped when already in place, while the trial runs every time. Models pass
 * from a downloaded archive in the downloads folder to an unpacked folder, and a manifest is
 * written once both folders are complete. The first failing step ends the run with its error.
 */
#include "sidecar/provisioning/paddle_engine.hpp"

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "common/unicode_text.hpp"
#include "host/child_process.hpp"
#include "sidecar/download/archive_extract.hpp"
#include "sidecar/download/download_hosts.hpp"
#include "sidecar/download/verified_download.hpp"
#include "sidecar/provisioning/python_checks.hpp"
#include "sidecar/provisioning/setup_commands.hpp"
#include "sidecar/state/engine_paths.hpp"
#include "sidecar/state/provisioning_files.hpp"
#include "sidecar/state/provisioning_lock.hpp"
#include "sidecar/support/probe_output.hpp"
#include "sidecar/support/setup_progress.hpp"
#include "sidecar/support/time_limited_run.hpp"

namespace vx::sidecar {
namespace {

namespace fs = std::filesystem;

// Exact versions, handed to pip_install_args together with the requirements file's name.
const std::vector<std::string> kPaddleOcrPackages = {"paddleocr==3.5.0", "paddlepaddle==3.3.1"};
constexpr const char* kModelsReady = "PP-OCRv5 server models are ready";
// Limits how much of the probe's error output goes into the failure message.
constexpr std::size_t kProbeTailBytes = 1200;

// Builds the engine from the two folders named by the environment; prints nothing itself.
constexpr std::string_view kPaddleEngineProbeScript = R"(
import os
from paddleocr import PaddleOCR
PaddleOCR(
    text_detection_model_dir=os.environ["VELLUMORIX_OCR_DET_MODEL_DIR"],
    text_recognition_model_dir=os.environ["VELLUMORIX_OCR_REC_MODEL_DIR"],
    use_doc_orientation_classify=False,
    use_doc_unwarping=False,
    use_textline_orientation=False,
    return_word_box=True,
    text_det_limit_side_len=960,
)
)";

// One row of the table that drives download and unpacking, so both models take the same path
// through the code.
struct ServerModel {
  const char* folder;
  const char* archive_root;
  std::uint64_t archive_size;
  const char* download_message;
  std::uint8_t download_start;
  std::uint8_t download_end;
  const char* install_message;
  std::uint8_t install_percent;
  // A pointer to member, because the table is constant while the digests belong to the settings
  // object given at run time.
  std::string ProvisioningSettings::*sha256;
};

// The percent ranges must not overlap, or progress would run backwards: detection takes 55 to 69,
// recognition 70 to 84, and the engine check follows at 88. Sizes are exact byte counts that the
// download is checked against, so a changed archive needs a new size here.
const std::array<ServerModel, 2> kServerModels = {{
    {kPaddleDetModel, "PP-OCRv5_server_det_infer", 88'340'480, "Downloading PP-OCRv5 detection model...", 55, 68,
     "Installing PP-OCRv5 detection model...", 69, &ProvisioningSettings::paddle_det_archive_sha256},
    {kPaddleRecModel, "PP-OCRv5_server_rec_infer", 84'869'120, "Downloading PP-OCRv5 recognition model...", 70, 83,
     "Installing PP-OCRv5 recognition model...", 84, &ProvisioningSettings::paddle_rec_archive_sha256},
}};

constexpr const char* kArchivePath = "/paddlex/official_inference_model/paddle3.0.0/";

// Makes the packages importable and records their version. The limit bounds each import check, not
// the pip run between them.
Result<void> ensure_paddle_deps(const host::AppHandlePtr& app, const fs::path& python,
                                std::chrono::milliseconds limit) {
  fs::path manifest = manifests_dir(*app) / "paddle-deps.json";
  // A check that gives no answer ends the step with its text: pip would not mend what it cannot see.
  auto imports = python_check_answer(python, kPaddleImportCheck, limit);
  if (!imports) return imports.error();
  // Both conditions are needed: packages that import but carry another version tag are installed
  // again, so changing kPaddleDepsVersion forces an update.
  if (*imports && file_contains_tag(manifest, kPaddleDepsVersion)) return {};

  auto installed =
      run_setup_step(app, SetupStep{"paddle", python,
                                    pip_install_args(sidecar_dir(*app), "requirements-paddle.txt", kPaddleOcrPackages),
                                    pip_environment(), 10, 45, "Installing PaddleOCR server engine..."});
  if (!installed) return installed;
  // A pip run that reports success is not proof enough; the manifest is written only after the
  // import works.
  auto installed_imports = python_check_answer(python, kPaddleImportCheck, limit);
  if (!installed_imports) return installed_imports.error();
  if (!*installed_imports) return fail("PaddleOCR dependency verification failed after install");
  if (auto created = create_folder(manifest.parent_path()); !created) {
    return created.error().with_context("Failed to create PaddleOCR manifest directory");
  }
  nlohmann::ordered_json record;
  record["python"] = python.string();
  record["requirements"] = "paddle";
  // This is the tag that the test at the top looks for on the next run. If writing it fails, that
  // run goes through pip again even though the packages import.
  record["version"] = kPaddleDepsVersion;
  if (auto written = write_manifest(manifest, record); !written) {
    return written.error().with_context("Failed to write PaddleOCR dependency manifest");
  }
  return {};
}

// Ends with both model folders complete, or with an error. Every successful path sends the "ready"
// record for "models".
Result<void> ensure_paddle_models(const host::AppHandlePtr& app, const ProvisioningSettings& settings) {
  const host::AppHandle& handle = *app;
  // Completeness is judged by the presence of the expected files, so finished folders need neither
  // the archives nor the network.
  if (paddle_model_dir_complete(handle, kPaddleDetModel) && paddle_model_dir_complete(handle, kPaddleRecModel)) {
    emit_setup_ready(app, "models", kModelsReady);
    return {};
  }
  emit_setup_running(app, "models", "Preparing PP-OCRv5 server models...", 55);
  // Both folders are unpacked again when either is incomplete; an archive already complete in the
  // downloads folder is only unpacked.
  auto archive_of = [&](const ServerModel& model) {
    // The name serves twice: as the local file and, through filename(), as the last part of the
    // URL. Detection gives "PP-OCRv5_server_det_infer.tar".
    return downloads_dir(handle) / (std::string(model.archive_root) + ".tar");
  };
  for (const ServerModel& model : kServerModels) {
    fs::path archive = archive_of(model);
    // The expected size lets a complete archive be reused and a wrong one be replaced; a pinned
    // digest is checked in both cases. Halfway through the detection archive, 6.5 of 13 steps
    // round to 7 and the bar shows 62.
    auto fetched = fetch_file(
        app,
        DownloadSpec{"models", model.download_message,
                     join_url(settings.hosts.model_archives, kArchivePath + archive.filename().string()), archive,
                     model.archive_size, model.download_start, model.download_end, pinned(settings.*model.sha256)});
    if (!fetched) return fetched;
    emit_setup_running(app, "models", model.install_message, model.install_percent);
    auto extracted = extract_archive(archive, model.archive_root, paddle_model_dir(handle, model.folder), false);
    if (!extracted) {
      // Without a pin, a damaged archive of the right size would be reused and fail the same way
      // on each attempt. A pinned one has matched its digest and stays.
      discard_unless_digest_pinned(archive, settings.*model.sha256);
      return extracted;
    }
  }

  // Unpacking can succeed and still not yield the needed files. The loop visits both models before
  // failing, so each incomplete one gets its unpinned archive dropped, not just the first.
  bool complete = true;
  for (const ServerModel& model : kServerModels) {
    if (paddle_model_dir_complete(handle, model.folder)) continue;
    discard_unless_digest_pinned(archive_of(model), settings.*model.sha256);
    complete = false;
  }
  if (!complete) return fail("PP-OCRv5 model files are incomplete after extraction");
  fs::path manifests = manifests_dir(handle);
  if (auto created = create_folder(manifests); !created) {
    return created.error().with_context("Failed to create model manifest directory");
  }
  // Written only after both folders passed the check, so it never records a folder found
  // incomplete in this run.
  nlohmann::ordered_json record;
  record["det"] = paddle_model_dir(handle, kPaddleDetModel).string();
  record["rec"] = paddle_model_dir(handle, kPaddleRecModel).string();
  if (auto written = write_manifest(manifests / "ocr-models.json", record); !written) {
    return written.error().with_context("Failed to write OCR model manifest");
  }
  emit_setup_ready(app, "models", kModelsReady);
  return {};
}

// Builds the real engine in a child process, which shows that packages and models work together;
// an import check alone would not load the models.
Result<void> verify_paddle_engine(const host::AppHandle& app, const fs::path& python, std::chrono::milliseconds limit) {
  // The variable names must match those the script reads from os.environ. Passing folders this way
  // avoids quoting paths inside Python source.
  auto run = run_with_time_limit(
      host::ChildSpec{.program = python,
                      .args = {"-c", std::string(kPaddleEngineProbeScript)},
                      .env = {{"VELLUMORIX_OCR_DET_MODEL_DIR", paddle_model_dir(app, kPaddleDetModel).string()},
                              {"VELLUMORIX_OCR_REC_MODEL_DIR", paddle_model_dir(app, kPaddleRecModel).string()},
                              {"PADDLE_PDX_CACHE_HOME", paddlex_cache_dir(app).string()}},
                      .stderr_mode = host::ChildOutput::Pipe,
                      .die_with_parent = true},
      limit, "PaddleOCR engine probe of " + python.string());
  if (!run) return run.error().with_context("Failed to verify PaddleOCR engine");
  // Tested before the exit status, so a run that was cut off is reported as a timeout and not as
  // an engine error.
  if (run->timed_out) return fail(ErrorKind::Timeout, "PaddleOCR verification failed: " + time_limit_text(limit));
  if (run->status.success()) return {};
  // The end of the output is kept because a Python traceback puts the exception itself last. Lossy
  // conversion keeps the message valid text whatever bytes the child wrote.
  return fail("PaddleOCR verification failed: " + last_bytes(to_utf8_lossy(run->stderr_bytes), kProbeTailBytes));
}

}  // namespace

bool paddle_model_dir_complete(const host::AppHandle& app, std::string_view name) {
  fs::path folder = paddle_model_dir(app, name);
  // Checks the weights and the configuration by existence only, not by size or content.
  return path_exists(folder / "inference.pdiparams") && path_exists(folder / "inference.yml");
}

Result<void> ensure_paddle_server_models(const host::AppHandlePtr& app, EngineState& engine, const fs::path& python) {
  ProvisioningLock lock(engine);
  emit_setup_running(app, "paddle", "Preparing PaddleOCR server engine...", 5);
  const auto limit = engine.settings.check_time_limit;
  // Packages come first; when they fail, no model download is started.
  if (auto deps = ensure_paddle_deps(app, python, limit); !deps) return deps;
  if (auto models = ensure_paddle_models(app, engine.settings); !models) return models;
  // 88 lies above the last model percent of 84, so the bar keeps moving forward.
  emit_setup_running(app, "paddle", "Verifying PaddleOCR server engine...", 88);
  if (auto verified = verify_paddle_engine(*app, python, limit); !verified) return verified;
  emit_setup_ready(app, "paddle", "PaddleOCR server engine is ready");
  return {};
}

}  // namespace vx::sidecar

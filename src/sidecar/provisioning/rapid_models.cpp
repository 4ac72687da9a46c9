/*
 * Puts three ONNX model files in place and proves, as a separate step, that RapidOCR can build an
 * engine from them. Installation accepts files by exact byte size, takes the copies shipped with
 * the application when the whole set is there, and otherwise downloads. The probe starts Python
 * with the installed paths and, when it fails, removes the files its output names. That removal is
 * what makes the next installation fetch them again, so the two entry points work as a pair, each
 * taking the provisioning lock itself.
 */
#include "sidecar/provisioning/rapid_models.hpp"

#include <array>
#include <string>

#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "host/child_process.hpp"
#include "host/file_system.hpp"
#include "sidecar/download/download_file.hpp"
#include "sidecar/download/download_hosts.hpp"
#include "sidecar/state/engine_paths.hpp"
#include "sidecar/state/provisioning_files.hpp"
#include "sidecar/state/provisioning_lock.hpp"
#include "sidecar/support/log_target.hpp"
#include "sidecar/support/probe_output.hpp"
#include "sidecar/support/setup_progress.hpp"
#include "sidecar/support/time_limited_run.hpp"

namespace vx::sidecar {
namespace {

namespace fs = std::filesystem;

// One row drives the copy, the download, the size test and the manifest entry of a model. The size
// is the exact byte count, so a file that is longer fails just as a shorter one does.
struct RapidModel {
  const char* key;         // in the manifest
  const char* hub_folder;  // on the model hub
  const char* file_name;
  std::uint64_t size;
  const char* download_message;
  std::uint8_t download_start;
  std::uint8_t download_end;
  std::uint8_t copy_percent;
};

// The order is fixed: verify_rapid_engine takes rows 0, 1 and 2 as detection, recognition and
// orientation. The progress ranges follow the same order, 55 to 62, 63 to 72 and 73 to 75 for
// downloads and 56, 63 and 72 for copies, so moving a row would also make the bar jump back.
constexpr std::array<RapidModel, 3> kRapidModels = {{
    {"det", "det", "ch_PP-OCRv5_det_mobile.onnx", 4'819'576, "Downloading PP-OCRv5 ONNX detection model...", 55, 62,
     56},
    {"rec", "rec", "ch_PP-OCRv5_rec_mobile.onnx", 16'631'306, "Downloading PP-OCRv5 ONNX recognition model...", 63, 72,
     63},
    {"cls", "cls", "ch_PP-LCNet_x0_25_textline_ori_cls_mobile.onnx", 1'018'508,
     "Downloading PP-OCRv5 ONNX orientation model...", 73, 75, 72},
}};

constexpr const char* kModelHubPath = "/models/RapidAI/RapidOCR/resolve/v3.8.0/onnx/PP-OCRv5/";
constexpr const char* kReady = "PP-OCRv5 ONNX models are ready";

// Builds the engine from the three files named by the environment; prints nothing itself.
constexpr std::string_view kRapidEngineProbeScript = R"(
import os
from rapidocr import EngineType, LangDet, LangRec, ModelType, OCRVersion, RapidOCR
RapidOCR(params={
    "Global.model_root_dir": os.environ["VELLUMORIX_RAPID_MODEL_ROOT_DIR"],
    "Global.return_word_box": True,
    "Global.log_level": "warning",
    "Det.engine_type": EngineType.ONNXRUNTIME,
    "Det.lang_type": LangDet.CH,
    "Det.model_type": ModelType.MOBILE,
    "Det.ocr_version": OCRVersion.PPOCRV5,
    "Det.model_path": os.environ["VELLUMORIX_RAPID_DET_MODEL_PATH"],
    "Rec.engine_type": EngineType.ONNXRUNTIME,
    "Rec.lang_type": LangRec.CH,
    "Rec.model_type": ModelType.MOBILE,
    "Rec.ocr_version": OCRVersion.PPOCRV5,
    "Rec.model_path": os.environ["VELLUMORIX_RAPID_REC_MODEL_PATH"],
    "Cls.engine_type": EngineType.ONNXRUNTIME,
    "Cls.lang_type": LangDet.CH,
    "Cls.model_type": ModelType.MOBILE,
    "Cls.ocr_version": OCRVersion.PPOCRV5,
    "Cls.model_path": os.environ["VELLUMORIX_RAPID_CLS_MODEL_PATH"],
})
)";

// The end of the output is kept because a Python traceback closes with the exception itself.
constexpr std::size_t kProbeTailCharacters = 1200;

Result<void> install_bundled_model(const host::AppHandle& app, const RapidModel& model) {
  fs::path installed = rapid_model_path(app, model.file_name);
  // A file already of the right size is left alone, so a set with one bad file has only that one
  // copied.
  if (file_has_size(installed, model.size)) return {};
  fs::path shipped = bundled_rapid_model_path(app, model.file_name);
  // Checked before the installed file is touched, so a bad shipped copy does not cost the file
  // that is there.
  if (!file_has_size(shipped, model.size)) {
    return fail("Bundled ONNX model is missing or incomplete: " + shipped.string());
  }
  fs::path folder = installed.parent_path();
  if (auto created = create_folder(folder); !created) {
    return created.error().with_context("Failed to create " + folder.string());
  }
  // The copy is made as a new file, so whatever lies at that path with the wrong size goes first.
  if (path_exists(installed)) {
    if (auto removed = host::remove_file(installed); !removed) {
      return removed.error().with_context("Failed to replace partial " + installed.string());
    }
  }
  // A copy that fails part-way removes what it wrote, so no short file is left to be mistaken.
  if (auto copied = host::copy_to_new_file(shipped, installed); !copied) {
    return copied.error().with_context("Failed to install bundled ONNX model " + shipped.string() + " to " +
                                       installed.string());
  }
  // The copy is measured again, since the size is what later setups go by.
  if (!file_has_size(installed, model.size)) {
    return fail("Bundled ONNX model copy is incomplete: " + installed.string());
  }
  return {};
}

// True when the shipped copies were installed; false, with nothing copied, when any of them is
// missing or incomplete.
Result<bool> install_bundled_models(const host::AppHandlePtr& app) {
  // All three are tested before the first is copied. If only the third were missing, nothing would
  // be installed from the bundle and the caller would download instead.
  for (const RapidModel& model : kRapidModels) {
    if (!file_has_size(bundled_rapid_model_path(*app, model.file_name), model.size)) return false;
  }
  for (const RapidModel& model : kRapidModels) {
    emit_setup_running(app, "models", "Installing bundled PP-OCRv5 ONNX models...", model.copy_percent);
    if (auto installed = install_bundled_model(*app, model); !installed) return installed.error();
  }
  // Looks at the installed set as a whole once more; a false here also sends the caller on to the
  // download.
  return rapid_models_ready(*app);
}

Result<void> write_rapid_model_manifest(const host::AppHandle& app) {
  fs::path manifests = manifests_dir(app);
  if (auto created = create_folder(manifests); !created) {
    return created.error().with_context("Failed to create model manifest directory");
  }
  nlohmann::ordered_json manifest;
  // Maps "det", "rec" and "cls" to the full paths of the installed files, in table order.
  for (const RapidModel& model : kRapidModels) manifest[model.key] = rapid_model_path(app, model.file_name).string();
  if (auto written = write_manifest(manifests / "rapid-ocr-models.json", manifest); !written) {
    return written.error().with_context("Failed to write RapidOCR model manifest");
  }
  return {};
}

// The models are held to their sizes only, so one that is damaged yet of the right size would pass
// every later setup and fail the engine each time. A probe that failed on its own names the model it
// could not load; that file goes, and the next setup copies or downloads it again.
void forget_models_named_in(const host::AppHandle& app, std::string_view probe_output) {
  for (const RapidModel& model : kRapidModels) {
    fs::path installed = rapid_model_path(app, model.file_name);
    // Looks for the full installed path in the output. A model that is not mentioned stays, so a
    // failure with another cause, such as a missing package, does not cost a download.
    if (probe_output.find(installed.string()) == std::string_view::npos) continue;
    log::warn(kLogTarget, "Removing " + installed.string() + ", which the RapidOCR engine could not load");
    // A file that is already gone counts as removed. Other failures are only logged, because the
    // caller is about to return the probe's own error and that one matters more.
    if (auto removed = host::remove_file(installed); !removed && removed.error().kind != ErrorKind::NotFound) {
      log::warn(kLogTarget, "Cannot remove " + installed.string() + ": " + removed.error().message);
    }
  }
}

// Shared end of the copy and download routes. The manifest comes first, so readiness is not
// announced when writing it failed.
Result<void> finish(const host::AppHandlePtr& app) {
  if (auto written = write_rapid_model_manifest(*app); !written) return written;
  emit_setup_ready(app, "models", kReady);
  return {};
}

}  // namespace

// Reads sizes only, without starting Python or using the network, so it is cheap enough to ask
// before and after each route. One missing or wrong-sized file makes the whole set not ready.
bool rapid_models_ready(const host::AppHandle& app) {
  for (const RapidModel& model : kRapidModels) {
    if (!file_has_size(rapid_model_path(app, model.file_name), model.size)) return false;
  }
  return true;
}

Result<void> ensure_rapid_models(const host::AppHandlePtr& app, EngineState& engine) {
  ProvisioningLock lock(engine);
  if (rapid_models_ready(*app)) {
    emit_setup_ready(app, "models", kReady);
    return {};
  }
  emit_setup_running(app, "models", "Preparing PP-OCRv5 ONNX models...", 55);
  // Three outcomes: an error ends setup without trying the network, true finishes it, and false
  // means the bundle could not provide the set and the download follows.
  auto bundled = install_bundled_models(app);
  if (!bundled) return bundled.error();
  if (*bundled) return finish(app);

  for (const RapidModel& model : kRapidModels) {
    // For the first row the path ends in "PP-OCRv5/det/ch_PP-OCRv5_det_mobile.onnx". The host
    // comes from the settings, so another model hub needs the same folder layout.
    std::string url = join_url(engine.settings.hosts.model_hub,
                               std::string(kModelHubPath) + model.hub_folder + "/" + model.file_name);
    auto downloaded =
        download_file(app, DownloadSpec{"models", model.download_message, url, rapid_model_path(*app, model.file_name),
                                        model.size, model.download_start, model.download_end, std::nullopt});
    // The first failed download ends the loop. Models already fetched keep their place, but the
    // set is not ready until all three are there.
    if (!downloaded) return downloaded.error();
  }
  if (!rapid_models_ready(*app)) return fail("PP-OCRv5 ONNX model files are incomplete after download");
  return finish(app);
}

// Expects the models to be installed and `interpreter` to have RapidOCR. Success is exit code 0 of
// a script that only builds the engine, so no image is recognised here.
Result<void> verify_rapid_engine(const host::AppHandlePtr& app, EngineState& engine, const fs::path& interpreter) {
  ProvisioningLock lock(engine);
  const host::AppHandle& handle = *app;
  const auto limit = engine.settings.check_time_limit;
  // The paths travel in environment variables, so backslashes, quotes or spaces in them need no
  // escaping inside the Python text. Both streams are piped because the failure branch searches
  // them for model paths and quotes them in the error.
  auto run = run_with_time_limit(
      host::ChildSpec{
          .program = interpreter,
          .args = {"-c", std::string(kRapidEngineProbeScript)},
          .env = {{"OC_DISABLE_DOT_ACCESS_WARNING", "1"},
                  {"VELLUMORIX_RAPID_MODEL_ROOT_DIR", (ocr_models_dir(handle) / "rapid-ppocrv5-mobile").string()},
                  {"VELLUMORIX_RAPID_DET_MODEL_PATH", rapid_model_path(handle, kRapidModels[0].file_name).string()},
                  {"VELLUMORIX_RAPID_REC_MODEL_PATH", rapid_model_path(handle, kRapidModels[1].file_name).string()},
                  {"VELLUMORIX_RAPID_CLS_MODEL_PATH", rapid_model_path(handle, kRapidModels[2].file_name).string()}},
          .stdout_mode = host::ChildOutput::Pipe,
          .stderr_mode = host::ChildOutput::Pipe,
          .die_with_parent = true},
      limit, "RapidOCR engine probe of " + interpreter.string());
  if (!run) return run.error().with_context("Failed to verify RapidOCR engine");
  // Handled before the exit status. Running out of time may only mean a slow machine, so no model
  // is removed for it.
  if (run->timed_out) {
    return fail(ErrorKind::Timeout,
                "RapidOCR engine verification failed using " + interpreter.string() + ": " + time_limit_text(limit));
  }
  if (run->status.success()) return {};
  // An exit code means that the probe ended by itself, so its output can be taken as its own
  // account of the failure. Both streams are searched, as the path may have been printed to
  // either.
  if (run->status.code) forget_models_named_in(handle, run->stdout_bytes + run->stderr_bytes);
  std::string detail = std::string(trim_unicode_whitespace(to_utf8_lossy(run->stderr_bytes)));
  // Python writes tracebacks to stderr, so that is preferred. Stdout is used only when stderr
  // holds nothing but whitespace.
  if (detail.empty()) detail = std::string(trim_unicode_whitespace(to_utf8_lossy(run->stdout_bytes)));
  // Of a 5000-character traceback, the last 1200 characters reach the error message.
  return fail("RapidOCR engine verification failed using " + interpreter.string() + ": " +
              last_characters(detail, kProbeTailCharacters));
}

}  // namespace vx::sidecar

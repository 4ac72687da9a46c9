#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sidecar/provisioning/setup_commands.hpp"
#include "sidecar/state/provisioning_settings.hpp"

// The one-line Python checks that tell whether an interpreter and its packages are usable, and the
// pip command lines that install those packages.
namespace vx::sidecar {

// A check is run as `interpreter -c <script>`; its name is what the log calls it.
struct PythonCheck {
  std::string_view name;
  std::string_view script;
};

// Exit 0 exactly on Python 3.12.
inline constexpr PythonCheck kPythonVersionCheck{
    "Python version check", "import sys; raise SystemExit(0 if sys.version_info[:2] == (3, 12) else 1)"};
// Exit 0 when RapidOCR, ONNX Runtime, OpenCV, NumPy and Pillow import on Python 3.12.
inline constexpr PythonCheck kRapidImportCheck{
    "RapidOCR import check",
    "import rapidocr, onnxruntime, cv2, numpy, PIL; import sys; raise SystemExit(0 if sys.version_info[:2] == (3, 12) "
    "else 1)"};
// Exit 0 when PaddleOCR and PaddlePaddle import on Python 3.12.
inline constexpr PythonCheck kPaddleImportCheck{
    "PaddleOCR import check",
    "import paddleocr, paddle; import sys; raise SystemExit(0 if sys.version_info[:2] == (3, 12) else 1)"};
// Exit 0 when PyTorch imports.
inline constexpr PythonCheck kTorchImportCheck{"PyTorch import check", "import torch"};

// Runs `interpreter -c <script>` without a console window (run_quiet, named "<check> of
// <interpreter>"). True when the check passes; false when the interpreter answers that it fails,
// crashes, is missing or is not a program. An error when no answer came: the system could not start
// the interpreter, or the check ran out of time (stopped and logged) or was killed. Only a false
// tells that the interpreter or its packages are broken.
Result<bool> python_check_answer(const std::filesystem::path& interpreter, const PythonCheck& check,
                                 std::chrono::milliseconds time_limit = kCheckTimeLimit);

// python_check_answer as a yes/no, no answer counting as no: for reports, never for removing.
bool python_check_passes(const std::filesystem::path& interpreter, const PythonCheck& check,
                         std::chrono::milliseconds time_limit = kCheckTimeLimit);

// pip's arguments: "-m pip install --disable-pip-version-check --progress-bar off", then "-r" and
// the requirements file when the sidecar folder has one of that name, else the packages.
std::vector<std::string> pip_install_args(const std::filesystem::path& sidecar, std::string_view requirements_file,
                                          const std::vector<std::string>& packages);

// The environment every pip run gets on top of the inherited one.
EnvPairs pip_environment();

}  // namespace vx::sidecar

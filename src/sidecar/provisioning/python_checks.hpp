#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sidecar/provisioning/setup_commands.hpp"

// The one-line Python checks that tell whether an interpreter and its packages are usable, and the
// pip command lines that install those packages.
namespace vx::sidecar {

// Exit 0 exactly on Python 3.12.
inline constexpr std::string_view kPythonVersionCheck =
    "import sys; raise SystemExit(0 if sys.version_info[:2] == (3, 12) else 1)";
// Exit 0 when RapidOCR, ONNX Runtime, OpenCV, NumPy and Pillow import on Python 3.12.
inline constexpr std::string_view kRapidImportCheck =
    "import rapidocr, onnxruntime, cv2, numpy, PIL; import sys; raise SystemExit(0 if sys.version_info[:2] == (3, 12) "
    "else 1)";
// Exit 0 when PaddleOCR and PaddlePaddle import on Python 3.12.
inline constexpr std::string_view kPaddleImportCheck =
    "import paddleocr, paddle; import sys; raise SystemExit(0 if sys.version_info[:2] == (3, 12) else 1)";
// Exit 0 when PyTorch imports.
inline constexpr std::string_view kTorchImportCheck = "import torch";

// Runs `interpreter -c <check>` without a console window; true only when it exits with code 0.
bool python_check_passes(const std::filesystem::path& interpreter, std::string_view check);

// pip's arguments: "-m pip install --disable-pip-version-check --progress-bar off", then "-r" and
// the requirements file when the sidecar folder has one of that name, else the packages.
std::vector<std::string> pip_install_args(const std::filesystem::path& sidecar, std::string_view requirements_file,
                                          const std::vector<std::string>& packages);

// The environment every pip run gets on top of the inherited one.
EnvPairs pip_environment();

}  // namespace vx::sidecar

#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

// A fake managed Python for tests of provisioning and of the OCR server's start: fake_python.py
// (see its docstring) run by Debian's python3 behind wrapper scripts placed where the runtime's and
// the venv's interpreters live. Every invocation is logged, so a test can tell which checks, pip runs
// and probes ran, or that no Python started at all.
namespace vx::testing {

// Import names the fake knows, per package set.
extern const std::vector<std::string> kRapidModules;   // rapidocr, onnxruntime, cv2, numpy, PIL
extern const std::vector<std::string> kPaddleModules;  // paddleocr, paddle
extern const std::vector<std::string> kTorchModules;   // torch

struct FakeInvocation {
  std::string interpreter;
  std::vector<std::string> args;
  // "version-check", "rapid-import", "paddle-import", "torch-import", "rapid-probe",
  // "paddle-probe", "venv", "pip", "script" or "unexpected" (which exits with code 97).
  std::string kind;
  // The VELLUMORIX_*, PIP_DISABLE_PIP_VERSION_CHECK, OC_DISABLE_DOT_ACCESS_WARNING and
  // PADDLE_PDX_CACHE_HOME variables it was started with.
  std::map<std::string, std::string> env;
};

class FakePython {
 public:
  // Keeps its control file and log in `control_dir` (created; an earlier log is dropped).
  explicit FakePython(std::filesystem::path control_dir);

  // Writes an interpreter at `interpreter` (".../bin/<name>"); the folder above "bin" is its home,
  // which reports `version` and imports `modules`.
  void install_interpreter(const std::filesystem::path& interpreter, std::string_view version,
                           const std::vector<std::string>& modules) const;

  // Leaves the interpreter in place but names a shell that does not exist in its "#!" line, so the
  // system cannot start it (as when /bin/sh or the loader is gone).
  void make_unstartable(const std::filesystem::path& interpreter) const;

  // A gzip tar with the single top folder "python" holding a runtime interpreter at "bin/python3".
  void write_runtime_archive(const std::filesystem::path& archive, std::string_view version = "3.12.13") const;

  // Merges `patch` into control.json (a JSON merge patch). Keys: "venv_exit_code"; "pip":
  // {"exit_code", "stderr" (lines), "delay_seconds", "not_installed" (modules)}; "rapid_probe" and
  // "paddle_probe": {"exit_code", "stdout", "stderr"}; "broken_modules"; "hang": [kinds of check or
  // probe that never end]; "answers": {"<kind of check>": [exit codes]}, the n-th such check taking
  // the n-th code (the last one repeats);
  // "server_script": a script run in place of any script named server.py (the OCR server).
  void script(const nlohmann::json& patch) const;

  std::vector<FakeInvocation> invocations() const;
  std::size_t count(std::string_view kind) const;

  const std::filesystem::path& control_dir() const { return control_dir_; }

 private:
  std::filesystem::path control_dir_;
};

// A file of exactly `size` bytes that takes no disk space (zeros).
void write_sparse_file(const std::filesystem::path& file, std::uint64_t size);

struct InstallationOptions {
  bool paddle = false;  // PaddleOCR's modules, paddle-deps.json and both server model folders
  bool lama = false;    // PyTorch and big-lama.pt
};

// Lays out `app_data` as a finished installation, as provisioning leaves it: the runtime and the
// OCR venv (fake interpreters on 3.12.13, RapidOCR's modules, both markers), runtime.json and
// ocr-deps.json, and the three ONNX models at their sizes; more with the options. The venv's
// interpreter runs "server.py" with Debian's python3, so the OCR server can start from it.
void lay_out_finished_installation(const FakePython& python, const std::filesystem::path& app_data,
                                   InstallationOptions options = {});

}  // namespace vx::testing

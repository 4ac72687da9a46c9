#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// The "setup-progress" steps a first start sends, as tests compare them.
namespace vx::testing {

// One record as the engine sends it, without its download figures.
struct SetupStep {
  std::string phase;
  int percent;
  std::string state;
  std::string message;
  bool operator==(const SetupStep&) const = default;
  friend void PrintTo(const SetupStep& s, std::ostream* out) {
    *out << "{" << s.phase << ", " << s.percent << ", " << s.state << ", \"" << s.message << "\"}";
  }
};

// The records of a list of payloads that every first start sends alike: download records and pip's
// own lines (the "venv" records between its start and end percents), which vary with timing and
// pip's version, are left out.
inline std::vector<SetupStep> setup_steps(const nlohmann::json& payloads) {
  std::vector<SetupStep> steps;
  for (const auto& payload : payloads) {
    int percent = payload["percent"];
    if (payload["state"] == "downloading" || (payload["phase"] == "venv" && percent > 23 && percent < 52)) continue;
    steps.push_back({payload["phase"], percent, payload["state"], payload["message"]});
  }
  return steps;
}

// A whole first start with RapidOCR, in order: from preparing the runtime to the engine verified.
inline const std::vector<SetupStep> kRapidFirstStart{
    {"runtime", 5, "running", "Preparing managed Python 3.12 runtime..."},
    {"runtime", 16, "running", "Installing managed Python runtime..."},
    {"runtime", 18, "running", "Managed Python runtime is ready"},
    {"venv", 18, "running", "Setting up OCR engine..."},
    {"venv", 20, "running", "Creating OCR Python environment..."},
    {"venv", 22, "running", "Installing OCR dependencies (this may take a few minutes)..."},
    {"venv", 23, "running", "Installing RapidOCR dependencies..."},
    {"venv", 52, "running", "Installing RapidOCR dependencies..."},
    {"venv", 54, "running", "OCR dependencies installed successfully"},
    {"venv", 55, "running", "OCR dependencies are ready"},
    {"models", 55, "running", "Preparing PP-OCRv5 ONNX models..."},
    {"models", 100, "ready", "PP-OCRv5 ONNX models are ready"},
    {"verify", 88, "running", "Verifying RapidOCR engine..."},
    {"verify", 100, "ready", "RapidOCR engine is ready"},
};

// The steps of kRapidFirstStart from the one with message `first` to the one with message `last`,
// both included (the first match of each).
inline std::vector<SetupStep> first_start_steps(const std::string& first, const std::string& last) {
  auto at = [](const std::string& message) {
    for (auto step = kRapidFirstStart.begin(); step != kRapidFirstStart.end(); ++step) {
      if (step->message == message) return step;
    }
    throw std::invalid_argument("no first-start step \"" + message + "\"");
  };
  return {at(first), at(last) + 1};
}

}  // namespace vx::testing

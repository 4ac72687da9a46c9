#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vx::sidecar {

// What a healthy answer of the OCR server's "/health" tells.
struct HealthReading {
  bool ocr = false;
  std::string message;
  std::string model_label;
  std::string runtime_label;

  bool operator==(const HealthReading&) const = default;
};

// Reads a parsed health answer. A value that is no object reads as an empty object, and a member
// of another type than expected as a missing one: ocr is true only for the JSON value true, the
// model defaults to "PP-OCRv5" and the runtime to "Local OCR"; a non-empty modelType follows the
// model after a blank, a non-empty provider precedes the runtime with " via ".
HealthReading read_health(const nlohmann::json& answer);

}  // namespace vx::sidecar

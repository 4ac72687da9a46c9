/*
 * Reduces a health answer to one flag and ready-made label texts, with a lookup that falls back
 * instead of throwing.
 */
#include "sidecar/server/health_reading.hpp"

namespace vx::sidecar {
namespace {

// A present but empty string counts as found, so a model of "" stays "" and does not become the
// fallback.
std::string text_member(const nlohmann::json& answer, const char* key, std::string fallback) {
  if (!answer.is_object()) return fallback;
  auto found = answer.find(key);
  if (found == answer.end() || !found->is_string()) return fallback;
  return found->get<std::string>();
}

}  // namespace

HealthReading read_health(const nlohmann::json& answer) {
  HealthReading reading;
  if (answer.is_object()) {
    auto ocr = answer.find("ocr");
    // The type test must precede get<bool>(), which throws on another type.
    reading.ocr = ocr != answer.end() && ocr->is_boolean() && ocr->get<bool>();
  }
  reading.message = text_member(answer, "message", "");
  reading.model_label = text_member(answer, "model", "PP-OCRv5");
  if (std::string type = text_member(answer, "modelType", ""); !type.empty()) reading.model_label += " " + type;
  std::string provider = text_member(answer, "provider", "");
  std::string runtime = text_member(answer, "runtime", "Local OCR");
  // With provider "CPU" and no runtime the label is "CPU via Local OCR".
  reading.runtime_label = provider.empty() ? runtime : provider + " via " + runtime;
  return reading;
}

}  // namespace vx::sidecar

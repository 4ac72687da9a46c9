#include "sidecar/server/health_reading.hpp"

#include <gtest/gtest.h>

namespace vx::sidecar {
namespace {

TEST(HealthReading, AnswersReadAsLabelsAndFlags) {
  struct Case {
    const char* answer;
    HealthReading reading;
  };
  const Case cases[] = {
      {R"({"ocr":true,"message":"up","model":"PP-OCRv5","modelType":"server","provider":"PaddleOCR",)"
       R"("runtime":"PaddlePaddle"})",
       {true, "up", "PP-OCRv5 server", "PaddleOCR via PaddlePaddle"}},
      {"{}", {false, "", "PP-OCRv5", "Local OCR"}},
      {R"({"ocr":"true","message":7})", {false, "", "PP-OCRv5", "Local OCR"}},
      {R"({"ocr":1})", {false, "", "PP-OCRv5", "Local OCR"}},
      {"[true]", {false, "", "PP-OCRv5", "Local OCR"}},
      {"null", {false, "", "PP-OCRv5", "Local OCR"}},
      {"3", {false, "", "PP-OCRv5", "Local OCR"}},
      {R"({"model":"PP-OCRv5","modelType":""})", {false, "", "PP-OCRv5", "Local OCR"}},
      {R"({"model":"","modelType":"server"})", {false, "", " server", "Local OCR"}},
      {R"({"provider":"","runtime":"ONNXRuntime"})", {false, "", "PP-OCRv5", "ONNXRuntime"}},
      {R"({"provider":"RapidOCR","runtime":["x"]})", {false, "", "PP-OCRv5", "RapidOCR via Local OCR"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_health(nlohmann::json::parse(c.answer)), c.reading) << c.answer;
}

}  // namespace
}  // namespace vx::sidecar

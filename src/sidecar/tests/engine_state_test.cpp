#include <gtest/gtest.h>

#include <stdexcept>

#include "sidecar/engine_state.hpp"
#include "sidecar/guarded_text.hpp"

namespace vx::sidecar {
namespace {

TEST(EngineState, InitialValues) {
  EXPECT_EQ(status_message(), "Starting local OCR engine");
  EXPECT_EQ(model_label(), "PP-OCRv5 mobile");
  EXPECT_EQ(runtime_label(), "RapidOCR via ONNXRuntime");
  EXPECT_FALSE(VENV_READY || LAMA_READY || SIDECAR_READY || OCR_READY || SETUP_RUNNING);
  EXPECT_FALSE(SIDECAR_CHILD().occupied());
}

TEST(EngineState, UrlsFollowThePort) {
  EXPECT_EQ(base_url(), "http://127.0.0.1:18930");
  EXPECT_EQ(health_url(), "http://127.0.0.1:18930/health");
  SIDECAR_PORT = 43121;
  EXPECT_EQ(base_url(), "http://127.0.0.1:43121");
  EXPECT_EQ(health_url(), "http://127.0.0.1:43121/health");
  SIDECAR_PORT = kDefaultSidecarPort;
}

TEST(EngineState, TextsTakeNewValues) {
  set_engine_labels("PP-OCRv5 server", "PaddleOCR via PaddlePaddle");
  set_status_message("Local OCR engine ready");
  EXPECT_EQ(model_label(), "PP-OCRv5 server");
  EXPECT_EQ(runtime_label(), "PaddleOCR via PaddlePaddle");
  EXPECT_EQ(status_message(), "Local OCR engine ready");
}

TEST(GuardedText, FailureUnderTheLockMakesTheTextUnavailableForGood) {
  GuardedText text("Starting local OCR engine", "Local OCR status unavailable");
  EXPECT_THROW(text.update([](std::string& value) {
    value = "half";
    throw std::runtime_error("interrupted");
  }),
               std::runtime_error);
  EXPECT_EQ(text.get(), "Local OCR status unavailable");
  text.set("Local OCR engine ready");
  EXPECT_EQ(text.get(), "Local OCR status unavailable");
}

}  // namespace
}  // namespace vx::sidecar

/*
 * Checks the values an engine's state starts with, the two URLs derived from its port, and the
 * labels and status text that its setters replace. Each test builds its own object, so no port or
 * label carries over from another. The last test turns to GuardedText, which gives way to a
 * fallback text once an update throws.
 */
#include "sidecar/state/engine_state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "sidecar/support/guarded_text.hpp"

namespace vx::sidecar {
namespace {

TEST(EngineState, InitialValues) {
  EngineState state;
  EXPECT_EQ(state.status_message(), "Starting local OCR engine");
  EXPECT_EQ(state.model_label(), "PP-OCRv5 mobile");
  EXPECT_EQ(state.runtime_label(), "RapidOCR via ONNXRuntime");
  // The flags are joined with ||, so a single one that starts out true fails this line.
  EXPECT_FALSE(state.venv_ready || state.lama_ready || state.sidecar_ready || state.ocr_ready || state.setup_running);
  EXPECT_FALSE(state.sidecar_child.occupied());
}

TEST(EngineState, UrlsFollowThePort) {
  EngineState state;
  EXPECT_EQ(state.base_url(), "http://127.0.0.1:18930");
  EXPECT_EQ(state.health_url(), "http://127.0.0.1:18930/health");
  // The same object is asked again after the port changes, so URLs built once and kept would fail
  // here.
  state.sidecar_port = 43121;
  EXPECT_EQ(state.base_url(), "http://127.0.0.1:43121");
  EXPECT_EQ(state.health_url(), "http://127.0.0.1:43121/health");
}

TEST(EngineState, TextsTakeNewValues) {
  EngineState state;
  state.set_engine_labels("PP-OCRv5 server", "PaddleOCR via PaddlePaddle");
  state.set_status_message("Local OCR engine ready");
  EXPECT_EQ(state.model_label(), "PP-OCRv5 server");
  EXPECT_EQ(state.runtime_label(), "PaddleOCR via PaddlePaddle");
  EXPECT_EQ(state.status_message(), "Local OCR engine ready");
}

TEST(GuardedText, FailureUnderTheLockMakesTheTextUnavailableForGood) {
  GuardedText text("Starting local OCR engine", "Local OCR status unavailable");
  EXPECT_THROW(text.update([](std::string& value) {
    // The value is already overwritten when the exception leaves, yet neither "half" nor the
    // starting text may be seen afterwards.
    value = "half";
    throw std::runtime_error("interrupted");
  }),
               std::runtime_error);
  EXPECT_EQ(text.get(), "Local OCR status unavailable");
  // Setting a whole new text raises no error, but it does not bring the text back either.
  text.set("Local OCR engine ready");
  EXPECT_EQ(text.get(), "Local OCR status unavailable");
}

}  // namespace
}  // namespace vx::sidecar

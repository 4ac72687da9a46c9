/*
 * Covers how the three OCR model files get into place and how the engine check reports on them.
 * ensure_rapid_models keeps installed files of the right size, copies a complete shipped set or
 * downloads what is missing, and then writes a manifest; verify_rapid_engine runs a probe and may
 * remove a model that its output names. The tests follow this through progress events, requested
 * paths and files on disk.
 */
#include "sidecar/provisioning/rapid_models.hpp"

#include <gtest/gtest.h>

#include "provisioning_fixture.hpp"

namespace vx::sidecar {
namespace {

namespace fs = std::filesystem;
using testing::Progress;
using testing::read_file;
using testing::write_file;

struct Model {
  std::string hub_folder;
  std::string name;
  std::uint64_t size;
  // First and last percent that this model's download reports within the "models" phase.
  int download_start;
  int download_end;
};

// The order is the order of download, and the tests index into it. The sizes are exact byte counts
// that decide whether a file is complete; the percent ranges follow one another without overlap.
const Model kModels[] = {
    {"det", "ch_PP-OCRv5_det_mobile.onnx", 4'819'576, 55, 62},
    {"rec", "ch_PP-OCRv5_rec_mobile.onnx", 16'631'306, 63, 72},
    {"cls", "ch_PP-LCNet_x0_25_textline_ori_cls_mobile.onnx", 1'018'508, 73, 75},
};

std::string url_path(const Model& model) {
  return "/models/RapidAI/RapidOCR/resolve/v3.8.0/onnx/PP-OCRv5/" + model.hub_folder + "/" + model.name;
}

// Fills the file with a pattern that depends on its size, so that swapped models would not compare
// equal. The first bytes are 120, 10 and 140 for the three sizes, and the step of 7 runs through
// all 256 byte values before it repeats.
std::shared_ptr<const std::string> model_bytes(const Model& model) {
  auto bytes = std::make_shared<std::string>(model.size, '\0');
  for (std::size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = static_cast<char>((i * 7 + model.size) & 0xFF);
  return bytes;
}

class RapidModelsTest : public testing::ProvisioningTest {
 protected:
  fs::path installed(const Model& model) const {
    return app_data / "models" / "ocr" / "rapid-ppocrv5-mobile" / model.name;
  }
  fs::path shipped(const Model& model) const { return sidecar_folder / "models" / "rapid-ppocrv5-mobile" / model.name; }

  void serve_models() {
    for (const Model& model : kModels) server.serve_bytes(url_path(model), model_bytes(model));
  }

  std::string manifest() const {
    // Lists the installed paths, not the shipped ones, in the fixed order det, rec, cls; the file
    // is compared as text.
    return R"({"det":")" + installed(kModels[0]).string() + R"(","rec":")" + installed(kModels[1]).string() +
           R"(","cls":")" + installed(kModels[2]).string() + "\"}\n";
  }
};

TEST_F(RapidModelsTest, CompleteShippedCopiesAreInstalledWithoutDownload) {
  // A sparse file has the right length without its data being written. That is enough here because
  // the copies are accepted by size.
  for (const Model& model : kModels) testing::write_sparse_file(shipped(model), model.size);
  // An installed file of the wrong size is replaced by its copy.
  write_file(installed(kModels[0]), "short");

  auto ensured = ensure_rapid_models(app, *engine);
  ASSERT_TRUE(ensured.ok()) << ensured.error().message;
  EXPECT_EQ(progress(), (std::vector<Progress>{
                            {"models", 55, "running", "Preparing PP-OCRv5 ONNX models..."},
                            {"models", 56, "running", "Installing bundled PP-OCRv5 ONNX models..."},
                            {"models", 63, "running", "Installing bundled PP-OCRv5 ONNX models..."},
                            {"models", 72, "running", "Installing bundled PP-OCRv5 ONNX models..."},
                            {"models", 100, "ready", "PP-OCRv5 ONNX models are ready"},
                        }));
  for (const Model& model : kModels) EXPECT_EQ(fs::file_size(installed(model)), model.size);
  EXPECT_EQ(read_file(manifests / "rapid-ocr-models.json"), manifest());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(rapid_models_ready(*app));
}

TEST_F(RapidModelsTest, ShippedCopyOneByteShortFallsBackToThreeDownloads) {
  serve_models();
  for (const Model& model : kModels) testing::write_sparse_file(shipped(model), model.size);
  // Leaves 16,631,305 bytes, one fewer than required, while the other two copies stay complete.
  fs::resize_file(shipped(kModels[1]), kModels[1].size - 1);

  auto ensured = ensure_rapid_models(app, *engine);
  ASSERT_TRUE(ensured.ok()) << ensured.error().message;
  // The two complete copies are not used either: one short file rules out the shipped set as a
  // whole.
  EXPECT_EQ(requested_paths(),
            (std::vector<std::string>{url_path(kModels[0]), url_path(kModels[1]), url_path(kModels[2])}));
  EXPECT_EQ(progress(false), (std::vector<Progress>{
                                 {"models", 55, "running", "Preparing PP-OCRv5 ONNX models..."},
                                 {"models", 100, "ready", "PP-OCRv5 ONNX models are ready"},
                             }));
  // Each download reports its own range, from its start to its end percent.
  for (const Model& model : kModels) {
    std::vector<int> percents;
    for (const auto& [name, payload] : app->events()) {
      // The three sizes differ, so the total alone tells which model a record belongs to.
      if (payload["state"] == "downloading" && payload["bytes_total"] == model.size) {
        percents.push_back(payload["percent"]);
      }
    }
    ASSERT_FALSE(percents.empty()) << model.name;
    EXPECT_EQ(percents.front(), model.download_start) << model.name;
    EXPECT_EQ(percents.back(), model.download_end) << model.name;
    EXPECT_EQ(read_file(installed(model)), *model_bytes(model)) << model.name;
  }
  EXPECT_EQ(read_file(manifests / "rapid-ocr-models.json"), manifest());
}

TEST_F(RapidModelsTest, FailedRecognitionDownloadStopsBeforeOrientationAndALaterRunFetchesTheRest) {
  // The orientation model is served although it must not be requested; its absence from the paths
  // then shows that the run stopped.
  server.serve_bytes(url_path(kModels[0]), model_bytes(kModels[0]));
  server.serve_status(url_path(kModels[1]), 404, "Not Found");
  server.serve_bytes(url_path(kModels[2]), model_bytes(kModels[2]));

  auto ensured = ensure_rapid_models(app, *engine);
  ASSERT_FALSE(ensured.ok());
  EXPECT_EQ(ensured.error().message,
            "Downloading PP-OCRv5 ONNX recognition model... download failed: HTTP 404 Not Found");
  EXPECT_EQ(requested_paths(), (std::vector<std::string>{url_path(kModels[0]), url_path(kModels[1])}));
  EXPECT_FALSE(fs::exists(manifests / "rapid-ocr-models.json"));
  EXPECT_FALSE(rapid_models_ready(*app));

  serve_models();
  // A new handle starts with no events, so index 1 below belongs to the second run. The app data
  // folder is the same, and with it the detection model already fetched.
  app = std::make_shared<testing::FakeAppHandle>(app_data);
  ASSERT_TRUE(ensure_rapid_models(app, *engine).ok());
  // The log covers both runs: detection and the failed recognition request first, then recognition
  // again and orientation.
  EXPECT_EQ(requested_paths(), (std::vector<std::string>{url_path(kModels[0]), url_path(kModels[1]),
                                                         url_path(kModels[1]), url_path(kModels[2])}));
  // The detection model is in place: its step only reports the end of its range.
  EXPECT_EQ(app->events()[1].second["percent"], 62);
  EXPECT_EQ(app->events()[1].second["bytes_downloaded"], kModels[0].size);
  EXPECT_EQ(read_file(manifests / "rapid-ocr-models.json"), manifest());
}

TEST_F(RapidModelsTest, FailedProbeReportsTheEndOfItsOutput) {
  testing::lay_out_finished_installation(python, app_data);
  // 5,000 characters, some of them two bytes long, and blanks around them.
  std::string traceback = "Traceback (most recent call last):\n";
  while (traceback.size() < 5'000) traceback += "  File \"é.py\", line 1\n";
  // Drops the final newline, because the reported text is trimmed before its end is taken.
  std::string trimmed = traceback.substr(0, traceback.size() - 1);
  // Walks back 1,200 characters, not bytes. Bytes of the form 10xxxxxx continue a UTF-8 character
  // and are stepped over, so "é", two bytes long, counts once. The text must hold at least 1,200
  // characters, or start would wrap below zero.
  auto last_1200_characters = [](const std::string& text) {
    std::size_t start = text.size();
    for (int taken = 0; taken < 1200; ++taken) {
      do {
        --start;
      } while ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80);
    }
    return text.substr(start);
  };

  struct Case {
    const char* name;
    nlohmann::json answer;
    std::string detail;
  };
  // Standard error comes first, and standard output serves when standard error is blank after
  // trimming. With neither, the message ends right after its colon and space.
  const Case cases[] = {
      {"long traceback", {{"exit_code", 1}, {"stderr", "\n " + traceback + "  "}}, last_1200_characters(trimmed)},
      {"message only on standard output",
       {{"exit_code", 1}, {"stderr", " \n"}, {"stdout", "engine failed to load\n"}},
       "engine failed to load"},
      {"nothing written", {{"exit_code", 3}, {"stdout", ""}, {"stderr", ""}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    python.script({{"rapid_probe", c.answer}});
    auto verified = verify_rapid_engine(app, *engine, venv_python);
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().message,
              "RapidOCR engine verification failed using " + venv_python.string() + ": " + c.detail);
  }

  // Here the probe cannot be started at all, which gives a different message from a probe that ran
  // and failed.
  auto missing = verify_rapid_engine(app, *engine, app_data / "nowhere" / "python");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().message.starts_with("Failed to verify RapidOCR engine: ")) << missing.error().message;
}

// An engine that cannot load a model names its file. Held to nothing but its size, that file is
// removed, so the next setup fetches it again; the files the engine did not name stay.
TEST_F(RapidModelsTest, ModelTheEngineCannotLoadIsFetchedAgain) {
  testing::lay_out_finished_installation(python, app_data);
  // The full path of the recognition model stands in the middle of the text, and it is the only
  // model path there.
  const std::string traceback =
      "Traceback (most recent call last):\nonnxruntime.InvalidProtobuf: INVALID_PROTOBUF : Load model from " +
      installed(kModels[1]).string() + " failed:Protobuf parsing failed.";
  python.script({{"rapid_probe", {{"exit_code", 1}, {"stderr", traceback + "\n"}}}});

  auto verified = verify_rapid_engine(app, *engine, venv_python);
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error().message,
            "RapidOCR engine verification failed using " + venv_python.string() + ": " + traceback);
  EXPECT_TRUE(fs::exists(installed(kModels[0])));
  EXPECT_FALSE(fs::exists(installed(kModels[1])));
  EXPECT_TRUE(fs::exists(installed(kModels[2])));

  serve_models();
  ASSERT_TRUE(ensure_rapid_models(app, *engine).ok());
  // The two models left in place are not requested again.
  EXPECT_EQ(requested_paths(), std::vector<std::string>{url_path(kModels[1])});
  // Compared inside EXPECT_TRUE so that a mismatch does not print two binary strings of 16 MB
  // each.
  EXPECT_TRUE(read_file(installed(kModels[1])) == *model_bytes(kModels[1]));
}

}  // namespace
}  // namespace vx::sidecar

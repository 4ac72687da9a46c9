#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "loopback_http_server.hpp"

// Everything a first start downloads, served from loopback, for tests that provision the OCR engine
// from an empty app data folder: the managed runtime archive (a stand-in whose interpreter is
// Debian's python3 answering as CPython 3.12; see launcher.py), the wheels pip installs into the OCR
// venv (stand-ins for RapidOCR and ONNX Runtime, whose recogniser is described in
// standin/rapidocr, and for PyTorch, which the precise eraser's install takes: it imports but
// loads no model), and the three PP-OCRv5 model files at their exact sizes.
//
// A test points the program at it with environment(): the download hosts and the runtime archive's
// pinned size and SHA-256 are the program's settings, and pip's package source is pip's own setting,
// passed on to pip by provisioning.
namespace vx::testing {

struct KitModel {
  std::string file_name;
  std::string url_path;  // on the model hub
  // Exactly the model's size; starts with the header the stand-in RapidOCR checks.
  std::shared_ptr<const std::string> bytes;
};

class FirstStartKit {
 public:
  // Builds the runtime archive and the wheels into `folder` (with Debian's python3) and starts the
  // runtime's and the model hub's servers. Throws when the build fails.
  explicit FirstStartKit(const std::filesystem::path& folder);
  ~FirstStartKit();
  FirstStartKit(const FirstStartKit&) = delete;
  FirstStartKit& operator=(const FirstStartKit&) = delete;

  // VELLUMORIX_RUNTIME_HOST, VELLUMORIX_MODEL_HUB_HOST, VELLUMORIX_MODEL_ARCHIVE_HOST and
  // VELLUMORIX_LAMA_MODEL_URL on the loopback servers (nothing is served for the last two),
  // VELLUMORIX_RUNTIME_ARCHIVE_SIZE and VELLUMORIX_RUNTIME_ARCHIVE_SHA256 pinned to the archive,
  // PIP_NO_INDEX and PIP_FIND_LINKS naming the kit's wheels.
  std::map<std::string, std::string> environment() const;

  // Detection, recognition, orientation: the order in which provisioning fetches them.
  const std::vector<KitModel>& models() const { return models_; }
  const std::string& runtime_archive() const { return *archive_; }

  // Every request to either server so far (the runtime's first).
  std::vector<HttpRequest> requests() const;

  // From now on the model's answers send `bytes` bytes of the body, then hold the connection
  // without sending more until release_held().
  void hold_model_after(std::size_t model, std::size_t bytes);
  // The same for the runtime archive.
  void hold_runtime_after(std::size_t bytes);
  // Held answers go on; later answers are whole again.
  void release_held();

  // While refused, every download is answered with 503 Service Unavailable, as by a network that
  // is down; afterwards the files are served again, whole.
  void refuse_downloads(bool refuse);

 private:
  std::filesystem::path wheels_;
  std::shared_ptr<const std::string> archive_;
  std::string archive_sha256_;
  std::vector<KitModel> models_;
  LoopbackHttpServer runtime_server_;
  LoopbackHttpServer model_server_;
};

}  // namespace vx::testing

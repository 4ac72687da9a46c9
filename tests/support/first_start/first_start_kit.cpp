/*
 * Builds the runtime archive and the wheels with a Python script, makes the model bodies in
 * memory, and serves archive and models from two loopback servers whose addresses environment()
 * hands to the program under test. Holding, refusing and restoring downloads all work the same
 * way: the path is registered again with a different answer. The archive has to be read and hashed
 * before the constructor's closing refuse_downloads(false), because that call publishes it.
 */
#include "first_start_kit.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/child_process.hpp"
#include "sidecar/support/platform_profile.hpp"
#include "sidecar/support/sha256_stream.hpp"

namespace vx::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kModelHeader = "vellumorix stand-in onnx model\n";
constexpr std::string_view kModelHubPath = "/models/RapidAI/RapidOCR/resolve/v3.8.0/onnx/PP-OCRv5/";

std::shared_ptr<const std::string> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The header, then bytes of a generator seeded by the size, so that each model differs throughout
// and a byte out of place shows.
std::shared_ptr<const std::string> model_bytes(std::size_t size) {
  auto bytes = std::make_shared<std::string>(kModelHeader);
  // Growing pads with zeros, which the loop below overwrites from the end of the header on.
  bytes->resize(size);
  // The + 1 keeps a size of 0 from seeding zero, a state the xorshift steps below could not leave.
  std::uint64_t state = size * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = kModelHeader.size(); i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    (*bytes)[i] = static_cast<char>(state);
  }
  return bytes;
}

KitModel model(std::string_view hub_folder, std::string file_name, std::size_t size) {
  // Built first, because the next line moves file_name away.
  std::string url_path = std::string(kModelHubPath) + std::string(hub_folder) + "/" + file_name;
  return KitModel{std::move(file_name), std::move(url_path), model_bytes(size)};
}

// The kit's files never change, and like the real hosts it names a strong validator, without
// which a download cut off part-way starts again instead of resuming.
ServeOptions served(std::optional<std::size_t> hold_after = std::nullopt) {
  return ServeOptions{.hold_after = hold_after, .etag = "\"first-start-kit\""};
}

}  // namespace

// When the body starts, the models are generated and both servers exist; only the archive is still
// to come. A throw from the body destroys these members but does not run ~FirstStartKit().
FirstStartKit::FirstStartKit(const fs::path& folder)
    : wheels_(folder / "wheels"),
      models_{model("det", "ch_PP-OCRv5_det_mobile.onnx", 4'819'576),
              model("rec", "ch_PP-OCRv5_rec_mobile.onnx", 16'631'306),
              model("cls", "ch_PP-LCNet_x0_25_textline_ori_cls_mobile.onnx", 1'018'508)} {
  auto built = host::run_and_capture(
      host::ChildSpec{.program = "/usr/bin/python3",
                      .args = {"-B", fs::path(VX_FIRST_START_KIT_DIR) / "build_kit.py", folder.string()}});
  // Either the child could not be run, and the error's message tells why, or it ran and failed,
  // and its stderr does.
  if (!built || !built->status.success()) {
    throw std::runtime_error("cannot build the first-start kit: " +
                             (built ? built->stderr_bytes : built.error().message));
  }
  archive_ = read_bytes(folder / "runtime.tar.gz");
  sidecar::Sha256Stream digest;
  // Hashes the same bytes that are served, so the pinned digest matches the download.
  digest.update(*archive_);
  archive_sha256_ = digest.hex_digest();

  refuse_downloads(false);
}

// Lets held answers go on before the members, servers included, are destroyed.
FirstStartKit::~FirstStartKit() { release_held(); }

std::map<std::string, std::string> FirstStartKit::environment() const {
  return {
      {"VELLUMORIX_RUNTIME_HOST", runtime_server_.url("")},
      {"VELLUMORIX_MODEL_HUB_HOST", model_server_.url("")},
      {"VELLUMORIX_MODEL_ARCHIVE_HOST", model_server_.url("")},
      {"VELLUMORIX_LAMA_MODEL_URL", model_server_.url("/lama/big-lama.pt")},
      {"VELLUMORIX_RUNTIME_ARCHIVE_SIZE", std::to_string(archive_->size())},
      {"VELLUMORIX_RUNTIME_ARCHIVE_SHA256", archive_sha256_},
      {"PIP_NO_INDEX", "1"},
      {"PIP_FIND_LINKS", wheels_.string()},
  };
}

std::vector<HttpRequest> FirstStartKit::requests() const {
  // The result is grouped by server and not merged by time, so positions say nothing about the
  // order between runtime and model requests.
  std::vector<HttpRequest> all = runtime_server_.requests();
  for (HttpRequest& request : model_server_.requests()) all.push_back(std::move(request));
  return all;
}

// The index is that of models(); at() throws std::out_of_range past the last one.
void FirstStartKit::hold_model_after(std::size_t model, std::size_t bytes) {
  model_server_.serve_bytes(models_.at(model).url_path, models_.at(model).bytes, served(bytes));
}

void FirstStartKit::hold_runtime_after(std::size_t bytes) {
  runtime_server_.serve_bytes(std::string(sidecar::platform_profile().runtime_archive_path), archive_, served(bytes));
}

void FirstStartKit::release_held() {
  // The whole files are put back first, so that a client that asks again as soon as its held
  // answer moves does not meet the hold a second time.
  refuse_downloads(false);
  runtime_server_.release_held();
  model_server_.release_held();
}

void FirstStartKit::refuse_downloads(bool refuse) {
  std::string runtime_path(sidecar::platform_profile().runtime_archive_path);
  if (refuse) {
    runtime_server_.serve_status(runtime_path, 503, "Service Unavailable");
    for (const KitModel& each : models_) model_server_.serve_status(each.url_path, 503, "Service Unavailable");
  } else {
    runtime_server_.serve_bytes(runtime_path, archive_, served());
    for (const KitModel& each : models_) model_server_.serve_bytes(each.url_path, each.bytes, served());
  }
}

}  // namespace vx::testing

/*
 * Writes shell wrappers that pass for Python interpreters, the JSON files that steer them, and the
 * folder tree of a finished installation. Each wrapper starts the same script and hands it the
 * control folder, so a test steers the processes through control.json and learns what ran from
 * invocations.jsonl. The constructor resets both files and must come first, because script()
 * parses the control file it finds there. The installation layout is put together from the same
 * interpreter and file helpers.
 */
#include "fake_python.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/child_process.hpp"

namespace vx::testing {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders, so callers can name a deep path in a tree that does not exist
// yet, and replaces whatever the file held.
void write_text(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Inside single quotes the shell expands nothing, so spaces and dollar signs in a path survive. A
// single quote cannot stand there itself: the quoting is closed, an escaped quote added, and the
// quoting reopened, so it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The ordered type keeps keys as they are listed, so "model" stays ahead of "bytes" in lama.json;
// the plain json type would sort them the other way round.
std::string manifest_line(const nlohmann::ordered_json& object) { return object.dump() + "\n"; }

}  // namespace

const std::vector<std::string> kRapidModules = {"rapidocr", "onnxruntime", "cv2", "numpy", "PIL"};
const std::vector<std::string> kPaddleModules = {"paddleocr", "paddle"};
const std::vector<std::string> kTorchModules = {"torch"};

FakePython::FakePython(fs::path control_dir) : control_dir_(std::move(control_dir)) {
  fs::create_directories(control_dir_);
  // On a fresh folder there is no log yet; removing a file that does not exist is not an error.
  fs::remove(control_dir_ / "invocations.jsonl");
  // An empty object rather than an empty file, so that the first script() call has valid JSON to
  // merge into.
  write_text(control_dir_ / "control.json", "{}");
}

void FakePython::install_interpreter(const fs::path& interpreter, std::string_view version,
                                     const std::vector<std::string>& modules) const {
  // With exec the shell is replaced by Python, so the process the caller started is the one that
  // runs, exits or gets killed. "$0" tells the script which wrapper was called, and "$@" passes
  // the arguments on unsplit.
  write_text(interpreter, "#!/bin/sh\nexec /usr/bin/python3 " + shell_quoted(VX_FAKE_PYTHON_SCRIPT) + " " +
                              shell_quoted(control_dir_.string()) + " \"$0\" \"$@\"\n");
  // A file written through a stream is not executable, so the mode is set to 0755 here; without it
  // the wrapper could not be started.
  fs::permissions(interpreter, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  nlohmann::json state = {{"version", version}, {"modules", modules}};
  // Two levels up from the interpreter: for "ocr-venv/bin/python" the file is
  // "ocr-venv/fake-python.json". Installing again at the same path replaces it, which is how a
  // test changes the modules of an existing venv.
  write_text(interpreter.parent_path().parent_path() / "fake-python.json", state.dump());
}

void FakePython::make_unstartable(const fs::path& interpreter) const {
  std::string wrapper = read_text(interpreter);
  if (!wrapper.starts_with("#!/bin/sh\n")) throw std::runtime_error("not a fake interpreter: " + interpreter.string());
  // The ten characters dropped are the "#!/bin/sh" line with its newline, checked just above.
  // Rewriting an existing file keeps its mode, so it stays executable and the start fails over the
  // shell alone. A second call on the same wrapper throws, as the first line no longer matches.
  write_text(interpreter, "#!/nonexistent/sh\n" + wrapper.substr(10));
}

void FakePython::write_runtime_archive(const fs::path& archive, std::string_view version) const {
  fs::path staging = archive.parent_path() / (archive.filename().string() + ".staging");
  // Leftovers of an interrupted earlier call would otherwise be packed along.
  fs::remove_all(staging);
  // The home folder is "python" here, so fake-python.json lands inside the folder that gets packed
  // and the interpreter still knows its version after unpacking.
  install_interpreter(staging / "python" / "bin" / "python3", version, {});
  fs::create_directories(archive.parent_path());
  auto tar = host::run_and_capture(
      host::ChildSpec{.program = "tar", .args = {"-czf", archive.string(), "-C", staging.string(), "python"}});
  // Comes before the check of tar's result, so the staging folder goes away on failure too.
  fs::remove_all(staging);
  if (!tar || !tar->status.success()) throw std::runtime_error("cannot pack " + archive.string());
}

// Calls add up: setting pip's "exit_code" and later its "delay_seconds" leaves both in force. As a
// merge patch, a null removes its key and an array replaces the earlier one whole.
void FakePython::script(const nlohmann::json& patch) const {
  nlohmann::json control = nlohmann::json::parse(read_text(control_dir_ / "control.json"));
  control.merge_patch(patch);
  write_text(control_dir_ / "control.json", control.dump());
}

// If no interpreter has run there is no log; the stream then fails to open, the loop is skipped
// and the list is empty.
std::vector<FakeInvocation> FakePython::invocations() const {
  std::vector<FakeInvocation> all;
  std::ifstream in(control_dir_ / "invocations.jsonl");
  for (std::string line; std::getline(in, line);) {
    auto record = nlohmann::json::parse(line);
    all.push_back({record["interpreter"], record["args"], record["kind"], record["env"]});
  }
  return all;
}

std::size_t FakePython::count(std::string_view kind) const {
  std::size_t n = 0;
  for (const auto& invocation : invocations()) n += invocation.kind == kind ? 1 : 0;
  return n;
}

void write_sparse_file(const fs::path& file, std::uint64_t size) {
  // Starts from an empty file, so that growing it yields nothing but zeros even where a file with
  // content stood before.
  write_text(file, "");
  fs::resize_file(file, size);
}

void lay_out_finished_installation(const FakePython& python, const fs::path& app_data, InstallationOptions options) {
  fs::path runtime_python = app_data / "python-runtime" / "3.12.13-20260414" / "bin" / "python3";
  fs::path venv = app_data / "ocr-venv";
  fs::path venv_python = venv / "bin" / "python";
  fs::path manifests = app_data / "manifests";
  fs::path models = app_data / "models" / "ocr";

  std::vector<std::string> modules = kRapidModules;
  if (options.paddle) modules.insert(modules.end(), kPaddleModules.begin(), kPaddleModules.end());
  if (options.lama) modules.insert(modules.end(), kTorchModules.begin(), kTorchModules.end());
  // The runtime's interpreter gets no modules; only the venv's can import the packages.
  python.install_interpreter(runtime_python, "3.12.13", {});
  python.install_interpreter(venv_python, "3.12.13", modules);
  write_text(venv / ".setup-complete", "1");
  write_text(venv / ".ocr-deps-complete", "1");
  // The release is spelled with a plus sign in the manifest but with a hyphen in the runtime's
  // folder name above.
  write_text(manifests / "runtime.json",
             manifest_line({{"python", runtime_python.string()}, {"version", "3.12.13+20260414"}}));
  write_text(manifests / "ocr-deps.json", manifest_line({{"python", venv_python.string()},
                                                         {"requirements", "base"},
                                                         {"version", "rapidocr-ppocrv5-onnx-20260501"}}));

  fs::path rapid = models / "rapid-ppocrv5-mobile";
  write_sparse_file(rapid / "ch_PP-OCRv5_det_mobile.onnx", 4'819'576);
  write_sparse_file(rapid / "ch_PP-OCRv5_rec_mobile.onnx", 16'631'306);
  write_sparse_file(rapid / "ch_PP-LCNet_x0_25_textline_ori_cls_mobile.onnx", 1'018'508);
  write_text(manifests / "rapid-ocr-models.json",
             manifest_line({{"det", (rapid / "ch_PP-OCRv5_det_mobile.onnx").string()},
                            {"rec", (rapid / "ch_PP-OCRv5_rec_mobile.onnx").string()},
                            {"cls", (rapid / "ch_PP-LCNet_x0_25_textline_ori_cls_mobile.onnx").string()}}));

  // The modules were added to the venv further up; this part adds the files that go with them. The
  // model files hold a few bytes of text, unlike the ONNX models, which are given full sizes.
  if (options.paddle) {
    for (const char* folder : {"PP-OCRv5_server_det", "PP-OCRv5_server_rec"}) {
      write_text(models / folder / "inference.pdiparams", "weights");
      write_text(models / folder / "inference.yml", "model");
    }
    write_text(manifests / "paddle-deps.json", manifest_line({{"python", venv_python.string()},
                                                              {"requirements", "paddle"},
                                                              {"version", "paddleocr-server-20260501"}}));
    write_text(manifests / "ocr-models.json", manifest_line({{"det", (models / "PP-OCRv5_server_det").string()},
                                                             {"rec", (models / "PP-OCRv5_server_rec").string()}}));
  }
  if (options.lama) {
    // The size on disk and the "bytes" entry below have to stay the same number.
    write_sparse_file(app_data / "models" / "big-lama.pt", 205'669'692);
    write_text(manifests / "lama.json",
               manifest_line({{"model", (app_data / "models" / "big-lama.pt").string()}, {"bytes", 205'669'692}}));
  }
}

}  // namespace vx::testing

/*
 * Runs install_lama against fake interpreters and a local HTTP server, then checks its result, the
 * progress events, the pip runs, the requests, the manifest and the ready flag. A test first
 * arranges the installation, the model file or the served bytes, and the scripted answers of pip
 * and the import checks; then it calls install() and reads what was left behind. The table tests
 * compare whole logs or the last event, so each row begins with start_over().
 */
#include "sidecar/provisioning/lama_install.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "provisioning_fixture.hpp"
#include "sidecar/support/sha256_stream.hpp"

namespace vx::sidecar {
namespace {

namespace fs = std::filesystem;
using testing::Progress;
using testing::read_file;
using testing::write_file;

// About 196 MiB, so it is built once and shared by pointer. It is filled with 'L' so that it
// differs from a sparse file of the same length, which is all zeros; the digest test depends on
// that difference.
const std::shared_ptr<const std::string>& lama_bytes() {
  static const auto bytes = std::make_shared<const std::string>(kLamaModelBytes, 'L');
  return bytes;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256Stream digest;
  digest.update(bytes);
  return digest.hex_digest();
}

class LamaInstallTest : public testing::ProvisioningTest {
 protected:
  fs::path model() const { return app_data / "models" / "big-lama.pt"; }

  // A finished OCR installation, with or without PyTorch in the venv.
  void lay_out(bool torch) {
    // The layout is made without its LaMa option, so there is no PyTorch, model or lama.json yet.
    // Writing the venv's interpreter again then replaces its module list, with "torch" added on
    // request.
    testing::lay_out_finished_installation(python, app_data);
    std::vector<std::string> modules = testing::kRapidModules;
    if (torch) modules.emplace_back("torch");
    python.install_interpreter(venv_python, "3.12.13", modules);
  }

  Result<LamaInstall> install() { return install_lama(app, *engine); }

  // Where the fixture's settings look for the model.
  static std::string lama_path() { return "/lama/big-lama.pt"; }
};

TEST_F(LamaInstallTest, ShortcutsSendNothing) {
  struct Case {
    const char* name;
    // Called in the loop after start_over(), not while the table is built; otherwise the rows
    // would be arranged on top of one another.
    std::function<void()> arrange;
    std::optional<std::string> error;
    std::vector<std::string> pythons_started;
  };
  // The first row lays out nothing on disk and still succeeds: the flag is enough, without a look
  // at files or a Python start. The last row shows that a missing OCR setup is refused before any
  // event is sent.
  const Case cases[] = {
      {"already installed in this process", [&] { engine->lama_ready = true; }, std::nullopt, {}},
      {"model in place and PyTorch imports",
       [&] {
         lay_out(true);
         // Zeros of the right length are accepted here, since this row pins no digest.
         testing::write_sparse_file(model(), kLamaModelBytes);
       },
       std::nullopt,
       {"torch-import"}},
      {"OCR engine not set up", [] {}, "OCR engine is not set up yet. Please wait for initial setup to complete.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    c.arrange();

    auto installed = install();
    if (c.error) {
      ASSERT_FALSE(installed.ok());
      EXPECT_EQ(installed.error().message, *c.error);
      EXPECT_FALSE(engine->lama_ready.load());
    } else {
      ASSERT_TRUE(installed.ok()) << installed.error().message;
      EXPECT_EQ(*installed, LamaInstall::AlreadyReady);
      EXPECT_TRUE(engine->lama_ready.load());
    }
    EXPECT_TRUE(app->events().empty());
    std::vector<std::string> started;
    for (const auto& invocation : python.invocations()) started.push_back(invocation.kind);
    EXPECT_EQ(started, c.pythons_started);
    // Finding the eraser already in place does not write a manifest either.
    EXPECT_FALSE(fs::exists(manifests / "lama.json"));
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(LamaInstallTest, WithPyTorchImportingOnlyTheModelIsDownloaded) {
  lay_out(true);
  server.serve_bytes(lama_path(), lama_bytes());

  auto installed = install();
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_EQ(*installed, LamaInstall::Installed);
  // This list holds no "downloading" records. They are picked out of the full list below, where
  // just the first and last percentages are fixed and the number in between is left open.
  EXPECT_EQ(progress(false), (std::vector<Progress>{
                                 {"lama", 5, "running", "Installing precise erasure engine..."},
                                 {"lama", 15, "running", "Installing PyTorch (this may take a few minutes)..."},
                                 {"lama", 100, "ready", "Precise erasure engine is ready"},
                             }));
  std::vector<int> downloading;
  for (const Progress& p : progress()) {
    if (p.state == "downloading") downloading.push_back(p.percent);
  }
  ASSERT_FALSE(downloading.empty());
  // The download takes the stretch from 46 to 90, between the 45 that ends the PyTorch step and
  // the 100 of the ready record.
  EXPECT_EQ(downloading.front(), 46);
  EXPECT_EQ(downloading.back(), 90);
  EXPECT_EQ(python.count("pip"), 0u);
  EXPECT_EQ(fs::file_size(model()), kLamaModelBytes);
  // Compared as text, so the order of the keys and the closing newline count as well.
  EXPECT_EQ(read_file(manifests / "lama.json"), R"({"model":")" + model().string() + R"(","bytes":205669692})" + "\n");
  EXPECT_TRUE(engine->lama_ready.load());
}

TEST_F(LamaInstallTest, PipInstallsPyTorchFromTheShippedRequirementsFile) {
  lay_out(false);
  // With the model in place, the missing PyTorch import is the one thing that keeps this from
  // being a shortcut.
  testing::write_sparse_file(model(), kLamaModelBytes);
  write_file(sidecar_folder / "requirements-lama.txt", "torch>=2.0.0\n");
  python.script({{"pip", {{"stderr", {"Collecting torch>=2.0.0"}}}}});

  auto installed = install();
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  // A line that pip writes to stderr becomes a message of its own and moves the percentage from 15
  // to 16. The "downloading" record at 90 is sent even though the model is there and nothing is
  // requested from the server.
  EXPECT_EQ(progress(), (std::vector<Progress>{
                            {"lama", 5, "running", "Installing precise erasure engine..."},
                            {"lama", 15, "running", "Installing PyTorch (this may take a few minutes)..."},
                            {"lama", 15, "running", "Installing PyTorch..."},
                            {"lama", 16, "running", "Collecting torch>=2.0.0"},
                            {"lama", 45, "running", "Installing PyTorch..."},
                            {"lama", 90, "downloading", "Downloading LaMa model (196 MB)..."},
                            {"lama", 100, "ready", "Precise erasure engine is ready"},
                        }));
  // Without this count the loop below would pass on a log that holds no pip run at all.
  ASSERT_EQ(python.count("pip"), 1u);
  for (const auto& invocation : python.invocations()) {
    if (invocation.kind != "pip") continue;
    EXPECT_EQ(invocation.args,
              (std::vector<std::string>{"-m", "pip", "install", "--disable-pip-version-check", "--progress-bar", "off",
                                        "-r", (sidecar_folder / "requirements-lama.txt").string()}));
    EXPECT_EQ(invocation.env.at("PIP_DISABLE_PIP_VERSION_CHECK"), "1");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(LamaInstallTest, EachFailureSendsItsRecordAndRejectsWithItsText) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string message;  // of the "failed" record
    std::string error;    // its detail and the rejection
  };
  const Case cases[] = {
      {"pip fails",
       [&] {
         lay_out(false);
         python.script({{"pip", {{"exit_code", 1}, {"stderr", {"ERROR: No matching distribution found for torch"}}}}});
       },
       "Failed to install PyTorch", venv_python.string() + " failed: ERROR: No matching distribution found for torch"},
      {"PyTorch does not import after pip",
       [&] {
         lay_out(false);
         // Here pip itself succeeds but leaves the module out, so the failure has to come from the
         // import check that follows it.
         python.script({{"pip", {{"not_installed", {"torch"}}}}});
       },
       "Failed to verify PyTorch", "PyTorch verification failed after install"},
      {"model download fails",
       [&] {
         lay_out(true);
         server.serve_status(lama_path(), 404, "Not Found");
       },
       "Failed to download LaMa model", "Downloading LaMa model (196 MB)... download failed: HTTP 404 Not Found"},
      {"installed eraser does not check out",
       [&] {
         // PyTorch and the model are both present, so this row would end as AlreadyReady if the
         // first check were not made to fail.
         lay_out(true);
         testing::write_sparse_file(model(), kLamaModelBytes);
         // The first check (model in place) and the last fail; the two in between pass.
         python.script({{"answers", {{"torch-import", {1, 0, 0, 1}}}}});
       },
       "Failed to verify precise erasure engine", "Precise erasure engine verification failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    c.arrange();

    auto installed = install();
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().message, c.error);
    // The failure must be the last event sent. Its percentage is 0 however far the install had
    // come, and its detail is the same text the caller gets.
    auto last = app->events().back().second;
    EXPECT_EQ(last["phase"], "lama");
    EXPECT_EQ(last["percent"], 0);
    EXPECT_EQ(last["state"], "failed");
    EXPECT_EQ(last["message"], c.message);
    EXPECT_EQ(last["detail"], c.error);
    // With neither flag nor manifest set, a later call is not told that the eraser is installed.
    EXPECT_FALSE(engine->lama_ready.load());
    EXPECT_FALSE(fs::exists(manifests / "lama.json"));
  }
}

TEST_F(LamaInstallTest, TwoCallsAtOnceInstallOnceAndBothResolve) {
  lay_out(false);
  server.serve_bytes(lama_path(), lama_bytes());
  // The delay makes it likely that the second call arrives while the first is still in pip. The
  // counts below hold for either order of the two.
  python.script({{"pip", {{"delay_seconds", 0.5}}}});

  auto first = std::async(std::launch::async, [&] { return install(); });
  auto second = std::async(std::launch::async, [&] { return install(); });
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a.ok()) << a.error().message;
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_NE(*a, *b);  // one installed, the other found it done

  // One pip run, one request and one ready record for two calls: the later one repeats none of the
  // work and reports no progress of its own to completion.
  EXPECT_EQ(python.count("pip"), 1u);
  EXPECT_EQ(server.requests().size(), 1u);
  std::size_t ready = 0;
  for (const Progress& p : progress()) ready += p.state == "ready" ? 1 : 0;
  EXPECT_EQ(ready, 1u);
  EXPECT_TRUE(engine->lama_ready.load());
}

TEST_F(LamaInstallTest, PinnedDigestHoldsForAModelInPlaceAndForTheDownload) {
  lay_out(true);
  server.serve_bytes(lama_path(), lama_bytes());

  // A model of the right length but other content is not trusted: it is fetched again.
  testing::write_sparse_file(model(), kLamaModelBytes);
  // The digest is that of the 'L' bytes, while the file just written has the same length but holds
  // zeros, so its content alone gives it away.
  engine->settings.lama_model_sha256 = sha256_hex(*lama_bytes());
  auto installed = install();
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_EQ(*installed, LamaInstall::Installed);
  EXPECT_EQ(server.requests().size(), 1u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 196 MiB each.
  EXPECT_TRUE(read_file(model()) == *lama_bytes());

  // A download that does not match the pin is refused and nothing is marked installed.
  start_over();
  // The digest of a different text, which the served 'L' bytes cannot match.
  engine->settings.lama_model_sha256 = sha256_hex("the published model");
  lay_out(true);
  auto refused = install();
  ASSERT_FALSE(refused.ok());
  // The computed digest follows this prefix, so the bytes did arrive and were turned down for
  // their content, not for a failed transfer.
  EXPECT_TRUE(refused.error().message.starts_with("Downloading LaMa model (196 MB)... has unexpected SHA-256: got "))
      << refused.error().message;
  EXPECT_EQ(app->events().back().second["message"], "Failed to download LaMa model");
  // The refused bytes must not stay at the model's path, where their length alone would look
  // right.
  EXPECT_FALSE(fs::exists(model()));
  EXPECT_FALSE(fs::exists(manifests / "lama.json"));
  EXPECT_FALSE(engine->lama_ready.load());
}

}  // namespace
}  // namespace vx::sidecar

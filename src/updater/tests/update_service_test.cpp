/*
 * Runs the update service end to end against an HTTPS server on loopback: check, download,
 * signature verification and the hand-over to the installer. The fixture publishes a manifest and
 * a package on the server, builds a configuration that points there, and records events and
 * installs in one log. A test usually publishes, builds the service, calls check, and passes the
 * id it found to download_and_install. Failures are compared by their text, and afterwards the
 * tests look for installs that should not have happened and for files left in the download folder.
 */
#include "updater/update_service.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "minisign_signer.hpp"
#include "support/temp_files.hpp"
#include "support/tls_kit.hpp"
#include "updater/minisign.hpp"

namespace vx::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::sign;
using testing::TestKey;
using vx::testing::read_file;
using vx::testing::TempDir;
using vx::testing::tls::HttpsOrigin;
using vx::testing::tls::Request;
using vx::testing::tls::Response;
using vx::testing::tls::ServeOptions;
using vx::testing::tls::TestAuthority;

// publish_manifest and manifest_url both use this path, and one test compares recorded requests
// with it.
constexpr std::string_view kManifestPath = "/vellumorix/desktop-beta/latest.json";
constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";
constexpr std::string_view kUnreachable = "Could not reach the update server: ";
// Generous, so that a slow machine does not fail a test; the test about running out of time sets
// its own short limit.
constexpr auto kTimeout = std::chrono::seconds(20);

// Not a multiple of any buffer size, so the stretches of a download are uneven.
std::shared_ptr<const std::string> package_bytes(std::size_t size = 300'007) {
  auto bytes = std::make_shared<std::string>(size, '\0');
  for (std::size_t i = 0; i < size; ++i) (*bytes)[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

// A reference digest computed straight from the bytes in memory, apart from the service's own
// reading of the downloaded file.
std::string sha256_of(const std::string& bytes) {
  minisign::Sha256 digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return minisign::sha256_text(digest);
}

std::string event_text(const DownloadEvent& event) {
  switch (event.kind) {
    case DownloadEvent::Kind::Started:
      // "none" stands for a server that stated no length, which must stay distinct from a stated
      // length of 0.
      return "Started " + (event.content_length ? std::to_string(*event.content_length) : std::string("none"));
    // No size is shown, because the cut into stretches differs from run to run; recorder adds the
    // sizes up separately.
    case DownloadEvent::Kind::Progress: return "Progress";
    case DownloadEvent::Kind::Finished: return "Finished";
  }
  return {};
}

// An update server on loopback with a certificate authority made for the test, a key pair made for
// the test, and the service under test configured with both. The installer is a stand-in that
// records what it was given.
class UpdateServiceTest : public ::testing::Test {
 protected:
  // Each test gets a new key pair, and generate also initialises libsodium, which the digests and
  // signatures here rely on.
  void SetUp() override { key_ = TestKey::generate(); }

  std::string manifest_url() const { return origin_.url(std::string(kManifestPath)); }

  // Publishes `version` with one package for this program, signed with `signer` (the trusted key
  // unless given), and serves the package at `package_path`.
  void publish(const std::string& version, std::shared_ptr<const std::string> package,
               const std::string& package_path = "/releases/vellumorix_1.2.0_amd64.deb",
               const TestKey* signer = nullptr, ServeOptions options = {}) {
    // The signature is made from the bytes passed in. A case that later serves other bytes at the
    // same path therefore gets a mismatch without touching the manifest.
    std::string signature = testing::base64(sign(signer ? *signer : key_, *package, minisign::Algorithm::Prehashed));
    publish_manifest(
        json{{"version", version},
             {"platforms", {{"linux-x86_64-deb", {{"url", origin_.url(package_path)}, {"signature", signature}}}}}});
    // This sets the answer for package_path, so a test that wants another answer there has to set
    // it after publish.
    origin_.serve_bytes(package_path, std::move(package), options);
  }

  void publish_manifest(const json& manifest) {
    origin_.serve_bytes(std::string(kManifestPath), std::make_shared<std::string>(manifest.dump()));
  }

  // A working configuration that a test then changes in one respect. Without arguments it points
  // at this fixture's manifest, runs as 1.0.0 and trusts the fixture's authority and key.
  UpdateServiceConfig config(std::vector<std::string> endpoints = {}) {
    UpdateServiceConfig config;
    // An empty list means the default endpoint, so a test that wants no endpoints has to clear the
    // setting afterwards.
    config.settings.endpoints = endpoints.empty() ? std::vector<std::string>{manifest_url()} : std::move(endpoints);
    config.settings.pubkey = key_.pubkey_setting();
    config.current_version = "1.0.0";
    config.targets = {"linux-x86_64-deb", "linux-x86_64"};
    // Downloads go below a folder that belongs to the test, so whatever remains in it was left by
    // the service.
    config.download_parent = downloads_.path();
    config.test_ca_file = authority_.ca_file();
    // The lambda keeps a pointer to the fixture, so a service made from this configuration must
    // not outlive it; services local to a test body end first.
    config.installer = [this](const fs::path& package, std::string_view sha256) -> Result<void> {
      // The same mutex guards the recorder, so events and installs go into one log in a definite
      // order whichever thread reports them.
      std::lock_guard lock(mutex_);
      log_.push_back("install");
      // The contents are copied now because the service removes the file once the installer has
      // returned.
      installed_.push_back(read_file(package));
      installed_paths_.push_back(package);
      installed_digests_.emplace_back(sha256);
      return {};
    };
    return config;
  }

  DownloadEvents recorder() {
    return [this](const DownloadEvent& event) {
      std::lock_guard lock(mutex_);
      // Added up for every Progress event, before repeats are dropped from the log below, so the
      // sum can be compared with the package's size.
      if (event.kind == DownloadEvent::Kind::Progress) progress_bytes_ += event.chunk_length;
      // Consecutive Progress events are shown once: how a download is cut into stretches varies.
      if (event.kind != DownloadEvent::Kind::Progress || log_.empty() || log_.back() != "Progress") {
        log_.push_back(event_text(event));
      }
    };
  }

  // Checks, expects an update, then downloads and installs it; "ok" or the failure text.
  std::string check_and_install(UpdateService& service) {
    auto found = service.check(kTimeout);
    // The prefix keeps a failed check apart from a failed download; a test that expects a
    // download's failure text cannot be satisfied by a check that failed first.
    if (!found) return "check: " + found.error().message;
    if (!*found) return "check: no update";
    // The id ties the install to the check just made; the service refuses an id that is not on
    // offer.
    auto installed = service.download_and_install((*found)->id, recorder());
    return installed ? "ok" : installed.error().message;
  }

  // Looks for anything at all in the folder, so an empty private folder left by the service counts
  // as well as a package file.
  bool downloads_left_behind() const { return !fs::is_empty(downloads_.path()); }

  // Declared before the origin, which is constructed from it: members are built in the order of
  // declaration and destroyed in reverse.
  TestAuthority authority_;
  HttpsOrigin origin_{authority_};
  // Filled by SetUp, not by the constructor.
  TestKey key_;
  TempDir downloads_;
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::string> installed_;
  std::vector<fs::path> installed_paths_;
  std::vector<std::string> installed_digests_;
  std::uint64_t progress_bytes_ = 0;
};

TEST_F(UpdateServiceTest, FindsTheNewerReleaseThenDownloadsVerifiesAndInstallsIt) {
  auto package = package_bytes();
  publish("1.2.0", package);
  UpdateService service(config());

  // The two assertions below take the result apart in order: first that the check worked, then
  // that it found an update.
  auto found = service.check(kTimeout);
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->update.version, "1.2.0");
  EXPECT_EQ((*found)->update.package.target, "linux-x86_64-deb");

  auto installed = service.download_and_install((*found)->id, recorder());
  ASSERT_TRUE(installed) << installed.error().message;
  // Finished comes before the install, so it marks the end of the download and not of the update.
  // The many Progress events appear as one.
  EXPECT_EQ(log_, (std::vector<std::string>{"Started " + std::to_string(package->size()), "Progress", "Finished",
                                            "install"}));
  EXPECT_EQ(progress_bytes_, package->size());
  // Asserted before indexing, and it also shows that the installer ran exactly once.
  ASSERT_EQ(installed_.size(), 1u);
  EXPECT_EQ(installed_[0], *package);
  // The digest of the verified bytes goes with the package, for the installer to hold it to.
  EXPECT_EQ(installed_digests_[0], sha256_of(*package));
  // Handed over from the private folder under the package's own name, and gone once installed.
  EXPECT_EQ(installed_paths_[0].filename(), "vellumorix_1.2.0_amd64.deb");
  // Two levels up, because the package lies in a folder of its own below the configured one:
  // parent, private folder, file.
  EXPECT_EQ(installed_paths_[0].parent_path().parent_path(), downloads_.path());
  EXPECT_FALSE(downloads_left_behind());
}

TEST_F(UpdateServiceTest, ReadsWhatTheEndpointAnsweredOrThatItCouldNotBeReached) {
  TestAuthority stranger;  // an authority the client was not told to trust
  HttpsOrigin untrusted(stranger);
  TestAuthority named_otherwise({"localhost"});  // trusted, but its certificate does not name 127.0.0.1
  HttpsOrigin misnamed(named_otherwise);
  // If the certificate were accepted by mistake, "{}" would be read and reported as no valid
  // release, so the expected unreachable text can come only from a refused connection.
  untrusted.serve_bytes(std::string(kManifestPath), std::make_shared<std::string>("{}"));
  HttpsOrigin plain_redirect(authority_);
  // The port does not need a listener: the redirect has to be refused for its scheme, before a
  // connection is tried.
  plain_redirect.redirect(std::string(kManifestPath), "http://127.0.0.1:9/latest.json");
  HttpsOrigin https_redirect(authority_);
  // Leads to the fixture's own origin on another port, so a redirect may change the server as long
  // as it stays https.
  https_redirect.redirect(std::string(kManifestPath), manifest_url());
  HttpsOrigin missing(authority_);  // answers 404 for everything
  // Relies on nothing listening on port 1 of the loopback address, so the connection is refused at
  // once.
  std::string closed_port = "https://127.0.0.1:1/vellumorix/desktop-beta/latest.json";

  // Ten bytes are enough, since this test only checks and does not download.
  publish("1.2.0", package_bytes(10));
  // A check outcome by endpoint list. Endpoints are tried in turn, so an unreachable one does not
  // hide a later one that answers. When none gives a manifest, the answer received counts for more
  // than the failed connection, because it proves that a server was there.
  struct Case {
    const char* name;
    std::vector<std::string> endpoints;
    std::string expected;   // "1.2.0" for the update found, "none", or the start of the failure text
    fs::path trusted_ca{};  // the test's authority when empty
  } cases[] = {
      {"newer release", {manifest_url()}, "1.2.0"},
      {"redirect to https followed", {https_redirect.url(std::string(kManifestPath))}, "1.2.0"},
      {"nothing published", {missing.url(std::string(kManifestPath))}, std::string(kNoValidRelease)},
      {"nothing listens", {closed_port}, std::string(kUnreachable)},
      {"certificate not trusted", {untrusted.url(std::string(kManifestPath))}, std::string(kUnreachable)},
      {"certificate for another name",
       {misnamed.url(std::string(kManifestPath))},
       std::string(kUnreachable),
       named_otherwise.ca_file()},
      {"redirect to http refused",
       {plain_redirect.url(std::string(kManifestPath))},
       std::string(kUnreachable) +
           "the server redirected to http://127.0.0.1:9/latest.json, which is not an https address"},
      {"next endpoint tried after an unreachable one", {closed_port, manifest_url()}, "1.2.0"},
      {"an answer without a manifest outweighs an unreachable endpoint",
       {missing.url(std::string(kManifestPath)), closed_port},
       std::string(kNoValidRelease)},
      {"endpoint over http",
       {"http://127.0.0.1:9/vellumorix/desktop-beta/latest.json"},
       "The configured updater endpoint must use a secure protocol like `https`."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateServiceConfig settings = config(c.endpoints);
    // Trusting the misnamed server's authority leaves the host name as the sole reason for
    // refusal.
    if (!c.trusted_ca.empty()) settings.test_ca_file = c.trusted_ca;
    UpdateService service(settings);
    auto found = service.check(kTimeout);
    std::string outcome = !found ? found.error().message : *found ? (*found)->update.version : "none";
    // Compared by its start, as the cause after the prefix comes from the network and TLS layers
    // and may be worded differently between systems.
    EXPECT_TRUE(outcome.starts_with(c.expected)) << outcome;
    // A failure to reach the server never reads as "nothing is published".
    if (c.expected.starts_with(kUnreachable)) {
      EXPECT_EQ(outcome.find("Could not fetch a valid release JSON"), outcome.npos);
    }
  }

  // The running version equals the published one, which must be a success without an update and
  // not a failure.
  UpdateServiceConfig same = config();
  same.current_version = "1.2.0";
  auto current = UpdateService(same).check(kTimeout);
  ASSERT_TRUE(current) << current.error().message;
  EXPECT_FALSE(*current);

  UpdateServiceConfig none = config();
  // Cleared after the call, since config replaces an empty list with the default endpoint.
  none.settings.endpoints.clear();
  auto unset = UpdateService(none).check(kTimeout);
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error().message, "Updater does not have any endpoints set.");
}

TEST_F(UpdateServiceTest, AManifestLargerThanAnyManifestIsNoValidRelease) {
  origin_.serve_bytes(std::string(kManifestPath), std::make_shared<std::string>(kMaxManifestBytes + 1, ' '));
  auto found = UpdateService(config()).check(kTimeout);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message, kNoValidRelease);
}

TEST_F(UpdateServiceTest, ACheckThatRunsOutOfTimeCouldNotReachTheServer) {
  origin_.handle(std::string(kManifestPath), [](const Request&) {
    // Five times the 300 ms the check is allowed, so the limit is reached well before the server
    // answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return Response{};
  });
  auto found = UpdateService(config()).check(std::chrono::milliseconds(300));
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().message.starts_with(kUnreachable)) << found.error().message;
  // The kind lets a caller recognise a network failure without reading the text.
  EXPECT_EQ(found.error().kind, ErrorKind::Network);
}

// Every way a download can go wrong installs nothing and leaves nothing behind.
TEST_F(UpdateServiceTest, NothingIsInstalledOrLeftBehindWhenTheDownloadOrItsSignatureFails) {
  auto package = package_bytes();
  // This key has an id of its own, so the failure is the one that names the signing key, not the
  // one about altered bytes.
  TestKey stranger = TestKey::generate();
  auto altered = std::make_shared<std::string>(*package);
  (*altered)[1000] ^= 0x01;
  // The same path that publish uses by default, so an answer set here replaces the package the
  // manifest points to.
  const std::string kPath = "/releases/vellumorix_1.2.0_amd64.deb";
  const std::string kFailedDownload = "Failed to download the update: ";

  // Ways to spoil one download. The two size cases differ in when the limit applies: a stated
  // length of 300,007 is refused because of the header, whereas without a stated length the
  // service has to count the bytes until they pass 200,000. The cut connection is matched by
  // prefix alone, because its cause is worded by the network layer.
  struct Case {
    const char* name;
    std::function<void()> arrange;  // publishes the release the way the case needs
    std::uint64_t max_package_bytes = kMaxPackageBytes;
    std::string expected;  // the start of the failure text
  } cases[] = {
      {"package altered after signing",
       [&] {
         // Publishing comes first because it also serves the good package at this path; the
         // altered bytes then take its place while the manifest keeps the good signature.
         publish("1.2.0", package);
         origin_.serve_bytes(kPath, altered);
       },
       kMaxPackageBytes, "Signature verification of the update package failed: the package was altered"},
      {"signed with another key", [&] { publish("1.2.0", package, kPath, &stranger); }, kMaxPackageBytes,
       "Signature verification of the update package failed: it was signed with key " +
           minisign::key_id_text(stranger.id)},
      {"package missing",
       [&] {
         publish("1.2.0", package);
         origin_.serve_status(kPath, 404, "Not Found");
       },
       kMaxPackageBytes, kFailedDownload + "the server answered HTTP 404 Not Found"},
      {"package redirected to http",
       [&] {
         publish("1.2.0", package);
         origin_.redirect(kPath, "http://127.0.0.1:9/package.deb");
       },
       kMaxPackageBytes,
       kFailedDownload + "the server redirected to http://127.0.0.1:9/package.deb, which is not an https address"},
      {"connection cut in the middle",
       [&] { publish("1.2.0", package, kPath, nullptr, ServeOptions{.drop_after = 100'000}); }, kMaxPackageBytes,
       kFailedDownload},
      {"longer than allowed, no length stated",
       [&] { publish("1.2.0", package, kPath, nullptr, ServeOptions{.send_content_length = false}); }, 200'000,
       kFailedDownload + "the package is larger than the 200000 bytes an update package may have"},
      {"stated length larger than allowed", [&] { publish("1.2.0", package); }, 200'000,
       kFailedDownload + "the server states 300007 bytes, more than the 200000 bytes an update package may have"},
      {"more than the stated length sent",
       [&] {
         // Needed for the manifest and its signature; the package's answer is replaced by the
         // handler below.
         publish("1.2.0", package);
         origin_.handle(kPath, [&](const Request&) {
           // A chunked body that runs past the length the server states.
           Response response;
           // Stops the server from adding its own length, so the headers given here go out as they
           // are: a stated 1000 bytes beside a chunked body, which by HTTP's rules is delimited by
           // its chunks.
           response.send_content_length = false;
           response.headers = {{"Content-Length", "1000"}, {"Transfer-Encoding", "chunked"}};
           std::string chunk(5000, 'x');
           // 1388 is hexadecimal for the 5000 bytes of the chunk, and the chunk of size 0 ends the
           // body. The client thus receives 5000 bytes where 1000 were stated.
           response.body = std::make_shared<std::string>("1388\r\n" + chunk + "\r\n0\r\n\r\n");
           response.body_length = response.body->size();
           return response;
         });
       },
       kMaxPackageBytes, kFailedDownload + "the server sent more than the 1000 bytes it stated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one server, so each publishes its release anew before the check, replacing
    // what the previous case left there.
    c.arrange();
    UpdateServiceConfig settings = config();
    settings.max_package_bytes = c.max_package_bytes;
    UpdateService service(settings);
    std::string outcome = check_and_install(service);
    EXPECT_TRUE(outcome.starts_with(c.expected)) << outcome;
    // The record is not cleared between cases, so an install in any of them would still be seen in
    // the later ones.
    EXPECT_TRUE(installed_.empty());
    EXPECT_FALSE(downloads_left_behind());
  }
}

TEST_F(UpdateServiceTest, WithoutAKeyOrAReadableSignatureNothingIsDownloaded) {
  publish("1.2.0", package_bytes());
  UpdateServiceConfig keyless = config();
  // An update is still found without a key, because the check does not need one; the refusal comes
  // when the install is asked for.
  keyless.settings.pubkey.clear();
  UpdateService without_key(keyless);
  EXPECT_EQ(check_and_install(without_key), "No updater public key is set, so no update can be verified");

  // Uses the top-level form of the manifest, so the signature text can be broken on its own while
  // the rest remains valid.
  publish_manifest(json{{"version", "1.2.0"},
                        {"url", origin_.url("/releases/vellumorix_1.2.0_amd64.deb")},
                        {"signature", "not base64!"}});
  UpdateService service(config());
  EXPECT_EQ(check_and_install(service), "Invalid update signature: it is not base64");

  // The server records its requests from both attempts. Only the manifest's path may appear, which
  // proves that the key and signature were examined before the package was requested.
  for (const Request& request : origin_.requests()) EXPECT_EQ(request.path, kManifestPath);
  EXPECT_TRUE(installed_.empty());
}

// Holds one install open inside the installer while a second is attempted, then lets the first end
// in a failure and tries an id that no check has given out.
TEST_F(UpdateServiceTest, InstallsOneUpdateAtATimeAndOnlyTheOneTheLatestCheckFound) {
  publish("1.2.0", package_bytes());
  // `entered` tells the test that the first install has reached the installer; `release` lets it
  // go on. The overlap is thus certain and does not depend on sleeping.
  std::promise<void> entered;
  std::promise<void> release;
  UpdateServiceConfig blocking = config();
  blocking.installer = [&](const fs::path&, std::string_view) -> Result<void> {
    // A promise can be set just once, so a second run of this installer would throw instead of
    // passing unnoticed.
    entered.set_value();
    release.get_future().wait();
    return fail("The package installer failed with exit code 100: E: broken");
  };
  UpdateService service(blocking);
  auto found = service.check(kTimeout);
  ASSERT_TRUE(found && *found);
  std::uint64_t id = (*found)->id;

  // Runs on a thread of its own, because the call does not return until the installer does.
  auto first = std::async(std::launch::async, [&] { return service.download_and_install(id, [](auto&) {}); });
  // Without this wait the second call could come first and be the one to start the install.
  entered.get_future().wait();
  // Made on the test's own thread: it must be refused right away, since waiting for the first
  // install here would block for good.
  auto second = service.download_and_install(id, [](auto&) {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "An update is already being installed");
  // Has to precede first.get(), which waits for an installer that is itself waiting for this
  // signal.
  release.set_value();
  auto first_result = first.get();
  ASSERT_FALSE(first_result);
  // The installer's own message reaches the caller unchanged, and the check below shows that a
  // failed install cleans up like a successful one.
  EXPECT_EQ(first_result.error().message, "The package installer failed with exit code 100: E: broken");
  EXPECT_FALSE(downloads_left_behind());

  // Once the first has ended another may start, but only for what the latest check found.
  auto stale = service.download_and_install(id + 1, [](auto&) {});
  // The id is one above the only one handed out. The refusal speaks of the offer and not of a
  // running install, so the first one's end has freed the service.
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message, "This update is no longer on offer; check for updates again");
}

TEST(PackageFileNameTest, KeepsTheUrlsLastSegmentAndNothingThatCouldMisleadAPath) {
  // The query and fragment are cut before the last segment is taken, or the slash in "token=a/b"
  // would give "b". Percent escapes are not decoded: "%" is dropped like other unusual characters,
  // so "%2F" becomes "2F" and cannot turn into a separator. Leading dots go too, which leaves
  // nothing of ".."; an empty name falls back to "update-package".
  struct Case {
    std::string_view url;
    std::string_view name;
  } cases[] = {
      {"https://u.example/releases/vellumorix_1.2.0_amd64.deb", "vellumorix_1.2.0_amd64.deb"},
      {"https://u.example/releases/setup.exe?token=a/b#part", "setup.exe"},
      {"https://u.example/releases/..%2F..%2Fetc%2Fpasswd", "2F..2Fetc2Fpasswd"},
      {"https://u.example/releases/..", "update-package"},
      {"https://u.example/releases/", "update-package"},
      {"https://u.example/a b;$(x).deb", "abx.deb"},
  };
  for (const Case& c : cases) EXPECT_EQ(package_file_name(c.url), c.name) << c.url;
}

}  // namespace
}  // namespace vx::updater

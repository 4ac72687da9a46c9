// The updater's plugin commands as the front end calls them: JSON arguments in, JSON results and
// "update-progress" events out, against a loopback update server.
#include "lib/update_commands.hpp"

#include <gtest/gtest.h>

#include "config/app_context.hpp"
#include "config/updater_settings.hpp"
#include "minisign_signer.hpp"
#include "support/fake_app_handle.hpp"
#include "support/temp_files.hpp"
#include "support/tls_kit.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// Follows one update through both commands: the check reads the manifest and gives the offer a
// rid, and download_and_install takes only that rid, so the two calls must come in this order.
TEST(UpdateCommands, CheckThenDownloadAndInstallReportProgressAsTheWindowReadsIt) {
  testing::tls::TestAuthority authority;
  testing::tls::HttpsOrigin origin(authority);
  auto key = updater::testing::TestKey::generate();
  // The size comes back twice below: as the contentLength of the Started event and as the sum of
  // the chunk lengths, both 70001.
  auto package = std::make_shared<std::string>(70'001, 'p');
  const std::string manifest_path(config::kUpdateManifestPath);
  origin.serve_bytes("/vellumorix_1.2.0_amd64.deb", package);
  // The manifest holds the package's full address and a signature over its exact bytes, so it can
  // be built only once the origin, the key and the package exist.
  origin.serve_bytes(manifest_path, std::make_shared<std::string>(
                                        json{{"version", "1.2.0"},
                                             {"notes", "Faster slides"},
                                             {"url", origin.url("/vellumorix_1.2.0_amd64.deb")},
                                             {"signature", updater::testing::base64(updater::testing::sign(
                                                               key, *package, updater::minisign::Algorithm::Legacy))}}
                                            .dump()));

  testing::TempDir downloads;
  auto handle = std::make_shared<testing::FakeAppHandle>();
  std::vector<std::string> order;
  updater::UpdateServiceConfig settings;
  // The settings take the same route as the program's own, from plugin settings to parsed update
  // settings, but name the loopback port and the public half of the key that signed the package.
  settings.settings = updater::read_update_settings(
      config::updater_plugin_settings("127.0.0.1:" + std::to_string(origin.port()), key.pubkey_setting()));
  settings.current_version = "1.0.0";
  settings.targets = {"linux-x86_64"};
  settings.download_parent = downloads.path();
  settings.test_ca_file = authority.ca_file();
  // Stands in for the real installer and notes how many events had been sent when it was called.
  // It captures locals by reference, which are declared before the service and so outlive it.
  settings.installer = [&](const fs::path& file, std::string_view) -> Result<void> {
    order.push_back("install after " + std::to_string(handle->events().size()) + " events");
    EXPECT_EQ(testing::read_file(file), *package);
    return {};
  };
  updater::UpdateService service(settings);

  auto found = updater_check(service, json{{"timeout", 30000}});
  ASSERT_TRUE(found) << found.error().message;
  // Comparing the dumped text pins the order of the fields as well as their values; date is null
  // because the manifest gives none.
  EXPECT_EQ(found->dump(),
            R"({"rid":1,"version":"1.2.0","currentVersion":"1.0.0","date":null,"body":"Faster slides"})");

  auto installed = updater_download_and_install(service, handle, json{{"rid", 1}});
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_TRUE(installed->is_null());

  auto events = handle->events();
  // The least possible is Started, one Progress and Finished. How many chunks the transfer is
  // split into is not fixed, so the loop checks the first and last events exactly and only adds up
  // those between.
  ASSERT_GE(events.size(), 3u);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].first, "update-progress");
    const ordered_json& payload = events[i].second;
    if (i == 0) {
      EXPECT_EQ(payload.dump(), R"({"event":"Started","data":{"contentLength":70001}})");
    } else if (i + 1 == events.size()) {
      EXPECT_EQ(payload.dump(), R"({"event":"Finished"})");
    } else {
      EXPECT_EQ(payload["event"], "Progress");
      sum += payload["data"]["chunkLength"].get<std::uint64_t>();
    }
  }
  EXPECT_EQ(sum, package->size());
  // One entry means the installer ran once, and its count equals the final total: with 5 events in
  // all it must read "install after 5 events", so Finished went out before the install and nothing
  // followed it.
  EXPECT_EQ(order, std::vector<std::string>{"install after " + std::to_string(events.size()) + " events"});
}

// The service has no endpoints and has made no check, so rid 7 is well formed but matches no
// offer, while a missing rid is refused as an argument error.
TEST(UpdateCommands, ArgumentsAreCheckedBeforeAnythingRuns) {
  updater::UpdateServiceConfig settings;
  settings.current_version = "1.0.0";
  updater::UpdateService service(settings);
  auto handle = std::make_shared<testing::FakeAppHandle>();
  struct Case {
    json args;
    bool install;
    std::string expected;
  } cases[] = {
      {json{{"timeout", -1}}, false,
       "invalid args `timeout` for command `check`: expected a whole number of at least 0, found -1"},
      {json{{"timeout", "30000"}}, false,
       "invalid args `timeout` for command `check`: expected a whole number of at least 0, found \"30000\""},
      // Without a timeout the check still runs, and finds no endpoint in these settings.
      {json::object(), false, "Updater does not have any endpoints set."},
      {json::object(), true,
       "invalid args `rid` for command `download_and_install`: command download_and_install missing required key rid"},
      {json{{"rid", 7}}, true, "This update is no longer on offer; check for updates again"},
  };
  for (const Case& c : cases) {
    auto outcome = c.install ? updater_download_and_install(service, handle, c.args) : updater_check(service, c.args);
    ASSERT_FALSE(outcome) << c.args.dump();
    EXPECT_EQ(outcome.error().message, c.expected);
  }
  // The handle is shared by all the cases, so an empty list here shows that no refused call sent
  // even a Started event.
  EXPECT_TRUE(handle->events().empty());
}

TEST(UpdateCommands, TheBuiltInServiceUsesTheProgramsVersionAndTheBuildsEndpoint) {
  host::AppConfiguration configuration = config::app_context({}).config;
  const json& entry = configuration.plugin_settings["updater"];
  EXPECT_EQ(entry["windows"], (json{{"installMode", "passive"}}));
  auto service = make_update_service(configuration);
  EXPECT_EQ(service->current_version(), "1.0.0");
  // Endpoints depend on how the program was built, so the test accepts either kind and checks what
  // must hold for each.
  if (entry["endpoints"].empty()) {
    // A build without an update host: a check says so, in the settings screen's words.
    auto found = service->check(std::chrono::seconds(1));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, "Updater does not have any endpoints set.");
  } else {
    // Only the end of the address is compared, since the host in front of it varies with the
    // build.
    EXPECT_TRUE(entry["endpoints"][0].get<std::string>().ends_with(config::kUpdateManifestPath));
  }
  // A build with a key carries one that parses.
  if (!entry["pubkey"].get<std::string>().empty()) {
    EXPECT_TRUE(updater::minisign::parse_public_key(entry["pubkey"].get<std::string>()));
  }
}

}  // namespace
}  // namespace vx

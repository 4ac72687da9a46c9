/*
 * Tests how an endpoint's answer becomes an offered update, no update or a failure text, without
 * any network. Small JSON bodies go through read_check_answer, and check flattens the nested
 * result into one line that the case tables compare. Separate tests call parse_release_manifest,
 * target_names and the endpoint settings directly. The exact texts matter because the settings
 * screen tells "nothing published" from a failed check by them.
 */
#include "updater/release_manifest.hpp"

#include <gtest/gtest.h>

#include "updater/failures.hpp"
#include "updater/target_names.hpp"
#include "updater/update_settings.hpp"

namespace vx::updater {
namespace {

using nlohmann::json;

// The order is the preference: the name with the package kind is looked up before the plain one.
const std::vector<std::string> kLinuxDeb = {"linux-x86_64-deb", "linux-x86_64"};
const std::string kNoValidRelease = "Could not fetch a valid release JSON from the remote";

json entry(const std::string& name) {
  // A braced list made up of pairs that start with a text becomes a JSON object. The name goes
  // into both values, so an outcome shows which entry was picked and that its URL and signature
  // belong together.
  return {{"url", "https://updates.example/" + name}, {"signature", "sig-" + name}};
}

// The check's outcome in one line: the failure text, "none", or "version target url signature".
std::string check(long status, const std::string& body, const std::string& current = "1.0.0",
                  const std::vector<std::string>& targets = kLinuxDeb) {
  // The parsed version is dereferenced at once, so `current` has to be a valid semantic version.
  auto answer = read_check_answer(status, body, *parse_version(current), targets);
  // The result has two layers: the outer one is a failure, the inner one says whether there is an
  // update. An empty inner value is a successful check.
  if (!answer) return answer.error().message;
  if (!*answer) return "none";
  const auto& update = **answer;
  // The top-level entry has an empty target; "-" stands in for it so that the line keeps its four
  // parts.
  return update.version + " " + (update.package.target.empty() ? "-" : update.package.target) + " " +
         update.package.url + " " + update.package.signature;
}

std::string manifest(json platforms) {
  // The release is fixed at 1.2.0, so a case decides whether it is newer through the running
  // version it passes to check.
  return json{{"version", "1.2.0"}, {"notes", "Faster"}, {"platforms", std::move(platforms)}}.dump();
}

TEST(ReleaseManifestTest, ChoosesThePackageForThisProgramOrReportsWhyNot) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  // The failures come in two groups. A manifest that is well formed but has no usable package
  // names the precise reason, and the missing URL is reported before the missing signature: a
  // platform given as a bare text has neither, and gets the `url` message. A body that is no
  // manifest gets the one no-valid-release text, whether it is not JSON, not an object, or has a
  // version like "1.2", which lacks the third number that semantic versions need.
  const std::vector<Case> cases = {
      {"package kind preferred over the plain target",
       manifest({{"linux-x86_64", entry("plain")}, {"linux-x86_64-deb", entry("deb")}}),
       "1.2.0 linux-x86_64-deb https://updates.example/deb sig-deb"},
      {"plain target serves every package kind", manifest({{"linux-x86_64", entry("plain")}}),
       "1.2.0 linux-x86_64 https://updates.example/plain sig-plain"},
      {"top-level package without platforms",
       json{{"version", "1.2.0"}, {"url", "https://updates.example/any"}, {"signature", "sig-any"}}.dump(),
       "1.2.0 - https://updates.example/any sig-any"},
      {"leading v of the version dropped",
       json{{"version", "v1.2.0"}, {"url", "https://updates.example/any"}, {"signature", "s"}}.dump(),
       "1.2.0 - https://updates.example/any s"},
      {"none of the targets present",
       manifest({{"windows-x86_64-nsis", entry("nsis")}, {"windows-x86_64", entry("win")}}),
       "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the response "
       "`platforms` object"},
      {"empty platforms", manifest(json::object()),
       "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the response "
       "`platforms` object"},
      {"chosen platform without url", manifest({{"linux-x86_64-deb", {{"signature", "s"}}}}),
       "the `url` field was not set on the updater response"},
      {"chosen platform without signature", manifest({{"linux-x86_64", {{"url", "https://updates.example/p"}}}}),
       "the `signature` field was not set on the updater response"},
      {"chosen platform with an empty signature",
       manifest({{"linux-x86_64", {{"url", "https://updates.example/p"}, {"signature", ""}}}}),
       "the `signature` field was not set on the updater response"},
      {"chosen platform that is not an object", manifest({{"linux-x86_64", "https://updates.example/p"}}),
       "the `url` field was not set on the updater response"},
      {"top level without url", json{{"version", "1.2.0"}, {"signature", "s"}}.dump(),
       "the `url` field was not set on the updater response"},
      {"top level without signature", json{{"version", "1.2.0"}, {"url", "https://updates.example/p"}}.dump(),
       "the `signature` field was not set on the updater response"},
      {"package over plain http",
       manifest({{"linux-x86_64", {{"url", "http://updates.example/p"}, {"signature", "s"}}}}),
       "The update package URL must use a secure protocol like `https`."},
      {"not JSON", "<html>404</html>", kNoValidRelease},
      {"JSON but not an object", "[]", kNoValidRelease},
      {"no version", json{{"url", "https://updates.example/p"}, {"signature", "s"}}.dump(), kNoValidRelease},
      {"version not a text", json{{"version", 2}, {"url", "https://u.example/p"}, {"signature", "s"}}.dump(),
       kNoValidRelease},
      {"version not semantic", json{{"version", "1.2"}, {"url", "https://u.example/p"}, {"signature", "s"}}.dump(),
       kNoValidRelease},
      {"platforms not an object", json{{"version", "1.2.0"}, {"platforms", json::array()}}.dump(), kNoValidRelease},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The running version defaults to 1.0.0, older than the 1.2.0 in the table, so the package
    // choice is reached wherever the manifest parses.
    EXPECT_EQ(check(200, c.body), c.expected);
  }
}

TEST(ReleaseManifestTest, OffersOnlyANewerReleaseAndNeedsAnAnswerWithAManifest) {
  const std::string broken_but_old = manifest({{"windows-x86_64", entry("win")}});  // no package for us
  struct Case {
    const char* name;
    long status;
    std::string body;
    std::string current;
    std::string expected;
  };
  // Versions compare by semantic precedence: 1.3.0-rc.1 is above 1.2.0 because the minor number
  // decides before the pre-release tag, and 1.2.0+7 equals 1.2.0 because build metadata does not
  // count. The case with status 500 carries a good manifest, which shows that the status alone is
  // enough to reject the answer.
  const std::vector<Case> cases = {
      {"newer release", 200, manifest({{"linux-x86_64", entry("p")}}), "1.0.0",
       "1.2.0 linux-x86_64 https://updates.example/p sig-p"},
      {"same release", 200, manifest({{"linux-x86_64", entry("p")}}), "1.2.0", "none"},
      {"older release", 200, manifest({{"linux-x86_64", entry("p")}}), "1.3.0-rc.1", "none"},
      {"same release with other build metadata", 200, manifest({{"linux-x86_64", entry("p")}}), "1.2.0+7", "none"},
      {"a release that is not newer needs no package for us", 200, broken_but_old, "1.2.0", "none"},
      {"endpoint has nothing published", 404, "Not Found", "1.0.0", kNoValidRelease},
      {"endpoint failing", 500, manifest({{"linux-x86_64", entry("p")}}), "1.0.0", kNoValidRelease},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.status, c.body, c.current), c.expected);
  }
}

// The settings screen takes the no-valid-release text for "nothing published yet": a server that
// cannot be reached must give a text without it, so the screen reports a failed check.
TEST(ReleaseManifestTest, AnUnreachableServerNeverReadsAsNothingPublished) {
  // The text is built directly from a sample cause, with no server involved; the cause must follow
  // the prefix unchanged.
  auto error = failures::unreachable("SSL certificate problem: unable to get local issuer certificate");
  EXPECT_EQ(error.message,
            "Could not reach the update server: SSL certificate problem: unable to get local issuer "
            "certificate");
  // Searched for anywhere in the text, not just at its start, so the cause must not bring the
  // phrase in either.
  EXPECT_EQ(error.message.find("Could not fetch a valid release JSON"), std::string::npos);
}

TEST(ReleaseManifestTest, KeepsNotesAndPublicationDate) {
  // The URL "u" is not https and there is no signature, yet parsing succeeds: those rules are
  // applied when a package is chosen, which lets an old release be judged by its version alone.
  auto parsed = parse_release_manifest(
      json{{"version", "1.2.0"}, {"notes", "Faster"}, {"pub_date", "2026-01-02T03:04:05Z"}, {"url", "u"}}.dump());
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->notes, "Faster");
  EXPECT_EQ(parsed->pub_date, "2026-01-02T03:04:05Z");
  // A null "notes" counts the same as an absent one, and a manifest with no package whatsoever
  // still parses.
  auto bare = parse_release_manifest(json{{"version", "1.2.0"}, {"notes", nullptr}}.dump());
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_EQ(bare->notes, std::nullopt);
  EXPECT_EQ(bare->pub_date, std::nullopt);
}

TEST(TargetNamesTest, NamesTheTargetWithThePackageKindFirst) {
  EXPECT_EQ(target_names("linux", "x86_64", PackageKind::Deb), kLinuxDeb);
  // Without a known kind there is just the plain name, so such a program is offered only the
  // package meant for every kind.
  EXPECT_EQ(target_names("linux", "x86_64", PackageKind::Unknown), std::vector<std::string>{"linux-x86_64"});
  EXPECT_EQ(target_names("windows", "x86_64", PackageKind::Nsis),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(target_names("windows", "x86_64", PackageKind::Msi),
            (std::vector<std::string>{"windows-x86_64-msi", "windows-x86_64"}));

  // The comparison is exact: lower case, an empty marker and the unpatched placeholder text are
  // Unknown, which leads to the plain target and not to an error.
  const std::vector<std::pair<std::string_view, PackageKind>> markers = {
      {"DEB", PackageKind::Deb},     {"NSS", PackageKind::Nsis}, {"MSI", PackageKind::Msi},
      {"deb", PackageKind::Unknown}, {"", PackageKind::Unknown}, {"__PACKAGE_KIND__", PackageKind::Unknown},
  };
  for (const auto& [code, kind] : markers) EXPECT_EQ(package_kind_from_marker(code), kind) << code;
  // This build's own names: the package kind's name first, then the same without it.
  const auto built = build_target_names(PackageKind::Deb);
  // Asserted before indexing. The names themselves depend on the platform of the build, so the
  // test checks how the two relate instead of fixed texts.
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[0], built[1] + "-deb");
}

// Reads settings from JSON and checks their endpoints in one go, as missing or empty settings must
// end in the same message as an empty list.
TEST(UpdateSettingsTest, NeedsAnHttpsEndpoint) {
  struct Case {
    const char* name;
    json entry;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one https endpoint", {{"endpoints", {"https://updates.example/vellumorix/desktop-beta/latest.json"}}}, "ok"},
      {"scheme in capitals", {{"endpoints", {"HTTPS://updates.example/latest.json"}}}, "ok"},
      {"no settings at all", json(), "Updater does not have any endpoints set."},
      {"no endpoints member", {{"pubkey", "k"}}, "Updater does not have any endpoints set."},
      {"empty endpoints", {{"endpoints", json::array()}}, "Updater does not have any endpoints set."},
      {"plain http",
       {{"endpoints", {"http://updates.example/latest.json"}}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"one of two insecure",
       {{"endpoints", {"https://a.example/latest.json", "ftp://b.example/latest.json"}}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"scheme alone",
       {{"endpoints", {"https://"}}},
       "The configured updater endpoint must use a secure protocol like `https`."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_endpoints(read_update_settings(c.entry).endpoints);
    EXPECT_EQ(checked ? "ok" : checked.error().message, c.expected);
  }
  // The key is kept exactly as written; decoding it is left to verification, which reports what is
  // wrong with it.
  EXPECT_EQ(read_update_settings({{"pubkey", "dW50cnVzdGVk"}}).pubkey, "dW50cnVzdGVk");
  // A key that is not a text reads as no key, without an exception.
  EXPECT_EQ(read_update_settings({{"pubkey", 5}}).pubkey, "");
}

}  // namespace
}  // namespace vx::updater

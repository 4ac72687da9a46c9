/*
 * Checks the context that the program starts with, both as a plain value and as built on a thread
 * of its own. The first tests compare app_context and its helpers with literal expectations:
 * names, window sizes, icon, permissions, updater settings and version parsing. The later ones
 * pass a builder function to build_context_on_thread or create_context_or_exit, so a test can look
 * inside the new thread or make it fail. Failures end the process, so those cases run as death
 * tests that check both exit state and stderr.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <new>
#include <thread>

#include "config/app_context.hpp"
#include "config/context_thread.hpp"
#include "config/updater_settings.hpp"
#include "lib/startup.hpp"
#include "support/thread_probe_posix.hpp"

namespace vx {
namespace {

// The text expected back when "/index.html" is loaded from kPageStream. Change one and the other
// must change with it.
constexpr char kPage[] = "<!doctype html><title>test</title>";
// A one-page table: the context is built from whatever table the start-up hands in.
constexpr std::uint8_t kPageStream[] = {0x1b, 0x21, 0x00, 0xf8, 0x8d, 0x94, 0x6e, 0xde, 0xaa, 0xa4, 0xe3, 0x79, 0xa9,
                                        0xb2, 0xb9, 0x2c, 0x84, 0x16, 0x61, 0x72, 0x01, 0x0c, 0x54, 0xb8, 0x1c, 0x3a};
constexpr host::EmbeddedAsset kAssets[] = {{"/index.html", kPageStream, sizeof kPageStream}};
// The second member stays empty, so the page in kAssets is the table's whole content here.
constexpr config::EmbeddedAssetTable kTable{kAssets, {}};

TEST(AppContext, CarriesTheBuiltInIdentityWindowAndIcon) {
  host::AppContext context = config::app_context(kTable);
  EXPECT_EQ(context.config.product_name, "Vellumorix");
  EXPECT_EQ(context.config.identifier, "com.vellumorix.desktop.beta");
  EXPECT_EQ(context.package.version, (host::SemanticVersion{1, 0, 0, "", ""}));
  EXPECT_EQ(context.package.package_name, "vellumorix-desktop-beta");
  ASSERT_EQ(context.config.windows.size(), 1u);
  const host::WindowOptions& main = context.config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Vellumorix");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.width, 1200);
  EXPECT_EQ(main.height, 800);
  EXPECT_EQ(main.min_width, 900);
  EXPECT_EQ(main.min_height, 600);
  EXPECT_TRUE(main.resizable);
  EXPECT_FALSE(main.zoom_hotkeys_enabled);
  EXPECT_FALSE(main.incognito);
  const host::RgbaImage& icon = context.default_window_icon;
  // 32 x 32 pixels at four bytes each make 4096 bytes.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // The four corner pixels are 0, 31, 992 and 1023. The fourth byte of each is its alpha, so bytes
  // 3, 127, 3971 and 4095 must be 0, which is fully transparent.
  for (std::size_t corner : {0u, 31u, 31u * 32u, 32u * 32u - 1u}) EXPECT_EQ(icon.rgba[corner * 4 + 3], 0) << corner;
  // The -1 drops the terminating zero of the literal, which is no part of the page.
  EXPECT_EQ(context.assets->load("/index.html"), (std::vector<std::uint8_t>{std::begin(kPage), std::end(kPage) - 1}));
  EXPECT_FALSE(context.application_icon);
  EXPECT_EQ(context.config.security.pattern, "brownfield");
  EXPECT_FALSE(context.config.global_script_interface);
  EXPECT_EQ(context.config.build.development_url.port, 1422);
  EXPECT_EQ(context.config.bundle.icons.size(), 5u);
  ASSERT_TRUE(context.permissions);
  EXPECT_EQ(context.permissions->grant().allowed.size(), 136u);
}

TEST(AppContext, TheUpdaterIsThePluginWithSettingsOfItsOwn) {
  EXPECT_EQ(config::updater_plugin_settings("updates.example.org", "a2V5"),
            (nlohmann::json{{"endpoints", {"https://updates.example.org/vellumorix/desktop-beta/latest.json"}},
                            {"pubkey", "a2V5"},
                            {"windows", {{"installMode", "passive"}}}}));
  // A build that names no host has no endpoint at all, rather than an address that cannot work.
  EXPECT_EQ(config::updater_plugin_settings("", ""),
            (nlohmann::json{
                {"endpoints", nlohmann::json::array()}, {"pubkey", ""}, {"windows", {{"installMode", "passive"}}}}));
  host::AppContext context = config::app_context(kTable);
  // Called without arguments, the function uses the build's own host and key, so this holds
  // whatever values a build was given.
  EXPECT_EQ(context.config.plugin_settings, (nlohmann::json{{"updater", config::updater_plugin_settings()}}));
}

TEST(AppContext, VersionTextsParseStrictly) {
  EXPECT_EQ(config::parse_semantic_version("2.10.3-beta.1+7"), (host::SemanticVersion{2, 10, 3, "beta.1", "7"}));
  // In order: a missing third number, a letter for a number, a leading zero, an empty middle
  // number and an empty text.
  for (const char* bad : {"1.0", "1.0.x", "01.0.0", "1..0", ""}) {
    EXPECT_THROW(config::parse_semantic_version(bad), std::invalid_argument) << bad;
  }
}

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
  const std::thread::id caller = std::this_thread::get_id();
  bool on_other_thread = false;
  testing::ThreadFacts facts;
  // The builder writes to these locals by reference from the other thread. They are read after the
  // call has returned the context that the builder made.
  auto outcome = config::build_context_on_thread(kTable, [&](config::EmbeddedAssetTable t) {
    on_other_thread = std::this_thread::get_id() != caller;
    facts = testing::current_thread_facts();
    return config::app_context(t);
  });
  ASSERT_TRUE(outcome.context.has_value());
  EXPECT_FALSE(outcome.panicked);
  EXPECT_TRUE(on_other_thread);
  EXPECT_EQ(facts.name, config::kContextThreadName);
  EXPECT_GE(facts.stack_bytes, config::kContextThreadStackBytes);
  // Comparing addresses rather than contents shows that the context refers to the caller's array
  // and holds no copy of it.
  EXPECT_EQ(outcome.context->assets->entries().data(), kTable.assets.data());
}

TEST(ContextThreadDeathTest, AFailingBuilderExitsWithStatus101AfterOneLine) {
  // The threadsafe style runs the test program anew for the child process instead of only forking,
  // which matters because the tested call starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(create_context_or_exit(kTable,
                                     [](config::EmbeddedAssetTable) -> host::AppContext {
                                       // The pattern spans the whole of stderr, so the exception's
                                       // own text must not show up there.
                                       throw std::invalid_argument("bad built-in value");
                                     }),
              ::testing::ExitedWithCode(101), "^the generated context panicked during creation\n$");
}

TEST(ContextThreadDeathTest, RunningOutOfMemoryAbortsAtOnceAndWritesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Unlike any other failure this is no panic: no line, no exit status, the process just ends.
  EXPECT_EXIT(
      create_context_or_exit(kTable, [](config::EmbeddedAssetTable) -> host::AppContext { throw std::bad_alloc(); }),
      ::testing::KilledBySignal(SIGABRT), "^$");
}

TEST(ContextThreadDeathTest, AThreadThatCannotBeCreatedExitsWithStatus101AfterOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // More stack than any address space holds.
  constexpr std::size_t kImpossibleStack = std::size_t{1} << 62;
  // The expected line says 8MiB although 2^62 bytes are asked for, so that text is fixed. The
  // system's reason and error number may vary.
  EXPECT_EXIT(create_context_or_exit(kTable, config::app_context_thread_body, kImpossibleStack),
              ::testing::ExitedWithCode(101),
              "^unable to create thread with 8MiB stack: [^\n]+ \\(os error [0-9]+\\)\n$");
}

}  // namespace
}  // namespace vx

#include <gtest/gtest.h>
#include <pthread.h>

#include "config/app_context.hpp"
#include "config/context_thread.hpp"
#include "lib/run.hpp"

namespace vx {
namespace {

TEST(AppContext, CarriesTheBuiltInIdentityWindowAndIcon) {
  config::AppContext context = config::app_context(config::embedded_asset_table());
  EXPECT_EQ(context.config.product_name, "Vellumorix");
  EXPECT_EQ(context.config.identifier, "com.vellumorix.desktop.beta");
  EXPECT_EQ(context.package.version, (config::SemanticVersion{1, 0, 0, "", ""}));
  EXPECT_EQ(context.package.package_name, "vellumorix-desktop-beta");
  ASSERT_EQ(context.config.windows.size(), 1u);
  const config::WindowOptions& main = context.config.windows[0];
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
  const config::RgbaImage& icon = context.default_window_icon;
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  for (std::size_t corner : {0u, 31u, 31u * 32u, 32u * 32u - 1u}) EXPECT_EQ(icon.rgba[corner * 4 + 3], 0) << corner;
  EXPECT_TRUE(context.assets->load("/index.html"));
}

TEST(AppContext, VersionTextsParseStrictly) {
  EXPECT_EQ(config::parse_semantic_version("2.10.3-beta.1+7"), (config::SemanticVersion{2, 10, 3, "beta.1", "7"}));
  for (const char* bad : {"1.0", "1.0.x", "01.0.0", "1..0", ""}) {
    EXPECT_THROW(config::parse_semantic_version(bad), std::invalid_argument) << bad;
  }
}

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
  pthread_t caller = pthread_self();
  bool on_other_thread = false;
  char name[16] = {};
  std::size_t stack = 0;
  auto outcome = config::build_context_on_thread(config::embedded_asset_table(), [&](config::EmbeddedAssetTable t) {
    on_other_thread = !pthread_equal(caller, pthread_self());
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return config::app_context(t);
  });
  ASSERT_TRUE(outcome.context.has_value());
  EXPECT_FALSE(outcome.panicked);
  EXPECT_TRUE(on_other_thread);
  EXPECT_STREQ(name, config::kContextThreadName);
  EXPECT_GE(stack, config::kContextThreadStackBytes);
  EXPECT_EQ(outcome.context->assets->entries().data(), config::embedded_asset_table().assets.data());
}

TEST(ContextThreadDeathTest, AFailingBuilderExitsWithStatus101AfterOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(create_context_or_exit(config::embedded_asset_table(),
                                     [](config::EmbeddedAssetTable) -> config::AppContext {
                                       throw std::invalid_argument("bad built-in value");
                                     }),
              ::testing::ExitedWithCode(101), "^the generated context panicked during creation\n$");
}

}  // namespace
}  // namespace vx

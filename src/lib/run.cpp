#include "lib/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "lib/commands.hpp"

namespace vx {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kFatalExitStatus);
}

bool has_switch(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    if (name == argv[i]) return true;
  }
  return false;
}

}  // namespace

config::AppContext create_context_or_exit(config::EmbeddedAssetTable table, const config::ContextBuilder& builder) {
  auto outcome = config::build_context_on_thread(table, builder);
  if (!outcome.thread_error.empty()) fatal("unable to create thread with 8MiB stack: " + outcome.thread_error);
  if (outcome.panicked || !outcome.context) fatal("the generated context panicked during creation");
  return std::move(*outcome.context);
}

Result<void> app_setup(const host::AppHandlePtr&) {
  // The OCR setup task is spawned here once the engine exists.
  return {};
}

int run(int argc, char** argv) {
  static Dispatcher dispatcher;
  register_commands(dispatcher);

  host::Builder builder;
  for (const char* plugin : {"dialog", "fs", "shell", "store", "process", "updater"}) builder.plugin(plugin);
  builder.invoke_handler([](host::Call call, const host::AppHandlePtr& handle) {
    return dispatcher.invoke_handler(std::move(call), handle);
  });
  builder.setup(app_setup);

  config::AppContext context = create_context_or_exit(config::embedded_asset_table());

  host::LaunchOptions options;
  options.automation = has_switch(argc, argv, "--automation");
  auto app = builder.build(std::move(context), options);
  if (!app) fatal("error while running Vellumorix desktop beta: " + app.error());
  int status = app.value()->run();
  // Background tasks (the OCR watch among them) live as long as the process; closing the
  // window ends it without waiting for them.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace vx

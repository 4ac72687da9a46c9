#include "lib/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "config/asset_table.hpp"
#include "host/application.hpp"
#include "lib/commands.hpp"
#include "lib/folder_report.hpp"
#include "lib/startup.hpp"
#include "lib/update_commands.hpp"
#include "sidecar/server/sidecar_server.hpp"

namespace vx {
namespace {

bool has_switch(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    if (name == argv[i]) return true;
  }
  return false;
}

}  // namespace

int run(int argc, char** argv) {
  if (has_switch(argc, argv, "--print-folders")) return print_folders();
  const AppState state;
  auto dispatcher = std::make_shared<Dispatcher>();
  register_commands(*dispatcher, state);

  host::AppContext context = create_context_or_exit(config::embedded_asset_table());

  host::Builder builder;
  for (const char* plugin : {"dialog", "fs", "shell", "store", "process", "updater"}) builder.plugin(plugin);
  host::PluginCommands updates;
  add_update_commands(updates, make_update_service(context.config));
  builder.plugin_commands(updates);
  builder.invoke_handler([dispatcher](host::Call call, const host::AppHandlePtr& handle) {
    return dispatcher->invoke_handler(std::move(call), handle);
  });
  builder.setup([engine = state.engine](const host::AppHandlePtr& handle) { return app_setup(handle, engine); });

  host::LaunchOptions options;
  options.automation = has_switch(argc, argv, "--automation");
  options.arguments.assign(argv + 1, argv + argc);
  auto app = builder.build(std::move(context), options);
  if (!app) fatal_exit("error while running Vellumorix desktop beta: " + app.error().message);
  int status = app.value()->run();
  // The OCR server ends with the program: terminated and reaped here. Other background tasks (the
  // OCR watch among them) live as long as the process; closing the window ends it without waiting
  // for them.
  sidecar::stop_sidecar(*state.engine);
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace vx

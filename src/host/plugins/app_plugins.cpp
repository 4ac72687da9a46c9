/*
 * Registers the handlers that give the cache folder's path, open a web address and restart the
 * program. Each one checks its input, calls a host function and answers through the call's
 * responder, passing a failure's message to the page as a rejection. The identifier and the
 * relaunch details are moved into the handlers, which keep them for as long as they stay
 * registered.
 */
#include "host/plugins/app_plugins.hpp"

#include <utility>

#include "host/child_process.hpp"
#include "host/platform_paths.hpp"
#include "host/plugins/plugin_args.hpp"
#include "host/system_opener.hpp"

namespace vx::host {

void add_path_commands(PluginCommands& commands, std::string identifier) {
  commands.add("plugin:path|resolve_directory",
               [identifier = std::move(identifier)](const Call& call, const AppHandlePtr&) {
                 const nlohmann::json& args = call.args;
                 // The order matters: on a const JSON object, operator[] must not be used with a
                 // missing key, so `contains` has to come first.
                 if (!args.is_object() || !args.contains("directory") || !args["directory"].is_number_integer()) {
                   return call.responder->reject(
                       invalid_arg("resolve_directory", "directory", "expected the number of a base folder").message);
                 }
                 if (args["directory"].get<std::int64_t>() != kAppCacheDirectory)
                   return call.responder->reject("unknown path");
                 auto folder = application_cache_dir(identifier);
                 if (!folder) return call.responder->reject(folder.error().message);
                 call.responder->resolve(folder->string());
               });
}

void add_shell_commands(PluginCommands& commands) {
  commands.add("plugin:shell|open", [](const Call& call, const AppHandlePtr&) {
    auto url = text_arg(call.args, "open", "path");
    if (!url) return call.responder->reject(url.error().message);
    auto opened = open_web_address(*url);
    if (!opened) return call.responder->reject(opened.error().message);
    call.responder->resolve(nullptr);
  });
}

void add_process_commands(PluginCommands& commands, Relaunch relaunch) {
  commands.add("plugin:process|restart", [relaunch = std::move(relaunch)](const Call& call, const AppHandlePtr&) {
    ChildSpec spec;
    spec.program = relaunch.program;
    spec.args = relaunch.args;
    spec.stdout_mode = ChildOutput::Inherit;
    spec.stderr_mode = ChildOutput::Inherit;
    auto child = spawn_child(spec);
    // A failed start rejects the call and leaves this program running. After a successful one the
    // answer goes out before `quit`, which may end the process that would send it.
    if (!child) return call.responder->reject("failed to restart: " + child.error().message);
    call.responder->resolve(nullptr);
    relaunch.quit();
  });
}

}  // namespace vx::host

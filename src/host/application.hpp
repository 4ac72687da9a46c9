#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "host/app_context.hpp"
#include "host/app_handle.hpp"
#include "host/call.hpp"
#include "host/plugin_commands.hpp"

namespace vx::host {

// The page-side entry of the command bridge: one global object the host injects into the app's
// own page, with invoke(command, args) -> Promise and listen(event, handler) -> unlisten.
inline constexpr const char* kBridgeGlobal = "__VELLUMORIX_HOST__";

// The fixed origin the page is served from; browser storage belongs to it.
inline constexpr const char* kAppScheme = "vellumorix";
inline constexpr const char* kAppOrigin = "vellumorix://localhost";
static_assert(std::string_view(kAppOrigin).starts_with(std::string_view(kAppScheme)));

using InvokeHandler = std::function<bool(Call, const AppHandlePtr&)>;
using SetupHook = std::function<Result<void>(const AppHandlePtr&)>;

struct LaunchOptions {
  // Lets a WebDriver session drive the window; never on unless asked for on the command line.
  bool automation = false;
  // The program's arguments after its name, given again when the program restarts itself.
  std::vector<std::string> arguments;
};

class Application {
 public:
  virtual ~Application() = default;
  // Runs the event loop on the calling thread; creates the windows when the loop is ready, then
  // calls the setup hook once. Returns the exit status when the last window closed.
  virtual int run() = 0;
};

// Collects what the application is built from, in the order the start-up adds it.
class Builder {
 public:
  // Adds one of the host's plugins by name (dialog, fs, shell, store, process, updater); the path
  // and event services are always there.
  Builder& plugin(std::string name);
  // Adds a plugin command the program implements itself ("plugin:updater|check"); like every
  // plugin command it runs only when the window's grant admits its key.
  Builder& plugin_command(std::string key, PluginHandler handler);
  // Adds every command of `commands` the same way.
  Builder& plugin_commands(const PluginCommands& commands);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);

  // Builds the application from the context on the platform's web view; fails with the host's
  // description of what went wrong.
  Result<std::unique_ptr<Application>> build(AppContext context, const LaunchOptions& options);

  const std::vector<std::string>& plugins() const { return plugins_; }

 private:
  std::vector<std::string> plugins_;
  PluginCommands plugin_commands_;
  InvokeHandler handler_;
  SetupHook setup_;
};

}  // namespace vx::host

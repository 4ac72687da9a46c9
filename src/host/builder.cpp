#include "host/application.hpp"
#include "host/plugins/store_plugin.hpp"

namespace vx::host {

Builder& Builder::plugin(std::string name) {
  // A plugin that needs nothing of the platform is made here; the platform's application makes
  // the others from their names.
  if (name == "store") add_store_commands(plugin_commands_);
  plugins_.push_back(std::move(name));
  return *this;
}

Builder& Builder::plugin_command(std::string key, PluginHandler handler) {
  plugin_commands_.add(std::move(key), std::move(handler));
  return *this;
}

Builder& Builder::plugin_commands(const PluginCommands& commands) {
  commands.each([this](const std::string& key, const PluginHandler& handler) { plugin_commands_.add(key, handler); });
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

}  // namespace vx::host

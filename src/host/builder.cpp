#include "host/application.hpp"

namespace vx::host {

Builder& Builder::plugin(std::string name) {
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

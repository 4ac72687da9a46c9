#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "host/app_handle.hpp"
#include "host/call.hpp"

namespace vx::host {

// The body of one plugin command. It runs on a worker thread of the task runtime, after the call
// passed the permission check, and answers through the call's responder (from any thread).
using PluginHandler = std::function<void(Call call, const AppHandlePtr& handle)>;

// Plugin command keys ("plugin:fs|write_file") to their bodies. The host adds its own plugins'
// commands; the program may add commands of plugins it implements itself (the updater's).
class PluginCommands {
 public:
  void add(std::string key, PluginHandler handler) { handlers_.insert_or_assign(std::move(key), std::move(handler)); }
  const PluginHandler* find(std::string_view key) const {
    auto it = handlers_.find(key);
    return it == handlers_.end() ? nullptr : &it->second;
  }
  template <typename Fn>
  void each(Fn&& fn) const {
    for (const auto& [key, handler] : handlers_) fn(key, handler);
  }

 private:
  std::map<std::string, PluginHandler, std::less<>> handlers_;
};

}  // namespace vx::host

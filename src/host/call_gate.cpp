/*
 * Sends one page call to whatever answers it. A name with the plugin prefix must first be admitted
 * by the permission authority, then goes to the event listeners or to a plugin body on the
 * runtime. Any other name needs a local source and is offered to the automation commands, when
 * those are on, before the program's handler.
 */
#include "host/call_gate.hpp"

#include <utility>

#include "host/automation_calls.hpp"

namespace vx::host {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

}  // namespace

// The text after the origin must be empty or start with a slash, so an address that merely begins
// with the origin's characters, such as a longer host name, does not match.
bool is_app_page(std::string_view url) {
  std::string_view origin = kAppOrigin;
  return url == origin || (url.starts_with(origin) && url.substr(origin.size()).starts_with("/"));
}

void CallGate::dispatch(Call call, const CallSource& source, const AppHandlePtr& handle) const {
  if (call.command.starts_with(kPluginPrefix)) {
    if (!permissions_->admits(call.command, source)) return call.responder->reject(not_allowed_by_acl(call.command));
    if (call.command == "plugin:event|listen" || call.command == "plugin:event|unlisten")
      return event_command(call, handle);
    const PluginHandler* handler = plugins_.find(call.command);
    if (handler == nullptr) return call.responder->reject("Command " + call.command + " not found");
    // The task owns a copy of the handler, the call and the handle, so it needs nothing of this
    // stack frame when it runs later.
    handle->runtime().spawn(
        [handler = *handler, call = std::move(call), handle]() mutable { handler(std::move(call), handle); });
    return;
  }

  if (!source.local) return call.responder->reject(kBridgeClosed);
  if (answers_) {
    if (call.command == kAutomationDialogAnswerCommand) {
      answers_->push(call.args.is_object() ? call.args.value("answer", nlohmann::json()) : nlohmann::json());
      return call.responder->resolve(nullptr);
    }
    if (take_automation_call(call, handle)) return;
  }
  // Both are copied out first because the call is moved into the handler, and the rejection below
  // still needs them.
  std::string name = call.command;
  auto responder = call.responder;
  if (!app_commands_ || !app_commands_(std::move(call), handle)) responder->reject("Command " + name + " not found");
}

void CallGate::event_command(Call& call, const AppHandlePtr& handle) const {
  const nlohmann::json& args = call.args;
  bool listen = call.command == "plugin:event|listen";
  const char* id_key = listen ? "handler" : "eventId";
  // The JSON library stores a whole number as signed or unsigned depending on how it was made, so
  // both kinds pass; -1 and 1.5 do not.
  auto whole = [](const nlohmann::json& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
  };
  if (!args.is_object() || !args.contains("event") || !args["event"].is_string() ||
      args["event"].get_ref<const std::string&>().empty() || !args.contains(id_key) || !whole(args[id_key])) {
    return call.responder->reject(std::string("invalid args for command ") + (listen ? "listen" : "unlisten") +
                                  ": expected {event, " + id_key + "}");
  }
  std::string event = args["event"].get<std::string>();
  std::uint64_t id = args[id_key].get<std::uint64_t>();
  if (listen) {
    auto early = listeners_->listen(event, id);
    // The listen call is answered before the payloads that listen returned are emitted.
    call.responder->resolve(id);
    for (const auto& payload : early) handle->emit(event, payload);
  } else {
    listeners_->unlisten(event, id);
    call.responder->resolve(nullptr);
  }
}

}  // namespace vx::host

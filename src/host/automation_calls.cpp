#include "host/automation_calls.hpp"

#include <string>
#include <utility>

namespace vx::host {

bool take_automation_call(Call& call, const AppHandlePtr& handle) {
  if (call.command != kAutomationEmitCommand) return false;
  if (!call.args.is_object() || !call.args.contains("event") || !call.args["event"].is_string()) {
    call.responder->reject("automation_emit needs an event name");
    return true;
  }
  std::string name = call.args["event"].get<std::string>();
  nlohmann::ordered_json payload = call.args.contains("payload") ? call.args["payload"] : nlohmann::json();
  handle->runtime().spawn(
      [handle, responder = std::move(call.responder), name = std::move(name), payload = std::move(payload)] {
        handle->emit(name, payload);
        responder->resolve(nullptr);
      });
  return true;
}

}  // namespace vx::host

/*
 * Answers the two automation commands. The arguments are checked on the calling thread, and a bad
 * call is rejected there; a good one moves into a task on the runtime, which does the work and
 * resolves it. Either way the call counts as taken, and true means that its responder has been
 * used or moved away.
 */
#include "host/automation_calls.hpp"

#include <cstddef>
#include <string>
#include <utility>

namespace vx::host {
namespace {

bool take_emit(Call& call, const AppHandlePtr& handle) {
  if (!call.args.is_object() || !call.args.contains("event") || !call.args["event"].is_string()) {
    call.responder->reject("automation_emit needs an event name");
    return true;
  }
  std::string name = call.args["event"].get<std::string>();
  // A missing payload is sent as null.
  nlohmann::ordered_json payload = call.args.contains("payload") ? call.args["payload"] : nlohmann::json();
  handle->runtime().spawn(
      [handle, responder = std::move(call.responder), name = std::move(name), payload = std::move(payload)] {
        // The event goes out before the answer, so the caller's promise is not resolved ahead of
        // the emit call.
        handle->emit(name, payload);
        responder->resolve(nullptr);
      });
  return true;
}

bool take_echo(Call& call, const AppHandlePtr& handle) {
  if (!call.args.is_object()) {
    call.responder->reject("automation_echo needs an object of arguments");
    return true;
  }
  const auto size = call.args.find("answerSize");
  // Negative and fractional numbers are rejected here, so the conversion to a size in the task
  // starts from an unsigned value.
  if (size != call.args.end() && !size->is_number_unsigned()) {
    call.responder->reject("automation_echo needs a whole answerSize");
    return true;
  }
  handle->runtime().spawn([call = std::move(call)] {
    // Looked up again because the outer iterator belongs to the arguments as they were before the
    // move.
    const auto size = call.args.find("answerSize");
    if (size == call.args.end()) {
      call.responder->resolve(call.args.value("payload", nlohmann::json()));
      return;
    }
    // Every character base64 uses, repeated.
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t length = size->get<std::size_t>();
    std::string text;
    text.reserve(length);
    while (text.size() + kAlphabet.size() <= length) text += kAlphabet;
    // Fills up the rest: the alphabet has 64 characters, so a length of 150 takes two whole copies
    // and then 22 characters.
    text += kAlphabet.substr(0, length - text.size());
    call.responder->resolve(std::move(text));
  });
  return true;
}

}  // namespace

bool take_automation_call(Call& call, const AppHandlePtr& handle) {
  if (call.command == kAutomationEmitCommand) return take_emit(call, handle);
  if (call.command == kAutomationEchoCommand) return take_echo(call, handle);
  return false;
}

}  // namespace vx::host

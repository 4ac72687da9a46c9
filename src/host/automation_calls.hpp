#pragma once

#include "host/app_handle.hpp"
#include "host/call.hpp"

namespace vx::host {

// Commands only a window started for automation (--automation) answers, for end-to-end tests
// and benchmarks; both answer from a task on the runtime's worker threads, as every command does.
//
// "automation_emit" {event, payload}: sends the event to the window as the back end's own events
// are sent, then answers null, so tests can see events reach the page.
inline constexpr const char* kAutomationEmitCommand = "automation_emit";
// "automation_echo" {payload, answerSize?}: answers the payload as it came, or, with answerSize,
// a text of that many characters instead, so a test can send and receive large values apart.
inline constexpr const char* kAutomationEchoCommand = "automation_echo";

// Takes the call and gives true when it is an automation call; gives false and leaves it alone
// otherwise.
bool take_automation_call(Call& call, const AppHandlePtr& handle);

}  // namespace vx::host

#pragma once

#include "host/app_handle.hpp"
#include "host/call.hpp"

namespace vx::host {

// "automation_emit" {event, payload}: sends the event to the window from a task on the runtime's
// worker threads, as the back end's own events are sent, then answers null. Only a window started
// for automation (--automation) answers it: end-to-end tests use it to see events reach the page.
inline constexpr const char* kAutomationEmitCommand = "automation_emit";

// Takes the call and gives true when it is an automation call; gives false and leaves it alone
// otherwise.
bool take_automation_call(Call& call, const AppHandlePtr& handle);

}  // namespace vx::host

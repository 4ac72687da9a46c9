#pragma once

#include <string>

namespace vx::host {

// The script injected at document start into the app's own page only. It defines the bridge
// global; `post` is the platform's expression that sends `message` (a call's JSON text, or an
// array of that text and ArrayBuffers) to the host and returns a promise of the host's reply;
// every call carries `token` (new_call_token).
std::string bridge_script(const std::string& post, const std::string& token);

// The script that delivers one event to the page's listeners.
std::string event_script(const std::string& event, const std::string& payload_json);

}  // namespace vx::host

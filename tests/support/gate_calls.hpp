#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "host/call_gate.hpp"

namespace vx::testing {

// A call's answer as the page gets it.
struct GateAnswer {
  bool ok = false;
  std::string text;  // the result's JSON text, or the rejection
};

// What the call's window and page are: the main window on the app's own page unless a test says
// otherwise.
struct GateCaller {
  std::string window = "main";
  std::string page = "vellumorix://localhost/";
};

// Sends one call through `gate`, as the bridge hands it over, and waits for its answer. A call
// still unanswered at `limit` fails the test and gives a rejection saying so, instead of holding
// the test for good; an answer that comes later is dropped.
GateAnswer call_gate(const host::CallGate& gate, const host::AppHandlePtr& handle, const std::string& command,
                     nlohmann::json args, const GateCaller& caller = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace vx::testing

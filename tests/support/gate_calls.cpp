/*
 * Turns the gate's asynchronous answer into a return value: the responder fulfils a promise on
 * which the calling thread waits, up to a limit.
 */
#include "support/gate_calls.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <utility>

namespace vx::testing {

GateAnswer call_gate(const host::CallGate& gate, const host::AppHandlePtr& handle, const std::string& command,
                     nlohmann::json args, const GateCaller& caller, std::chrono::milliseconds limit) {
  // Shared with the responder, which may answer after the wait has given up.
  auto promise = std::make_shared<std::promise<GateAnswer>>();
  auto future = promise->get_future();
  // A promise takes one value, so a second answer would make set_value throw std::future_error.
  auto responder = std::make_shared<host::Responder>([promise](bool ok, const std::string& text) {
    promise->set_value({ok, text});
  });
  gate.dispatch(host::Call{command, std::move(args), responder},
                {caller.window, caller.window, host::is_app_page(caller.page), caller.page}, handle);
  // Gives up this function's own reference, so that the wait below does not itself keep the
  // responder alive.
  responder.reset();
  if (future.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << command << " had no answer within " << limit.count() << " ms";
    return {false, "no answer within the test's limit"};
  }
  return future.get();
}

}  // namespace vx::testing

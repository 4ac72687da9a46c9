#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "config/app_context.hpp"

namespace vx::config {

inline constexpr std::size_t kContextThreadStackBytes = std::size_t{8} * 1024 * 1024;
inline constexpr const char* kContextThreadName = "generated-ctx";

// What the start-up finds after joining the context-creation thread.
struct ContextThreadOutcome {
  std::optional<host::AppContext> context;  // set when the builder returned
  bool panicked = false;                    // the builder failed inside the thread
  std::string thread_error;                 // non-empty when the thread could not be created
};

using ContextBuilder = std::function<host::AppContext(EmbeddedAssetTable)>;

// Creates the 8 MiB context-creation thread, moves the table into it, runs `builder` there and
// joins it. Tests ask for a stack the system cannot give, to see the thread not created.
ContextThreadOutcome build_context_on_thread(EmbeddedAssetTable table,
                                             const ContextBuilder& builder = app_context_thread_body,
                                             std::size_t stack_bytes = kContextThreadStackBytes);

}  // namespace vx::config

#include "config/context_thread.hpp"

#include <cstdlib>
#include <new>

#include "host/named_thread.hpp"

namespace vx::config {

ContextThreadOutcome build_context_on_thread(EmbeddedAssetTable table, const ContextBuilder& builder,
                                             std::size_t stack_bytes) {
  ContextThreadOutcome outcome;
  auto created = host::run_on_named_thread(kContextThreadName, stack_bytes, [&] {
    try {
      outcome.context.emplace(builder(table));
    } catch (const std::bad_alloc&) {
      // Running out of memory is not a panic: the process ends at once.
      std::abort();
    } catch (...) {
      outcome.panicked = true;
    }
  });
  if (!created) outcome.thread_error = created.error().message;
  return outcome;
}

}  // namespace vx::config

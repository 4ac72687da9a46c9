/*
 * Runs a body on a new thread with a given name and stack size, and blocks the caller until it
 * ends. Name and body travel in a heap record that `thread_entry` takes over.
 */
#include "host/named_thread.hpp"

#include <pthread.h>

#include <memory>

#include "host/linux/errno_error.hpp"

namespace vx::host {
namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* thread_entry(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  // Linux limits thread names to 15 bytes.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->body();
  return nullptr;
}

}  // namespace

Result<void> run_on_named_thread(const std::string& name, std::size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(body)});
  // pthread calls return their error code, so `rc` holds the first failure; until creation
  // succeeds the record stays owned here.
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_entry, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return errno_error(rc);
  // The new thread owns the start record now and frees it.
  static_cast<void>(start.release());
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace vx::host

#pragma once

#include <pthread.h>

#include <cstddef>
#include <string>

namespace vx::testing {

// The name and the stack size of the calling thread, as the system reports them.
struct ThreadFacts {
  std::string name;
  std::size_t stack_bytes = 0;
};

inline ThreadFacts current_thread_facts() {
  ThreadFacts facts;
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  facts.name = name;
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &facts.stack_bytes);
  pthread_attr_destroy(&attr);
  return facts;
}

}  // namespace vx::testing

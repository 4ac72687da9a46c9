/*
 * Passes each log record to one process-wide sink, or to standard error when none is set. A single
 * mutex guards both replacing the sink and calling it.
 */
#include "common/log.hpp"

#include <cstdio>
#include <mutex>

namespace vx::log {
namespace {

std::mutex sink_mutex;
Sink current_sink;

void write_to_stderr(const Record& record) {
  std::fprintf(stderr, "[%s %s] %s\n", std::string(level_name(record.level)).c_str(), record.target.c_str(),
               record.message.c_str());
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

Sink set_sink(Sink sink) {
  std::lock_guard lock(sink_mutex);
  std::swap(current_sink, sink);
  return sink;
}

void write(Level level, std::string_view target, std::string_view message) {
  Record record{level, std::string(target), std::string(message)};
  // Held while the sink runs, so records arrive one at a time. A sink must not call write or
  // set_sink itself, because this mutex is not recursive.
  std::lock_guard lock(sink_mutex);
  if (current_sink) {
    current_sink(record);
  } else {
    write_to_stderr(record);
  }
}

}  // namespace vx::log

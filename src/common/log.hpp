#pragma once

#include <functional>
#include <string>
#include <string_view>

// Diagnostics as records with a level and the module path as target. By default they go to
// standard error; tests swap in a sink of their own to read them.
namespace vx::log {

enum class Level { Info, Warn, Error };

struct Record {
  Level level;
  std::string target;
  std::string message;
};

using Sink = std::function<void(const Record&)>;

// Replaces the sink; an empty function restores the standard-error sink. Returns the old one.
Sink set_sink(Sink sink);

void write(Level level, std::string_view target, std::string_view message);
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }

std::string_view level_name(Level level);

}  // namespace vx::log

#pragma once

#include <cstdio>
#include <fstream>
#include <ios>
#include <iterator>
#include <optional>
#include <string>

namespace vx::testing {

// The whole of /proc/<pid>/<name>, or "" once the process is gone. A process may end between
// opening its file and reading it: the read then fails (ESRCH), which the stream's buffer reports
// by throwing.
inline std::string process_file(int pid, const char* name) {
  try {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return "";
  }
}

// What /proc/<pid>/stat says of a process: its state letter ('Z' for a zombie), its parent and
// its process group.
struct ProcessStat {
  char state = 0;
  int parent = 0;
  int group = 0;
};

// Nothing once the process is gone.
inline std::optional<ProcessStat> process_stat(int pid) {
  std::string line = process_file(pid, "stat");
  // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
  auto after_name = line.rfind(')');
  ProcessStat stat;
  if (after_name == std::string::npos ||
      std::sscanf(line.c_str() + after_name + 1, " %c %d %d", &stat.state, &stat.parent, &stat.group) != 3) {
    return std::nullopt;
  }
  return stat;
}

// Whether the process is gone; a zombie is dead, only not yet reaped.
inline bool process_gone(int pid) {
  auto stat = process_stat(pid);
  return !stat || stat->state == 'Z';
}

}  // namespace vx::testing

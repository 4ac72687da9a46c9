#pragma once

#include <string>
#include <vector>

// What the benchmarks read of a process from /proc.
namespace vx::bench {

// The fields of /proc/<pid>/stat, with the pid and the parenthesised name (which may hold
// spaces) together as the first: the kernel's field n is at n - 2 from the third on. Empty when
// the process is gone.
std::vector<std::string> stat_fields(int pid);

// The process's start as Unix time in milliseconds (to the kernel's clock tick, 10 ms).
double process_start_ms(int pid);

}  // namespace vx::bench

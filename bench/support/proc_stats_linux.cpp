/*
 * Reads a process's kernel stat line and converts its start tick to wall-clock time by way of the
 * machine's uptime.
 */
#include "proc_stats_linux.hpp"

#include <unistd.h>

#include <ctime>
#include <sstream>

#include "support/process_stat_linux.hpp"

namespace vx::bench {

std::vector<std::string> stat_fields(int pid) {
  std::string text = testing::process_file(pid, "stat");
  std::vector<std::string> fields;
  // Searched from the right because the name itself may contain a closing parenthesis.
  auto close = text.rfind(')');
  if (close == std::string::npos) return fields;
  fields.push_back(text.substr(0, close + 1));
  std::istringstream rest(text.substr(close + 2));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

double process_start_ms(int pid) {
  double ticks = std::stod(stat_fields(pid).at(20));  // field 22, starttime
  timespec boot{}, real{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  clock_gettime(CLOCK_REALTIME, &real);
  double since_boot_ms = boot.tv_sec * 1e3 + boot.tv_nsec / 1e6;
  double now_ms = real.tv_sec * 1e3 + real.tv_nsec / 1e6;
  // At 100 ticks a second, tick 5000 is 50000 ms after boot; with 60000 ms of uptime the process
  // began 10000 ms ago.
  return now_ms - (since_boot_ms - ticks * 1000.0 / sysconf(_SC_CLK_TCK));
}

}  // namespace vx::bench

#include "proc_stats_linux.hpp"

#include <unistd.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vx::bench {

// The whole of a file under /proc, or "" once the process is gone: reading the file of a process
// that ends meanwhile fails (ESRCH), which the stream reports by throwing.
static std::string proc_file(int pid, const char* name) {
  try {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return "";
  }
}

std::vector<std::string> stat_fields(int pid) {
  std::string text = proc_file(pid, "stat");
  std::vector<std::string> fields;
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
  return now_ms - (since_boot_ms - ticks * 1000.0 / sysconf(_SC_CLK_TCK));
}

}  // namespace vx::bench

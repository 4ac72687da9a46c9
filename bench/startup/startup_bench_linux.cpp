// Start-up benchmark: how long the window takes from process start to the page's first script
// running and to its first screen standing in the frame, and the program's resident memory once
// idle. Drives the real program through WebKitWebDriver; run it under a display (scripts in
// bench/README.md).
//
//   startup_bench <program> [runs]
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "e2e/webdriver.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> stat_fields(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> fields;
  auto close = text.rfind(')');
  if (close == std::string::npos) return fields;
  fields.push_back(text.substr(0, close + 1));  // pid and (comm): fields 1 and 2 as one
  std::istringstream rest(text.substr(close + 2));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// Process start as Unix time in milliseconds (10 ms resolution of the kernel's clock ticks).
double process_start_ms(int pid) {
  auto fields = stat_fields(pid);
  double ticks = std::stod(fields.at(20));  // field 22, starttime
  timespec boot{}, real{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  clock_gettime(CLOCK_REALTIME, &real);
  double since_boot_ms = boot.tv_sec * 1e3 + boot.tv_nsec / 1e6;
  double now_ms = real.tv_sec * 1e3 + real.tv_nsec / 1e6;
  return now_ms - (since_boot_ms - ticks * 1000.0 / sysconf(_SC_CLK_TCK));
}

long rss_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Resident memory of the program and of the web view's helper processes it started.
std::pair<long, long> idle_rss(int pid) {
  long own = rss_kib(pid), helpers = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    int child = std::atoi(entry.path().filename().c_str());
    if (child <= 0 || child == pid) continue;
    auto fields = stat_fields(child);
    if (fields.size() > 2 && std::atoi(fields[2].c_str()) == pid) helpers += rss_kib(child);
  }
  return {own, helpers};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: startup_bench <program> [runs]\n");
    return 2;
  }
  std::string program = fs::canonical(argv[1]).string();
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  fs::path home = fs::temp_directory_path() / ("vellumorix-bench-" + std::to_string(getpid()));
  vx::e2e::DriverProcess driver(
      {{"XDG_DATA_HOME", (home / "data").string()}, {"XDG_CACHE_HOME", (home / "cache").string()}});
  std::vector<double> startup, first_route, own_rss, helper_rss;
  for (int run = 0; run < runs; ++run) {
    vx::e2e::Session session(driver.base_url(), program);
    session.wait_for("performance.getEntriesByName('vellumorix:first-route').length > 0", std::chrono::seconds(30));
    nlohmann::json marks = session.execute(
        "return ['vellumorix:first-script', 'vellumorix:first-route'].map((name) => "
        "performance.timeOrigin + performance.getEntriesByName(name)[0].startTime);");
    int pid = vx::e2e::find_process_by_exe(program);
    double start = process_start_ms(pid);
    startup.push_back(marks[0].get<double>() - start);
    first_route.push_back(marks[1].get<double>() - start);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    auto [own, helpers] = idle_rss(pid);
    own_rss.push_back(own / 1024.0);
    helper_rss.push_back(helpers / 1024.0);
    std::printf(
        "run %d: first script after %.0f ms, first screen after %.0f ms; idle RSS %.1f MiB (web view "
        "helpers %.1f MiB)\n",
        run + 1, startup.back(), first_route.back(), own_rss.back(), helper_rss.back());
    session.close();
  }
  std::printf(
      "median: first script after %.0f ms, first screen after %.0f ms; idle RSS %.1f MiB (web view helpers "
      "%.1f MiB)\n",
      median(startup), median(first_route), median(own_rss), median(helper_rss));
  fs::remove_all(home);
  return 0;
}

// Start-up benchmark: how long the window takes from process start to the page's first script
// running and to its first screen standing in the frame, and the program's resident memory once
// idle. Drives the real program through WebKitWebDriver; run it under a display (scripts in
// bench/README.md).
//
//   startup_bench <program> [runs]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "e2e/webdriver.hpp"
#include "proc_stats_linux.hpp"

namespace {

namespace fs = std::filesystem;

using vx::bench::process_start_ms;
using vx::bench::stat_fields;
using vx::e2e::resident_kib;

// Resident memory of the program and of the web view's helper processes it started.
std::pair<long, long> idle_rss(int pid) {
  long own = resident_kib(pid), helpers = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    int child = std::atoi(entry.path().filename().c_str());
    if (child <= 0 || child == pid) continue;
    auto fields = stat_fields(child);
    if (fields.size() > 2 && std::atoi(fields[2].c_str()) == pid) helpers += resident_kib(child);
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

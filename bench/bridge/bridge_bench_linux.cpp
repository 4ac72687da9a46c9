// Command bridge benchmark: how fast a large argument crosses from the page to the host, how fast
// a large answer crosses back, and how long a small call takes. Drives the real program through
// WebKitWebDriver and times the calls in the page; run it under a display (bench/README.md).
//
//   bridge_bench <program> [MiB] [runs]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "e2e/webdriver.hpp"

namespace {

namespace fs = std::filesystem;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::vector<double> numbers(const nlohmann::json& values) { return values.get<std::vector<double>>(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bridge_bench <program> [MiB] [runs]\n");
    return 2;
  }
  const std::string program = fs::canonical(argv[1]).string();
  const double mib = argc > 2 ? std::atof(argv[2]) : 20;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
  const auto size = static_cast<long long>(mib * 1024 * 1024);
  fs::path home = fs::temp_directory_path() / ("vellumorix-bridge-bench-" + std::to_string(getpid()));
  int status = 0;
  {
    vx::e2e::DriverProcess driver(
        {{"XDG_DATA_HOME", (home / "data").string()}, {"XDG_CACHE_HOME", (home / "cache").string()}});
    vx::e2e::Session session(driver.base_url(), program);
    if (!session.wait_for("window.__VELLUMORIX_HOST__ && document.querySelector('#root').childElementCount > 0",
                          std::chrono::seconds(30))) {
      std::fprintf(stderr, "the page did not come up\n");
      return 1;
    }
    // Times in milliseconds, measured in the page around each call; every answer is checked, so a
    // fast wrong answer cannot pass for a fast one.
    nlohmann::json times = session.execute_async(
        "(async () => {"
        "  const host = window.__VELLUMORIX_HOST__;"
        "  const size = " +
        std::to_string(size) + ", runs = " + std::to_string(runs) +
        ";"
        "  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';"
        "  const payload = alphabet.repeat(Math.ceil(size / 64)).slice(0, size);"
        "  const timed = async (args, check) => {"
        "    const start = performance.now();"
        "    const answer = await host.invoke('automation_echo', args);"
        "    const ms = performance.now() - start;"
        "    if (!check(answer)) throw new Error('wrong answer');"
        "    return ms;"
        "  };"
        "  const up = [], down = [], small = [];"
        // Two rounds first that count for nothing: the page's compiler and allocator warm up.
        "  for (let i = -2; i < runs; i++) {"
        "    const sent = await timed({payload, answerSize: 0}, (a) => a === '');"
        "    const received = await timed({payload: '', answerSize: size}, (a) => a.length === size && a === payload);"
        "    if (i >= 0) up.push(sent), down.push(received);"
        "  }"
        // The page's clock is coarse (whole milliseconds), so small calls are timed in batches.
        "  const batch = async () => {"
        "    const start = performance.now();"
        "    for (let i = 0; i < 50; i++) {"
        "      if ((await host.invoke('automation_echo', {payload: i})) !== i) throw new Error('wrong answer');"
        "    }"
        "    return (performance.now() - start) / 50;"
        "  };"
        "  await batch();"
        "  for (let i = 0; i < 15; i++) small.push(await batch());"
        "  return {up, down, small};"
        "})().then(done, (error) => done({error: String(error)}));");
    if (times.contains("error")) {
      std::fprintf(stderr, "benchmark failed: %s\n", times["error"].get<std::string>().c_str());
      status = 1;
    } else {
      const double mb = static_cast<double>(size) / 1e6;
      auto up = numbers(times["up"]), down = numbers(times["down"]), small = numbers(times["small"]);
      for (int i = 0; i < runs; ++i) {
        std::printf("run %d: page to host %.0f ms (%.0f MB/s), host to page %.0f ms (%.0f MB/s)\n", i + 1, up[i],
                    mb / up[i] * 1e3, down[i], mb / down[i] * 1e3);
      }
      std::printf(
          "median, %.1f MiB: page to host %.0f ms (%.0f MB/s), host to page %.0f ms (%.0f MB/s); small call %.2f ms "
          "(%zu batches of 50)\n",
          mib, median(up), mb / median(up) * 1e3, median(down), mb / median(down) * 1e3, median(small), small.size());
    }
    session.close();
  }
  fs::remove_all(home);
  return status;
}

// Download throughput against the loopback test server.
//   download_bench serve <MiB> <port-file>   serves /file of that size until SIGINT or SIGTERM
//   download_bench fetch <url> <target> <bytes>   downloads it once and prints wall and CPU seconds
//   download_bench time <program> [args...]   runs a program and prints its wall and CPU seconds
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "common/log.hpp"
#include "loopback_http_server.hpp"
#include "sidecar/download/download_file.hpp"
#include "support/fake_app_handle.hpp"

extern char** environ;

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int serve(std::size_t mebibytes, const char* port_file) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto body = std::make_shared<std::string>(mebibytes << 20, '\0');
  for (std::size_t i = 0; i < body->size(); ++i) (*body)[i] = static_cast<char>(i * 2654435761u >> 24);
  vx::testing::LoopbackHttpServer server;
  server.serve_bytes("/file", body);
  std::ofstream(port_file) << server.port() << "\n";
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}

int fetch(const std::string& url, const std::string& target, std::uint64_t bytes) {
  vx::log::set_sink([](const vx::log::Record&) {});
  auto app = std::make_shared<vx::testing::FakeAppHandle>();
  double cpu_before = cpu_seconds();
  auto start = std::chrono::steady_clock::now();
  auto result = vx::sidecar::download_file(app, {"runtime", "Benchmark download", url, target, bytes, 0, 100, {}});
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = cpu_seconds() - cpu_before;
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message.c_str());
    return 1;
  }
  std::printf("%.6f %.6f\n", wall, cpu);
  return 0;
}

// Runs the program with inherited streams; wall and CPU time as `fetch` prints them.
int time_program(char** argv) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return 1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  std::printf("%.6f %.6f\n", wall, seconds(usage.ru_utime) + seconds(usage.ru_stime));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 4) return serve(std::stoul(argv[2]), argv[3]);
  if (mode == "fetch" && argc == 5) return fetch(argv[2], argv[3], std::stoull(argv[4]));
  if (mode == "time" && argc >= 3) return time_program(argv + 2);
  std::fprintf(stderr, "usage: %s serve <MiB> <port-file> | fetch <url> <target> <bytes> | time <program> [args...]\n",
               argv[0]);
  return 2;
}

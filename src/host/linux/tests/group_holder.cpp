// Plays the program in the tests of children bound to it: starts a bound child that starts a
// grandchild and writes its process group into the file named by the first argument, says "ready"
// once the file is written, then exits ("exit") or stays until it is killed ("stay"). Fails (3) when
// the child cannot be started and (4) when the file is not there within 20 s.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "host/child_process.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string group_file = argv[1];
  auto child = vx::host::spawn_child(vx::host::ChildSpec{
      .program = "/bin/sh",
      .args = {"-c", "sleep 300 & cut -d' ' -f5 /proc/$$/stat > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; wait", "sh",
               group_file},
      .die_with_parent = true});
  if (!child) return 3;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(group_file)) {
    if (std::chrono::steady_clock::now() > deadline) return 4;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::puts("ready");
  std::fflush(stdout);
  if (std::string(argv[2]) == "exit") return 0;
  for (;;) ::pause();
}

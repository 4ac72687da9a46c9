// Test helper: saves one presentation into a history folder in a process of its own, so that a
// test can kill the save part-way.
//
//   history_save_child <source> <history folder>
#include <cstdio>

#include "commands/history/history_commands.hpp"
#include "support/fake_app_handle.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: history_save_child <source> <history folder>\n");
    return 2;
  }
  vx::testing::FakeAppHandle handle;
  auto saved = vx::history::save_history_file(handle, argv[1], std::string(argv[2]), "images");
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().message.c_str());
    return 1;
  }
  return 0;
}

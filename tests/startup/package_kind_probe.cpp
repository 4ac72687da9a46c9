// Prints the package kind recorded in this program, for the test of tools/mark_package_kind.sh.
#include <cstdio>

#include "config/updater_settings.hpp"

int main() {
  std::puts(vx::config::package_kind_marker().c_str());
  return 0;
}

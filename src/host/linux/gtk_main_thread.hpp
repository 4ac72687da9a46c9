#pragma once

#include <functional>

namespace vx::host {

// Runs `fn` on the GTK main loop's thread, the only one that may touch widgets and the web view.
void on_main_thread(std::function<void()> fn);

}  // namespace vx::host

#pragma once

#include <functional>
#include <memory>

#include "host/native_dialogs.hpp"

namespace vx::host {

// GTK's native file choosers, which go through the desktop portal where one runs; `parent` gives
// the window they belong to (a GtkWindow*, or null), read on the GTK thread.
std::shared_ptr<NativeDialogs> gtk_dialogs(std::function<void*()> parent);

}  // namespace vx::host

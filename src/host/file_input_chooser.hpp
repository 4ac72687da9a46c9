#pragma once

#include <string>
#include <vector>

#include "host/native_dialogs.hpp"

namespace vx::host {

// The chooser that a page's file input opens. Its first filter, "Supported files", takes what the
// input's accept list names: name endings (".png") in any letter case and media types
// ("image/png", "image/*"); the second, "All files", takes every file. An input that accepts
// anything has "All files" alone. `multiple` lets the user pick several files.
OpenDialogRequest file_input_dialog(const std::vector<std::string>& accept, bool multiple);

}  // namespace vx::host

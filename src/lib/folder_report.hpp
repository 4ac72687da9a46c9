#pragma once

namespace vx {

// `vellumorix --print-folders`: writes the folders this program works with to standard output,
// one "<role>: <path>" line each, without opening a window: its resources, the OCR server's folder
// it starts the server from, its data folder, the web view's storage, the folder of presentations
// being converted, the default history folder, and where the log goes ("unknown" when a folder
// cannot be resolved). Shows a user, or a test of an installed copy, where the program looks.
// Returns the exit status.
int print_folders();

}  // namespace vx

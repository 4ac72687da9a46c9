#pragma once

#include <functional>
#include <memory>

#include "host/native_dialogs.hpp"

// GTK's own name, so that only .cpp files include its headers.
// NOLINTBEGIN(bugprone-reserved-identifier,modernize-use-using)
typedef struct _GtkFileFilter GtkFileFilter;
// NOLINTEND(bugprone-reserved-identifier,modernize-use-using)

namespace vx::host {

// GTK's native file choosers, which go through the desktop portal where one runs; `parent` gives
// the window they belong to (a GtkWindow*, or null), read on the GTK thread.
std::shared_ptr<NativeDialogs> gtk_dialogs(std::function<void*()> parent);

// GTK's form of a chooser's filter (a floating reference): each extension matched in any letter
// case, which GTK's own patterns do not do, and "*" matching every name.
GtkFileFilter* gtk_file_filter_of(const FileFilter& filter);

}  // namespace vx::host

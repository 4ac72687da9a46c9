#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "host/fs_scope.hpp"
#include "host/native_dialogs.hpp"
#include "host/plugin_commands.hpp"

namespace vx::host {

// The name to write when the user typed one without the chosen filter's extension: the filter's
// first extension added; the name as typed when it already ends in one of the filter's.
std::filesystem::path with_filter_extension(const std::filesystem::path& typed, const FileFilter* filter);

// "plugin:dialog|save" {options: {title?, defaultPath?, filters?}} and "plugin:dialog|open"
// {options: {title?, defaultPath?, directory?, multiple?, filters?}}. The save dialog completes
// the extension of the chosen filter and asks before replacing that final name; every path the
// user picks is admitted to `scope`, exactly that path, for the life of the process.
void add_dialog_commands(PluginCommands& commands, const std::shared_ptr<NativeDialogs>& dialogs,
                         const std::shared_ptr<FsScope>& scope);

}  // namespace vx::host

#pragma once

#include <memory>

#include "host/fs_scope.hpp"
#include "host/plugin_commands.hpp"

namespace vx::host {

// The file-system plugin's commands, every path checked against `scope` first ("forbidden path:
// <path>" and the file untouched otherwise):
// - "plugin:fs|exists" {path} -> bool
// - "plugin:fs|mkdir" {path, options?: {recursive?}} -> null
// - "plugin:fs|write_file" {path, data: the bytes (a binary value: a Uint8Array of the page), or
//   their base64} -> null; the bytes go to a fresh file beside the target that then replaces it,
//   so a failed write leaves the old file whole
// - "plugin:fs|read_file" {path} -> base64 of the bytes
void add_fs_commands(PluginCommands& commands, const std::shared_ptr<FsScope>& scope);

}  // namespace vx::host

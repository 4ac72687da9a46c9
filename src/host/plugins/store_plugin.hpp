#pragma once

#include "host/plugin_commands.hpp"

namespace vx::host {

// The store plugin: key-value stores, each a JSON object in a file under the app data folder,
// named by a path relative to that folder ("settings.json"); an absolute path, one with "..", and
// one whose file lies outside the folder once links are resolved are refused. A loaded store is
// held in memory under a number (its rid) for the life of the process; changes reach the file
// only on "save". Stored values nest arrays and objects at most 128 levels deep.
// - "plugin:store|load" {path, options?: {defaults?: {..}}} -> rid. The first load of a path reads
//   its file, or starts from the defaults when there is none; a later load of the same path gives
//   the same rid and the store as it is. A file that is not a JSON object, or nests deeper than a
//   value may, fails the load and is left untouched.
// - "plugin:store|get_store" {path} -> the rid of the path's loaded store, or null
// - {rid, key, value} set -> null; {rid, key} get -> [value or null, whether the key exists],
//   has -> bool, delete -> whether the key existed
// - {rid} clear -> null (no entries), reset -> null (the defaults of the first load), keys,
//   values, entries ([key, value] pairs), length; reload -> null: the file read again (the
//   defaults when it is gone; a damaged file fails and changes nothing); save -> null: the file
//   written whole, its folders created, so that a write cut short leaves the previous file.
void add_store_commands(PluginCommands& commands);

}  // namespace vx::host

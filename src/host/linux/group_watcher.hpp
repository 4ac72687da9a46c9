#pragma once

#include <sys/types.h>

#include "common/result.hpp"

namespace vx::host {

// A process group that ends with this program, however the program ends (a crash or SIGKILL
// included). Its first member is a watcher: a shell that blocks reading a pipe whose only writer is
// this process, and kills its own group once the read sees the end of the pipe, that is once the
// program is gone. The group's id is the watcher's pid, and the watcher is this process's child, so
// the id cannot be given to another group before this process has reaped the watcher: the watcher
// never signals anything but its own group, and `end_watched_group` reaps it only after the kill.
//
// Children that join the group (posix_spawn with POSIX_SPAWN_SETPGROUP and the group's id) and
// whatever they start in it go with the program.
struct WatchedGroup {
  pid_t id = -1;  // the group's id, which is also the watcher's pid
};

Result<WatchedGroup> start_watched_group();

// Kills every process in the group, the watcher included, and reaps the watcher.
void end_watched_group(WatchedGroup group);

}  // namespace vx::host

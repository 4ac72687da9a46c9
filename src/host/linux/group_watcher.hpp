#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "common/result.hpp"

namespace vx::host {

// A process group that ends with this program, however the program ends (a crash or SIGKILL
// included). Its first member is a watcher: a shell that blocks reading a pipe whose only writer is
// this process, and kills its own group once the read sees the end of the pipe, that is once the
// program is gone. The group's id is the watcher's pid, and the watcher is this process's child, so
// the id cannot be given to another group before this process has reaped the watcher: only `end`
// reaps it, right after its kill, and nothing here signals the group after that.
//
// The group is handed out only once the watcher has said that it runs, so no child ever joins a
// group without its guard. One thread of this program, started with the first group and kept for
// good, then waits for the end of every watcher (the end of a pipe that the watcher alone writes;
// nothing else is waited for or reaped): a watcher that ends while its group is in use and not by
// this program's kill (killed from outside, say) is logged, and the group is ended at once, so
// nothing in it runs on unguarded.
//
// Children that join the group (posix_spawn with POSIX_SPAWN_SETPGROUP and the group's id) and
// whatever they start in it go with the program.
class WatchedGroup {
 public:
  // Starts a watcher (the script run by `shell`) and gives its group once the watcher runs. `owner`
  // names the program that is to join the group, for the log. Fails with a text that says so when
  // the watcher cannot be started or ends before it runs; nothing of it is left then.
  static Result<std::shared_ptr<WatchedGroup>> start(const std::string& owner, const char* shell = "/bin/sh");

  WatchedGroup(pid_t id, std::string owner) : id_(id), owner_(std::move(owner)) {}

  // The group's id, which is also the watcher's pid.
  pid_t id() const { return id_; }

  // Runs `join`, which starts a process in the group, unless the group has been ended, and keeps
  // the group from being ended (and its id from being given away) meanwhile. False when it had been
  // ended: then `join` did not run.
  bool admit(const std::function<void()>& join);

  // Kills every process in the group, the watcher included; false, signalling nothing, once the
  // group has been ended.
  bool kill_members();

  // Kills every process in the group, the watcher included, and reaps the watcher; later calls do
  // nothing.
  void end();

 private:
  class Guard;

  // Called once the watcher has ended: ends the group, saying so unless this program killed it.
  void watcher_ended();
  void end_locked();

  const pid_t id_;
  const std::string owner_;
  std::mutex mutex_;
  bool killed_ = false;  // by this program, watcher and all
  bool ended_ = false;
};

}  // namespace vx::host

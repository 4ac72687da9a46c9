#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace vx::host {

// Where one of a child's output streams goes. Standard input is always the null device: no child
// of this program reads from the user's terminal or waits for input that never comes.
enum class ChildOutput { Null, Inherit, Pipe };

struct ChildSpec {
  // A path, or a bare name that is looked up in PATH.
  std::filesystem::path program{};
  std::vector<std::string> args{};
  // Added to the inherited environment in order; each replaces an inherited variable of that name.
  std::vector<std::pair<std::string, std::string>> env{};
  // The inherited working directory when empty.
  std::filesystem::path working_dir{};
  ChildOutput stdout_mode = ChildOutput::Null;
  ChildOutput stderr_mode = ChildOutput::Null;
  // The child and everything it starts end with this process, however it ends (a crash or a kill
  // included), and whatever the child leaves running ends when the child does: for a child that
  // must never outlive the program, such as a server it supervises or a setup step (with the
  // installers it runs) that would race the next start's setup. Only what leaves the child's
  // process group on purpose (a new session, say) escapes. The child is started only once what
  // guards it runs, and not at all when that cannot start; should the guard end first, the child
  // and its group are ended at once.
  bool die_with_parent = false;
};

// How a child ended: an exit code, or the number of the signal that killed it.
struct ExitStatus {
  std::optional<int> code;
  int signal = 0;

  bool success() const { return code == 0; }
};

// The read end of a child's output pipe. Reading blocks until data, end of stream or an error.
class OutputPipe {
 public:
  virtual ~OutputPipe() = default;
  // Up to `size` bytes; 0 at end of stream.
  virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
};

// A started child, in a process group of its own. Whoever drops it without waiting still gets it
// reaped, in the background, so no child is ever left as a zombie.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;

  virtual int id() const = 0;

  // The piped streams, each handed out once; empty when the stream was not piped or was taken.
  virtual std::unique_ptr<OutputPipe> take_stdout() = 0;
  virtual std::unique_ptr<OutputPipe> take_stderr() = 0;

  // Blocks until the child has ended and reaps it; later calls give the same status.
  virtual Result<ExitStatus> wait() = 0;

  // How the child ended, reaping it, or nothing while it still runs. Never blocks.
  virtual std::optional<ExitStatus> try_wait() = 0;

  // Ends the child forcibly, with everything it started in its process group. A child that has
  // already ended is not an error.
  virtual Result<void> kill() = 0;
};

// Starts the child; the error is the system's text for why it could not be started.
Result<std::unique_ptr<ChildProcess>> spawn_child(const ChildSpec& spec);

struct CapturedRun {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Runs the child to its end with both output streams piped and read at the same time, so a child
// that fills one pipe never blocks while the other is being read.
Result<CapturedRun> run_and_capture(ChildSpec spec);

}  // namespace vx::host

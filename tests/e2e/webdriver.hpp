#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx::e2e {

// A folder that is a file system of its own of `bytes` (a tmpfs), as a nearly full disk would be.
struct SmallDisk {
  std::filesystem::path folder;
  std::size_t bytes = 0;
};

// Runs WebKitWebDriver on a free loopback port for as long as the object lives.
class DriverProcess {
 public:
  // `env` entries are set for the driver and so for the program it launches. With `small_disk`,
  // the driver and the program run in a mount namespace of their own in which that existing
  // folder is a small disk; throws when the namespace cannot be made.
  explicit DriverProcess(const std::map<std::string, std::string>& env, std::optional<SmallDisk> small_disk = {});
  ~DriverProcess();
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int pid() const { return pid_; }
  // The path under which the test sees `path` as the driver and its program see it (their own
  // mounts included).
  std::filesystem::path as_seen_by_program(const std::filesystem::path& path) const;

 private:
  int pid_ = -1;
  int port_ = 0;
};

// One WebDriver session driving the real program window.
class Session {
 public:
  Session(std::string base_url, const std::string& program);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs `body` as the body of an async script; it must call done(value).
  nlohmann::json execute_async(const std::string& body);
  nlohmann::json execute(const std::string& body);
  // Clicks the first element matching the CSS selector with the pointer, as a user would: the
  // page sees a real user gesture, which a script's element.click() is not.
  void click(const std::string& css_selector);
  // Types `text` into the first element matching the selector; for a file input, `text` holds
  // the paths of the files to choose, one per line, as the user would pick them.
  void send_keys(const std::string& css_selector, const std::string& text);
  void navigate(const std::string& url);
  // Scripts run in the frame at `index` of the current page from now on, or with nothing, in the
  // top page again.
  void switch_to_frame(std::optional<int> index);
  std::string url();
  // Polls `condition` (a script expression) until it is truthy.
  bool wait_for(const std::string& condition, std::chrono::milliseconds timeout);
  // The window's {x, y, width, height}; setting asks the window for a new size and gives what it took.
  nlohmann::json window_rect();
  nlohmann::json set_window_size(int width, int height);
  // Performs WebDriver input actions (keys, pointer, wheel) as the user would, then releases them.
  void perform_actions(const nlohmann::json& actions);
  // Closes the session's window; the program decides what that does.
  void close_window();
  void close();

 private:
  nlohmann::json request(const std::string& method, const std::string& path, const nlohmann::json& body);
  // The WebDriver path of the first element matching the selector.
  std::string element_path(const std::string& css_selector);
  std::string base_url_;
  std::string id_;
};

// One HTTP exchange; gives the status (0 when nothing answered) and the body.
std::pair<long, std::string> http(const std::string& method, const std::string& url, const std::string& body);

// The pid of a running process whose executable is `program`, or -1.
int find_process_by_exe(const std::string& program);

// The pids of running processes whose environment holds `entry` ("NAME=value") exactly.
std::vector<int> find_processes_by_environment(const std::string& entry);

// The pid of the running process of `program` whose environment holds `entry`, or -1: one test's
// program among those of tests running beside it.
int find_program_by_environment(const std::filesystem::path& program, const std::string& entry);

// The process's resident memory in KiB; 0 once the process is gone.
long resident_kib(int pid);

// The pid of the process's parent, or -1.
int parent_of(int pid);

// Kills the process at once (SIGKILL), as a crash or the system would end it.
void kill_process(int pid);

}  // namespace vx::e2e

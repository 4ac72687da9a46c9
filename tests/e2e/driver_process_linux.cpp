// The WebDriver process and the program's process, on Linux.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "e2e/webdriver.hpp"
#include "support/process_stat_linux.hpp"

namespace vx::e2e {
namespace {

// The port is left at 0, so bind() picks a free one and getsockname() reads it back. The socket is
// closed so that the driver can bind the port itself.
int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// What the forked child needs to make its small disk, prepared before the fork: the child only
// makes system calls.
struct SmallDiskPlan {
  std::string folder, options, uid_map, gid_map;
  bool own_user_namespace = false;
};

SmallDiskPlan plan_small_disk(const SmallDisk& disk) {
  // Without the right to mount, a user namespace of our own grants it; the user stays who it is.
  bool root = geteuid() == 0;
  // An id map reads "inside outside count": for user 1000 it is "1000 1000 1", which maps that one
  // id to itself.
  return {disk.folder.string(), "size=" + std::to_string(disk.bytes),
          std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1",
          std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1", !root};
}

bool write_text(const char* file, const std::string& text) {
  int fd = open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The kernel takes an id map in a single write, so a short write counts as failure and is not
  // continued.
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// Gives the step that failed, or nullptr once the folder is a tmpfs in this process's own mount
// namespace (kept from the rest of the system: nothing mounted here propagates out).
const char* enter_small_disk(const SmallDiskPlan& plan) {
  if (plan.own_user_namespace) {
    // Must come first: the new user namespace grants the rights that the mount namespace and the
    // mounts below need.
    if (unshare(CLONE_NEWUSER) < 0) return "unshare(CLONE_NEWUSER)";
    // Without privileges, the kernel refuses gid_map until setgroups is denied, so the order of
    // these writes matters.
    if (!write_text("/proc/self/setgroups", "deny") || !write_text("/proc/self/uid_map", plan.uid_map) ||
        !write_text("/proc/self/gid_map", plan.gid_map))
      return "the user namespace's id maps";
  }
  if (unshare(CLONE_NEWNS) < 0) return "unshare(CLONE_NEWNS)";
  // Has to precede the tmpfs: the copied mounts keep their propagation until it is changed here.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0) return "making the mounts private";
  if (mount("tmpfs", plan.folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, plan.options.c_str()) < 0)
    return "mounting the tmpfs";
  return nullptr;
}

// Lets the constructor tell this failure from a failed exec, which exits with 127.
constexpr int kNoSmallDisk = 125;

}  // namespace

DriverProcess::DriverProcess(const std::map<std::string, std::string>& env, std::optional<SmallDisk> small_disk)
    : port_(free_loopback_port()) {
  std::optional<SmallDiskPlan> plan;
  if (small_disk) plan = plan_small_disk(*small_disk);
  pid_ = fork();
  if (pid_ == 0) {
    if (plan) {
      if (const char* failed = enter_small_disk(*plan)) {
        // Read before the first write, which could change errno.
        const char* reason = std::strerror(errno);
        for (const char* part : {"small disk: ", failed, ": ", reason, "\n"}) (void)!write(2, part, std::strlen(part));
        _exit(kNoSmallDisk);
      }
    }
    for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
    std::string port = "--port=" + std::to_string(port_);
    // exec keeps the process id and the namespaces, so pid_ becomes the driver's and the programs
    // it starts inherit the small disk.
    execlp("WebKitWebDriver", "WebKitWebDriver", port.c_str(), static_cast<char*>(nullptr));
    // Reached only if exec failed. _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  // 100 tries with pauses of 100 ms give the driver about 10 s, plus the time the requests take.
  for (int i = 0; i < 100; ++i) {
    if (http("GET", base_url() + "/status", "").first == 200) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      bool no_disk = WIFEXITED(status) && WEXITSTATUS(status) == kNoSmallDisk;
      throw std::runtime_error(no_disk ? "the small disk could not be made (see the error output)"
                                       : "WebKitWebDriver ended at its start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("WebKitWebDriver did not start");
}

DriverProcess::~DriverProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Waiting reaps the child and lets the owner delete its folders knowing that the driver has
    // ended.
    waitpid(pid_, nullptr, 0);
  }
}

std::filesystem::path DriverProcess::as_seen_by_program(const std::filesystem::path& path) const {
  // /proc/<pid>/root shows the files as that process sees them, small disk included.
  // relative_path() is needed because appending an absolute path would replace the prefix: for
  // process 42, /tmp/a becomes /proc/42/root/tmp/a.
  return std::filesystem::path("/proc") / std::to_string(pid_) / "root" / path.relative_path();
}

int find_process_by_exe(const std::string& program) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    int pid = std::atoi(entry.path().filename().c_str());
    // atoi gives 0 for names that are not numbers, such as "self", which skips them.
    if (pid <= 0) continue;
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path() / "exe", ec) == std::filesystem::path(program)) return pid;
  }
  return -1;
}

std::vector<int> find_processes_by_environment(const std::string& entry) {
  std::vector<int> pids;
  for (const auto& dir : std::filesystem::directory_iterator("/proc")) {
    int pid = std::atoi(dir.path().filename().c_str());
    if (pid <= 0) continue;
    // environ holds the variables the process was started with, separated by NUL. If it can't be
    // opened, the loop finds nothing and the process is passed over.
    std::ifstream in(dir.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(in, variable, '\0')) {
      if (variable == entry) {
        pids.push_back(pid);
        break;
      }
    }
  }
  return pids;
}

int find_program_by_environment(const std::filesystem::path& program, const std::string& entry) {
  for (int pid : find_processes_by_environment(entry)) {
    std::error_code ec;
    // Compares the files themselves, so program may be a symbolic link, whereas
    // find_process_by_exe needs the exact path.
    if (std::filesystem::equivalent(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec), program,
                                    ec)) {
      return pid;
    }
  }
  return -1;
}

long resident_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // Skips the six characters of the label; atol then passes the blanks and stops before the
    // unit.
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

int parent_of(int pid) {
  auto stat = vx::testing::process_stat(pid);
  return stat ? stat->parent : -1;
}

void kill_process(int pid) { ::kill(pid, SIGKILL); }

}  // namespace vx::e2e

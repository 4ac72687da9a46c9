// The WebDriver process and the program's process, on Linux.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "e2e/webdriver.hpp"

namespace vx::e2e {
namespace {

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

}  // namespace

DriverProcess::DriverProcess(const std::map<std::string, std::string>& env) : port_(free_loopback_port()) {
  pid_ = fork();
  if (pid_ == 0) {
    for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
    std::string port = "--port=" + std::to_string(port_);
    execlp("WebKitWebDriver", "WebKitWebDriver", port.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 100; ++i) {
    if (http("GET", base_url() + "/status", "").first == 200) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("WebKitWebDriver did not start");
}

DriverProcess::~DriverProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

int find_process_by_exe(const std::string& program) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    int pid = std::atoi(entry.path().filename().c_str());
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

int parent_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // "pid (name) state ppid ...": the name may hold blanks and parentheses, so read after its end.
  auto end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream rest(stat.substr(end + 1));
  std::string state;
  int parent = -1;
  rest >> state >> parent;
  return parent;
}

void kill_process(int pid) { ::kill(pid, SIGKILL); }

}  // namespace vx::e2e

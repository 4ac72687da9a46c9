#include "e2e/webdriver.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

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

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One HTTP exchange; gives the status (0 when nothing answered) and the body.
std::pair<long, std::string> http(const std::string& method, const std::string& url, const std::string& body) {
  CURL* curl = curl_easy_init();
  std::string response;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (method != "GET") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return {status, response};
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

Session::Session(std::string base_url, const std::string& program) : base_url_(std::move(base_url)) {
  nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", program}, {"args", {"--automation"}}}}}}}}};
  nlohmann::json value = request("POST", "/session", capabilities);
  id_ = value.at("sessionId").get<std::string>();
}

Session::~Session() {
  try {
    close();
  } catch (...) {
  }
}

void Session::close() {
  if (id_.empty()) return;
  std::string id = std::move(id_);
  id_.clear();
  http("DELETE", base_url_ + "/session/" + id, "");
}

nlohmann::json Session::request(const std::string& method, const std::string& path, const nlohmann::json& body) {
  auto [status, text] = http(method, base_url_ + path, body.dump());
  nlohmann::json reply = nlohmann::json::parse(text.empty() ? "{}" : text, nullptr, false);
  if (status != 200) throw std::runtime_error("WebDriver " + method + " " + path + " failed: " + text);
  return reply.value("value", nlohmann::json());
}

nlohmann::json Session::execute_async(const std::string& body) {
  std::string script = "const done = arguments[arguments.length - 1];\n" + body;
  return request("POST", "/session/" + id_ + "/execute/async", {{"script", script}, {"args", nlohmann::json::array()}});
}

nlohmann::json Session::execute(const std::string& body) {
  return request("POST", "/session/" + id_ + "/execute/sync", {{"script", body}, {"args", nlohmann::json::array()}});
}

void Session::close_window() { request("DELETE", "/session/" + id_ + "/window", nullptr); }

int find_process_by_exe(const std::string& program) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    int pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path() / "exe", ec) == std::filesystem::path(program)) return pid;
  }
  return -1;
}

std::string Session::element_path(const std::string& css_selector) {
  nlohmann::json element =
      request("POST", "/session/" + id_ + "/element", {{"using", "css selector"}, {"value", css_selector}});
  return "/session/" + id_ + "/element/" + element.begin().value().get<std::string>();
}

void Session::click(const std::string& css_selector) {
  request("POST", element_path(css_selector) + "/click", nlohmann::json::object());
}

void Session::send_keys(const std::string& css_selector, const std::string& text) {
  request("POST", element_path(css_selector) + "/value", {{"text", text}});
}

void Session::navigate(const std::string& url) { request("POST", "/session/" + id_ + "/url", {{"url", url}}); }

std::string Session::url() { return request("GET", "/session/" + id_ + "/url", nullptr).get<std::string>(); }

bool Session::wait_for(const std::string& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (execute("return Boolean(" + condition + ");") == true) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace vx::e2e

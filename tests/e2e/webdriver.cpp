/*
 * Speaks the WebDriver protocol over libcurl. Session methods build a path from id_ and a JSON
 * body, request() sends them through http() and unwraps the reply's "value", and an answer other
 * than 200 becomes an exception. The constructor obtains id_, on which the later calls depend, and
 * close() gives it up, after which the object can no longer drive the window.
 */
#include "e2e/webdriver.hpp"

#include <curl/curl.h>

#include <stdexcept>
#include <thread>

namespace vx::e2e {
namespace {

// libcurl calls this once per chunk, with data that is not null-terminated. Returning anything but
// the full byte count would make it abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

std::pair<long, std::string> http(const std::string& method, const std::string& url, const std::string& body) {
  CURL* curl = curl_easy_init();
  std::string response;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // libcurl keeps this pointer without copying the text, so body must live until the transfer
  // ends, as the caller's reference does. Setting it for a GET would send a body along.
  if (method != "GET") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  long status = 0;
  // A failed or timed-out transfer leaves status at 0, which request() rejects like any other
  // status that is not 200.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return {status, response};
}

Session::Session(std::string base_url, const std::string& program) : base_url_(std::move(base_url)) {
  nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", program}, {"args", {"--automation"}}}}}}}}};
  nlohmann::json value = request("POST", "/session", capabilities);
  // If the request throws, the constructor never completes and the destructor does not run, so no
  // session without an id is ever closed.
  id_ = value.at("sessionId").get<std::string>();
}

Session::~Session() {
  try {
    // An exception leaving a destructor would end the test program.
    close();
  } catch (...) {
  }
}

void Session::close() {
  if (id_.empty()) return;
  // The id is given up before the request, so a second close(), or the destructor after an
  // explicit one, sends nothing. A moved-from string has no guaranteed content, hence the clear().
  std::string id = std::move(id_);
  id_.clear();
  http("DELETE", base_url_ + "/session/" + id, "");
}

nlohmann::json Session::request(const std::string& method, const std::string& path, const nlohmann::json& body) {
  auto [status, text] = http(method, base_url_ + path, body.dump());
  // Parsing without exceptions lets an error page that is not JSON reach the status check, whose
  // message then carries the raw text.
  nlohmann::json reply = nlohmann::json::parse(text.empty() ? "{}" : text, nullptr, false);
  if (status != 200) throw std::runtime_error("WebDriver " + method + " " + path + " failed: " + text);
  return reply.value("value", nlohmann::json());
}

nlohmann::json Session::execute_async(const std::string& body) {
  // WebDriver passes its callback as the last argument, after those in args.
  std::string script = "const done = arguments[arguments.length - 1];\n" + body;
  return request("POST", "/session/" + id_ + "/execute/async", {{"script", script}, {"args", nlohmann::json::array()}});
}

nlohmann::json Session::execute(const std::string& body) {
  return request("POST", "/session/" + id_ + "/execute/sync", {{"script", body}, {"args", nlohmann::json::array()}});
}

nlohmann::json Session::window_rect() { return request("GET", "/session/" + id_ + "/window/rect", nullptr); }

nlohmann::json Session::set_window_size(int width, int height) {
  return request("POST", "/session/" + id_ + "/window/rect", {{"width", width}, {"height", height}});
}

void Session::perform_actions(const nlohmann::json& actions) {
  request("POST", "/session/" + id_ + "/actions", {{"actions", actions}});
  request("DELETE", "/session/" + id_ + "/actions", nullptr);
}

void Session::close_window() { request("DELETE", "/session/" + id_ + "/window", nullptr); }

std::string Session::element_path(const std::string& css_selector) {
  nlohmann::json element =
      request("POST", "/session/" + id_ + "/element", {{"using", "css selector"}, {"value", css_selector}});
  // The reply holds one member, whose value is the element's id, so it is read without naming the
  // key.
  return "/session/" + id_ + "/element/" + element.begin().value().get<std::string>();
}

void Session::click(const std::string& css_selector) {
  request("POST", element_path(css_selector) + "/click", nlohmann::json::object());
}

void Session::send_keys(const std::string& css_selector, const std::string& text) {
  request("POST", element_path(css_selector) + "/value", {{"text", text}});
}

void Session::navigate(const std::string& url) { request("POST", "/session/" + id_ + "/url", {{"url", url}}); }

void Session::switch_to_frame(std::optional<int> index) {
  request("POST", "/session/" + id_ + "/frame", {{"id", index ? nlohmann::json(*index) : nlohmann::json()}});
}

std::string Session::url() { return request("GET", "/session/" + id_ + "/url", nullptr).get<std::string>(); }

bool Session::wait_for(const std::string& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // The condition is pasted into a return statement, so it must be an expression. One that
    // throws in the page ends the wait with an exception instead of being tried again.
    if (execute("return Boolean(" + condition + ");") == true) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace vx::e2e

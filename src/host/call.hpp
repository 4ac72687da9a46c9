#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace vx::host {

// The one-shot answer to a command call. The first resolve or reject wins; a responder that is
// dropped unanswered rejects the call, so the page's promise always settles exactly once.
class Responder {
 public:
  // ok = true: `text` is the JSON text of the result; ok = false: `text` is the rejection text.
  using Reply = std::function<void(bool ok, std::string text)>;
  // Writes a result as the transport sends it; may throw, which rejects the call with the text.
  using Writer = std::function<std::string(const nlohmann::ordered_json& value)>;

  // Results reach `reply` as their JSON text, or as `writer` writes them.
  explicit Responder(Reply reply, Writer writer = {}) : reply_(std::move(reply)), writer_(std::move(writer)) {}
  ~Responder() { answer(false, "The command ended without an answer"); }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void resolve(const nlohmann::ordered_json& value) {
    std::string text;
    try {
      text = writer_ ? writer_(value) : value.dump();
    } catch (const std::exception& e) {
      answer(false, e.what());
      return;
    }
    answer(true, std::move(text));
  }
  void reject(const std::string& message) { answer(false, message); }

 private:
  void answer(bool ok, std::string text) {
    Reply reply;
    {
      std::lock_guard lock(mutex_);
      reply.swap(reply_);
    }
    if (reply) reply(ok, std::move(text));
  }

  std::mutex mutex_;
  Reply reply_;
  const Writer writer_;
};

// One call of a named command, as the bridge hands it over.
struct Call {
  std::string command;
  nlohmann::json args;
  std::shared_ptr<Responder> responder;
};

}  // namespace vx::host

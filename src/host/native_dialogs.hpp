#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// The system's file dialogs. Every method may be called from any thread; the dialog runs on the
// user-interface thread and `done` is called there once, when the user has answered.
namespace vx::host {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots, matched in any letter case; "*" takes every name
  std::vector<std::string> mime_types;  // "image/png", or "image/*" for a whole family
};

struct SaveDialogRequest {
  std::string title;
  std::string default_path;  // a name, or a path whose folder the dialog opens in
  std::vector<FileFilter> filters;
};

struct SaveDialogAnswer {
  std::filesystem::path path;         // as the user typed it
  std::optional<std::size_t> filter;  // the filter chosen when the user answered
};

struct OpenDialogRequest {
  std::string title;
  std::string default_path;
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

class NativeDialogs {
 public:
  virtual ~NativeDialogs() = default;
  // Nothing when the user cancelled.
  virtual void save(const SaveDialogRequest& request, std::function<void(std::optional<SaveDialogAnswer>)> done) = 0;
  virtual void open(const OpenDialogRequest& request,
                    std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) = 0;
  // Asks whether the existing file may be replaced.
  virtual void confirm_replace(const std::filesystem::path& path, std::function<void(bool)> done) = 0;
};

// Answers a window driven by automation gives its dialogs instead of the user, in order: a path
// text (a save or a single pick), an array of path texts, null (cancelled), or true/false (replace
// an existing file or not). Only a program started with --automation has them; with none queued
// the real dialog shows.
class ScriptedDialogAnswers {
 public:
  void push(nlohmann::json answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  std::optional<nlohmann::json> take() {
    std::lock_guard lock(mutex_);
    if (answers_.empty()) return std::nullopt;
    nlohmann::json answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

 private:
  std::mutex mutex_;
  std::deque<nlohmann::json> answers_;
};

// The real dialogs, answered from `answers` while it holds answers.
std::shared_ptr<NativeDialogs> scripted_dialogs(std::shared_ptr<NativeDialogs> real,
                                                std::shared_ptr<ScriptedDialogAnswers> answers);

}  // namespace vx::host

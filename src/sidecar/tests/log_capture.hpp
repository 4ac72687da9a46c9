/*
 * Records log output by swapping in its own sink on construction and putting the earlier one back
 * on destruction; a mutex guards the records.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/log.hpp"

namespace vx::testing {

// Collects the log records written while it lives.
class LogCapture {
 public:
  LogCapture() {
    previous_ = log::set_sink([this](const log::Record& record) {
      std::lock_guard lock(mutex_);
      records_.push_back(record);
    });
  }
  ~LogCapture() { log::set_sink(previous_); }

  std::vector<log::Record> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> texts;
    // records() returns a copy, so no lock is held here.
    for (const auto& record : records()) texts.push_back(record.message);
    return texts;
  }

 private:
  log::Sink previous_;
  mutable std::mutex mutex_;
  std::vector<log::Record> records_;
};

}  // namespace vx::testing

#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace vx::host {

// A fresh folder that only this user may enter, with a unique name beginning with `prefix`, made
// in `parent` (the system's temporary folder when empty). It is removed, with everything in it, when the object is
// dropped, so whatever was put there leaves with it, also when the work in it failed.
class PrivateFolder {
 public:
  static Result<PrivateFolder> create(std::string_view prefix, const std::filesystem::path& parent = {});

  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();

  std::filesystem::path path_;
};

}  // namespace vx::host

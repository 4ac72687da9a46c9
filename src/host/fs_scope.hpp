#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The folders the file-system plugin may touch for the page. Paths are compared folder by folder,
// never as text patterns: a folder name with "*" or "[" in it is just a name, and "/home/user2" is
// not below "/home/user". Every path is compared in its resolved form (links followed as far as
// the path exists), so a link cannot lead out of the scope.
namespace vx::host {

enum class ScopeReach {
  Folder,       // "$VAR": the folder itself
  Children,     // "$VAR/*": its direct children
  Descendants,  // "$VAR/**": everything below it
};

struct ScopeRule {
  std::filesystem::path folder;  // resolved, absolute
  ScopeReach reach = ScopeReach::Folder;
  friend bool operator==(const ScopeRule&, const ScopeRule&) = default;
};

// A folder variable ("APPCACHE", "HOME", ...) to its resolved folder; nothing when unknown.
using FolderResolver = std::function<std::optional<std::filesystem::path>(std::string_view variable)>;

// The rules of the scope values {"path": "$VAR", "$VAR/*" or "$VAR/**"}. A value of another form,
// or whose variable does not resolve to an absolute folder other than "/", gives no rule: it
// admits nothing rather than everything.
std::vector<ScopeRule> scope_rules(const std::vector<nlohmann::json>& values, const FolderResolver& folders);

// The path as the page wrote it, if it may be checked at all: absolute, with no ".." component and
// no NUL; "." components and repeated separators are dropped.
std::optional<std::filesystem::path> checked_call_path(std::string_view text);

bool rule_admits(const ScopeRule& rule, const std::filesystem::path& resolved);

class FsScope {
 public:
  FsScope(std::vector<ScopeRule> allow, std::vector<ScopeRule> deny)
      : allow_(std::move(allow)), deny_(std::move(deny)) {}

  // Whether a resolved path may be used: a path a dialog gave the user, or one an allow rule
  // reaches and no deny rule does.
  bool admits(const std::filesystem::path& resolved) const;

  // Admits exactly this resolved path (not what lies below it) for the life of the process.
  void admit_picked(const std::filesystem::path& resolved);

  const std::vector<ScopeRule>& allow() const { return allow_; }

 private:
  std::vector<ScopeRule> allow_;
  std::vector<ScopeRule> deny_;
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> picked_;
};

// "forbidden path: <path>", the rejection of a path outside the scope.
std::string forbidden_path(std::string_view path);

}  // namespace vx::host

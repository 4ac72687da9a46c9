/*
 * Decides which paths a page may use. Configured values become rules, a path's text is vetted
 * component by component, and a resolved path is then compared with the picked paths and the
 * rules. Nothing here follows links, so callers must resolve a path before asking for admission.
 */
#include "host/fs_scope.hpp"

namespace vx::host {
namespace {

// The components of an absolute, normalised path after its root.
std::vector<std::string> components(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path.relative_path()) {
    // A trailing separator yields an empty last part; skipping it makes "/a/b/" equal "/a/b".
    if (!part.empty()) parts.push_back(part.string());
  }
  return parts;
}

}  // namespace

std::vector<ScopeRule> scope_rules(const std::vector<nlohmann::json>& values, const FolderResolver& folders) {
  std::vector<ScopeRule> rules;
  for (const nlohmann::json& value : values) {
    if (!value.is_object() || !value.contains("path") || !value["path"].is_string()) continue;
    std::string_view pattern = value["path"].get_ref<const std::string&>();
    if (!pattern.starts_with("$")) continue;
    pattern.remove_prefix(1);
    ScopeReach reach = ScopeReach::Folder;
    if (pattern.ends_with("/**")) {
      reach = ScopeReach::Descendants;
      pattern.remove_suffix(3);
    } else if (pattern.ends_with("/*")) {
      reach = ScopeReach::Children;
      pattern.remove_suffix(2);
    }
    auto folder = folders(pattern);
    // The root has no components, so as a prefix it would match every absolute path.
    if (!folder || !folder->is_absolute() || components(*folder).empty()) continue;
    rules.push_back({*folder, reach});
  }
  return rules;
}

std::optional<std::filesystem::path> checked_call_path(std::string_view text) {
  if (!text.starts_with("/") || text.find('\0') != std::string_view::npos) return std::nullopt;
  std::filesystem::path path("/");
  std::size_t start = 1;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    if (part == "..") return std::nullopt;
    // "/a//./b" becomes "/a/b". A part holds no slash, so the append cannot replace the path built
    // so far.
    if (!part.empty() && part != ".") path /= std::string(part);
    start = end + 1;
  }
  return path;
}

bool rule_admits(const ScopeRule& rule, const std::filesystem::path& resolved) {
  std::vector<std::string> folder = components(rule.folder);
  std::vector<std::string> path = components(resolved);
  // The size test must come first, because std::equal reads as many components from the path as
  // the folder has.
  if (path.size() < folder.size() || !std::equal(folder.begin(), folder.end(), path.begin())) return false;
  // For folder "/srv/u" and path "/srv/u/a/b" this is 2, which Descendants admits and Children
  // does not.
  std::size_t below = path.size() - folder.size();
  switch (rule.reach) {
    case ScopeReach::Folder: return below == 0;
    case ScopeReach::Children: return below == 1;
    case ScopeReach::Descendants: return below >= 1;
  }
  return false;
}

bool FsScope::admits(const std::filesystem::path& resolved) const {
  {
    // Picked paths are looked up before the deny rules, so a pick wins over a denial. The lock
    // covers only this set; the rule lists are not changed after construction.
    std::lock_guard lock(mutex_);
    if (picked_.contains(resolved)) return true;
  }
  for (const ScopeRule& rule : deny_) {
    if (rule_admits(rule, resolved)) return false;
  }
  for (const ScopeRule& rule : allow_) {
    if (rule_admits(rule, resolved)) return true;
  }
  return false;
}

void FsScope::admit_picked(const std::filesystem::path& resolved) {
  std::lock_guard lock(mutex_);
  picked_.insert(resolved);
}

std::string forbidden_path(std::string_view path) { return "forbidden path: " + std::string(path); }

}  // namespace vx::host

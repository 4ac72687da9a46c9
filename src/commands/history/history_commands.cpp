#include "commands/history/history_commands.hpp"

#include <system_error>

#include "commands/history/history_dir.hpp"
#include "commands/history/history_names.hpp"
#include "commands/history/path_text.hpp"
#include "host/file_system.hpp"

namespace vx::history {
namespace {

Result<std::uint64_t> milliseconds_since_epoch(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  if (since_epoch.count() < 0) return fail("System time error: the system clock is set before the Unix epoch");
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

}  // namespace

Result<std::string> get_history_directory(const host::AppHandle& handle,
                                          const std::optional<std::string>& history_dir) {
  auto dir = resolve_history_dir(handle, history_dir);
  if (!dir) return dir.error();
  return path_text(*dir);
}

Result<std::vector<HistoryFile>> list_history_files(const host::AppHandle& handle,
                                                    const std::optional<std::string>& history_dir) {
  auto dir = resolve_history_dir(handle, history_dir);
  if (!dir) return dir.error();

  std::error_code ec;
  std::filesystem::directory_iterator entry(*dir, ec);
  if (ec) return os_error(ec).with_context("Unable to read history directory " + path_text(*dir));

  std::vector<HistoryFile> files;
  for (; entry != std::filesystem::directory_iterator(); entry.increment(ec)) {
    if (!has_presentation_extension(entry->path().filename().native())) continue;
    auto file = inspect_history_file(entry->path());
    if (!file) return file.error();
    files.push_back(std::move(file).value());
  }
  if (ec) return os_error(ec).with_context("Unable to read history entry");

  sort_history_newest_first(files);
  return files;
}

Result<HistoryFile> save_history_file(const host::AppHandle& handle, const std::string& source_path,
                                      const std::optional<std::string>& history_dir, const std::string& source_kind,
                                      const Clock& clock) {
  if (auto source = host::file_metadata(source_path); !source) {
    return source.error().with_message("Generated file not found: " + source_path);
  }

  auto dir = resolve_history_dir(handle, history_dir);
  if (!dir) return dir.error();

  auto time = milliseconds_since_epoch(clock());
  if (!time) return time.error();

  const std::string stem = sanitize_file_stem(source_kind);
  // A name can appear between the check and the exclusive create (another save in the same
  // millisecond, say); the copy then moves on to the next counter instead of replacing it.
  for (std::int32_t counter = 0;; ++counter) {
    const std::filesystem::path candidate = *dir / history_file_name(stem, *time, counter);
    if (host::file_metadata(candidate)) continue;
    auto copied = host::copy_to_new_file(source_path, candidate);
    if (copied) return inspect_history_file(candidate);
    if (copied.error().kind != ErrorKind::AlreadyExists) {
      return copied.error().with_context("Unable to save history file " + path_text(candidate));
    }
  }
}

}  // namespace vx::history

/*
 * Resolves, lists and fills the history folder. Each command resolves the folder anew, which
 * creates it when missing, and hands failures on with text naming the step that failed. Listing
 * pulls entries one by one from a reader, keeps those named like presentations, inspects them and
 * sorts them. Saving checks the source, picks a free name, fills a hidden staging file in the same
 * folder and moves it there, trying later counters while the name turns out to be taken.
 */
#include "commands/history/history_commands.hpp"

#include <memory>
#include <string_view>
#include <system_error>

#include "commands/history/history_dir.hpp"
#include "commands/history/history_names.hpp"
#include "commands/history/path_text.hpp"
#include "host/file_system.hpp"

namespace vx::history {
namespace {

// Copies on their way into the folder: hidden, and without the presentation extension, so a
// listing never shows one.
constexpr std::string_view kStagingPrefix = ".vellumorix-saving-";

Result<std::uint64_t> milliseconds_since_epoch(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  // A negative count cast to unsigned would turn into a huge time in the file name, so it is
  // refused first.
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

// The caller must stop at the first empty or failed result, since stepping an iterator that is at
// its end is undefined.
Result<NextFolderEntry> read_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  auto entry = std::make_shared<std::filesystem::directory_iterator>(folder, ec);
  if (ec) return os_error(ec);
  bool first = true;
  return NextFolderEntry([entry, first]() mutable -> Result<std::optional<std::filesystem::path>> {
    std::error_code ec;
    // A freshly opened iterator already stands on the first entry, so the first call must not
    // advance or that entry would be lost. In an empty folder it equals the end at once.
    if (!first) entry->increment(ec);
    first = false;
    if (ec) return os_error(ec);
    if (*entry == std::filesystem::directory_iterator()) return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>((*entry)->path());
  });
}

Result<std::vector<HistoryFile>> list_history_files(const host::AppHandle& handle,
                                                    const std::optional<std::string>& history_dir,
                                                    const FolderReader& reader) {
  auto dir = resolve_history_dir(handle, history_dir);
  if (!dir) return dir.error();

  auto next = reader(*dir);
  if (!next) return next.error().with_context("Unable to read history directory " + path_text(*dir));

  std::vector<HistoryFile> files;
  for (;;) {
    auto entry = (*next)();
    if (!entry) return entry.error().with_context("Unable to read history entry");
    if (!*entry) break;
    // Filtering comes before inspection, so a broken entry with another extension cannot fail the
    // list.
    if (!has_presentation_extension((*entry)->filename().native())) continue;
    auto file = inspect_history_file(**entry);
    if (!file) return file.error();
    files.push_back(std::move(file).value());
  }

  sort_history_newest_first(files);
  return files;
}

Result<HistoryFile> save_history_file(const host::AppHandle& handle, const std::string& source_path,
                                      const std::optional<std::string>& history_dir, const std::string& source_kind,
                                      const Clock& clock) {
  // Checked before the folder is resolved, so a missing source creates no folder.
  if (auto source = host::file_metadata(source_path); !source) {
    return source.error().with_message("Generated file not found: " + source_path);
  }

  auto dir = resolve_history_dir(handle, history_dir);
  if (!dir) return dir.error();

  auto time = milliseconds_since_epoch(clock());
  if (!time) return time.error();

  const std::string stem = sanitize_file_stem(source_kind);
  host::remove_unclaimed_files(*dir, kStagingPrefix);

  std::int32_t counter = 0;
  // The counter is shared with the loop below, so a later search goes on from where the last one
  // stopped. With the names for 0 and 1 taken it stops at 2.
  auto next_free_name = [&] {
    for (;; ++counter) {
      std::filesystem::path candidate = *dir / history_file_name(stem, *time, counter);
      // Any failure to read metadata counts as free. A dangling link therefore passes here and is
      // only noticed by the move.
      if (!host::file_metadata(candidate)) return candidate;
    }
  };
  std::filesystem::path candidate = next_free_name();

  // The copy is made under a hidden name and moved into place whole, so a copy cut off (the
  // program ending mid-copy) never shows up as a presentation.
  auto staged = host::StagingFile::create(*dir, kStagingPrefix);
  if (!staged) return staged.error().with_context("Unable to save history file " + path_text(candidate));
  if (auto filled = staged->fill_from(source_path); !filled) {
    return filled.error().with_context("Unable to save history file " + path_text(candidate));
  }
  // A name can appear between the check and the move (another save in the same millisecond, say);
  // the copy then moves on to the next counter instead of replacing it.
  for (;;) {
    auto moved = staged->move_to(candidate);
    if (moved) return inspect_history_file(candidate);
    if (moved.error().kind != ErrorKind::AlreadyExists) {
      return moved.error().with_context("Unable to save history file " + path_text(candidate));
    }
    // Must come before the new search: a dangling link still looks free, and the same name would
    // be offered again without end.
    ++counter;
    candidate = next_free_name();
  }
}

}  // namespace vx::history

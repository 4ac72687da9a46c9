/*
 * One stat call fills the whole record, so size and time describe the same moment, and a dangling
 * link fails like a missing path.
 */
#include "commands/history/file_metadata.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "host/platform_paths.hpp"

namespace vx::history {

Result<FileMetadata> read_file_metadata(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return fail(host::os_error_text(errno));
  FileMetadata metadata;
  metadata.size = static_cast<std::uint64_t>(status.st_size);
  // Seconds keep their sign; the nanoseconds count forward from them even before 1970.
  metadata.modified_seconds = status.st_mtim.tv_sec;
  metadata.modified_nanoseconds = static_cast<std::uint32_t>(status.st_mtim.tv_nsec);
  return metadata;
}

}  // namespace vx::history

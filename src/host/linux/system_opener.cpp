#include "host/system_opener.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "host/linux/system_path.hpp"
#include "host/web_address.hpp"

namespace vx::host {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};

Result<void> launch_for_uri(const char* uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return {};
  std::string message = error != nullptr ? error->message : "the default application could not be launched";
  g_clear_error(&error);
  return fail(message);
}

}  // namespace

Result<void> open_web_address(const std::string& url) {
  if (auto refusal = web_address_refusal(url)) return fail(ErrorKind::InvalidInput, *refusal);
  return launch_for_uri(url.c_str());
}

Result<void> open_with_default_application(const std::filesystem::path& path) {
  if (auto checked = refuse_embedded_nul(path); !checked) return checked;
  // GIO picks the handler from the file's content type (inode/directory for a folder) and
  // spawns it directly with the path as its argument.
  std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
  std::unique_ptr<char, GFree> uri(g_file_get_uri(file.get()));
  return launch_for_uri(uri.get());
}

}  // namespace vx::host

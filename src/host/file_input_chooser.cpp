/*
 * Sorts the entries of a page's accept list into name endings and media types and builds the
 * filters of an open dialog from them.
 */
#include "host/file_input_chooser.hpp"

#include <algorithm>
#include <string_view>

namespace vx::host {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only ASCII letters change, whatever the locale; the bytes of other characters stay as they
    // are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n\r\f") - first + 1);
}

void add_once(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

}  // namespace

OpenDialogRequest file_input_dialog(const std::vector<std::string>& accept, bool multiple) {
  OpenDialogRequest request;
  request.multiple = multiple;
  FileFilter supported{"Supported files", {}, {}};
  for (const std::string& entry : accept) {
    // Both kinds compare without regard to case, so one spelling of each is enough.
    const std::string value = ascii_lower(trimmed(entry));
    // " .PNG" arrives here as ".png" and is stored as "png"; a lone "." fails the size test, has
    // no slash and is dropped.
    if (value.size() > 1 && value.front() == '.') {
      add_once(supported.extensions, value.substr(1));
    } else if (value.find('/') != std::string::npos) {
      add_once(supported.mime_types, value);
    }
  }
  // When no entry was usable this filter is left out, so the catch-all comes first.
  if (!supported.extensions.empty() || !supported.mime_types.empty()) request.filters.push_back(std::move(supported));
  request.filters.push_back(FileFilter{"All files", {"*"}, {}});
  return request;
}

}  // namespace vx::host

/*
 * Turns system error codes into Error values and rewords existing ones. os_error joins the
 * classification from error_kind with the wording from os_error_text. Rewording returns a new
 * Error with the same kind and code, so callers can still tell failures apart afterwards.
 */
#include "common/error.hpp"

#include <utility>

namespace vx {

Error Error::with_context(std::string_view context) const {
  return Error{kind, os_code, std::string(context) + ": " + message};
}

Error Error::with_message(std::string text) const { return Error{kind, os_code, std::move(text)}; }

ErrorKind error_kind(const std::error_code& code) {
  // Compared with portable conditions, so each platform's codes map through its own category.
  using std::errc;
  if (code == errc::no_such_file_or_directory) return ErrorKind::NotFound;
  if (code == errc::not_a_directory) return ErrorKind::NotADirectory;
  if (code == errc::permission_denied || code == errc::operation_not_permitted) return ErrorKind::PermissionDenied;
  if (code == errc::file_exists) return ErrorKind::AlreadyExists;
  if (code == errc::invalid_argument) return ErrorKind::InvalidInput;
  if (code == errc::io_error || code == errc::no_space_on_device || code == errc::file_too_large) return ErrorKind::Io;
  if (code == errc::timed_out) return ErrorKind::Timeout;
  if (code == errc::connection_refused || code == errc::connection_reset || code == errc::connection_aborted ||
      code == errc::network_unreachable || code == errc::host_unreachable || code == errc::network_down) {
    return ErrorKind::Network;
  }
  // Codes that match no condition above end here, as does a code of zero.
  return ErrorKind::Other;
}

std::string os_error_text(const std::error_code& code) {
  // Only these two categories carry operating system numbers. On Linux a missing file reads "No
  // such file or directory (os error 2)", while another category's value would mislead if shown
  // that way.
  if (code.category() != std::system_category() && code.category() != std::generic_category()) return code.message();
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

Error os_error(const std::error_code& code) {
  // Uses the same category test as os_error_text, so the stored code and the number in the text
  // agree.
  bool system = code.category() == std::system_category() || code.category() == std::generic_category();
  return Error{error_kind(code), system ? code.value() : 0, os_error_text(code)};
}

}  // namespace vx

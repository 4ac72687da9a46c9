#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace vx {

// What went wrong, as far as code needs to tell failures apart. Users read the text, never this.
enum class ErrorKind {
  Other,
  NotFound,          // the path or the thing named does not exist
  NotADirectory,     // a component of the path is not a folder
  PermissionDenied,  // the system refused access
  AlreadyExists,     // an exclusive creation found the name taken
  InvalidInput,      // an argument or a setting that cannot be used
  Io,                // the device or file system failed a read or a write
  Network,           // a connection failed, or broke off before its end
  Timeout,
};

// A failure as a value: its kind, the operating system's error code when the system reported it
// (0 otherwise), and one human-readable line. Callers put their own context in front.
struct Error {
  ErrorKind kind = ErrorKind::Other;
  int os_code = 0;
  std::string message;

  // The same failure with "<context>: " in front of its text.
  Error with_context(std::string_view context) const;
  // The same failure in other words, for texts that name it their own way.
  Error with_message(std::string text) const;
};

inline Error fail(std::string message) { return Error{ErrorKind::Other, 0, std::move(message)}; }
inline Error fail(ErrorKind kind, std::string message) { return Error{kind, 0, std::move(message)}; }

// The kind of a system error, whatever the category that carries it.
ErrorKind error_kind(const std::error_code& code);

// A system error as users read it: the system's description followed by " (os error N)". An error
// of another category gives its own description alone.
std::string os_error_text(const std::error_code& code);

// The failure that a system error is: its kind, its code and its text.
Error os_error(const std::error_code& code);

}  // namespace vx

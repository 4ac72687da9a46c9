/*
 * Checks how an error code becomes an Error with a kind, a message and an os_code, and how that
 * Error is reworded afterwards. System and generic codes keep their number, while a code of
 * another category leaves os_code at 0. Rewording changes only the message, so callers can still
 * branch on the kind.
 */
#include "common/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>

namespace vx {
namespace {

TEST(Error, SystemErrorsKeepTheirCodeTextAndKind) {
  struct Case {
    int code;
    ErrorKind kind;
    std::string text;
  };
  // Numbers and texts are those of Linux. EACCES and EPERM share one kind and are told apart only
  // by os_code and text.
  const Case cases[] = {
      {ENOENT, ErrorKind::NotFound, "No such file or directory (os error 2)"},
      {ENOTDIR, ErrorKind::NotADirectory, "Not a directory (os error 20)"},
      {EACCES, ErrorKind::PermissionDenied, "Permission denied (os error 13)"},
      {EPERM, ErrorKind::PermissionDenied, "Operation not permitted (os error 1)"},
      {EEXIST, ErrorKind::AlreadyExists, "File exists (os error 17)"},
      {EINVAL, ErrorKind::InvalidInput, "Invalid argument (os error 22)"},
      {EFBIG, ErrorKind::Io, "File too large (os error 27)"},
      {ETIMEDOUT, ErrorKind::Timeout, "Connection timed out (os error 110)"},
      {ECONNREFUSED, ErrorKind::Network, "Connection refused (os error 111)"},
      {EISDIR, ErrorKind::Other, "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    // The file system library reports errno values in the generic category, the system's own calls
    // in the system category: both read the same.
    for (const std::error_category* category : {&std::system_category(), &std::generic_category()}) {
      Error error = os_error(std::error_code(c.code, *category));
      EXPECT_EQ(error.kind, c.kind) << c.text;
      EXPECT_EQ(error.os_code, c.code) << c.text;
      EXPECT_EQ(error.message, c.text);
    }
  }
}

TEST(Error, ErrorsOfOtherCategoriesGiveTheirOwnTextWithoutACode) {
  // The values of future_errc are not zero, so the 0 below shows that a foreign value is not
  // passed off as an errno.
  Error error = os_error(std::make_error_code(std::future_errc::broken_promise));
  EXPECT_EQ(error.message, std::make_error_code(std::future_errc::broken_promise).message());
  EXPECT_EQ(error.os_code, 0);
  EXPECT_EQ(error.kind, ErrorKind::Other);
}

TEST(Error, ContextAndRewordingKeepKindAndCode) {
  Error cause = os_error(std::error_code(EACCES, std::system_category()));
  Error wrapped = cause.with_context("Unable to create history directory /h");
  EXPECT_EQ(wrapped.message, "Unable to create history directory /h: Permission denied (os error 13)");
  EXPECT_EQ(wrapped.kind, ErrorKind::PermissionDenied);
  EXPECT_EQ(wrapped.os_code, EACCES);
  // The kind stays PermissionDenied although the new text speaks of a missing file: it comes from
  // the cause, not from the wording.
  Error reworded = cause.with_message("File not found: /h/a.pptx");
  EXPECT_EQ(reworded.message, "File not found: /h/a.pptx");
  EXPECT_EQ(reworded.kind, ErrorKind::PermissionDenied);
  EXPECT_EQ(fail("plain").kind, ErrorKind::Other);
  EXPECT_EQ(fail("plain").os_code, 0);
}

}  // namespace
}  // namespace vx

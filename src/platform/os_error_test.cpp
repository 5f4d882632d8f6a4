/*
 * Checks that os_error_text puts the system message before the code, and that classify_os_error
 * sorts errno values into the advice families, with unlisted codes such as EROFS and ENOSPC
 * falling to Other.
 */
#include "src/platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace gravenholt::platform {
namespace {

TEST(OsErrorText, CarriesTheSystemMessageAndTheCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EOPNOTSUPP), "Operation not supported (os error 95)");
}

TEST(ClassifyOsError, NamesTheFamiliesThePlayerGetsAdviceFor) {
  const std::pair<int, OsErrorKind> cases[] = {
      {ENOENT, OsErrorKind::NotFound},     {ENOTDIR, OsErrorKind::NotFound},  {EACCES, OsErrorKind::AccessDenied},
      {EPERM, OsErrorKind::AccessDenied},  {ENOEXEC, OsErrorKind::BadFormat}, {EROFS, OsErrorKind::Other},
      {ENOSPC, OsErrorKind::Other},
  };
  // The streamed code names the case that failed.
  for (const auto& [code, kind] : cases) EXPECT_EQ(classify_os_error(code), kind) << code;
}

}  // namespace
}  // namespace gravenholt::platform

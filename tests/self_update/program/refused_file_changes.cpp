// Loaded into the real program with LD_PRELOAD: the system refuses, as it would for a file on
// another device, every rename whose source path matches the shell pattern in
// GRAVENHOLT_TEST_REFUSED_RENAME, and, as it would for a file in use, every removal of a path
// that matches GRAVENHOLT_TEST_REFUSED_REMOVAL; every other rename and removal goes on unchanged.
#include <dlfcn.h>
#include <fnmatch.h>

#include <cerrno>
#include <cstdlib>

namespace {

bool refused(const char* variable, const char* path) {
  const char* pattern = std::getenv(variable);
  return pattern != nullptr && ::fnmatch(pattern, path, 0) == 0;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
  if (refused("GRAVENHOLT_TEST_REFUSED_RENAME", from)) {
    errno = EXDEV;
    return -1;
  }
  return real(from, to);
}

extern "C" int unlink(const char* path) noexcept {
  static const auto real = reinterpret_cast<int (*)(const char*)>(::dlsym(RTLD_NEXT, "unlink"));
  if (refused("GRAVENHOLT_TEST_REFUSED_REMOVAL", path)) {
    errno = EBUSY;
    return -1;
  }
  return real(path);
}

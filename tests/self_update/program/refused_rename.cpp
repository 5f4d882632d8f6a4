// Loaded into the real program with LD_PRELOAD: the system refuses, as it would for a file on
// another device, every rename whose source path matches the shell pattern in
// GRAVENHOLT_TEST_REFUSED_RENAME; every other rename goes on unchanged.
#include <dlfcn.h>
#include <fnmatch.h>

#include <cerrno>
#include <cstdlib>

extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
  const char* refused = std::getenv("GRAVENHOLT_TEST_REFUSED_RENAME");
  if (refused != nullptr && ::fnmatch(refused, from, 0) == 0) {
    errno = EXDEV;
    return -1;
  }
  return real(from, to);
}

// Loaded into a program under test with LD_PRELOAD: the process is killed, as a power loss or the
// end of the session would end it, right before its Nth change of a name (a rename, a second
// name, a removal), counting only changes whose first path matches the shell pattern in
// GRAVENHOLT_TEST_KILL_PATTERN when that is set. GRAVENHOLT_TEST_KILL_AT holds N; without it
// every change goes on unchanged. With GRAVENHOLT_TEST_KILL_SIGNAL set to STOP the process is
// held still there instead, and makes the change once it is continued.
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace {

std::atomic<long> changes{0};

// Called before each change of a name; never returns on the chosen one.
void before_change(const char* path) {
  const char* chosen = std::getenv("GRAVENHOLT_TEST_KILL_AT");
  if (chosen == nullptr) return;
  const char* pattern = std::getenv("GRAVENHOLT_TEST_KILL_PATTERN");
  if (pattern != nullptr && (path == nullptr || ::fnmatch(pattern, path, 0) != 0)) return;
  if (++changes != std::atol(chosen)) return;
  const char* signal = std::getenv("GRAVENHOLT_TEST_KILL_SIGNAL");
  ::kill(::getpid(), signal != nullptr && std::string_view(signal) == "STOP" ? SIGSTOP : SIGKILL);
}

template <typename Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) noexcept {
  static const auto real = next_definition<int (*)(const char*, const char*)>("rename");
  before_change(from);
  return real(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) noexcept {
  static const auto real = next_definition<int (*)(int, const char*, int, const char*)>("renameat");
  before_change(from);
  return real(from_folder, from, to_folder, to);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) noexcept {
  static const auto real = next_definition<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  before_change(from);
  return real(from_folder, from, to_folder, to, flags);
}

int link(const char* from, const char* to) noexcept {
  static const auto real = next_definition<int (*)(const char*, const char*)>("link");
  before_change(from);
  return real(from, to);
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) noexcept {
  static const auto real = next_definition<int (*)(int, const char*, int, const char*, int)>("linkat");
  before_change(from);
  return real(from_folder, from, to_folder, to, flags);
}

int unlink(const char* path) noexcept {
  static const auto real = next_definition<int (*)(const char*)>("unlink");
  before_change(path);
  return real(path);
}

int unlinkat(int folder, const char* path, int flags) noexcept {
  static const auto real = next_definition<int (*)(int, const char*, int)>("unlinkat");
  before_change(path);
  return real(folder, path, flags);
}

int remove(const char* path) noexcept {
  static const auto real = next_definition<int (*)(const char*)>("remove");
  before_change(path);
  return real(path);
}

}  // extern "C"

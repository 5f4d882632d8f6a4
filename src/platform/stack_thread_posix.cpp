/*
 * Runs work on a pthread created with a chosen stack size and joins it before returning. Name,
 * work and a failure flag travel together in a ThreadWork on the caller's stack; the join keeps
 * that object alive for the whole run.
 */
#include "src/platform/stack_thread.h"

#include <pthread.h>

#include <exception>

namespace gravenholt::platform {
namespace {

struct ThreadWork {
  std::string name;
  std::function<void()> work;
  bool failed = false;
};

void* thread_main(void* argument) {
  auto* job = static_cast<ThreadWork*>(argument);
  // Linux takes at most 15 characters for a thread name.
  pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
  try {
    job->work();
  } catch (...) {
    // Any exception is swallowed here, leaving only the flag; what it was is lost.
    job->failed = true;
  }
  return nullptr;
}

}  // namespace

std::expected<void, StackThreadError> run_on_thread_with_stack(const std::string& name, std::size_t stack_size,
                                                               std::function<void()> work) {
  // `job` lives on this stack; thread_main may use it because the thread is joined before it goes
  // out of scope.
  ThreadWork job{name, std::move(work)};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return std::unexpected(StackThreadError::NotStarted);
  pthread_t thread;
  // If the stack size is refused, for one below the system's minimum, no thread is created.
  const bool started = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                       pthread_create(&thread, &attributes, thread_main, &job) == 0;
  // The attributes are destroyed on both paths; a started thread does not depend on them.
  pthread_attr_destroy(&attributes);
  if (!started) return std::unexpected(StackThreadError::NotStarted);
  pthread_join(thread, nullptr);
  // `failed` is read only after the join, so the thread has finished writing it.
  if (job.failed) return std::unexpected(StackThreadError::Failed);
  return {};
}

}  // namespace gravenholt::platform

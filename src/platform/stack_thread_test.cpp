/*
 * Checks that the work runs on a stack of at least the requested size and that an exception from
 * it comes back as Failed.
 */
#include "src/platform/stack_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

namespace gravenholt::platform {
namespace {

TEST(StackThread, RunsTheWorkWithTheRequestedStack) {
  std::size_t stack = 0;
  auto ran = run_on_thread_with_stack("probe", 8 * 1024 * 1024, [&] {
    pthread_attr_t attributes;
    // Reads the attributes of the running thread, which is the one run_on_thread_with_stack
    // created.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  });
  ASSERT_TRUE(ran);
  // At least, not equal: the system may round the size up.
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(StackThread, ReportsWorkThatThrows) {
  auto ran = run_on_thread_with_stack("probe", 1024 * 1024, [] { throw std::runtime_error("broken"); });
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), StackThreadError::Failed);
}

}  // namespace
}  // namespace gravenholt::platform

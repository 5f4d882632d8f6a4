/*
 * Defines the release check as a function that ignores both arguments and returns at once.
 */
#include "src/commands/release_check.h"

namespace gravenholt {

void start_release_check(AppHandle&, const std::shared_ptr<LauncherState>&) {}

}  // namespace gravenholt

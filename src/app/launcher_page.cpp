#include "src/app/launcher_page.h"

namespace gravenholt {

std::string_view LauncherPageRecovery::page_after_end(Clock::time_point now) {
  if (last_end_ && now - *last_end_ < interval_) without_website_ = true;
  last_end_ = now;
  return without_website_ ? launcher_page_without_website : launcher_page;
}

}  // namespace gravenholt

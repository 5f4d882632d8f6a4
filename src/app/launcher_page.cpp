/*
 * Counts ends of the page's process: the first brings the website back, later ones do not.
 */
#include "src/app/launcher_page.h"

namespace gravenholt {

std::string_view LauncherPageRecovery::page_after_end() {
  // ends_ only grows, so every end from the second on returns the page without the website.
  ++ends_;
  return ends_ == 1 ? launcher_page : launcher_page_without_website;
}

}  // namespace gravenholt

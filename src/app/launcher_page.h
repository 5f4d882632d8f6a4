#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace gravenholt {

// The main window's page, and the same page with its website frame left empty: the page reads
// the query.
inline constexpr std::string_view launcher_page = "index.html";
inline constexpr std::string_view launcher_page_without_website = "index.html?website=off";

// What the main window shows once the engine's process of its page has ended, or the window
// lost its page to a load it never allowed: without a page the window reacts to nothing, and it
// has no system frame to be closed by. The launcher page
// comes back with its website; but a website that ends the page's process at every load would
// take it down again at once, so from a second end within `interval` of the one before, the
// launcher page comes back without the website, for the rest of the run.
class LauncherPageRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LauncherPageRecovery(Clock::duration interval = std::chrono::minutes(1)) : interval_(interval) {}

  // The page to show after an end at `now`.
  std::string_view page_after_end(Clock::time_point now);

 private:
  const Clock::duration interval_;
  std::optional<Clock::time_point> last_end_;
  bool without_website_ = false;
};

}  // namespace gravenholt

#pragma once

#include <string_view>

namespace gravenholt {

// The main window's page, and the same page with its website frame left empty: the page reads
// the query.
inline constexpr std::string_view launcher_page = "index.html";
inline constexpr std::string_view launcher_page_without_website = "index.html?website=off";

// What the main window shows once the engine's process of its page has ended, or the window
// lost its page to a load it never allowed: without a page the window reacts to nothing, and it
// has no system frame to be closed by. The launcher page comes back with its website once; a
// website that ends the page's process again, however long after, would do so at every load,
// so from its second end on the launcher page comes back without the website, for the rest of
// the run.
class LauncherPageRecovery {
 public:
  // The page to show after an end.
  std::string_view page_after_end();

 private:
  int ends_ = 0;
};

}  // namespace gravenholt

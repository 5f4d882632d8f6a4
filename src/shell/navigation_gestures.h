#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace gravenholt::shell {

// Which of a web view's navigations the player started, as far as the engine lets one tell.
// When the engine asks about a navigation it says whether the player's input started it, but
// not whether the top page or a frame navigates; that it says only with the navigation's
// response, which no longer carries the gesture, and nothing ties the two (neither the request
// nor the action object is the same, and a header set on the asked request is not sent). So the
// navigations under way are counted per address, and a response of the top page counts as the
// player's only when every navigation to its address still under way was: a frame's click never
// lends itself to a load of the top page that a script started, even to the same address.
// Redirects are asked about as navigations of their own, with the gesture of the navigation that
// they redirect.
class NavigationGestures {
 public:
  // At most this many navigations are kept under way; should a page start more, all are
  // forgotten, and the next response of the top page counts as nobody's.
  static constexpr std::size_t limit = 256;

  // A navigation, or a redirect of one, to `url` is about to start.
  void started(std::string_view url, bool user_gesture);

  // A frame received the response of a navigation to `url`.
  void answered_in_frame(std::string_view url);

  // The top page received the response of a navigation to `url`: whether the player started it.
  // The top page loads one page at a time, so every navigation to `url` counts as over.
  [[nodiscard]] bool answered_in_top_page(std::string_view url);

 private:
  struct UnderWay {
    std::size_t with_gesture = 0;
    std::size_t without_gesture = 0;
  };

  std::map<std::string, UnderWay, std::less<>> under_way_;
  std::size_t count_ = 0;
  bool forgotten_ = false;
};

}  // namespace gravenholt::shell

#include "src/shell/navigation_gestures.h"

namespace gravenholt::shell {

void NavigationGestures::started(std::string_view url, bool user_gesture) {
  if (count_ >= limit) {
    under_way_.clear();
    count_ = 0;
    forgotten_ = true;
  }
  auto found = under_way_.find(url);
  if (found == under_way_.end()) found = under_way_.emplace(std::string(url), UnderWay{}).first;
  ++(user_gesture ? found->second.with_gesture : found->second.without_gesture);
  ++count_;
}

void NavigationGestures::answered_in_frame(std::string_view url) {
  const auto found = under_way_.find(url);
  if (found == under_way_.end()) return;
  // Which of the navigations to the address was the frame's is not known; taking one with a
  // gesture leaves the top page's, should it be among them, the least it may have been.
  auto& navigations = found->second;
  --(navigations.with_gesture > 0 ? navigations.with_gesture : navigations.without_gesture);
  --count_;
  if (navigations.with_gesture + navigations.without_gesture == 0) under_way_.erase(found);
}

bool NavigationGestures::answered_in_top_page(std::string_view url) {
  const auto found = under_way_.find(url);
  const bool all_by_player = !forgotten_ && found != under_way_.end() && found->second.without_gesture == 0;
  forgotten_ = false;
  if (found != under_way_.end()) {
    count_ -= found->second.with_gesture + found->second.without_gesture;
    under_way_.erase(found);
  }
  return all_by_player;
}

}  // namespace gravenholt::shell

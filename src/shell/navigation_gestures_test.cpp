#include "src/shell/navigation_gestures.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace gravenholt::shell {
namespace {

// What the engine reports, in order: a navigation asked about, a frame's response, and the top
// page's response with whether it must count as the player's.
struct Started {
  std::string url;
  bool gesture;
};
struct InFrame {
  std::string url;
};
struct InTopPage {
  std::string url;
  bool by_player;
};
using Step = std::variant<Started, InFrame, InTopPage>;

void replay(const std::vector<Step>& steps) {
  NavigationGestures gestures;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (const auto* started = std::get_if<Started>(&steps[i])) gestures.started(started->url, started->gesture);
    if (const auto* frame = std::get_if<InFrame>(&steps[i])) gestures.answered_in_frame(frame->url);
    if (const auto* top = std::get_if<InTopPage>(&steps[i])) {
      EXPECT_EQ(gestures.answered_in_top_page(top->url), top->by_player) << "step " << i << ": " << top->url;
    }
  }
}

const std::string page = "https://gravenholt.com/news";
const std::string other = "https://gravenholt.com/other";

TEST(NavigationGestures, TheTopPageFollowsOnlyAClickOfItsOwn) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a click", {Started{page, true}, InTopPage{page, true}}},
      {"a script", {Started{page, false}, InTopPage{page, false}}},
      {"a response nobody asked for", {InTopPage{page, false}}},
      {"a click and its redirect", {Started{other, true}, Started{page, true}, InTopPage{page, true}}},
      {"a frame's click to another address", {Started{page, false}, Started{other, true}, InTopPage{page, false}}},
      // A script's top-level load while a frame loads the same address after a click, whichever
      // of the two is answered first.
      {"a click lent to a script", {Started{page, false}, Started{page, true}, InTopPage{page, false}}},
      {"a click lent after the frame's answer",
       {Started{page, false}, Started{page, true}, InFrame{page}, InTopPage{page, false}}},
      {"a click before a script", {Started{page, true}, Started{page, false}, InTopPage{page, false}}},
      // What frames loaded and were answered is over.
      {"a click after a frame's load",
       {Started{page, false}, InFrame{page}, Started{page, true}, InTopPage{page, true}}},
      {"a frame's answer nobody asked for", {InFrame{page}, Started{page, true}, InTopPage{page, true}}},
      // A top-level answer ends every navigation to its address, also one that never ended.
      {"a click after a refused script",
       {Started{page, false}, InTopPage{page, false}, Started{page, true}, InTopPage{page, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    replay(c.steps);
  }
}

TEST(NavigationGestures, APageThatStartsTooManyNavigationsLosesTheNextTopLevelAnswer) {
  std::vector<Step> steps{Started{page, false}};
  for (std::size_t i = 1; i < NavigationGestures::limit; ++i)
    steps.push_back(Started{"https://gravenholt.com/frame-" + std::to_string(i), true});
  // The script's load is forgotten here; the click that follows must not pass for it.
  steps.push_back(Started{page, true});
  steps.push_back(InTopPage{page, false});
  steps.push_back(Started{page, true});
  steps.push_back(InTopPage{page, true});
  replay(steps);
}

}  // namespace
}  // namespace gravenholt::shell

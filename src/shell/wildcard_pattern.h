#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gravenholt::shell {

// A pattern over a whole text, case-sensitive, in which "*" stands for any run of characters
// ("/" included) and every other character for itself. Compiled once, matched often.
class WildcardPattern {
 public:
  explicit WildcardPattern(std::string text);

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

  bool operator==(const WildcardPattern& other) const { return text_ == other.text_; }

 private:
  std::string text_;
  // The literal runs between the stars, in order; a leading or trailing star leaves an empty one.
  std::vector<std::string> pieces_;
};

}  // namespace gravenholt::shell

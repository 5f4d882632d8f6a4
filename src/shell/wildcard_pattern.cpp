#include "src/shell/wildcard_pattern.h"

#include <utility>

namespace gravenholt::shell {

WildcardPattern::WildcardPattern(std::string text) : text_(std::move(text)) {
  std::string_view rest = text_;
  for (;;) {
    const std::size_t star = rest.find('*');
    pieces_.emplace_back(rest.substr(0, star));
    if (star == std::string_view::npos) break;
    rest.remove_prefix(star + 1);
  }
}

bool WildcardPattern::matches(std::string_view text) const {
  // One piece: no star, the whole text. Otherwise the first piece starts the text, the last
  // ends it, and each piece between is found at its leftmost place after the one before, which
  // leaves the most room for the rest.
  if (pieces_.size() == 1) return text == pieces_.front();
  const std::string& first = pieces_.front();
  const std::string& last = pieces_.back();
  if (text.size() < first.size() + last.size() || !text.starts_with(first) || !text.ends_with(last)) return false;
  std::string_view middle = text.substr(first.size(), text.size() - first.size() - last.size());
  for (std::size_t i = 1; i + 1 < pieces_.size(); ++i) {
    const std::size_t at = middle.find(pieces_[i]);
    if (at == std::string_view::npos) return false;
    middle.remove_prefix(at + pieces_[i].size());
  }
  return true;
}

}  // namespace gravenholt::shell

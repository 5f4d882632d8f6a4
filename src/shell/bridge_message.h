#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace gravenholt::platform {

// The origin under which the shell serves the application's own pages.
inline constexpr std::string_view page_origin = "app://localhost";

bool is_own_page(std::string_view uri);

// A call that the page's relay passed to the core.
struct BridgeMessage {
  enum class Kind { Invoke, Drag };
  Kind kind = Kind::Invoke;
  std::string command;
  nlohmann::json args;  // an object; empty when the page sent none
};

// Accepts a message only when it carries this process's key and the web view shows our own
// page: a relay that ended up in another page (the top frame followed an allowed link) must
// not reach the core.
std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view text, std::string_view key,
                                                              std::string_view page_uri);

// The relay's answer: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
std::string ok_reply(std::string_view result_json);
std::string error_reply(std::string_view message);

}  // namespace gravenholt::platform

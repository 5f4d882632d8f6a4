#include "src/shell/bridge_message.h"

#include "src/util/json_reader.h"

namespace gravenholt::platform {
namespace {

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Compare every byte, so the time taken tells nothing about how much of a guess was right.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

bool is_text(const nlohmann::json& message, const char* field) {
  return message.contains(field) && message[field].is_string();
}

}  // namespace

bool is_own_page(std::string_view uri) {
  return uri.starts_with(page_origin) && (uri.size() == page_origin.size() || uri[page_origin.size()] == '/');
}

std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view text, std::string_view key,
                                                              std::string_view page_uri) {
  // The relay writes every object with distinct keys; a repeated key makes a call ambiguous
  // (which of two sources, which of two options?), so such a message is refused whole.
  const auto parsed = read_json_document(text, [](JsonPath) { return true; });
  const auto message = parsed.value_or(nlohmann::json());
  if (!message.is_object() || !is_text(message, "key") || !same_key(message["key"].get<std::string>(), key) ||
      !is_own_page(page_uri))
    return std::unexpected("Call refused");
  const std::string kind = is_text(message, "kind") ? message["kind"].get<std::string>() : "";
  if (kind == "drag") return BridgeMessage{BridgeMessage::Kind::Drag, {}, nlohmann::json::object()};
  if (kind != "invoke" || !is_text(message, "cmd")) return std::unexpected("Invalid message");
  BridgeMessage call{BridgeMessage::Kind::Invoke, message["cmd"].get<std::string>(), nlohmann::json::object()};
  if (message.contains("args") && !message["args"].is_null()) call.args = message["args"];
  return call;
}

// Ordered, so the page receives a result's keys in the order the command wrote them.
std::string ok_reply(std::string_view result_json) {
  auto value = nlohmann::ordered_json::parse(result_json, nullptr, false);
  if (value.is_discarded()) return error_reply("The command gave no valid result.");
  return nlohmann::ordered_json{{"ok", true}, {"value", std::move(value)}}.dump();
}

std::string error_reply(std::string_view message) {
  return nlohmann::ordered_json{{"ok", false}, {"error", message}}.dump();
}

}  // namespace gravenholt::platform

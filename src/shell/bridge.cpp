#include "src/shell/bridge.h"

#include "src/util/json_reader.h"
#include "src/util/json_writer.h"

namespace gravenholt::shell {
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

PendingReply::~PendingReply() {
  post_([send = std::move(send_), answered = answered_] {
    // A call nobody answered must still settle the page's promise.
    if (!answered) send(error_reply("The command ended without an answer."));
  });
}

void PendingReply::answer(const std::string& reply_json) {
  if (answered_) return;
  answered_ = true;
  send_(reply_json);
}

void PageBridge::receive(std::string_view text, std::string_view page_uri, const std::shared_ptr<PendingReply>& reply) {
  auto message = read_bridge_message(text, settings_.key, page_uri);
  if (!message) {
    reply->answer(error_reply(message.error()));
  } else if (message->kind == BridgeMessage::Kind::Drag) {
    host_.start_dragging();
    reply->answer(ok_reply(null_result));
  } else {
    invoke(message->command, std::move(message->args), reply);
  }
}

std::vector<std::int64_t> PageBridge::listeners_of(std::string_view event) const {
  std::vector<std::int64_t> ids;
  auto [first, last] = listeners_.equal_range(event);
  for (auto it = first; it != last; ++it) ids.push_back(it->second);
  return ids;
}

void PageBridge::invoke(const std::string& command, nlohmann::json args, const std::shared_ptr<PendingReply>& reply) {
  if (command.starts_with("plugin:")) {
    // Only a message from our own page gets this far.
    if (!shell_command_allowed(*settings_.permissions, settings_.window_label, true, command)) {
      reply->answer(error_reply(command + " not allowed"));
      return;
    }
    auto ran = run_shell_command(command, args);
    reply->answer(ran ? ok_reply(null_result) : error_reply(ran.error()));
    return;
  }
  const auto handler = commands_.find(command);
  if (handler == commands_.end()) {
    reply->answer(error_reply("Command " + command + " not found"));
    return;
  }
  handler->second(CommandRequest{args.dump(), host_.window(), [&host = host_, reply](CommandResult result) {
                                   std::string text = result ? ok_reply(*result) : error_reply(result.error());
                                   host.post([reply, text = std::move(text)] { reply->answer(text); });
                                 }});
}

std::expected<void, std::string> PageBridge::run_shell_command(const std::string& command, const nlohmann::json& args) {
  if (command == "plugin:event|listen" || command == "plugin:event|unlisten") return change_listeners(command, args);
  if (command == "plugin:opener|open_url" && settings_.opener_plugin) return open_in_browser(command, args);
  return std::unexpected("Command " + command + " not found");
}

std::expected<void, std::string> PageBridge::change_listeners(const std::string& command, const nlohmann::json& args) {
  const bool listen = command == "plugin:event|listen";
  const char* id_key = listen ? "handler" : "eventId";
  if (!args.is_object() || !args.contains("event") || !args["event"].is_string() || !args.contains(id_key) ||
      !args[id_key].is_number_integer())
    return std::unexpected("invalid args for command " + command);
  const auto event = args["event"].get<std::string>();
  const auto id = args[id_key].get<std::int64_t>();
  if (listen) {
    listeners_.emplace(event, id);
  } else {
    std::erase_if(listeners_, [&](const auto& entry) { return entry.first == event && entry.second == id; });
  }
  return {};
}

std::expected<void, std::string> PageBridge::open_in_browser(const std::string& command, const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
    return std::unexpected("invalid args for command " + command);
  const auto url = args["url"].get<std::string>();
  if (!opener_may_open(*settings_.permissions, url)) return std::unexpected("Not allowed to open url " + url);
  return host_.open_url(url);
}

}  // namespace gravenholt::shell

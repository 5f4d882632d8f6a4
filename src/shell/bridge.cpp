/*
 * Checks and dispatches the messages a page sends to the shell. read_bridge_message parses the
 * text, requires the shared key and a sender under page_origin, and yields either a drag request
 * or an invoke call. PageBridge::receive sends drags to the host and passes invokes through the
 * permission check, then to the shell's own plugin commands or to a registered handler. Replies go
 * through PendingReply::answer, which sends only the first; if none was sent, the destructor posts
 * an error reply.
 */
#include "src/shell/bridge.h"

#include "src/shell/app_queries.h"
#include "src/shell/opener_commands.h"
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

// Checked before each get<std::string>() below, which throws when the value is not a string.
bool is_text(const nlohmann::json& message, const char* field) {
  return message.contains(field) && message[field].is_string();
}

// Turns a finished action into reply text: success gives an ok reply carrying null_result, failure
// gives an error reply with its message.
std::string answer_of(const std::expected<void, std::string>& done) {
  return done ? ok_reply(null_result) : error_reply(done.error());
}

}  // namespace

bool is_own_page(std::string_view uri) {
  // The character after the origin must be '/' or the end of the URI: page_origin and page_origin
  // + "/a" pass, page_origin + "x" does not.
  return uri.starts_with(page_origin) && (uri.size() == page_origin.size() || uri[page_origin.size()] == '/');
}

std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view text, std::string_view key,
                                                              std::string_view page_uri) {
  // The relay writes every object with distinct keys; a repeated key makes a call ambiguous
  // (which of two sources, which of two options?), so such a message is refused whole.
  const auto parsed = read_json_document(text, [](JsonPath) { return true; });
  // A parse failure becomes a null value, which fails is_object and is refused just like a wrong
  // key.
  const auto message = parsed.value_or(nlohmann::json());
  // Key and origin failures share one message, so the reply does not tell which check failed.
  if (!message.is_object() || !is_text(message, "key") || !same_key(message["key"].get<std::string>(), key) ||
      !is_own_page(page_uri))
    return std::unexpected("Call refused");
  // A missing or non-string kind counts as empty, and so falls through to "Invalid message".
  const std::string kind = is_text(message, "kind") ? message["kind"].get<std::string>() : "";
  if (kind == "drag") return BridgeMessage{BridgeMessage::Kind::Drag, {}, nlohmann::json::object()};
  if (kind != "invoke" || !is_text(message, "cmd")) return std::unexpected("Invalid message");
  BridgeMessage call{BridgeMessage::Kind::Invoke, message["cmd"].get<std::string>(), nlohmann::json::object()};
  // Missing or null args leave the empty object; any other value, even one that is not an object,
  // is passed on as given.
  if (message.contains("args") && !message["args"].is_null()) call.args = message["args"];
  return call;
}

// Ordered, so the page receives a result's keys in the order the command wrote them.
std::string ok_reply(std::string_view result_json) {
  // Parsed without exceptions, so a command result that is not valid JSON becomes an error reply
  // instead of throwing.
  auto value = nlohmann::ordered_json::parse(result_json, nullptr, false);
  if (value.is_discarded()) return error_reply("The command gave no valid result.");
  return nlohmann::ordered_json{{"ok", true}, {"value", std::move(value)}}.dump();
}

std::string error_reply(std::string_view message) {
  return nlohmann::ordered_json{{"ok", false}, {"error", message}}.dump();
}

PendingReply::~PendingReply() {
  // The send function moves into the posted task because the PendingReply is gone by the time the
  // task runs; the answered flag is copied as it stands at destruction.
  post_([send = std::move(send_), answered = answered_] {
    // A call nobody answered must still settle the page's promise.
    if (!answered) send(error_reply("The command ended without an answer."));
  });
}

void PendingReply::answer(const std::string& reply_json) {
  // Later answers are dropped, so a second reply from a handler sends nothing, and neither does
  // the destructor after an answer.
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
    invoke(message->command, std::move(message->args), page_uri, reply);
  }
}

std::vector<std::int64_t> PageBridge::listeners_of(std::string_view event) const {
  std::vector<std::int64_t> ids;
  auto [first, last] = listeners_.equal_range(event);
  for (auto it = first; it != last; ++it) ids.push_back(it->second);
  return ids;
}

void PageBridge::invoke(const std::string& command, nlohmann::json args, std::string_view page_uri,
                        const std::shared_ptr<PendingReply>& reply) {
  // read_bridge_message has already refused other origins, so on this path the own-page flag
  // computed here is true.
  const CallingPage page{settings_.window_label, settings_.window_label, page_uri, is_own_page(page_uri)};
  // Permissions are checked before any lookup, so a command that is not allowed reports "not
  // allowed" even if it does not exist.
  if (!call_allowed(settings_.context->permissions, command, page)) {
    reply->answer(error_reply("The command " + command + " is not allowed for this page."));
    return;
  }
  if (command.starts_with("plugin:")) {
    run_shell_command(command, args, reply);
    return;
  }
  const auto handler = commands_.find(command);
  if (handler == commands_.end()) {
    reply->answer(error_reply("Command " + command + " not found"));
    return;
  }
  // The completion callback can run after invoke returns. It builds the reply text and posts the
  // answer through the host; the captured shared_ptr keeps the PendingReply alive until that task
  // runs, and host_ is captured by reference, so it must outlive every pending handler.
  handler->second(CommandRequest{args.dump(), host_.window(), [&host = host_, reply](CommandResult result) {
                                   std::string text = result ? ok_reply(*result) : error_reply(result.error());
                                   host.post([reply, text = std::move(text)] { reply->answer(text); });
                                 }});
}

void PageBridge::run_shell_command(const std::string& command, const nlohmann::json& args,
                                   const std::shared_ptr<PendingReply>& reply) {
  if (command == "plugin:event|listen" || command == "plugin:event|unlisten")
    return reply->answer(answer_of(change_listeners(command, args)));
  // Any command that app_query recognises is answered here, with the shell version taken from the
  // host.
  if (auto result = app_query(*settings_.context, host_.shell_version(), command)) return reply->answer(ok_reply(*result));
  // Opener commands exist only when the settings enable the plugin; otherwise they fall through to
  // the not-offered error.
  if (settings_.opener_plugin && command == "plugin:opener|open_url") return reply->answer(answer_of(open_in_browser(args)));
  if (settings_.opener_plugin && command == "plugin:opener|reveal_item_in_dir") return reveal(args, reply);
  reply->answer(error_reply("The command " + command + " is not offered by this shell."));
}

std::expected<void, std::string> PageBridge::change_listeners(const std::string& command, const nlohmann::json& args) {
  const bool listen = command == "plugin:event|listen";
  const char* id_key = listen ? "handler" : "eventId";
  // listen needs a string event and an integer handler, such as {"event":"x","handler":3};
  // unlisten needs a string event and an integer eventId.
  if (!args.is_object() || !args.contains("event") || !args["event"].is_string() || !args.contains(id_key) ||
      !args[id_key].is_number_integer())
    return std::unexpected("invalid args for command " + command);
  const auto event = args["event"].get<std::string>();
  const auto id = args[id_key].get<std::int64_t>();
  if (listen) {
    listeners_.emplace(event, id);
  } else {
    // Removes every entry that matches both event and id; removing a pair that is not present is
    // not an error.
    std::erase_if(listeners_, [&](const auto& entry) { return entry.first == event && entry.second == id; });
  }
  return {};
}

std::expected<void, std::string> PageBridge::open_in_browser(const nlohmann::json& args) {
  auto url = open_url_argument(args);
  if (!url) return std::unexpected(url.error());
  // The URL is parsed before the permission check, so a malformed argument reports its own error
  // first.
  if (!opener_may_open(settings_.context->permissions, *url)) return std::unexpected("Not allowed to open url " + *url);
  return host_.open_url(*url);
}

void PageBridge::reveal(const nlohmann::json& args, const std::shared_ptr<PendingReply>& reply) {
  auto paths = reveal_paths_argument(args);
  if (!paths) return reply->answer(error_reply(paths.error()));
  // The reply is answered from the host's callback, possibly later; if that callback never runs,
  // the destructor's fallback answers instead.
  host_.reveal_items(std::move(*paths), [reply](std::expected<void, std::string> done) { reply->answer(answer_of(done)); });
}

}  // namespace gravenholt::shell

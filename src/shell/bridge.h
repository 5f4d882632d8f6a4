#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/shell/app_context.h"
#include "src/shell/shell.h"

namespace gravenholt::shell {

// The page bridge apart from any web engine: what a page's message means, who may call what,
// how answers are written, and which page listeners an event goes to. A backend feeds it the
// messages of one window's relay and carries its answers and events back.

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
[[nodiscard]] std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view text, std::string_view key,
                                                                            std::string_view page_uri);

// The relay's answer: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
std::string ok_reply(std::string_view result_json);
std::string error_reply(std::string_view message);

// Runs work on the main loop after everything posted before it; callable from any thread.
using Post = std::function<void(std::function<void()>)>;

// A call of the page waiting for its answer. `send` receives exactly one answer, on the main
// loop: the first given, or an error once the last holder lets the call go unanswered. `send`
// and what it holds are released on the main loop too, since the last holder may be a task.
class PendingReply {
 public:
  using Send = std::function<void(const std::string& reply_json)>;

  PendingReply(Post post, Send send) : post_(std::move(post)), send_(std::move(send)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply();

  // Main loop only.
  void answer(const std::string& reply_json);

 private:
  Post post_;
  Send send_;
  bool answered_ = false;
};

// What the bridge needs of the window it serves; called on the main loop.
class BridgeHost {
 public:
  using Done = std::function<void(std::expected<void, std::string>)>;

  virtual ~BridgeHost() = default;
  virtual ShellWindow& window() = 0;
  virtual void start_dragging() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
  // Shows the items in the desktop's file manager; `done` runs once, on the main loop.
  virtual void reveal_items(std::vector<std::filesystem::path> items, Done done) = 0;
  // The version of the web engine the window draws with.
  virtual std::string shell_version() = 0;
  virtual void post(std::function<void()> work) = 0;
};

struct BridgeSettings {
  std::string key;           // this process's secret, which only the relay holds
  std::string window_label;  // what the permissions name the window by
  const AppContext* context = nullptr;  // the permissions decide every call
  bool opener_plugin = false;
};

// One window's end of the bridge. Main loop only.
class PageBridge {
 public:
  PageBridge(BridgeHost& host, BridgeSettings settings, CommandTable commands)
      : host_(host), settings_(std::move(settings)), commands_(std::move(commands)) {}

  // One message of the relay, sent while the view showed `page_uri`.
  void receive(std::string_view text, std::string_view page_uri, const std::shared_ptr<PendingReply>& reply);

  // A new document has none of the old one's listeners.
  void forget_listeners() { listeners_.clear(); }

  // The page's listener ids for an event, in the order they were registered.
  std::vector<std::int64_t> listeners_of(std::string_view event) const;

 private:
  void invoke(const std::string& command, nlohmann::json args, std::string_view page_uri,
              const std::shared_ptr<PendingReply>& reply);
  void run_shell_command(const std::string& command, const nlohmann::json& args, const std::shared_ptr<PendingReply>& reply);
  [[nodiscard]] std::expected<void, std::string> change_listeners(const std::string& command, const nlohmann::json& args);
  [[nodiscard]] std::expected<void, std::string> open_in_browser(const nlohmann::json& args);
  void reveal(const nlohmann::json& args, const std::shared_ptr<PendingReply>& reply);

  BridgeHost& host_;
  const BridgeSettings settings_;
  const CommandTable commands_;
  std::multimap<std::string, std::int64_t, std::less<>> listeners_;  // event name -> listener id
};

}  // namespace gravenholt::shell

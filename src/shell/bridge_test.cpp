/*
 * Drives PageBridge through FakeHost, which plays both the host and its window. Every posted task
 * waits in a queue until run_posted drains it, so a test can see what was answered before and
 * after the loop runs. Each send gives receive a fresh PendingReply, drops its own hold, then
 * drains the queue. A command that never answers therefore still yields one error through
 * PendingReply's destructor. Grants come from test_context, and the fixture's CommandTable holds
 * application commands that echo, refuse, keep or ignore their reply.
 */
#include "src/shell/bridge.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace gravenholt::shell {
namespace {

constexpr std::string_view key = "0123456789abcdef";
constexpr std::string_view page = "app://localhost/index.html";

// A row is accepted only with a string key equal in length and bytes, an address at or under the
// app origin, and a well-formed invoke or drag without repeated keys.
TEST(BridgeMessage, OnlyOurOwnPageWithTheKeyReachesTheCore) {
  struct Case {
    std::string_view text, uri;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"key":"0123456789abcdef","kind":"invoke","cmd":"launcher_get_state"})", page, true},
      {R"({"key":"0123456789abcdef","kind":"invoke","cmd":"x"})", "app://localhost", true},
      {R"({"kind":"invoke","cmd":"launcher_get_state"})", page, false},
      {R"({"key":"0123456789abcdee","kind":"invoke","cmd":"launcher_get_state"})", page, false},
      {R"({"key":"0123456789abcdef0","kind":"invoke","cmd":"launcher_get_state"})", page, false},
      {R"({"key":17,"kind":"invoke","cmd":"launcher_get_state"})", page, false},
      {R"({"key":"0123456789abcdef","kind":"invoke","cmd":"launcher_get_state"})", "https://gravenholt.com/", false},
      {R"({"key":"0123456789abcdef","kind":"invoke","cmd":"launcher_get_state"})", "app://localhost.evil/", false},
      {R"({"key":"0123456789abcdef","kind":"invoke","cmd":"launcher_get_state"})", "app://localhostx", false},
      {R"({"key":"0123456789abcdef","kind":"invoke","cmd":"launcher_get_state"})", "", false},
      {R"({"key":"0123456789abcdef","kind":"invoke"})", page, false},
      {R"({"key":"0123456789abcdef","kind":"eval","cmd":"x"})", page, false},
      {R"(["0123456789abcdef"])", page, false},
      {"not json", page, false},
      {R"({"key":"0123456789abcdef","kind":"invoke","cmd":"launcher_select_download_source",)"
       R"("args":{"source":{"vps":null,"vps":null}}})", page, false},
      {R"({"key":"0123456789abcdef","kind":"invoke","cmd":"launcher_select_realm",)"
       R"("args":{"realmId":"seasonal","realmId":"test"}})", page, false},
      {R"({"key":"0123456789abcdef","kind":"invoke","cmd":"launcher_play","cmd":"launcher_get_state"})", page, false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_bridge_message(c.text, key, c.uri).has_value(), c.accepted) << c.text << " @ " << c.uri;
}

TEST(BridgeMessage, ReadsCallsAndDragRequests) {
  auto call = read_bridge_message(R"({"key":"0123456789abcdef","kind":"invoke","cmd":"launcher_select_realm","args":{"realmId":"x"}})", key, page);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "launcher_select_realm");
  EXPECT_EQ(call->args, (nlohmann::json{{"realmId", "x"}}));
  auto bare = read_bridge_message(R"({"key":"0123456789abcdef","kind":"invoke","cmd":"launcher_play"})", key, page);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, nlohmann::json::object());
  auto drag = read_bridge_message(R"({"key":"0123456789abcdef","kind":"drag"})", key, page);
  ASSERT_TRUE(drag);
  EXPECT_EQ(drag->kind, BridgeMessage::Kind::Drag);
}

TEST(BridgeMessage, RepliesCarryResultsAndPlainMessages) {
  EXPECT_EQ(ok_reply(R"({"z":1,"a":[1,"\u003c/script\u003e"]})"), R"({"ok":true,"value":{"z":1,"a":[1,"</script>"]}})");
  EXPECT_EQ(ok_reply("null"), R"({"ok":true,"value":null})");
  EXPECT_EQ(error_reply("Wait \"now\""), R"({"ok":false,"error":"Wait \"now\""})");
  EXPECT_EQ(ok_reply("{broken"), R"({"ok":false,"error":"The command gave no valid result."})");
}

// A window without an engine: work posted to "the main loop" waits until the test runs it.
class FakeHost : public BridgeHost, public ShellWindow {
 public:
  // FakeHost is its own ShellWindow, so window() hands back this object.
  ShellWindow& window() override { return *this; }
  void start_dragging() override { ++drags; }
  std::expected<void, std::string> open_url(std::string_view url) override {
    opened.emplace_back(url);
    return {};
  }
  // Records the items and posts `done` instead of calling it. The page gets its answer only when
  // run_posted runs, and reveal_outcome is read at that point, not when the call arrives.
  void reveal_items(std::vector<std::filesystem::path> items, Done done) override {
    revealed.push_back(std::move(items));
    // The desktop answers later, on the main loop.
    post([this, done = std::move(done)] { done(reveal_outcome); });
  }
  std::string shell_version() override { return "WebKitGTK 2.50.6"; }
  // Locked because the thread test posts from a worker thread while the test thread may drain.
  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(work));
  }
  void show() override {}
  void load_page(const std::string&) override {}
  void minimize() override {}
  void close() override {}

  // Takes one task at a time and runs it outside the lock. A task that posts more work, such as
  // reveal's `done` or an answer, has that work run in the same drain without deadlocking on the
  // mutex.
  void run_posted() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex);
        if (posted.empty()) return;
        work = std::move(posted.front());
        posted.pop_front();
      }
      work();
    }
  }

  int drags = 0;
  std::vector<std::string> opened;
  std::vector<std::vector<std::filesystem::path>> revealed;
  // A default-constructed expected<void, ...> holds success, so reveals succeed until a test sets
  // an error.
  std::expected<void, std::string> reveal_outcome;
  std::mutex mutex;
  std::deque<std::function<void()>> posted;
};

// A grant that matches windows by label through a wildcard pattern. test_context gives each listed
// command only to windows labelled "main".
PermissionGrant grant_to(std::string label) { return {std::nullopt, {WildcardPattern(std::move(label))}, {}, LocalContext{}}; }

// A context whose main window holds grants for what these tests call, and one command this shell
// does not offer.
AppContext test_context() {
  AppPermissions permissions;
  // plugin:menu|append and plugin:app|register_listener are granted here but not served by
  // run_shell_command, so they reach the "not offered" error rather than the "not allowed" one.
  for (const char* command : {"plugin:event|listen", "plugin:event|unlisten", "plugin:opener|open_url",
                          "plugin:opener|reveal_item_in_dir", "plugin:app|name", "plugin:app|version",
                          "plugin:app|identifier", "plugin:app|shell_version", "plugin:app|bundle_type",
                          "plugin:app|supports_multiple_windows", "plugin:app|register_listener", "plugin:menu|append"})
    permissions.allowed_commands[command] = {grant_to("main")};
  permissions.global_scopes["opener"].allow = {ScopeValue{ScopeValue::Map{{"url", ScopeValue{"https://*"}}}}};
  // Both the settings and the identity carry "1.2.3-rc.1"; plugin:app|version answers with exactly
  // that string.
  return AppContext{AppSettings{.product_name = "Example",
                                .version = "1.2.3-rc.1",
                                .identifier = "org.example.launcher",
                                .security_policy = "default-src 'self'",
                                .global_api_injection = true},
                    AppIdentity{"Example", *SemVer::parse("1.2.3-rc.1"), "Authors", "Description", "example"},
                    AssetTable({}, {}, {}),
                    WindowIcon{},
                    std::move(permissions)};
}

class PageBridgeTest : public ::testing::Test {
 protected:
  // Sends one message from the page and returns every answer its reply received.
  std::vector<std::string> send(const nlohmann::json& message, std::string_view uri = page) {
    // The reply is made in an inner block, so once receive returns only the bridge, the command
    // and posted tasks hold it. If the command drops it unanswered, the last release posts the
    // "ended without an answer" error, which run_posted then delivers.
    std::vector<std::string> answers;
    {
      auto reply = std::make_shared<PendingReply>([this](std::function<void()> work) { host.post(std::move(work)); },
                                                  [&](const std::string& answer) { answers.push_back(answer); });
      bridge.receive(message.dump(), uri, reply);
    }
    host.run_posted();
    return answers;
  }

  // Always sends "args", an empty object by default, so commands see "{}" rather than null.
  static nlohmann::json invoke(std::string command, nlohmann::json args = nlohmann::json::object()) {
    return {{"key", key}, {"kind", "invoke"}, {"cmd", std::move(command)}, {"args", std::move(args)}};
  }

  const AppContext context = test_context();
  FakeHost host;
  std::vector<std::string> received_args;
  // Keeps the "later" command's reply so a test can answer it after receive has returned.
  std::function<void(CommandResult)> later_reply;
  // Key, window label "main", the test context, and the opener plug-in switched on.
  PageBridge bridge{host, BridgeSettings{std::string(key), "main", &context, true},
                    CommandTable{
                        {"echo", [this](CommandRequest request) {
                           received_args.push_back(request.args_json);
                           request.reply(request.args_json);
                         }},
                        {"refuse", [](CommandRequest request) { request.reply(std::unexpected("Not now.")); }},
                        {"later", [this](CommandRequest request) { later_reply = std::move(request.reply); }},
                        {"silent", [](CommandRequest) {}},
                    }};
};

TEST_F(PageBridgeTest, CommandsGetTheArgumentsAsJsonAndAnswerOnce) {
  // The page sends b before a, but the command receives a before b. nlohmann::json orders object
  // keys, and the reply keeps that order.
  EXPECT_EQ(send(invoke("echo", {{"b", 1}, {"a", "x"}})), std::vector<std::string>{R"({"ok":true,"value":{"a":"x","b":1}})"});
  EXPECT_EQ(received_args, std::vector<std::string>{R"({"a":"x","b":1})"});
  EXPECT_EQ(send(invoke("refuse")), std::vector<std::string>{R"({"ok":false,"error":"Not now."})"});
  EXPECT_EQ(send(invoke("nope")), std::vector<std::string>{R"({"ok":false,"error":"Command nope not found"})"});
  // "silent" drops its reply, so the answer comes from PendingReply's destructor after the last
  // holder lets go.
  EXPECT_EQ(send(invoke("silent")),
            std::vector<std::string>{R"({"ok":false,"error":"The command ended without an answer."})"});
  // The same call from a page outside the app origin stops in read_bridge_message and never
  // reaches echo.
  EXPECT_EQ(send(invoke("echo"), "https://gravenholt.com/"), std::vector<std::string>{R"({"ok":false,"error":"Call refused"})"});
}

TEST_F(PageBridgeTest, AnAnswerFromAnotherThreadArrivesThroughTheMainLoop) {
  std::vector<std::string> answers;
  {
    auto reply = std::make_shared<PendingReply>([this](std::function<void()> work) { host.post(std::move(work)); },
                                                [&](const std::string& answer) { answers.push_back(answer); });
    // "later" stores its reply in later_reply, so the call stays pending when the block ends.
    bridge.receive(invoke("later").dump(), page, reply);
  }
  host.run_posted();
  EXPECT_TRUE(answers.empty());
  // The answer is given on another thread, so PendingReply only posts it. Nothing reaches
  // `answers` until run_posted runs on this thread.
  std::thread([this] {
    later_reply("1");
    // Clearing later_reply lets the worker thread release a holder of the reply, which is why
    // releasing `send` is also posted to the main loop.
    later_reply = nullptr;
  }).join();
  EXPECT_TRUE(answers.empty());
  host.run_posted();
  EXPECT_EQ(answers, std::vector<std::string>{R"({"ok":true,"value":1})"});
}

TEST_F(PageBridgeTest, ListenersComeAndGoByEventAndId) {
  const auto ok = std::vector<std::string>{R"({"ok":true,"value":null})"};
  // Listeners are kept per event name in the order registered. unlisten removes by the id given as
  // "eventId", leaving the others.
  EXPECT_EQ(send(invoke("plugin:event|listen", {{"event", "launcher:update"}, {"handler", 3}})), ok);
  EXPECT_EQ(send(invoke("plugin:event|listen", {{"event", "launcher:update"}, {"handler", 7}})), ok);
  EXPECT_EQ(send(invoke("plugin:event|listen", {{"event", "other"}, {"handler", 9}})), ok);
  EXPECT_EQ(bridge.listeners_of("launcher:update"), (std::vector<std::int64_t>{3, 7}));
  EXPECT_EQ(send(invoke("plugin:event|unlisten", {{"event", "launcher:update"}, {"eventId", 3}})), ok);
  EXPECT_EQ(bridge.listeners_of("launcher:update"), (std::vector<std::int64_t>{7}));
  // A handler id sent as a string instead of a number is refused as invalid args and registers
  // nothing.
  EXPECT_EQ(send(invoke("plugin:event|listen", {{"event", "launcher:update"}, {"handler", "3"}})),
            std::vector<std::string>{R"({"ok":false,"error":"invalid args for command plugin:event|listen"})"});
  // After forget_listeners no event has listeners, including ones never unlistened.
  bridge.forget_listeners();
  EXPECT_TRUE(bridge.listeners_of("other").empty());
}

TEST_F(PageBridgeTest, ShellCommandsNeedTheirGrantAndTheOpenerItsScope) {
  struct Case {
    nlohmann::json message;
    std::string answer;
  } cases[] = {
      {invoke("plugin:opener|open_url", {{"url", "https://gravenholt.com/"}}), R"({"ok":true,"value":null})"},
      {invoke("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}),
       R"({"ok":false,"error":"Not allowed to open url file:///etc/passwd"})"},
      // Within the scope as a whole; the system would take it cut at the NUL.
      {invoke("plugin:opener|open_url", {{"url", std::string("https://gravenholt.com/\0.evil", 29)}}),
       R"({"ok":false,"error":"Not allowed to open url \"https://gravenholt.com/\\u0000.evil\""})"},
      {invoke("plugin:opener|open_url", {{"url", "https://gravenholt.com/"}, {"with", "firefox"}}),
       R"({"ok":false,"error":"The opener opens addresses with the default browser only."})"},
      {invoke("plugin:opener|open_path", {{"path", "/"}}),
       R"({"ok":false,"error":"The command plugin:opener|open_path is not allowed for this page."})"},
      {invoke("plugin:window|start_dragging"),
       R"({"ok":false,"error":"The command plugin:window|start_dragging is not allowed for this page."})"},
      {{{"key", key}, {"kind", "drag"}}, R"({"ok":true,"value":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.message), std::vector<std::string>{c.answer}) << c.message;
  // Only the one address inside the scope reached the host, and only the drag message counted as a
  // drag.
  EXPECT_EQ(host.opened, std::vector<std::string>{"https://gravenholt.com/"});
  EXPECT_EQ(host.drags, 1);
}

TEST_F(PageBridgeTest, TheAppQueriesAnswerFromTheContextAndTheEngine) {
  // Name, version and identifier come from the context's settings, shell_version from the host,
  // and bundle_type is null.
  const std::pair<std::string, std::string> cases[] = {
      {"plugin:app|name", R"({"ok":true,"value":"Example"})"},
      {"plugin:app|version", R"({"ok":true,"value":"1.2.3-rc.1"})"},
      {"plugin:app|identifier", R"({"ok":true,"value":"org.example.launcher"})"},
      {"plugin:app|shell_version", R"({"ok":true,"value":"WebKitGTK 2.50.6"})"},
      {"plugin:app|bundle_type", R"({"ok":true,"value":null})"},
      {"plugin:app|supports_multiple_windows", R"({"ok":true,"value":true})"},
  };
  for (const auto& [command, answer] : cases) EXPECT_EQ(send(invoke(command)), std::vector<std::string>{answer}) << command;
}

TEST_F(PageBridgeTest, AGrantedCommandThisShellDoesNotOfferIsNamedInItsError) {
  // These two are granted to "main", so their error names them as not offered by this shell rather
  // than not allowed.
  for (const std::string command : {"plugin:menu|append", "plugin:app|register_listener"})
    EXPECT_EQ(send(invoke(command)),
              std::vector<std::string>{R"({"ok":false,"error":"The command )" + command + R"( is not offered by this shell."})"});
}

TEST_F(PageBridgeTest, AWindowWithoutGrantsCallsNoShellCommandButTheApplicationsOwn) {
  // A second bridge whose label "runtime-smoke" matches no grant, with the opener plug-in off.
  PageBridge smoke{host, BridgeSettings{std::string(key), "runtime-smoke", &context, false},
                   CommandTable{{"echo", [](CommandRequest request) { request.reply(request.args_json); }}}};
  const auto send_to_smoke = [&](const nlohmann::json& message) {
    std::vector<std::string> answers;
    {
      auto reply = std::make_shared<PendingReply>([this](std::function<void()> work) { host.post(std::move(work)); },
                                                  [&](const std::string& answer) { answers.push_back(answer); });
      smoke.receive(message.dump(), page, reply);
    }
    host.run_posted();
    return answers;
  };
  // Without a grant even the harmless app and event commands are refused.
  for (const std::string command : {"plugin:app|version", "plugin:event|listen"})
    EXPECT_EQ(send_to_smoke(invoke(command, {{"event", "e"}, {"handler", 1}})),
              std::vector<std::string>{R"({"ok":false,"error":"The command )" + command +
                                       R"( is not allowed for this page."})"});
  // Application commands in the window's own table still run; args default to an empty object,
  // echoed back as {}.
  EXPECT_EQ(send_to_smoke(invoke("echo")), std::vector<std::string>{R"({"ok":true,"value":{}})"});
}

TEST_F(PageBridgeTest, RevealsAbsolutePathsAndPassesTheDesktopsAnswerOn) {
  // Each reveal sends the paths under "paths"; the host gets them unchanged, spaces included.
  const auto reveal = [](nlohmann::json paths) { return invoke("plugin:opener|reveal_item_in_dir", {{"paths", paths}}); };
  using list = std::vector<std::string>;
  EXPECT_EQ(send(reveal(list{"/games/gravenholt/system/l2.exe", "/games/a b"})),
            std::vector<std::string>{R"({"ok":true,"value":null})"});
  // Set before the second send; FakeHost's posted `done` reads it when run, so the desktop's error
  // text passes to the page unchanged.
  host.reveal_outcome = std::unexpected("Cannot open the folder /games: no program opens folders");
  EXPECT_EQ(send(reveal(list{"/games/x"})),
            std::vector<std::string>{R"({"ok":false,"error":"Cannot open the folder /games: no program opens folders"})"});
  EXPECT_EQ(host.revealed, (std::vector<std::vector<std::filesystem::path>>{
                               {"/games/gravenholt/system/l2.exe", "/games/a b"}, {"/games/x"}}));

  // Each refused call fails before the host is asked. Refusals cover a relative, empty or
  // NUL-holding path, an empty list, "paths" as a plain string or a list of numbers, and no
  // "paths" at all.
  const std::pair<nlohmann::json, std::string> refused[] = {
      {reveal(list{"system/l2.exe"}), R"(Only an absolute path can be shown in its folder: "system/l2.exe")"},
      {reveal(list{"/a", ""}), R"(Only an absolute path can be shown in its folder: "")"},
      {reveal(list{std::string("/a\0/b", 5)}), R"(Only an absolute path can be shown in its folder: "/a\u0000/b")"},
      {reveal(nlohmann::json::array()), "No item to show in its folder."},
      {reveal("/a"), "invalid args for command plugin:opener|reveal_item_in_dir"},
      {reveal(std::vector<int>{1}), "invalid args for command plugin:opener|reveal_item_in_dir"},
      {invoke("plugin:opener|reveal_item_in_dir"), "invalid args for command plugin:opener|reveal_item_in_dir"},
  };
  for (const auto& [message, error] : refused)
    EXPECT_EQ(send(message), std::vector<std::string>{error_reply(error)}) << message;
  // Still two: none of the refused calls reached reveal_items.
  EXPECT_EQ(host.revealed.size(), 2u);
}

}  // namespace
}  // namespace gravenholt::shell

#include "src/shell/bridge.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace gravenholt::shell {
namespace {

constexpr std::string_view key = "0123456789abcdef";
constexpr std::string_view page = "app://localhost/index.html";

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
  ShellWindow& window() override { return *this; }
  void start_dragging() override { ++drags; }
  std::expected<void, std::string> open_url(std::string_view url) override {
    opened.emplace_back(url);
    return {};
  }
  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(work));
  }
  void show() override {}
  void minimize() override {}
  void close() override {}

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
  std::mutex mutex;
  std::deque<std::function<void()>> posted;
};

class PageBridgeTest : public ::testing::Test {
 protected:
  // Sends one message from the page and returns every answer its reply received.
  std::vector<std::string> send(const nlohmann::json& message, std::string_view uri = page) {
    std::vector<std::string> answers;
    {
      auto reply = std::make_shared<PendingReply>([this](std::function<void()> work) { host.post(std::move(work)); },
                                                  [&](const std::string& answer) { answers.push_back(answer); });
      bridge.receive(message.dump(), uri, reply);
    }
    host.run_posted();
    return answers;
  }

  static nlohmann::json invoke(std::string command, nlohmann::json args = nlohmann::json::object()) {
    return {{"key", key}, {"kind", "invoke"}, {"cmd", std::move(command)}, {"args", std::move(args)}};
  }

  AppPermissions permissions{{"main"},
                             {"plugin:event|listen", "plugin:event|unlisten", "plugin:opener|open_url"},
                             {"https://*"}};
  FakeHost host;
  std::vector<std::string> received_args;
  std::function<void(CommandResult)> later_reply;
  PageBridge bridge{host, BridgeSettings{std::string(key), "main", &permissions, true},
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
  EXPECT_EQ(send(invoke("echo", {{"b", 1}, {"a", "x"}})), std::vector<std::string>{R"({"ok":true,"value":{"a":"x","b":1}})"});
  EXPECT_EQ(received_args, std::vector<std::string>{R"({"a":"x","b":1})"});
  EXPECT_EQ(send(invoke("refuse")), std::vector<std::string>{R"({"ok":false,"error":"Not now."})"});
  EXPECT_EQ(send(invoke("nope")), std::vector<std::string>{R"({"ok":false,"error":"Command nope not found"})"});
  EXPECT_EQ(send(invoke("silent")),
            std::vector<std::string>{R"({"ok":false,"error":"The command ended without an answer."})"});
  EXPECT_EQ(send(invoke("echo"), "https://gravenholt.com/"), std::vector<std::string>{R"({"ok":false,"error":"Call refused"})"});
}

TEST_F(PageBridgeTest, AnAnswerFromAnotherThreadArrivesThroughTheMainLoop) {
  std::vector<std::string> answers;
  {
    auto reply = std::make_shared<PendingReply>([this](std::function<void()> work) { host.post(std::move(work)); },
                                                [&](const std::string& answer) { answers.push_back(answer); });
    bridge.receive(invoke("later").dump(), page, reply);
  }
  host.run_posted();
  EXPECT_TRUE(answers.empty());
  std::thread([this] {
    later_reply("1");
    later_reply = nullptr;
  }).join();
  EXPECT_TRUE(answers.empty());
  host.run_posted();
  EXPECT_EQ(answers, std::vector<std::string>{R"({"ok":true,"value":1})"});
}

TEST_F(PageBridgeTest, ListenersComeAndGoByEventAndId) {
  const auto ok = std::vector<std::string>{R"({"ok":true,"value":null})"};
  EXPECT_EQ(send(invoke("plugin:event|listen", {{"event", "launcher:update"}, {"handler", 3}})), ok);
  EXPECT_EQ(send(invoke("plugin:event|listen", {{"event", "launcher:update"}, {"handler", 7}})), ok);
  EXPECT_EQ(send(invoke("plugin:event|listen", {{"event", "other"}, {"handler", 9}})), ok);
  EXPECT_EQ(bridge.listeners_of("launcher:update"), (std::vector<std::int64_t>{3, 7}));
  EXPECT_EQ(send(invoke("plugin:event|unlisten", {{"event", "launcher:update"}, {"eventId", 3}})), ok);
  EXPECT_EQ(bridge.listeners_of("launcher:update"), (std::vector<std::int64_t>{7}));
  EXPECT_EQ(send(invoke("plugin:event|listen", {{"event", "launcher:update"}, {"handler", "3"}})),
            std::vector<std::string>{R"({"ok":false,"error":"invalid args for command plugin:event|listen"})"});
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
      {invoke("plugin:opener|open_path", {{"path", "/"}}),
       R"({"ok":false,"error":"plugin:opener|open_path not allowed"})"},
      {{{"key", key}, {"kind", "drag"}}, R"({"ok":true,"value":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.message), std::vector<std::string>{c.answer}) << c.message;
  EXPECT_EQ(host.opened, std::vector<std::string>{"https://gravenholt.com/"});
  EXPECT_EQ(host.drags, 1);
}

}  // namespace
}  // namespace gravenholt::shell

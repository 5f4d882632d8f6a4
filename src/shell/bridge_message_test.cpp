/*
 * Checks read_bridge_message and the reply writers from outside. A table pairs message texts with
 * page addresses, each expected to pass or fail. Invoke and drag messages are decoded, and
 * ok_reply and error_reply are compared with exact strings. The tests share only the key and the
 * page address below.
 */
#include "src/shell/bridge_message.h"

#include <gtest/gtest.h>

namespace gravenholt::platform {
namespace {

// Accepted messages must carry this key byte for byte; the rejected rows change its last byte, add
// a byte, or give a number instead.
constexpr std::string_view key = "0123456789abcdef";
constexpr std::string_view page = "app://localhost/index.html";

TEST(BridgeMessage, OnlyOurOwnPageWithTheKeyReachesTheCore) {
  // A row passes only with a string key of equal length and bytes, an address that is the origin
  // or continues it with '/', a kind of "invoke" with a cmd or "drag", and no object holding a
  // repeated key. The rows with a repeated "vps", "realmId" or "cmd" would be valid with either
  // copy alone, so they fail on the repetition itself.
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
  // Printing the text and the address names the row that fails.
  for (const auto& c : cases) EXPECT_EQ(read_bridge_message(c.text, key, c.uri).has_value(), c.accepted) << c.text << " @ " << c.uri;
}

// An invoke without "args" still gets an empty object, and a drag needs no cmd.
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

// Escaped characters in a result are parsed and written out plain. The key order z then a survives
// because ok_reply uses ordered_json. A result that is not JSON turns into an error reply.
TEST(BridgeMessage, RepliesCarryResultsAndPlainMessages) {
  EXPECT_EQ(ok_reply(R"({"z":1,"a":[1,"\u003c/script\u003e"]})"), R"({"ok":true,"value":{"z":1,"a":[1,"</script>"]}})");
  EXPECT_EQ(ok_reply("null"), R"({"ok":true,"value":null})");
  EXPECT_EQ(error_reply("Wait \"now\""), R"({"ok":false,"error":"Wait \"now\""})");
  EXPECT_EQ(ok_reply("{broken"), R"({"ok":false,"error":"The command gave no valid result."})");
}

}  // namespace
}  // namespace gravenholt::platform

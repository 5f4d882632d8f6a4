#include "src/platform/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/loopback_publisher.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt::platform {
namespace {

// A plain-http loopback source serving one small file.
class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() : publisher_(served_root()) {}

  std::vector<std::filesystem::path> served_root() {
    write_file(folder_.path() / "root" / "a.txt", "hello");
    return {folder_.path() / "root"};
  }

  struct Got {
    std::expected<TransferEnd, HttpError> ended;
    long status = 0;
    std::string body;
  };

  static Got get(const HttpClient& client, const std::string& url) {
    Got got{TransferEnd::Completed, 0, {}};
    got.ended = client.get(url, std::nullopt, std::stop_token(),
                           ResponseSink{.on_status = [&](long status) { return (got.status = status), true; },
                                        .on_piece = [&](std::string_view piece) { return got.body += piece, true; }});
    return got;
  }

  static HttpClient client(HttpClientOptions options) {
    auto created = HttpClient::create(std::move(options));
    EXPECT_TRUE(created.has_value());
    return std::move(*created);
  }

  std::string url(std::size_t server, std::string_view path) const { return publisher_.base_url(server) + std::string(path); }

  ScratchFolder folder_;
  testing::LoopbackPublisher publisher_;
};

TEST_F(HttpClientTest, SendsItsUserAgentOnlyWhenItHasOneAndAsksForNoCachedCopy) {
  EXPECT_EQ(get(client({}), url(0, "a.txt")).body, "hello");
  HttpClientOptions named;
  named.user_agent = "Gravenholt-Launcher/0.7.0";
  EXPECT_EQ(get(client(named), url(0, "a.txt")).body, "hello");
  const nlohmann::json requests = publisher_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0]["headers"].contains("user-agent"));
  EXPECT_EQ(requests[1]["headers"]["user-agent"], "Gravenholt-Launcher/0.7.0");
  for (const auto& request : requests) EXPECT_EQ(request["headers"]["cache-control"], "no-cache");
}

TEST_F(HttpClientTest, AnHttpsOnlyClientRefusesPlainAddressesWithoutSendingAnything) {
  HttpClientOptions options;
  options.https_only = true;
  const HttpClient secure_only = client(options);
  const Got plain = get(secure_only, url(0, "a.txt"));
  ASSERT_FALSE(plain.ended.has_value());
  EXPECT_EQ(plain.status, 0);
  EXPECT_TRUE(publisher_.requests().empty());

  // Without the switch the same request goes through.
  EXPECT_EQ(get(client({}), url(0, "a.txt")).body, "hello");
}

TEST_F(HttpClientTest, ATotalTimeOutEndsAStalledTransferAsATimeOut) {
  publisher_.set_fault(0, "/a.txt", {{"stall_after", 2}, {"stall_seconds", 30}});
  HttpClientOptions options;
  // Long enough for the first two bytes to arrive on a busy machine; only the stall outlasts it.
  options.timeouts.total = std::chrono::seconds(3);
  const Got stalled = get(client(options), url(0, "a.txt"));
  publisher_.release_stalls();
  ASSERT_FALSE(stalled.ended.has_value());
  EXPECT_TRUE(stalled.ended.error().timeout);
  EXPECT_EQ(stalled.body, "he");
}

// A sink that gathers pieces hears when everything that arrived has been handed over, before the
// client waits for more, so that nothing stays in it while the server is silent; refusing then
// ends the transfer.
TEST_F(HttpClientTest, TellsTheSinkWhenItHasCaughtUpWithWhatArrived) {
  publisher_.set_fault(0, "/a.txt", {{"stall_after", 2}, {"stall_seconds", 30}});
  std::string body;
  std::string body_when_caught_up;
  const auto ended = client({}).get(url(0, "a.txt"), std::nullopt, std::stop_token(),
                                    ResponseSink{.on_status = [](long) { return true; },
                                                 .on_piece = [&](std::string_view piece) { return body += piece, true; },
                                                 .on_caught_up =
                                                     [&] {
                                                       body_when_caught_up = body;
                                                       return body.size() < 2;
                                                     }});
  publisher_.release_stalls();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(*ended, TransferEnd::StoppedBySink);
  EXPECT_EQ(body_when_caught_up, "he");
}

// A server on 127.0.0.1 that takes connections and never says a word: a secure connection
// never completes its handshake, a plain one never gets an answer.
class SilentServer {
 public:
  SilentServer() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_, 8) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(socket_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string url(std::string_view scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/files.xml";
  }

 private:
  int socket_ = -1;
  int port_ = 0;
};

// Which time-out ends a request decides whether the failure was one of connecting.
TEST(HttpClient, ATimeOutIsAConnectFailureOnlyWhileConnecting) {
  struct Case {
    std::string_view scheme;
    bool connect;
  } cases[] = {
      {"https", true},  // the handshake never completes
      {"http", false},  // connected, but no answer comes
  };
  SilentServer server;
  HttpClientOptions options;
  options.timeouts.connect = std::chrono::seconds(1);
  options.timeouts.read = std::chrono::seconds(1);
  auto client = HttpClient::create(options);
  ASSERT_TRUE(client.has_value());
  const ResponseSink sink{[](long) { return true; }, [](std::string_view) { return true; }};
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    auto ended = client->get(server.url(c.scheme), std::nullopt, std::stop_token(), sink);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(ended.has_value()) << c.scheme;
    EXPECT_TRUE(ended.error().timeout) << c.scheme;
    EXPECT_EQ(ended.error().connect, c.connect) << c.scheme;
    EXPECT_FALSE(ended.error().body) << c.scheme;
    // Nothing but a time-out can end the request: the server never answers.
    EXPECT_GE(waited, std::chrono::milliseconds(900)) << c.scheme;
  }
}

}  // namespace
}  // namespace gravenholt::platform

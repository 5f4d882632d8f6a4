#include "src/platform/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace gravenholt::platform {
namespace {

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
    EXPECT_GE(waited, std::chrono::milliseconds(900)) << c.scheme;
    EXPECT_LT(waited, std::chrono::seconds(4)) << c.scheme;
  }
}

}  // namespace
}  // namespace gravenholt::platform

#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace gravenholt::platform {

// What a client waits for; a time-out that is not given is the library's own (none for total).
struct HttpTimeouts {
  // The longest a connection may take to be made, a secure connection's handshake included.
  std::optional<std::chrono::seconds> connect;
  // The longest wait for the next data once connected: measured from the last byte received,
  // so a slow answer goes on as long as something keeps arriving.
  std::optional<std::chrono::seconds> read;
  // One request from its start until its body has been read; a request may set its own.
  std::optional<std::chrono::seconds> total;
};

struct HttpClientOptions {
  HttpTimeouts timeouts;
  // Without one, requests carry no User-Agent header.
  std::optional<std::string> user_agent;
  // Refuses an address, or a redirection, to anything but https.
  bool https_only = false;
};

// A failed request as the HTTP library reports it, with the kinds of failure it counts it among.
struct HttpError {
  std::string text;    // the library's text for the failure
  std::string detail;  // what it said about this transfer, when anything
  std::string debug;   // the library's own name for the failure
  bool timeout = false;
  bool connect = false;  // no connection could be made (also when making one took too long)
  bool body = false;     // a request or response body failed
  bool decode = false;   // a response body could not be read to its end
  bool refused = false;   // the address was refused before anything was sent
  bool redirect = false;  // a redirection was refused, or there were too many
};

// How a request that got no response reads in a message: "builder error", "error following
// redirect" or "error sending request", followed by " for url ({url})".
std::string describe_request_failure(std::string_view url, const HttpError& error);

// How a response with an error status reads in a message: "HTTP status client error (404 Not
// Found) for url ({url})", or "HTTP status server error (...)" for 500 to 599.
std::string describe_status_failure(std::string_view url, long status);

// How a response whose body broke off reads in a message.
inline constexpr std::string_view body_failure_text = "request or response body error";

// What a response is handed to, piece by piece. Returning false stops the transfer.
struct ResponseSink {
  std::function<bool(long status)> on_status;
  std::function<bool(std::string_view piece)> on_piece;
  // Called after the status when the response states the length of its body.
  std::function<bool(std::uint64_t length)> on_stated_length = {};
  // Called when every piece that has arrived so far has been handed over and the client is about
  // to wait for more, so that a sink that gathers pieces can pass them on now.
  std::function<bool()> on_caught_up = {};
};

enum class TransferEnd { Completed, Cancelled, StoppedBySink };

// HTTP/1.1 over TLS 1.2 or later, redirects followed (at most 10, never from https to http),
// bodies taken as sent. A client's connections are reused by every request made through it, also
// by requests running at the same time on several threads.
class HttpClient {
 public:
  [[nodiscard]] static std::expected<HttpClient, std::string> create(HttpClientOptions options = {});

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // A GET with "Cache-Control: no-cache". The status reaches the sink before any piece of the
  // body; a stop request ends the transfer at once. `total_timeout` replaces the client's.
  [[nodiscard]] std::expected<TransferEnd, HttpError> get(const std::string& url,
                                                          std::optional<std::chrono::seconds> total_timeout,
                                                          std::stop_token stop, const ResponseSink& sink) const;

 private:
  struct Shared;
  explicit HttpClient(std::unique_ptr<Shared> shared);
  std::unique_ptr<Shared> shared_;
};

}  // namespace gravenholt::platform

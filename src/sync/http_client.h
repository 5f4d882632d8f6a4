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

namespace gravenholt {

struct HttpTimeouts {
  std::chrono::seconds connect{15};
  // The longest wait for the next data on a connection.
  std::chrono::seconds read{45};
};

// Who the client says it is, and whether it may speak in clear at all.
struct HttpClientPolicy {
  std::string user_agent;   // empty: the library's own
  bool https_only = false;  // refuse plain http addresses, also as redirect targets
};

// A failed request as the HTTP library reports it.
struct HttpError {
  int code = 0;
  std::string text;    // the library's text for the code
  std::string detail;  // what it said about this transfer, when anything
};

// "Could not download {address}: {text}; timeout=…, connect=…, body=…, decode=…; debug=…"
std::string describe_download_error(std::string_view address, const HttpError& error);

// What a response is handed to, piece by piece. Returning false stops the transfer.
struct ResponseSink {
  std::function<bool(long status)> on_status;
  std::function<bool(std::string_view piece)> on_piece;
  // Called after the status when the response states the length of its body.
  std::function<bool(std::uint64_t length)> on_stated_length = {};
};

enum class TransferEnd { Completed, Cancelled, StoppedBySink };

// One client per sync run: its connections are reused by every request of the run, also by
// requests running at the same time on several threads.
class HttpClient {
 public:
  static std::expected<HttpClient, std::string> create(HttpTimeouts timeouts = {}, HttpClientPolicy policy = {});

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // A GET with "Cache-Control: no-cache". The status reaches the sink before any piece of the
  // body; a stop request ends the transfer at once.
  std::expected<TransferEnd, HttpError> get(const std::string& url, std::optional<std::chrono::seconds> total_timeout,
                                            std::stop_token stop, const ResponseSink& sink) const;

 private:
  struct Shared;
  explicit HttpClient(std::unique_ptr<Shared> shared);
  std::unique_ptr<Shared> shared_;
};

}  // namespace gravenholt

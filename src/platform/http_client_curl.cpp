#include "src/platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>

#include "build_settings.h"
#include "src/platform/files.h"
#include "src/util/ascii_case.h"
#include "src/util/http_status.h"

namespace gravenholt::platform {
namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// An easy handle added to a multi handle, taken out of it again when this ends.
class AttachedTransfer {
 public:
  AttachedTransfer(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) { curl_multi_add_handle(multi, easy); }
  ~AttachedTransfer() { curl_multi_remove_handle(multi_, easy_); }
  AttachedTransfer(const AttachedTransfer&) = delete;
  AttachedTransfer& operator=(const AttachedTransfer&) = delete;

 private:
  CURLM* multi_;
  CURL* easy_;
};

bool is_timeout(CURLcode code) { return code == CURLE_OPERATION_TIMEDOUT; }

bool is_connect_failure(CURLcode code) {
  return code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
         code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION;
}

bool is_body_failure(CURLcode code) {
  return code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR || code == CURLE_PARTIAL_FILE ||
         code == CURLE_GOT_NOTHING || code == CURLE_WRITE_ERROR;
}

bool is_decode_failure(CURLcode code) {
  return code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR;
}

// Only once the address itself has been accepted: then a refused or malformed one is a
// redirection's.
bool is_redirect_failure(CURLcode code) {
  return code == CURLE_TOO_MANY_REDIRECTS || code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT;
}

// How far a request had come when it failed.
enum class Stage { Connecting, AwaitingResponse, ReceivingBody };

// A time-out counts as a failed connection or a failed body by the stage it cut short.
HttpError http_error(CURLcode code, std::string text, std::string detail, Stage stage = Stage::Connecting) {
  const bool timeout = is_timeout(code);
  return HttpError{
      .text = std::move(text),
      .detail = std::move(detail),
      .debug = "CURLcode(" + std::to_string(code) + ")",
      .timeout = timeout,
      .connect = is_connect_failure(code) || (timeout && stage == Stage::Connecting),
      .body = timeout ? stage == Stage::ReceivingBody : is_body_failure(code),
      .decode = is_decode_failure(code),
      .redirect = is_redirect_failure(code),
  };
}

HttpError http_error(CURLcode code, std::string detail, Stage stage) {
  return http_error(code, curl_easy_strerror(code), std::move(detail), stage);
}

struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// An address that is not one, or whose scheme this client does not speak, is refused before
// any connection is made.
std::optional<HttpError> refuse_address(const std::string& url, bool https_only) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  char* scheme = nullptr;
  CURLcode refusal = CURLE_URL_MALFORMAT;
  if (parsed && curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
    const std::string lower = fold_ascii_lower(scheme);
    curl_free(scheme);
    if (lower == "https" || (lower == "http" && !https_only)) return std::nullopt;
    refusal = CURLE_UNSUPPORTED_PROTOCOL;
  }
  HttpError error = http_error(refusal, curl_easy_strerror(refusal), "");
  error.redirect = false;
  error.refused = true;
  return error;
}

// The system's trust store plus the authorities a test or demo build was given.
std::string trusted_authorities() {
  std::string bundle;
  curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info != nullptr && info->cainfo != nullptr) bundle = read_whole_file(info->cainfo).value_or("");
  return bundle + "\n" + std::string(build::test_ca_pem);
}

}  // namespace

std::string describe_request_failure(std::string_view url, const HttpError& error) {
  const std::string_view kind = error.refused    ? "builder error"
                                : error.redirect ? "error following redirect"
                                                 : "error sending request";
  return std::string(kind) + " for url (" + std::string(url) + ")";
}

std::string describe_status_failure(std::string_view url, long status) {
  const std::string_view kind = status >= 500 ? "HTTP status server error" : "HTTP status client error";
  return std::string(kind) + " (" + http_status_text(status) + ") for url (" + std::string(url) + ")";
}

struct HttpClient::Shared {
  HttpClientOptions options;
  std::string authorities;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Shared() {
    if (share != nullptr) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<Shared*>(self)->locks[data].unlock(); }
};

HttpClient::HttpClient(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpClient, std::string> HttpClient::create(HttpClientOptions options) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return std::unexpected(curl_easy_strerror(global));
  auto shared = std::make_unique<Shared>();
  shared->options = std::move(options);
  if (!build::test_ca_pem.empty()) shared->authorities = trusted_authorities();
  shared->share = curl_share_init();
  if (shared->share == nullptr) return std::unexpected("cannot create the HTTP connection pool");
  curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  for (auto data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    curl_share_setopt(shared->share, CURLSHOPT_SHARE, data);
  }
  return HttpClient(std::move(shared));
}

namespace {

using Clock = std::chrono::steady_clock;

// Feeds the sink from curl's callbacks: the status once the final response's headers are in,
// then the pieces of the body. Notes when the connection is made and when data last arrived,
// which the read time-out is measured from.
struct Transfer {
  CURL* easy;
  const ResponseSink& sink;
  bool status_sent = false;
  bool stopped_by_sink = false;
  bool location_seen = false;
  bool connected = false;
  bool pieces_since_caught_up = false;
  Clock::time_point last_data = Clock::now();

  Stage stage() const {
    if (!connected) return Stage::Connecting;
    return status_sent ? Stage::ReceivingBody : Stage::AwaitingResponse;
  }

  // Called once the connection stands (handshake done), just before the request goes out.
  static int connection_made(void* self, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->connected = true;
    transfer->last_data = Clock::now();
    return CURL_PREREQFUNC_OK;
  }

  bool send_status() {
    if (status_sent) return !stopped_by_sink;
    status_sent = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (!sink.on_status(status)) stopped_by_sink = true;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (!stopped_by_sink && length >= 0 && sink.on_stated_length &&
        !sink.on_stated_length(static_cast<std::uint64_t>(length)))
      stopped_by_sink = true;
    return !stopped_by_sink;
  }

  // Interim answers and redirects that curl follows are not the response.
  static size_t header(char* data, size_t, size_t length, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->last_data = Clock::now();
    const std::string_view line(data, length);
    if (fold_ascii_lower(line.substr(0, 9)) == "location:") transfer->location_seen = true;
    if (line != "\r\n" && line != "\n") return length;
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    const bool redirected = status >= 300 && status < 400 && transfer->location_seen;
    const bool interim = status < 200 || redirected;
    transfer->location_seen = false;
    // The next address may need a new connection, which only the connect time-out bounds.
    if (redirected) transfer->connected = false;
    if (!interim && !transfer->send_status()) return 0;
    return length;
  }

  static size_t write(char* data, size_t, size_t length, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    if (!transfer->send_status()) return CURL_WRITEFUNC_ERROR;
    if (!transfer->sink.on_piece(std::string_view(data, length))) {
      transfer->stopped_by_sink = true;
      return CURL_WRITEFUNC_ERROR;
    }
    transfer->pieces_since_caught_up = true;
    // Time the sink took is no wait for data.
    transfer->last_data = Clock::now();
    return length;
  }

  // Before a wait for more data; false when the sink stopped the transfer.
  bool catch_up() {
    if (!pieces_since_caught_up || !sink.on_caught_up) return true;
    pieces_since_caught_up = false;
    if (!sink.on_caught_up()) stopped_by_sink = true;
    last_data = Clock::now();
    return !stopped_by_sink;
  }
};

// The outcome of the one transfer of `multi`, once it has ended.
std::optional<CURLcode> finished_transfer(CURLM* multi) {
  std::optional<CURLcode> result;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  return result;
}

// Waits for what comes first: data on the transfer's sockets, a stop request, curl's own next
// deadline, or the read time-out of a connected transfer. A transfer idle for the whole read
// time-out is its error; curl's own low-speed rule would abort a slow trickle too, and late.
std::optional<HttpError> wait_for_data(CURLM* multi, const Transfer& transfer,
                                       std::optional<std::chrono::seconds> read_timeout) {
  std::chrono::milliseconds wait(1000);
  if (read_timeout && transfer.connected) {
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - transfer.last_data);
    if (idle >= *read_timeout) {
      return http_error(CURLE_OPERATION_TIMEDOUT,
                        "nothing received for " + std::to_string(read_timeout->count()) + " seconds", transfer.stage());
    }
    wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(*read_timeout) - idle);
  }
  curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  return std::nullopt;
}

void configure(CURL* easy, const std::string& url, const HttpClientOptions& options,
               std::optional<std::chrono::seconds> total_timeout, CURLSH* share, const std::string& authorities,
               curl_slist* headers, char* error_buffer) {
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, options.https_only ? "https" : "http,https");
  // Only the manifest's digests vouch for the files, so a secure request never goes on in clear.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                   options.https_only || url.starts_with("https:") ? "https" : "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  if (options.user_agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent->c_str());
  const HttpTimeouts& timeouts = options.timeouts;
  if (timeouts.connect) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts.connect->count()));
  if (const auto total = total_timeout ? total_timeout : timeouts.total)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(total->count()));
  if (!authorities.empty()) {
    curl_blob blob{const_cast<char*>(authorities.data()), authorities.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }
}

}  // namespace

std::expected<TransferEnd, HttpError> HttpClient::get(const std::string& url,
                                                      std::optional<std::chrono::seconds> total_timeout,
                                                      std::stop_token stop, const ResponseSink& sink) const {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
  if (!easy || !multi || !headers) return std::unexpected(http_error(CURLE_OUT_OF_MEMORY, "Out of memory", ""));

  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer{easy.get(), sink};
  if (auto refused = refuse_address(url, shared_->options.https_only)) return std::unexpected(std::move(*refused));
  configure(easy.get(), url, shared_->options, total_timeout, shared_->share, shared_->authorities, headers.get(),
            error_buffer);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Transfer::write);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &Transfer::header);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy.get(), CURLOPT_PREREQFUNCTION, &Transfer::connection_made);
  curl_easy_setopt(easy.get(), CURLOPT_PREREQDATA, &transfer);
  // Taken out on every way out, a failed step of the multi handle included, before either handle
  // is cleaned up.
  const AttachedTransfer attached(multi.get(), easy.get());

  // A stop request wakes the wait below at once instead of at the next poll.
  std::stop_callback wake_on_stop(stop, [&multi] { curl_multi_wakeup(multi.get()); });
  CURLcode result = CURLE_OK;
  for (;;) {
    if (stop.stop_requested()) return TransferEnd::Cancelled;
    int running = 0;
    CURLMcode progressed = curl_multi_perform(multi.get(), &running);
    if (progressed != CURLM_OK) return std::unexpected(http_error(CURLE_RECV_ERROR, curl_multi_strerror(progressed), ""));
    if (const auto finished = finished_transfer(multi.get())) {
      result = *finished;
      break;
    }
    if (!transfer.catch_up()) return TransferEnd::StoppedBySink;
    if (auto idle = wait_for_data(multi.get(), transfer, shared_->options.timeouts.read)) {
      return std::unexpected(std::move(*idle));
    }
  }
  if (transfer.stopped_by_sink) return TransferEnd::StoppedBySink;
  if (result != CURLE_OK) return std::unexpected(http_error(result, error_buffer, transfer.stage()));
  if (!transfer.send_status()) return TransferEnd::StoppedBySink;
  return TransferEnd::Completed;
}

}  // namespace gravenholt::platform

/*
 * Wraps curl's URL API. It parses an address into its scheme, lower-cased host and normalised
 * text, and resolves a reference against a base. Each call makes its own CURLU handle, owned by a
 * unique_ptr that frees it on every return, and strings curl hands out are freed the same way.
 * set_url feeds text into a handle and part reads pieces back; both report failures with curl's
 * own error text.
 */
#include "src/util/url.h"

#include <curl/curl.h>

#include <memory>

namespace gravenholt {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// Domain names compare in lower case, as browsers normalise them.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Lets curl accept schemes it has no built-in support for, so parsing does not depend on which
// protocols curl was built with.
constexpr unsigned int parse_flags = CURLU_NON_SUPPORT_SCHEME;

std::string error_text(CURLUcode code) { return curl_url_strerror(code); }

[[nodiscard]] std::expected<std::string, CURLUcode> part(CURLU* url, CURLUPart which) {
  char* raw = nullptr;
  CURLUcode code = curl_url_get(url, which, &raw, 0);
  // Ownership is taken before the code is checked, so a string curl returned is freed on the error
  // path too.
  std::unique_ptr<char, CurlStringDeleter> text(raw);
  if (code != CURLUE_OK) return std::unexpected(code);
  return std::string(text.get());
}

// curl wants NUL-terminated text; an embedded NUL can never be a valid address.
[[nodiscard]] std::expected<void, std::string> set_url(CURLU* url, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::unexpected("invalid character in address");
  // When the handle already holds an address, curl resolves the new text against it; resolve_url's
  // second call relies on this.
  CURLUcode code = curl_url_set(url, CURLUPART_URL, std::string(text).c_str(), parse_flags);
  if (code != CURLUE_OK) return std::unexpected(error_text(code));
  return {};
}

}  // namespace

std::expected<ParsedUrl, std::string> parse_url(std::string_view text) {
  UrlHandle url(curl_url());
  if (auto set = set_url(url.get(), text); !set) return std::unexpected(set.error());
  ParsedUrl parsed;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  // Both parts are read before either is checked, and a scheme failure is reported first.
  auto full = part(url.get(), CURLUPART_URL);
  if (!scheme) return std::unexpected(error_text(scheme.error()));
  if (!full) return std::unexpected(error_text(full.error()));
  parsed.scheme = *scheme;
  parsed.text = *full;
  // An address without a host makes this read fail; that leaves host empty instead of refusing the
  // address.
  if (auto host = part(url.get(), CURLUPART_HOST)) parsed.host = ascii_lower(*host);
  return parsed;
}

std::expected<std::string, std::string> resolve_url(std::string_view base, std::string_view reference) {
  UrlHandle url(curl_url());
  if (auto set = set_url(url.get(), base); !set) return std::unexpected(set.error());
  if (auto set = set_url(url.get(), reference); !set) return std::unexpected(set.error());
  auto full = part(url.get(), CURLUPART_URL);
  if (!full) return std::unexpected(error_text(full.error()));
  return *full;
}

}  // namespace gravenholt

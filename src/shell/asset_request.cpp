#include "src/shell/asset_request.h"

#include <array>
#include <utility>
#include <vector>

#include "src/platform/random_key.h"
#include "src/util/hex.h"

namespace gravenholt::shell {
namespace {

// A "%" that starts no valid escape stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const auto high = hex_digit_value(text[i + 1]);
      const auto low = hex_digit_value(text[i + 2]);
      if (high && low) {
        out.push_back(static_cast<char>(*high * 16 + *low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The requested path without query, fragment, one trailing "/" and the leading "/", decoded.
std::string requested_file(std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) return "index.html";
  if (decoded.starts_with('/')) decoded.erase(0, 1);
  return decoded;
}

bool starts_with_bytes(std::string_view body, std::string_view magic) { return body.starts_with(magic); }

std::optional<std::string> sniffed_type(std::string_view body) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(body, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(body, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts_with_bytes(body, "\x00\x01\x00\x00\x00"sv)) return "application/font-sfnt";
  return std::nullopt;
}

std::string extension_type(std::string_view path) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 5> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".txt", "text/plain"},
      {".svg", "image/svg+xml"},
  }};
  for (const auto& [extension, type] : types)
    if (path.ends_with(extension)) return std::string(type);
  return "text/html";
}

std::vector<std::string_view> split_directives(std::string_view policy) {
  std::vector<std::string_view> directives;
  while (!policy.empty()) {
    const std::size_t end = policy.find(';');
    std::string_view directive = policy.substr(0, end);
    while (directive.starts_with(' ')) directive.remove_prefix(1);
    while (directive.ends_with(' ')) directive.remove_suffix(1);
    if (!directive.empty()) directives.push_back(directive);
    if (end == std::string_view::npos) break;
    policy.remove_prefix(end + 1);
  }
  return directives;
}

// The type from the first bytes where they tell it, else from the requested path's extension.
std::string asset_content_type(std::string_view requested_path, std::string_view body) {
  if (!requested_path.ends_with(".svg"))
    if (auto type = sniffed_type(body)) return *type;
  return extension_type(requested_path);
}

// The numbers written into one page in place of its placeholders.
struct PageNonces {
  std::optional<std::uint64_t> script;
  std::optional<std::uint64_t> style;
};

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

// One fresh number per kind of placeholder the page carries, written in its place; nothing when
// a number is needed and cannot be drawn.
std::optional<PageNonces> fill_nonces(std::string& page, const NonceSource& fresh_nonce) {
  PageNonces nonces;
  const std::pair<std::string_view, std::optional<std::uint64_t>*> kinds[] = {
      {script_nonce_placeholder, &nonces.script}, {style_nonce_placeholder, &nonces.style}};
  for (const auto& [placeholder, nonce] : kinds) {
    if (page.find(placeholder) == std::string::npos) continue;
    *nonce = fresh_nonce();
    if (!*nonce) return std::nullopt;
    replace_all(page, placeholder, std::to_string(**nonce));
  }
  return nonces;
}

std::string_view directive_name(std::string_view directive) { return directive.substr(0, directive.find(' ')); }

bool has_source(std::string_view directive, std::string_view source) {
  while (!directive.empty()) {
    const std::size_t end = directive.find(' ');
    if (directive.substr(0, end) == source) return true;
    if (end == std::string_view::npos) break;
    directive.remove_prefix(end + 1);
  }
  return false;
}

void add_nonce(std::string& directive, std::uint64_t nonce) {
  if (!has_source(directive, "'self'")) directive += " 'self'";
  directive += " 'nonce-" + std::to_string(nonce) + "'";
}

// The policy of an HTML page: `policy` with the page's script hashes added to script-src after
// 'self', and its nonces to script-src and style-src, which are added when the policy has none.
std::string html_security_policy(std::string_view policy, const std::vector<std::string_view>& script_hashes,
                                 const PageNonces& nonces) {
  std::vector<std::string> directives;
  bool script_src = false, style_src = false;
  for (std::string_view text : split_directives(policy)) {
    std::string directive(text);
    if (directive_name(text) == "script-src") {
      script_src = true;
      for (std::string_view hash : script_hashes) directive += " " + std::string(hash);
      if (nonces.script) add_nonce(directive, *nonces.script);
    }
    if (directive_name(text) == "style-src") {
      style_src = true;
      if (nonces.style) add_nonce(directive, *nonces.style);
    }
    directives.push_back(std::move(directive));
  }
  if (nonces.script && !script_src) add_nonce(directives.emplace_back("script-src"), *nonces.script);
  if (nonces.style && !style_src) add_nonce(directives.emplace_back("style-src"), *nonces.style);
  std::string out;
  for (const std::string& directive : directives) out += (out.empty() ? "" : "; ") + directive;
  return out;
}

}  // namespace

std::optional<std::uint64_t> system_random_nonce() {
  auto number = platform::random_number();
  return number ? std::optional(*number) : std::nullopt;
}

std::optional<ServedAsset> serve_asset(const AssetTable& assets, std::string_view policy, std::string_view request_path,
                                       const NonceSource& fresh_nonce) {
  const std::string path = requested_file(request_path);
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (const std::string& key : candidates) {
    auto body = assets.get(key);
    if (!body) continue;
    ServedAsset served{key, std::move(*body), {}, std::nullopt};
    served.content_type = asset_content_type(path, served.body);
    if (!key.ends_with(".html")) return served;
    // Served with its placeholders, the page's own inline code would be refused; served with a
    // number that is not fresh, a script smuggled into the page could carry it.
    const auto nonces = fill_nonces(served.body, fresh_nonce);
    if (!nonces) return std::nullopt;
    served.security_policy =
        html_security_policy(policy, assets.page_hashes(key).value_or(std::vector<std::string_view>{}), *nonces);
    return served;
  }
  return std::nullopt;
}

}  // namespace gravenholt::shell

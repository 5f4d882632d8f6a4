/*
 * Answers WebKit's requests for the "app" scheme from an AssetScheme. The callback accepts only
 * URIs under page_origin, strips that origin, and passes the rest to serve_asset. A served file
 * becomes a 200 response whose stream owns the body, with its content type, an
 * Access-Control-Allow-Origin header for the origin and, for HTML pages, the
 * Content-Security-Policy. Any other outcome finishes the request with a not-found error.
 */
#include "src/shell/asset_scheme_gtk.h"

#include <optional>
#include <string_view>

#include "src/shell/asset_request.h"
#include "src/shell/bridge.h"

namespace gravenholt::shell {
namespace {

constexpr char page_scheme[] = "app";

void fail_request(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No such page file");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Called for every request of the scheme; `data` is the AssetScheme pointer given at registration.
void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
  const auto& scheme = *static_cast<const AssetScheme*>(data);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<ServedAsset> served;
  if (is_own_page(uri)) served = serve_asset(scheme.assets, scheme.security_policy, uri.substr(page_origin.size()));
  if (!served) {
    fail_request(request);
    return;
  }
  const auto size = static_cast<gint64>(served->body.size());
  // The body moves to the heap and the GBytes free function deletes it, so the bytes live as long
  // as the stream reading them, past this function's return.
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer text) { delete static_cast<std::string*>(text); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  const bool html = served->security_policy.has_value();
  webkit_uri_scheme_response_set_content_type(
      response, (served->content_type + (html ? "; charset=utf-8" : "")).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(page_origin).c_str());
  if (html) soup_message_headers_append(headers, "Content-Security-Policy", served->security_policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetScheme& scheme) {
  // No destroy function is passed, so the AssetScheme stays the caller's. The const_cast only fits
  // the gpointer parameter, and serve_page_file reads the object back as const.
  webkit_web_context_register_uri_scheme(context, page_scheme, serve_page_file, const_cast<AssetScheme*>(&scheme),
                                         nullptr);
}

}  // namespace gravenholt::shell

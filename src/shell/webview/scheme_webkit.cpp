#include "shell/webview/scheme_webkit.hpp"

#include <libsoup/soup.h>

#include <utility>

#include "shell/glib_ptr.hpp"

namespace orvanel::shell::webview {

namespace {

constexpr gsize kReadSize = 1024;

// Everything WebKit learns about an answer, built on the main thread.
struct Delivery {
  WebKitURISchemeRequest* request;  // owned reference
  std::optional<support::HttpResponse> response;  // none: the handler dropped the request
};

void deliver(Delivery& d) {
  WebKitURISchemeRequest* request = d.request;
  if (!d.response) {
    GErrorPtr error{g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "The request was dropped without an answer.")};
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  support::HttpResponse& response = *d.response;
  const gssize length = static_cast<gssize>(response.body.size());
  auto* body = new std::string(std::move(response.body));
  GBytesPtr bytes{g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) noexcept { delete static_cast<std::string*>(p); }, body)};
  GObjectPtr<GInputStream> stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto* stream_raw = stream.get();
  GObjectPtr<WebKitURISchemeResponse> reply = adopt(webkit_uri_scheme_response_new(stream_raw, length));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
  if (const auto type = support::find_header(response.headers, "Content-Type");
      type && support::is_visible_ascii(*type)) {
    webkit_uri_scheme_response_set_content_type(reply.get(), std::string{*type}.c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (support::is_visible_ascii(value)) soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // The response takes ownership of the header list.
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

// Runs on the main context: at once when called there, else posted.
void post_delivery(WebKitURISchemeRequest* request, std::optional<support::HttpResponse> response) {
  auto* d = new Delivery{request, std::move(response)};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) noexcept -> gboolean {
        deliver(*static_cast<Delivery*>(p));
        return G_SOURCE_REMOVE;
      },
      d,
      [](gpointer p) noexcept {
        auto* done = static_cast<Delivery*>(p);
        g_object_unref(done->request);
        delete done;
      });
}

bool valid_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F) return false;
    if (std::string_view{"\"(),/:;<=>?@[\\]{}"}.find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

bool valid_request(const support::HttpRequest& request) {
  if (!valid_token(request.method) || request.uri.empty()) return false;
  for (unsigned char c : request.uri) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  for (const auto& [name, value] : request.headers) {
    if (!valid_token(name) || !valid_header_value(value)) return false;
  }
  return true;
}

std::string read_body(GInputStream* stream) {
  std::string body;
  if (stream == nullptr) return body;
  char buffer[kReadSize];
  for (;;) {
    GError* raw = nullptr;
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &raw);
    GErrorPtr error{raw};
    // A read error ends the body; what was read so far is kept.
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  return body;
}

void finish_error(WebKitURISchemeRequest* request, GQuark domain, const char* message) {
  GErrorPtr error{g_error_new_literal(domain, 0, message)};
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
  const auto& handler = *static_cast<SchemeHandler*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr) {
    finish_error(request, G_FILE_ERROR, "Could not get uri.");
    return;
  }
  support::HttpRequest plain;
  plain.uri = uri;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  plain.method = method ? method : "GET";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) plain.headers.emplace_back(name, value);
  }
  GObjectPtr<GInputStream> body = adopt(webkit_uri_scheme_request_get_http_body(request));
  plain.body = read_body(body.get());
  if (!valid_request(plain)) {
    finish_error(request, G_URI_ERROR, "Internal server error: could not create request.");
    return;
  }
  std::string label;
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    if (const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(view), "webview_id"))) label = id;
  }
  try {
    handler(label, std::move(plain), Responder{request});
  } catch (...) {
    // The responder, if the handler dropped it, has already answered.
  }
}

}  // namespace

Responder::Responder(WebKitURISchemeRequest* request)
    : request_{static_cast<WebKitURISchemeRequest*>(g_object_ref(request))} {}

Responder::Responder(Responder&& other) noexcept : request_{std::exchange(other.request_, nullptr)} {}

Responder::~Responder() {
  if (request_) post_delivery(std::exchange(request_, nullptr), std::nullopt);
}

void Responder::operator()(support::HttpResponse response) {
  if (!request_) return;  // answered already
  post_delivery(std::exchange(request_, nullptr), std::move(response));
}

void register_scheme(WebKitWebContext* context, const std::string& scheme, SchemeHandler handler) {
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
  // WebKit owns the handler copy for as long as the context lives.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, new SchemeHandler(std::move(handler)),
                                         [](gpointer p) noexcept { delete static_cast<SchemeHandler*>(p); });
}

}  // namespace orvanel::shell::webview

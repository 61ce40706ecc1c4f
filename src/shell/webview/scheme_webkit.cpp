#include "shell/webview/scheme_webkit.hpp"

#include <libsoup/soup.h>
#include <malloc.h>

#include <memory>
#include <utility>
#include <vector>

#include "shell/glib_ptr.hpp"
#include "shell/main_thread_gtk.hpp"

namespace orvanel::shell::webview {

namespace {

// A request body is read on the main thread at most this much per loop
// iteration, in reads of this size; a small body is read at once.
constexpr gsize kReadSize = 64 * 1024;
// Bodies up to this size are joined on the main thread, larger ones on a worker.
constexpr std::size_t kMainThreadJoin = 1024 * 1024;

// Everything WebKit learns about an answer, built on the main thread.
struct Delivery {
  GObjectPtr<WebKitURISchemeRequest> request;
  std::optional<support::HttpResponse> response;  // none: the handler dropped the request
};

void deliver(Delivery& d) {
  WebKitURISchemeRequest* request = d.request.get();
  if (!d.response) {
    GErrorPtr error{g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "The request was dropped without an answer.")};
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  support::HttpResponse& response = *d.response;
  const gssize length = static_cast<gssize>(response.body.size());
  auto* body = new std::string(std::move(response.body));
  GBytesPtr bytes{g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) noexcept { delete static_cast<std::string*>(p); }, body)};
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

// Runs on the main thread: at once when called there, else posted. The
// request's reference goes there too.
void post_delivery(WebKitURISchemeRequest* request, std::optional<support::HttpResponse> response) {
  auto d = std::make_shared<Delivery>(Delivery{adopt(request), std::move(response)});
  // Moved, not copied: the last reference must go on the main thread.
  post_to_main_thread([d = std::move(d)] { deliver(*d); });
}

void finish_error(WebKitURISchemeRequest* request, GQuark domain, const char* message) {
  GErrorPtr error{g_error_new_literal(domain, 0, message)};
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// A request whose body is being read. The body is read on the main context
// in slices of at most kReadSize per loop iteration, so that a large body
// never holds up the window; the handler runs once the body is complete.
// Everything here is touched on the main thread only, except while a worker
// joins the chunks.
struct BodyRead {
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<GInputStream> stream;
  SchemeHandler handler;  // a copy, so that it cannot go while the body is read
  std::string label;
  support::HttpRequest plain;
  std::vector<GBytesPtr> chunks;
  std::size_t size = 0;
};

void call_handler(BodyRead& read) noexcept {
  try {
    read.handler(read.label, std::move(read.plain), Responder{read.request.get()});
  } catch (...) {
    // The responder, if the handler dropped it, has already answered.
  }
}

// The chunks as one text, each released once copied.
std::string join(std::vector<GBytesPtr>& chunks, std::size_t size) {
  std::string body;
  body.reserve(size);
  for (auto& chunk : chunks) {
    gsize length = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk.get(), &length));
    body.append(bytes, length);
    chunk.reset();
  }
  chunks.clear();
  return body;
}

// After a large body: the chunks went on the worker, the body most likely
// with the handler. Their pages go back to the system rather than stay in the
// heap, where a few large bodies would hold on to their size; a worker does
// it, since it takes a few milliseconds.
void release_free_memory() {
  const GObjectPtr<GTask> task{g_task_new(nullptr, nullptr, nullptr, nullptr)};
  g_task_run_in_thread(task.get(), [](GTask* running, gpointer, gpointer, GCancellable*) noexcept {
    malloc_trim(0);
    g_task_return_boolean(running, TRUE);
  });
}

void finish_read(std::unique_ptr<BodyRead> read) {
  if (read->size <= kMainThreadJoin) {
    read->plain.body = join(read->chunks, read->size);
    call_handler(*read);
    return;
  }
  // Writing a large body into fresh memory takes long enough to be seen: a
  // worker does it, and the handler runs back on the main thread, which also
  // releases the request there.
  const GObjectPtr<GTask> task{g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) noexcept {
        std::unique_ptr<BodyRead> joined{static_cast<BodyRead*>(g_task_get_task_data(G_TASK(result)))};
        call_handler(*joined);
        joined.reset();
        release_free_memory();
      },
      nullptr)};
  g_task_set_task_data(task.get(), read.release(), nullptr);
  g_task_run_in_thread(task.get(), [](GTask* running, gpointer, gpointer data, GCancellable*) noexcept {
    auto* joining = static_cast<BodyRead*>(data);
    try {
      joining->plain.body = join(joining->chunks, joining->size);
    } catch (...) {
      // Out of memory: the body stays as far as it was joined.
    }
    g_task_return_boolean(running, TRUE);
  });
}

void advance(std::unique_ptr<BodyRead> read);

// Continues reading once the stream has more.
gboolean resume_polled(GObject*, gpointer data) noexcept {
  advance(std::unique_ptr<BodyRead>{static_cast<BodyRead*>(data)});
  return G_SOURCE_REMOVE;
}

enum class Step { Done, Later, Wait };

// Reads what a pollable stream holds now, up to kReadSize.
Step read_slice(BodyRead& read, GPollableInputStream* stream) {
  char buffer[kReadSize];
  std::size_t slice = 0;
  while (slice < kReadSize) {
    GError* raw = nullptr;
    const gssize n = g_pollable_input_stream_read_nonblocking(stream, buffer, kReadSize - slice, nullptr, &raw);
    GErrorPtr error{raw};
    if (n < 0 && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) return Step::Wait;
    // The end, or a read error, which ends the body with what was read so far.
    if (n <= 0) return Step::Done;
    read.chunks.emplace_back(g_bytes_new(buffer, static_cast<gsize>(n)));
    read.size += static_cast<std::size_t>(n);
    slice += static_cast<std::size_t>(n);
  }
  return Step::Later;
}

// For a stream that cannot be polled: GIO reads it on a worker, one chunk per
// call.
void on_chunk(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<BodyRead> read{static_cast<BodyRead*>(data)};
  GError* raw = nullptr;
  GBytesPtr chunk{g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw)};
  GErrorPtr error{raw};
  if (!chunk || g_bytes_get_size(chunk.get()) == 0) {
    finish_read(std::move(read));
    return;
  }
  try {
    read->size += g_bytes_get_size(chunk.get());
    read->chunks.push_back(std::move(chunk));
  } catch (...) {
    finish_read(std::move(read));
    return;
  }
  GInputStream* stream = read->stream.get();
  g_input_stream_read_bytes_async(stream, kReadSize, G_PRIORITY_DEFAULT, nullptr, on_chunk, read.release());
}

void advance(std::unique_ptr<BodyRead> read) {
  auto* pollable =
      G_IS_POLLABLE_INPUT_STREAM(read->stream.get()) ? G_POLLABLE_INPUT_STREAM(read->stream.get()) : nullptr;
  if (pollable == nullptr || !g_pollable_input_stream_can_poll(pollable)) {
    GInputStream* stream = read->stream.get();
    g_input_stream_read_bytes_async(stream, kReadSize, G_PRIORITY_DEFAULT, nullptr, on_chunk, read.release());
    return;
  }
  Step step = Step::Done;
  try {
    step = read_slice(*read, pollable);
  } catch (...) {
  }
  switch (step) {
    case Step::Done:
      finish_read(std::move(read));
      return;
    case Step::Later: {
      // The next slice on the loop's next turn, so that input and redraw
      // come between slices. The work must be copyable: the read travels in
      // a shared holder.
      auto held = std::make_shared<std::unique_ptr<BodyRead>>(std::move(read));
      post_later(LoopTurn::WithEvents, [held] { advance(std::move(*held)); });
      return;
    }
    case Step::Wait: {
      GSourcePtr source{g_pollable_input_stream_create_source(pollable, nullptr)};
      g_source_set_callback(source.get(), G_SOURCE_FUNC(resume_polled), read.release(), nullptr);
      g_source_attach(source.get(), nullptr);
      return;
    }
  }
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr) {
    finish_error(request, G_FILE_ERROR, "Could not get uri.");
    return;
  }
  std::unique_ptr<BodyRead> read;
  try {
    read = std::make_unique<BodyRead>();
    support::HttpRequest& plain = read->plain;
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
    // The body cannot make a request invalid: no need to read it first.
    if (!support::is_valid_request(plain)) {
      finish_error(request, G_URI_ERROR, "Internal server error: could not create request.");
      return;
    }
    if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
      const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kWebViewLabelKey));
      if (label) read->label = label;
    }
    read->handler = *static_cast<SchemeHandler*>(data);
  } catch (...) {
    finish_error(request, G_URI_ERROR, "Internal server error: could not create request.");
    return;
  }
  read->request = retain(request);
  read->stream = adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!read->stream) {
    call_handler(*read);
    return;
  }
  advance(std::move(read));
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
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request,
                                         new SchemeHandler(std::move(handler)),
                                         [](gpointer p) noexcept { delete static_cast<SchemeHandler*>(p); });
}

}  // namespace orvanel::shell::webview

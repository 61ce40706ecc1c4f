// The floor for the soak's large request bodies: one GTK window with one
// WebKitGTK view running the program's own page scripts, whose `ipc` and
// `shell` schemes take the request body in the cheapest way for the main loop
// and answer. What the main loop stalls here is the engine's own handling of
// a large request.
//
//   soak_floor URL
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shell/bridge/page_scripts.hpp"

namespace {

namespace bridge = orvanel::shell::bridge;

// The page scripts, read from the source tree as the program reads them from
// its resources.
orvanel::Result<std::vector<std::string>> page_scripts() {
  auto sources = bridge::load_script_sources([](std::string_view name) -> orvanel::Result<std::string> {
    const std::string path = std::string{BRIDGE_SCRIPT_DIR} + "/" + std::string{name};
    std::ifstream in{path, std::ios::binary};
    if (!in) return orvanel::Error{"cannot read " + path};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  });
  if (!sources) return sources.error();
  auto scripts = bridge::PageScripts::create(sources.value(), "floor-invoke-key");
  if (!scripts) return scripts.error();
  return scripts.value().for_webview("main", "main");
}

void answer(WebKitURISchemeRequest* request, int status, const char* type, const std::string& text,
            const char* allowed_origin, bool refusal) {
  g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", allowed_origin);
  if (refusal) {
    soup_message_headers_append(headers, "Shell-Response", "error");
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Shell-Response");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void answer_ipc(WebKitURISchemeRequest* request) {
  answer(request, 200, "application/json", "\"Command plugin:window|set_title not allowed by ACL\"", "*", true);
}

void answer_shell(WebKitURISchemeRequest* request) {
  answer(request, 500, "text/plain", "asset not found: upload", "http://127.0.0.1:47800", false);
}

// Takes the whole request body, as any handler of a request with a body has
// to, in the way that costs the main loop least (GIO moves it on a worker),
// then answers. Answering without the body would let the engine skip part of
// its own work, and the floor would be lower than what any program can reach.
void read_body_then(WebKitURISchemeRequest* request, void (*then)(WebKitURISchemeRequest*)) {
  g_autoptr(GInputStream) body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) {
    then(request);
    return;
  }
  struct Pending {
    ~Pending() { g_object_unref(request); }
    WebKitURISchemeRequest* request;
    void (*then)(WebKitURISchemeRequest*);
  };
  // The splice holds both streams while it runs.
  g_autoptr(GOutputStream) sink = g_memory_output_stream_new_resizable();
  g_output_stream_splice_async(
      sink, body,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        const std::unique_ptr<Pending> pending{static_cast<Pending*>(data)};
        g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, nullptr);
        pending->then(pending->request);
      },
      new Pending{static_cast<WebKitURISchemeRequest*>(g_object_ref(request)), then});
}

void on_ipc(WebKitURISchemeRequest* request, gpointer) noexcept { read_body_then(request, answer_ipc); }

void on_shell(WebKitURISchemeRequest* request, gpointer) noexcept { read_body_then(request, answer_shell); }

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  const auto scripts = page_scripts();
  if (!scripts) {
    std::fprintf(stderr, "soak_floor: %s\n", scripts.error().message.c_str());
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  // Web processes in the engine's sandbox, as the program's are.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  for (const char* scheme : {"ipc", "shell"}) {
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), scheme);
  }
  webkit_web_context_register_uri_scheme(context, "ipc", on_ipc, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "shell", on_shell, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const std::string& source : scripts.value()) {
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

// The floor for the invoke round-trip benchmark: one GTK window with one
// WebKitGTK view running the program's own page scripts, so the page sends
// the very same requests, and the least native work per request: the `ipc`
// scheme callback reads the request and answers a fixed refusal at once, and
// a posted message is answered by evaluating a script that runs the error
// callback.
//
// Its storage is kept the way the program keeps its own: persistent, in a
// directory of its own, with a text cookie jar.
//
//   baseline_bridge URL DATA_DIRECTORY
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "shell/bridge/page_scripts.hpp"

namespace {

namespace bridge = orvanel::shell::bridge;

constexpr const char* kRefusal = "Command plugin:window|set_title not allowed by ACL";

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

void on_ipc_request(WebKitURISchemeRequest* request, gpointer) noexcept {
  // Read the body as any endpoint must.
  if (g_autoptr(GInputStream) body = webkit_uri_scheme_request_get_http_body(request)) {
    char buffer[1024];
    while (g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr) > 0) {
    }
  }
  const std::string text = std::string{"\""} + kRefusal + "\"";
  g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/json");
  soup_message_headers_append(headers, "Shell-Response", "error");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Shell-Response");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) noexcept {
  g_autofree char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const nlohmann::json message = nlohmann::json::parse(text ? text : "", nullptr, false);
  if (!message.is_object() || !message.contains("error") || !message["error"].is_number_unsigned()) return;
  const std::string script = "window.__SHELL_INTERNALS__.runCallback(" +
                             std::to_string(message["error"].get<unsigned long long>()) + ", \"" + kRefusal + "\")";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) return 2;
  const auto scripts = page_scripts();
  if (!scripts) {
    std::fprintf(stderr, "baseline_bridge: %s\n", scripts.error().message.c_str());
    return 1;
  }
  const std::string dir = argv[2];
  g_mkdir_with_parents(dir.c_str(), 0777);
  WebKitWebsiteDataManager* data =
      WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", dir.c_str(),
                                               "base-cache-directory", dir.c_str(), nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               (dir + "/cookies").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // Web processes in the engine's sandbox, as the program's are.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "ipc");
  webkit_web_context_register_uri_scheme(context, "ipc", on_ipc_request, nullptr, nullptr);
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
  g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_message), view);
  webkit_user_content_manager_register_script_message_handler(content, "ipc");
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

// Serves the demo web application for `make run`.
//
//   demo_server ROOT [PORT]
//
// Answers http://127.0.0.1:PORT/app/<path> (default port 47800) with the file
// ROOT/<path>, "index.html" for a directory. Paths that leave ROOT are not
// served. Prints "ready" once listening; stops on SIGTERM or SIGINT.
#include <glib-unix.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// Set once in main before the server listens. It is canonical, hence absolute and without dot
// parts, which the lexical comparison in on_request relies on.
fs::path g_root;

// The comparison is case-sensitive, so .PNG gets the fallback type.
const char* content_type(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

// SOUP_MEMORY_COPY lets body be a temporary, as it is for the literal error texts. The no-cache
// header makes a browser revalidate, so edited files show up on reload.
void answer(SoupServerMessage* msg, guint status, const char* type, const std::string& body) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control", "no-cache");
  soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

// libsoup calls this from C, which an exception must not unwind through; noexcept ends the process
// instead.
void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer) noexcept {
  std::string_view request{path};
  if (request == "/" || request == "/app") {
    // The trailing slash matters: relative links in the index page would otherwise resolve against
    // / instead of /app/.
    soup_server_message_set_redirect(msg, SOUP_STATUS_FOUND, "/app/");
    return;
  }
  if (!request.starts_with("/app/")) return answer(msg, 404, "text/plain", "not found");
  // Skips the 5 characters of "/app/". Decoding comes before the folder check so that %2e%2e is
  // compared as "..", and a malformed escape such as %zz gives null.
  char* decoded = g_uri_unescape_string(path + 5, nullptr);
  if (decoded == nullptr) return answer(msg, 400, "text/plain", "bad path");
  // An absolute right-hand side replaces the root: with root /srv/demo, a decoded /etc/hosts stays
  // /etc/hosts, its relative path starts with "..", and the answer is 403. An empty path gives "."
  // and reaches the index page.
  fs::path file = (g_root / decoded).lexically_normal();
  g_free(decoded);
  // Nothing outside the demo's own folder is served.
  const auto relative = file.lexically_relative(g_root);
  if (relative.empty() || *relative.begin() == "..") return answer(msg, 403, "text/plain", "forbidden");
  std::error_code ignored;
  // The error_code overload does not throw. A missing path counts as no directory and ends in the
  // 404 below.
  if (fs::is_directory(file, ignored)) file /= "index.html";
  std::ifstream in{file, std::ios::binary};
  if (!in) return answer(msg, 404, "text/plain", "not found");
  std::stringstream body;
  body << in.rdbuf();
  answer(msg, 200, content_type(file), body.str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: demo_server ROOT [PORT]\n");
    return 2;
  }
  std::error_code error_code;
  g_root = fs::canonical(argv[1], error_code);
  if (error_code) {
    std::fprintf(stderr, "demo_server: %s: %s\n", argv[1], error_code.message().c_str());
    return 2;
  }
  const unsigned port = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 47800;

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server, nullptr, on_request, nullptr, nullptr);
  GError* error = nullptr;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
  const gboolean listening = soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), &error);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!listening) {
    std::fprintf(stderr, "demo_server: cannot listen on 127.0.0.1:%u: %s\n", port, error->message);
    g_error_free(error);
    return 1;
  }
  // GLib runs this from the main loop, not inside the signal handler, so calling g_main_loop_quit
  // is allowed.
  auto quit = [](gpointer data) noexcept -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  std::printf("ready\n");
  // Output to a pipe is buffered, so without the flush a waiting script would not see the line
  // while the loop runs.
  std::fflush(stdout);
  g_main_loop_run(loop);
  soup_server_disconnect(server);
  g_object_unref(server);
  g_main_loop_unref(loop);
  return 0;
}

#pragma once

// A libsoup server answering on loopback ports from a thread and main context
// of its own, for the end-to-end tests and the benchmarks: the program under
// test loads its pages from it and the pages report back to it.

#include <libsoup/soup.h>

#include <chrono>
#include <future>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ServerThread {
 public:
  // Listens on every port of `ports` and hands each request to `handler`
  // (with `data`) on the server thread. A port held by another process is
  // tried again until `retry_for` has passed; problem() says why listening
  // failed in the end.
  ServerThread(std::vector<unsigned> ports, SoupServerListenOptions options, SoupServerCallback handler, void* data,
               std::chrono::milliseconds retry_for = std::chrono::milliseconds{0}) {
    std::promise<std::string> started;
    auto ready = started.get_future();
    thread_ = std::thread([&, ports = std::move(ports)] {
      context_ = g_main_context_new();
      g_main_context_push_thread_default(context_);
      loop_ = g_main_loop_new(context_, FALSE);
      g_autoptr(SoupServer) server = soup_server_new(nullptr, nullptr);
      soup_server_add_handler(server, nullptr, handler, data, nullptr);
      std::string problem;
      const auto deadline = std::chrono::steady_clock::now() + retry_for;
      do {
        problem.clear();
        for (unsigned port : ports) {
          GError* error = nullptr;
          if (!soup_server_listen_local(server, port, options, &error)) {
            problem = "cannot listen on port " + std::to_string(port) + ": " + (error ? error->message : "?");
            g_clear_error(&error);
            soup_server_disconnect(server);
            if (retry_for.count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds{200});
            break;
          }
        }
      } while (!problem.empty() && std::chrono::steady_clock::now() < deadline);
      started.set_value(problem);
      if (problem.empty()) g_main_loop_run(loop_);
      soup_server_disconnect(server);
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(context_);
    });
    problem_ = ready.get();
  }
  ~ServerThread() {
    // A server that never listened has ended its thread and let go of its loop.
    if (ok()) {
      g_main_context_invoke(
          context_,
          [](gpointer loop) noexcept -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_);
    }
    thread_.join();
    g_main_context_unref(context_);
  }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  bool ok() const { return problem_.empty(); }
  // Why the server does not listen; empty when it does.
  const std::string& problem() const { return problem_; }

 private:
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::string problem_;
};

// The body of a request the server received, byte for byte.
inline std::string request_body(SoupServerMessage* msg) {
  g_autoptr(GBytes) bytes = soup_message_body_flatten(soup_server_message_get_request_body(msg));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data != nullptr ? data : "", size);
}

}  // namespace testsupport

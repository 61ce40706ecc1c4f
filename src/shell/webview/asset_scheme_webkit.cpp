/*
 * Answers asset requests away from the calling thread. The handler packs each request into a
 * heap-allocated job and pushes it to a shared GLib pool, where run_job() routes it and calls the
 * responder. add_builtin_schemes() registers this handler and the IPC one, leaving entries already
 * in the table as they are.
 */
#include "shell/webview/asset_scheme_webkit.hpp"

#include <glib.h>

#include <memory>
#include <mutex>

#include "shell/webview/asset_router.hpp"
#include "shell/webview/endpoints.hpp"

namespace orvanel::shell::webview {

namespace {

struct AssetJob {
  // Borrowed, unlike the other fields, which the job owns so that it does not depend on the
  // handler's copies.
  const AssetTable* assets;
  std::string origin;
  std::string uri;
  Responder responder;
};

void run_job(gpointer data, gpointer) noexcept {
  // Takes back the ownership given up at the push, so the job and its responder are destroyed on
  // every path, exceptions included.
  std::unique_ptr<AssetJob> job{static_cast<AssetJob*>(data)};
  try {
    job->responder(route_asset(job->uri, *job->assets, job->origin));
  } catch (...) {
    // The responder answers with an error when it is dropped unanswered.
  }
}

// The shell's asynchronous run time: a few shared worker threads.
GThreadPool* worker_pool() {
  static GThreadPool* pool = nullptr;
  static std::once_flag once;
  // At most four threads run jobs at once; further jobs wait in the pool's queue.
  std::call_once(once, [] { pool = g_thread_pool_new(run_job, nullptr, 4, FALSE, nullptr); });
  return pool;
}

}  // namespace

SchemeHandler asset_scheme_handler(const AssetTable& assets, std::string window_origin) {
  return [&assets, origin = std::move(window_origin)](const std::string&, support::HttpRequest request,
                                                      Responder responder) {
    auto* job = new AssetJob{&assets, origin, std::move(request.uri), std::move(responder)};
    g_thread_pool_push(worker_pool(), job, nullptr);
  };
}

void add_builtin_schemes(SchemeTable& table, const AssetTable& assets, const std::string& window_origin,
                         SchemeHandler ipc_handler) {
  const std::string shell{kAssetScheme};
  if (!table.contains(shell)) table.emplace(shell, asset_scheme_handler(assets, window_origin));
  const std::string ipc{kIpcName};
  if (ipc_handler && !table.contains(ipc)) table.emplace(ipc, std::move(ipc_handler));
}

}  // namespace orvanel::shell::webview

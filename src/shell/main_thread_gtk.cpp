#include "shell/main_thread_gtk.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace orvanel::shell {

namespace {

// Work for the main thread, owned by the main context's source until it has
// run or the source is dropped.
gboolean run_work(gpointer data) noexcept {
  try {
    (*static_cast<std::function<void()>*>(data))();
  } catch (...) {
    fatal_current_exception(SourceLocation::here(), "work on the main loop");
  }
  return G_SOURCE_REMOVE;
}

void drop_work(gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); }

}  // namespace

bool on_main_thread() noexcept { return syscall(SYS_gettid) == static_cast<long>(getpid()); }

void assert_main_thread(SourceLocation where) noexcept {
  if (!on_main_thread()) fatal(where, "main-thread work was called on thread `" + current_thread_name() + "`");
}

void post_to_main_thread(std::function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_work, new std::function<void()>(std::move(work)),
                             drop_work);
}

void post_later(LoopTurn turn, std::function<void()> work) {
  assert_main_thread();
  const gint priority = turn == LoopTurn::AfterEvents ? G_PRIORITY_DEFAULT_IDLE : G_PRIORITY_DEFAULT;
  g_idle_add_full(priority, run_work, new std::function<void()>(std::move(work)), drop_work);
}

OwnedSource post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  assert_main_thread();
  GSourcePtr source{g_timeout_source_new(static_cast<guint>(delay.count()))};
  g_source_set_callback(source.get(), run_work, new std::function<void()>(std::move(work)), drop_work);
  g_source_attach(source.get(), nullptr);
  return OwnedSource{std::move(source)};
}

}  // namespace orvanel::shell

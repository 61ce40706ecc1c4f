#pragma once

// The desktop shell at run time: owns the application context, the event
// loop and the window table. Glue; main thread only unless stated.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/context.hpp"
#include "shell/builder.hpp"
#include "shell/event_sink.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/storage/store_guard.hpp"
#include "shell/window/event_loop_gtk.hpp"
#include "shell/window/main_window_gtk.hpp"
#include "support/result.hpp"

namespace orvanel::shell {

class Shell;

// Creates the web view of a window that has just been built at start, inside
// `window.content_box()`, keeping its storage in `data_directory` (prepared
// and locked by the shell; none: the engine's default location). An error
// stops the program with "Failed to setup app: " and its text. Main thread.
using CreateWebview =
    std::function<Status(Shell& shell, window::MainWindow& window, const context::WindowConfig& definition,
                         const std::optional<std::string>& data_directory)>;

// What the web engine plugs into the shell. Both may stay empty: windows then
// stay without content and reports go to a NullWindowEventSink.
struct ShellHooks {
  CreateWebview create_webview;
  // Borrowed; must live for the process. Null: reports go nowhere.
  WindowEventSink* sink = nullptr;
  // Once the loop has ended, every window gone, and before the process
  // ends: lets the engine close what it holds open, its stores among it,
  // within kEngineCloseLimit. Empty: nothing to close.
  std::function<void()> close;
};

// How long the end of the process waits for the engine to close its stores
// and for its network process to end by itself. One that takes longer (hung,
// say) is left to end with the process, as without the wait.
inline constexpr std::chrono::milliseconds kEngineCloseLimit{2000};

// The web engine's start in the two steps the shell takes, each at most
// once, on the main thread: `begin` once the windows created at start are
// built and the stores they use are this process's (the engine loads beside
// them while they are drawn), `finish` once the first of them has been drawn
// (or kFirstFrameDeadline has passed) and no other process has a file of
// their stores open: it waits for what `begin` started, or does it all then,
// and gives the engine's hooks. An error stops the program with "Failed to
// setup app: " and its text. `finish` empty: no engine. The program's steps
// are engine::EngineStartup's (engine/startup_gtk.hpp).
struct LoadEngine {
  std::function<void()> begin;
  std::function<Result<ShellHooks>()> finish;
};

// How long the engine waits for a start window's first frame before it loads
// anyway (a window that is never drawn, for example one left hidden).
inline constexpr std::chrono::milliseconds kFirstFrameDeadline{1000};

// How long a start waits for the processes of an earlier instance to let go
// of the data directory (its engine may finish a write after the program was
// killed), and how often it looks.
inline constexpr std::chrono::milliseconds kStoreReleaseDeadline{5000};
inline constexpr std::chrono::milliseconds kStoreReleasePoll{50};

class Shell {
 public:
  const context::AppContext& context() const noexcept { return context_; }
  const ShellBuilder& builder() const noexcept { return builder_; }
  window::EventLoop& loop() noexcept { return *loop_; }
  WindowEventSink& sink() noexcept { return *sink_; }
  // Swaps where window reports go, for this and every later window.
  void set_sink(WindowEventSink* sink) noexcept;
  // The live window with `label`, or null.
  std::shared_ptr<window::MainWindow> window(const std::string& label) const;

  // Same effect as a desktop colour-scheme change; none counts as light. Main thread.
  void set_app_theme(std::optional<context::Theme> theme);
  // Raises an exit request: unless vetoed the loop ends with `code` (0 when
  // absent). Any thread.
  Status request_exit(std::optional<std::int32_t> code);

  // Creates the window of `definition` (label checks, then the window), adds
  // it to the table and reports it. Main thread.
  Result<std::shared_ptr<window::MainWindow>> create_window(const context::WindowConfig& definition);

 private:
  friend Error run_shell(ShellBuilder, context::AppContext, LoadEngine, int*, char***);
  Shell(ShellBuilder builder, context::AppContext context, LoadEngine load_engine)
      : builder_{std::move(builder)}, context_{std::move(context)}, load_engine_{std::move(load_engine)} {}
  // A window created at start that waits for its web view.
  struct WaitingWindow {
    std::string label;
    const context::WindowConfig* definition = nullptr;  // in context_, which lives as long
    std::optional<std::string> data_directory;          // as prepared: what the engine uses
  };

  // The live window with `label` while it still has its content (not closed
  // meanwhile), or null: only such a window gets a web view.
  std::shared_ptr<window::MainWindow> window_with_content(const std::string& label) const;
  void handle(window::LoopItem& item);
  void start();
  void create_webviews();
  Result<const storage::PreparedStore*> open_store(const std::string& path);
  bool open_start_stores();
  bool prepare_storage(std::vector<WaitingWindow>& waiting);
  void when_store_released(std::vector<WaitingWindow> waiting, std::chrono::steady_clock::time_point deadline);
  void load_engine_for(const std::vector<WaitingWindow>& waiting);
  void show_notice(const std::vector<WaitingWindow>& waiting, const storage::StoreNotice& notice);
  void window_destroyed(const std::string& label);

  ShellBuilder builder_;
  context::AppContext context_;
  LoadEngine load_engine_;
  ShellHooks hooks_;
  std::vector<WaitingWindow> waiting_;
  NullWindowEventSink null_sink_;
  WindowEventSink* sink_ = &null_sink_;
  std::unique_ptr<window::EventLoop> loop_;
  std::map<std::string, std::shared_ptr<window::MainWindow>> windows_;
  // The data directories in use, each open and locked, by the path they
  // were opened at; kept for the life of the process.
  std::map<std::string, storage::PreparedStore> stores_;
  OwnedSource store_poll_;  // the next look at a store still in use
  bool started_ = false;
};

// Builds the application from the context and runs the event loop on the
// calling thread (the process's initial thread). The windows of the
// configuration are created at start and shown; the steps of `load_engine`
// run as LoadEngine says, and their web views follow. On success it
// never returns: the process ends with the loop's status. It returns only the
// error of a build that fails before the loop runs.
Error run_shell(ShellBuilder builder, context::AppContext context, LoadEngine load_engine, int* argc, char*** argv);

}  // namespace orvanel::shell

#pragma once

// The desktop shell at run time: owns the application context, the event
// loop and the window table. Glue; main thread only unless stated.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "context/context.hpp"
#include "shell/builder.hpp"
#include "shell/event_sink.hpp"
#include "shell/window/event_loop_gtk.hpp"
#include "shell/window/main_window_gtk.hpp"
#include "support/result.hpp"

namespace orvanel::shell {

class Shell;

// Creates the web view of a window that has just been built at start, inside
// `window.content_box()`. An error stops the program with "Failed to setup
// app: " and its text. Main thread.
using CreateWebview =
    std::function<Status(Shell& shell, MainWindow& window, const context::WindowConfig& definition)>;

// What start-up plugs into the shell. Both may stay empty: windows then open
// without content and reports go to a NullWindowEventSink.
struct ShellHooks {
  CreateWebview create_webview;
  // Borrowed; must live for the process. Null: reports go nowhere.
  WindowEventSink* sink = nullptr;
};

class Shell {
 public:
  const context::AppContext& context() const noexcept { return context_; }
  const ShellBuilder& builder() const noexcept { return builder_; }
  EventLoop& loop() noexcept { return *loop_; }
  WindowEventSink& sink() noexcept { return *sink_; }
  // Swaps where window reports go, for this and every later window.
  void set_sink(WindowEventSink* sink) noexcept;
  // The live window with `label`, or null.
  std::shared_ptr<MainWindow> window(const std::string& label) const;

  // Same effect as a desktop colour-scheme change; none counts as light. Main thread.
  void set_app_theme(std::optional<context::Theme> theme);
  // Raises an exit request: unless vetoed the loop ends with `code` (0 when
  // absent). Any thread.
  Status request_exit(std::optional<std::int32_t> code);

  // Creates the window of `definition` (label checks, then the window), adds
  // it to the table and reports it. Main thread.
  Result<std::shared_ptr<MainWindow>> create_window(const context::WindowConfig& definition);

 private:
  friend Error run_shell(ShellBuilder, context::AppContext, ShellHooks, int*, char***);
  Shell(ShellBuilder builder, context::AppContext context, ShellHooks hooks)
      : builder_{std::move(builder)}, context_{std::move(context)}, hooks_{std::move(hooks)} {}
  void handle(LoopItem& item);
  void start();
  void window_destroyed(const std::string& label);

  ShellBuilder builder_;
  context::AppContext context_;
  ShellHooks hooks_;
  NullWindowEventSink null_sink_;
  WindowEventSink* sink_ = &null_sink_;
  std::unique_ptr<EventLoop> loop_;
  std::map<std::string, std::shared_ptr<MainWindow>> windows_;
  bool started_ = false;
};

// Builds the application from the context and runs the event loop on the
// calling thread (the process's initial thread). On success it never
// returns: the process ends with the loop's status. It returns only the
// error of a build that fails before the loop runs.
Error run_shell(ShellBuilder builder, context::AppContext context, ShellHooks hooks, int* argc, char*** argv);

}  // namespace orvanel::shell

#pragma once

// The window when its web process fails it: a crash (or the engine's memory
// limit) puts a page of our own in place of the frozen last frame, and a page
// that stops responding gets a bar over it with a way out. Pure; the web view
// glue carries the steps out.

#include <chrono>
#include <optional>
#include <string_view>

#include "shell/webview/offline.hpp"

namespace orvanel::shell::webview {

// How the view's web process ended.
enum class ProcessEnd {
  Crashed,      // it crashed, or something killed it (the kernel's out-of-memory killer)
  MemoryLimit,  // the engine ended it for using more memory than allowed
  Requested,    // our own code asked for it
};

// The recovery page's reason, in a sentence.
std::string_view process_end_reason(ProcessEnd end);

// What the window shows after the web process ended. One per web view.
class CrashRecovery {
 public:
  struct Step {
    bool show_recovery_page = false;   // load our recovery page in the view
    bool show_native_message = false;  // the view cannot show even that: a message of GTK's
    bool hide_native_message = false;
    bool load_application = false;  // load the application's address afresh, as at start
    // The load event belongs to the recovery page, not to a page of the web:
    // page-load reports leave it out.
    bool own_document = false;
    bool operator==(const Step&) const = default;
  };

  // The web process ended. Nothing is ever reloaded by itself: a page that
  // brings the engine down as it loads would do it again and again.
  Step process_ended(ProcessEnd end);
  // The main frame's load progress, the recovery page's own included.
  Step load_changed(MainFrameLoad event);
  // The native message's "Reload".
  Step native_reload();

  bool showing_native_message() const noexcept { return document_ == Document::Native; }

 private:
  enum class Document { Web, RecoveryRequested, Recovery, Native };
  Document document_ = Document::Web;
};

// When the web process stops answering, and what the bar over the page does.
// WebKit says so (is-web-process-responsive turns false) only after its own
// timeout, and only while it waits for the process; the bar comes after
// kPatience more. One per web view.
class HangWatch {
 public:
  static constexpr std::chrono::milliseconds kPatience{10000};

  struct Step {
    std::optional<std::chrono::milliseconds> arm;  // (re)start the patience timer
    bool cancel = false;                           // drop the patience timer
    bool show_bar = false;
    bool hide_bar = false;
    bool reload = false;  // end the web process and load the application afresh
    bool operator==(const Step&) const = default;
  };

  Step responsiveness_changed(bool responsive);
  // The patience timer is due.
  Step patience_over();
  // The bar's "Wait": it goes, and comes back after kPatience if nothing changed.
  Step wait();
  // The bar's "Reload".
  Step reload();
  // The web process ended, whichever way: what waited for it is over.
  Step process_ended();

 private:
  bool responsive_ = true;
  bool armed_ = false;
  bool shown_ = false;
};

}  // namespace orvanel::shell::webview

#pragma once

// Spell checking in a view's text fields, in the user's languages (see
// spelling.hpp), with the engine's suggestions in their context menu. Glue
// over spelling_languages; main thread only.

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/glib_ptr.hpp"

namespace orvanel::shell::webview {

// Turns on spell checking in `context`'s text fields; a language without a
// dictionary is skipped by the engine. Once per context; later calls do
// nothing. It loads the dictionaries, which holds the main thread for tens
// of milliseconds (WebKitGTK 2.50 loads them as the languages are set):
// called once the first page is loaded, not on its way, until the engine
// loads them off the main thread.
void check_spelling(WebKitWebContext* context);

// Turns spell checking on for `view`'s context once its first page is in.
class SpellingStart {
 public:
  // `context` is the view's own, which outlives this.
  SpellingStart(WebKitWebView* view, WebKitWebContext* context);
  SpellingStart(const SpellingStart&) = delete;
  SpellingStart& operator=(const SpellingStart&) = delete;

 private:
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;

  WebKitWebContext* context_;  // borrowed
  bool asked_ = false;         // check_spelling is posted once, at the first finished load
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the check posted for later
  SignalConnection load_changed_;
};

}  // namespace orvanel::shell::webview

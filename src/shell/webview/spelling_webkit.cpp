#include "shell/webview/spelling_webkit.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/main_thread_gtk.hpp"
#include "shell/webview/spelling.hpp"

namespace orvanel::shell::webview {

void check_spelling(WebKitWebContext* context) {
  static const char* const kChecked = "orvanel-spelling";
  if (context == nullptr || g_object_get_data(G_OBJECT(context), kChecked) != nullptr) return;
  g_object_set_data(G_OBJECT(context), kChecked, GINT_TO_POINTER(1));
  const std::vector<std::string> languages =
      spelling_languages([](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string{name}.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string{value};
      });
  std::vector<const gchar*> names;
  for (const auto& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, names.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

SpellingStart::SpellingStart(WebKitWebView* view, WebKitWebContext* context) : context_{context} {
  load_changed_ = SignalConnection{view, g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this)};
}

void SpellingStart::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
  auto* self = static_cast<SpellingStart*>(data);
  // Once the first page is in (or the offline page in its place), not
  // before: loading the dictionaries holds the main thread, which the page
  // needs on its way to the screen.
  if (event != WEBKIT_LOAD_FINISHED || std::exchange(self->asked_, true)) return;
  post_later(LoopTurn::AfterEvents, [self, alive = std::weak_ptr<bool>(self->alive_)] {
    if (alive.lock()) check_spelling(self->context_);
  });
}

}  // namespace orvanel::shell::webview

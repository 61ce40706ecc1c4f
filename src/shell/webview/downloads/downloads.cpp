#include "shell/webview/downloads/downloads.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace orvanel::shell::webview {

namespace {

// How long after the context menu went one of its entries may still start
// a download: the entry's action comes just after the menu closes.
constexpr std::chrono::seconds kMenuGrace{1};

// A download's request never carries the fragment its link had.
std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

// An engine's sentence as the end of ours: one line, valid text, its first
// letter lower-cased unless its first word is an acronym ("I/O", "GIO"),
// without a final full stop.
std::string as_clause(std::string_view message) {
  std::string text = support::to_valid_utf8(message);
  std::ranges::replace_if(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, ' ');
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  text.erase(0, first);
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  const std::size_t word_end = std::min(text.find(' '), text.size());
  if (word_end > 1 && is_ascii_upper(text[0]) &&
      std::none_of(text.begin() + 1, text.begin() + static_cast<std::ptrdiff_t>(word_end), is_ascii_upper)) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace

void GestureMemory::navigation(std::string uri, bool user_gesture, DownloadClock::time_point now) {
  if (!user_gesture) return;
  while (!gestures_.empty() && (gestures_.size() >= kGestureEntries || now - gestures_.front().at > kGestureMemory)) {
    gestures_.pop_front();
  }
  gestures_.push_back({std::move(uri), now});
}

void GestureMemory::context_menu_shown(DownloadClock::time_point) { menu_shown_ = true; }

void GestureMemory::context_menu_dismissed(DownloadClock::time_point now) {
  menu_shown_ = false;
  menu_was_dismissed_ = true;
  menu_dismissed_ = now;
}

bool GestureMemory::user_started(std::string_view uri, DownloadClock::time_point now) const {
  if (menu_shown_) return true;
  if (menu_was_dismissed_ && now >= menu_dismissed_ && now - menu_dismissed_ <= kMenuGrace) return true;
  const std::string_view wanted = without_fragment(uri);
  return std::ranges::any_of(gestures_, [&](const Entry& entry) {
    return now >= entry.at && now - entry.at <= kGestureMemory && without_fragment(entry.uri) == wanted;
  });
}

AskGate::Decision AskGate::arrive() {
  if (open_) {
    ++refused_;
    return Decision::Refuse;
  }
  open_ = true;
  refused_ = 0;
  return Decision::Ask;
}

void AskGate::answered() {
  open_ = false;
  refused_ = 0;
}

std::string downloading_text(std::string_view name) { return "Downloading " + std::string{name} + "\u2026"; }

std::string saved_text(std::string_view name, std::string_view folder) {
  return "Saved " + std::string{name} + " in " + std::string{folder};
}

std::string failed_text(std::string_view name, std::string_view reason) {
  return "Could not save " + std::string{name} + ": " + std::string{reason};
}

std::string ask_text(std::string_view name, unsigned refused) {
  std::string text = "This page wants to save " + std::string{name} + ".";
  if (refused == 1) {
    text += " It also tried to save 1 other file, which was not saved.";
  } else if (refused > 1) {
    text += " It also tried to save " + std::to_string(refused) + " other files, which were not saved.";
  }
  return text;
}

std::string engine_failure_reason(DownloadFailure failure, std::string_view engine_message, bool disk_full) {
  switch (failure) {
    case DownloadFailure::Network:
      return "the connection to the server was lost";
    case DownloadFailure::Destination: {
      if (disk_full) return "there is no space left on the disk";
      std::string reason = as_clause(engine_message);
      return reason.empty() ? "the file could not be written" : reason;
    }
    case DownloadFailure::Cancelled:
      return "the download was stopped";
  }
  return "the download failed";
}

std::string folder_display_name(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  const std::size_t slash = folder.rfind('/');
  if (slash != std::string_view::npos && folder.size() > 1) folder.remove_prefix(slash + 1);
  return support::to_valid_utf8(folder);
}

}  // namespace orvanel::shell::webview

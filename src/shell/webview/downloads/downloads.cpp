#include "shell/webview/downloads/downloads.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace orvanel::shell::webview {

namespace {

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

AskGate::Decision AskGate::arrive(DownloadClock::time_point now) {
  if (open_) {
    ++in_question_;
    return Decision::CountInQuestion;
  }
  if (closed_at_ && now >= *closed_at_ && now - *closed_at_ < kAskPause) {
    ++in_line_;
    return Decision::CountInLine;
  }
  open_ = true;
  in_question_ = 0;
  return Decision::Ask;
}

void AskGate::closed(DownloadClock::time_point now) {
  if (!open_) return;
  open_ = false;
  in_question_ = 0;
  closed_at_ = now;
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

std::string refused_text(unsigned refused) {
  return refused == 1 ? "This page tried to save 1 more file, which was not saved."
                      : "This page tried to save " + std::to_string(refused) + " more files, which were not saved.";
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

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/event_sink.hpp"

namespace orvanel::shell::webview {

// The file-drag state of one view. The GTK handlers only translate signals
// into these calls and carry out what they return.
class DragTracker {
 public:
  enum class State { Idle, Hovering, LeavePending };

  // What a drop signal does.
  struct DropAnswer {
    bool proceed = false;  // finish the drop (success) and send `event`
    FileDropEvent event;
  };

  State state() const { return state_; }
  const std::optional<std::vector<std::string>>& paths() const { return paths_; }

  // File data arrived (URI-list target): always an Enter with the last
  // stored position.
  FileDropEvent data_received(std::vector<std::string> paths);
  // Over while hovering; otherwise the position is stored and nothing sent.
  std::optional<FileDropEvent> motion(std::int32_t x, std::int32_t y);
  // True when an idle callback must be scheduled to report the leave.
  bool leave();
  // The scheduled idle callback: a Leave when the leave is still pending.
  std::optional<FileDropEvent> idle_callback();
  // Proceeds only when a leave is pending and paths are stored.
  DropAnswer drop(std::int32_t x, std::int32_t y);

 private:
  State state_ = State::Idle;
  std::optional<std::vector<std::string>> paths_;
  std::int32_t last_x_ = 0;
  std::int32_t last_y_ = 0;
};

// True when a drag's URI list is a drag of files: at least one URI, every one
// a "file://" URI. Anything else (a link or text dragged from another
// program or within the page) is left to the page as a normal DOM drop.
bool carries_files(const std::vector<std::string>& uris);

// File URIs of a drop to paths: a leading "file://" goes, the rest is
// percent-decoded as UTF-8.
std::vector<std::string> uris_to_paths(const std::vector<std::string>& uris);

}  // namespace orvanel::shell::webview

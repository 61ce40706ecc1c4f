#include "shell/webview/drag_drop.hpp"

#include <string_view>

#include "support/encoding.hpp"

namespace orvanel::shell::webview {

FileDropEvent DragTracker::data_received(std::vector<std::string> paths) {
  state_ = State::Hovering;
  FileDropEvent event{FileDropEvent::Kind::Enter, paths, static_cast<double>(last_x_), static_cast<double>(last_y_)};
  paths_ = std::move(paths);
  return event;
}

std::optional<FileDropEvent> DragTracker::motion(std::int32_t x, std::int32_t y) {
  if (state_ == State::Hovering) {
    return FileDropEvent{FileDropEvent::Kind::Over, {}, static_cast<double>(x), static_cast<double>(y)};
  }
  last_x_ = x;
  last_y_ = y;
  return std::nullopt;
}

bool DragTracker::leave() {
  if (state_ == State::Idle) return false;
  state_ = State::LeavePending;
  return true;
}

std::optional<FileDropEvent> DragTracker::idle_callback() {
  if (state_ != State::LeavePending) return std::nullopt;
  state_ = State::Idle;
  return FileDropEvent{FileDropEvent::Kind::Leave, {}, 0, 0};
}

DragTracker::DropAnswer DragTracker::drop(std::int32_t x, std::int32_t y) {
  if (state_ != State::LeavePending || !paths_) return {};
  DropAnswer answer;
  answer.proceed = true;
  answer.event =
      FileDropEvent{FileDropEvent::Kind::Drop, std::move(*paths_), static_cast<double>(x), static_cast<double>(y)};
  paths_.reset();
  state_ = State::Idle;
  return answer;
}

namespace {
constexpr std::string_view kFilePrefix = "file://";
}  // namespace

bool carries_files(const std::vector<std::string>& uris) {
  if (uris.empty()) return false;
  for (const auto& uri : uris) {
    if (!uri.starts_with(kFilePrefix)) return false;
  }
  return true;
}

std::vector<std::string> uris_to_paths(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  paths.reserve(uris.size());
  for (std::string_view uri : uris) {
    if (uri.starts_with(kFilePrefix)) uri.remove_prefix(kFilePrefix.size());
    paths.push_back(support::percent_decode_utf8(uri));
  }
  return paths;
}

}  // namespace orvanel::shell::webview

#include "shell/webview/drag_drop.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "support/encoding.hpp"

namespace orvanel::shell::webview {

FileDropEvent DragTracker::data_received(std::vector<std::string> paths) {
  state_ = State::Hovering;
  // `paths` is copied into the event first, because the next statement moves it into `paths_` for
  // the later drop.
  FileDropEvent event{FileDropEvent::Kind::Enter, paths, static_cast<double>(last_x_), static_cast<double>(last_y_)};
  paths_ = std::move(paths);
  return event;
}

std::optional<FileDropEvent> DragTracker::motion(std::int32_t x, std::int32_t y) {
  if (state_ == State::Hovering) {
    return FileDropEvent{FileDropEvent::Kind::Over, {}, static_cast<double>(x), static_cast<double>(y)};
  }
  // Stored only while not hovering: the Enter event carries no position of its own and uses this
  // one.
  last_x_ = x;
  last_y_ = y;
  return std::nullopt;
}

bool DragTracker::leave() {
  if (state_ == State::Idle || state_ == State::AwaitingData) return false;
  // Not reported at once, because GTK also signals a leave just before a drop; the delay lets
  // drop() claim it first.
  state_ = State::LeavePending;
  return true;
}

std::optional<FileDropEvent> DragTracker::idle_callback() {
  if (state_ != State::LeavePending) return std::nullopt;
  state_ = State::Idle;
  return FileDropEvent{FileDropEvent::Kind::Leave, {}, 0, 0};
}

DragTracker::DropAnswer DragTracker::drop(std::int32_t x, std::int32_t y, const DragFacts& drag) {
  // Only a drag whose list has not come yet may still turn out to carry files.
  const bool may_carry_files = drag.offers_uri_list && !drag.list_came;
  if (state_ == State::Idle && may_carry_files) {
    state_ = State::AwaitingData;
    drop_x_ = x;
    drop_y_ = y;
    DropAnswer answer;
    answer.await_data = true;
    return answer;
  }
  if (state_ != State::LeavePending || !paths_) return {};
  DropAnswer answer;
  answer.proceed = true;
  answer.event =
      FileDropEvent{FileDropEvent::Kind::Drop, std::move(*paths_), static_cast<double>(x), static_cast<double>(y)};
  paths_.reset();
  state_ = State::Idle;
  return answer;
}

DragTracker::HeldDrop DragTracker::held_drop_data(const std::vector<std::string>& uris) {
  HeldDrop held;
  if (state_ != State::AwaitingData) return held;
  state_ = State::Idle;
  paths_.reset();
  // One file URI is enough: in a mixed list the other entries are passed on as paths too.
  if (!carries_files(uris)) return held;
  held.files = true;
  const auto paths = uris_to_paths(uris);
  const auto x = static_cast<double>(drop_x_);
  const auto y = static_cast<double>(drop_y_);
  held.events.push_back(FileDropEvent{FileDropEvent::Kind::Enter, paths, x, y});
  held.events.push_back(FileDropEvent{FileDropEvent::Kind::Drop, paths, x, y});
  return held;
}

DragTracker::ListAnswer DragTracker::uri_list(const std::vector<std::string>& uris, const DragFacts& drag) {
  ListAnswer answer;
  if (drag.drop_ended) return answer;
  if (state_ == State::AwaitingData) {
    if (!drag.drop_held) return answer;
    auto held = held_drop_data(uris);
    answer.taken = ListAnswer::Taken::HeldDrop;
    answer.files = held.files;
    answer.events = std::move(held.events);
    return answer;
  }
  answer.taken = ListAnswer::Taken::Listed;
  if (carries_files(uris)) answer.events.push_back(data_received(uris_to_paths(uris)));
  return answer;
}

namespace {
constexpr std::string_view kFilePrefix = "file://";
}  // namespace

bool carries_files(const std::vector<std::string>& uris) {
  return std::any_of(uris.begin(), uris.end(), [](const std::string& uri) { return uri.starts_with(kFilePrefix); });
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

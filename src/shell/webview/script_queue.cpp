/*
 * Holds scripts until the first commit hands them all over in order; from then on submit() gives
 * each one straight back.
 */
#include "shell/webview/script_queue.hpp"

#include <utility>

namespace orvanel::shell::webview {

std::optional<std::string> ScriptQueue::submit(std::string script) {
  if (committed_) return script;
  queue_.push_back(std::move(script));
  return std::nullopt;
}

std::vector<std::string> ScriptQueue::commit() {
  if (committed_) return {};
  committed_ = true;
  return std::exchange(queue_, {});
}

}  // namespace orvanel::shell::webview

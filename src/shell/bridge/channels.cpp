#include "shell/bridge/channels.hpp"

#include <utility>

namespace orvanel::shell::bridge {

std::uint32_t ChannelStore::store(Answer message) {
  std::lock_guard lock{mutex_};
  // Skip ids still in use after the counter wraps.
  while (messages_.contains(next_id_)) ++next_id_;
  auto id = next_id_++;
  messages_.insert_or_assign(id, std::move(message));
  return id;
}

void ChannelStore::put(std::uint32_t id, Answer message) {
  std::lock_guard lock{mutex_};
  messages_.insert_or_assign(id, std::move(message));
}

std::optional<Answer> ChannelStore::take(std::uint32_t id) {
  std::lock_guard lock{mutex_};
  auto found = messages_.find(id);
  if (found == messages_.end()) return std::nullopt;
  Answer message = std::move(found->second);
  messages_.erase(found);
  return message;
}

}  // namespace orvanel::shell::bridge

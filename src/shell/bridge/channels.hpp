#pragma once

// Channels: answers too large to be delivered in a script, kept until the
// page fetches them with the channel command, which the dispatcher serves
// itself (dispatch.cpp). Pure.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "shell/bridge/answer.hpp"

namespace orvanel::shell::bridge {

// The command whose answer is fetched by pages for large channel messages.
inline constexpr std::string_view kChannelGroup = "__SHELL_CHANNEL__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__SHELL_CHANNEL__|fetch";
inline constexpr std::string_view kChannelIdHeader = "Shell-Channel-Id";

// Messages of channels too large to be delivered in a script, kept until the
// page fetches them. Thread-safe.
class ChannelStore {
 public:
  // Keeps `message` (an ok answer) and returns the id to fetch it with.
  std::uint32_t store(Answer message);
  // Keeps `message` under `id`, replacing what was there.
  void put(std::uint32_t id, Answer message);
  // Removes and returns the message under `id`.
  std::optional<Answer> take(std::uint32_t id);

 private:
  std::mutex mutex_;
  std::map<std::uint32_t, Answer> messages_;
  std::uint32_t next_id_ = 0;
};

}  // namespace orvanel::shell::bridge

#pragma once

// How many notices a window keeps, shown or waiting, and which go when there
// are more: a page that keeps causing notices must not push the user's own
// out of sight. Pure.

#include <cstddef>
#include <vector>

namespace orvanel::shell::window {

// Notices kept at most, as long as enough of them go by themselves.
inline constexpr std::size_t kMaxStoredNotices = 12;

// The notices to drop from a store holding, oldest first, notices that go
// by themselves (`goes_by_itself`: what became of a download, a refusal) or
// not (a question, a running download): the oldest of the former, as many
// as needed to come within `bound`; never one of the latter, even when that
// leaves the store over its bound. Positions in the store, oldest first.
std::vector<std::size_t> notices_to_drop(const std::vector<bool>& goes_by_itself, std::size_t bound);

}  // namespace orvanel::shell::window

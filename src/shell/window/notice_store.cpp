#include "shell/window/notice_store.hpp"

namespace orvanel::shell::window {

std::vector<std::size_t> notices_to_drop(const std::vector<bool>& goes_by_itself, std::size_t bound) {
  std::vector<std::size_t> drop;
  if (goes_by_itself.size() <= bound) return drop;
  const std::size_t over = goes_by_itself.size() - bound;
  for (std::size_t i = 0; i < goes_by_itself.size() && drop.size() < over; ++i) {
    if (goes_by_itself[i]) drop.push_back(i);
  }
  return drop;
}

}  // namespace orvanel::shell::window

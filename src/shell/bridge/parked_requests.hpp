#pragma once

// Requests that must get no answer of any kind (a wrong invoke key) while
// their web view lives. Letting go of such a request's means of answering
// ends it with an error the page can see, so it is kept instead, per view,
// until the view goes. A hostile page may send any number of them: each view
// keeps at most `count` requests and `bytes` of their bodies, and past either
// bound the oldest are let go first. What letting go means is the holder's
// business (the `ipc` scheme ends the request with an error). Main thread.

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvanel::shell::bridge {

template <typename Item>
class ParkedRequests {
 public:
  struct Limits {
    std::size_t count = 0;  // requests per view
    std::size_t bytes = 0;  // body bytes per view
  };

  explicit ParkedRequests(Limits limits) : limits_{limits} {}

  // Keeps `item`, whose request carried `bytes` of body, for `view`. Returns
  // what no longer fits, oldest first: possibly `item` itself when its body
  // alone is over the byte bound.
  std::vector<Item> park(const std::string& view, Item item, std::size_t bytes) {
    Parked& parked = views_[view];
    parked.items.emplace_back(std::move(item), bytes);
    parked.bytes += bytes;
    std::vector<Item> let_go;
    while (!parked.items.empty() && (parked.items.size() > limits_.count || parked.bytes > limits_.bytes)) {
      parked.bytes -= parked.items.front().second;
      let_go.push_back(std::move(parked.items.front().first));
      parked.items.pop_front();
    }
    if (parked.items.empty()) views_.erase(view);
    return let_go;
  }

  // Everything kept for `view`, which has gone; nothing is kept for it afterwards.
  std::vector<Item> release(const std::string& view) {
    std::vector<Item> out;
    auto found = views_.find(view);
    if (found == views_.end()) return out;
    for (auto& entry : found->second.items) out.push_back(std::move(entry.first));
    views_.erase(found);
    return out;
  }

  std::size_t count(const std::string& view) const {
    auto found = views_.find(view);
    return found == views_.end() ? 0 : found->second.items.size();
  }

  std::size_t bytes(const std::string& view) const {
    auto found = views_.find(view);
    return found == views_.end() ? 0 : found->second.bytes;
  }

 private:
  struct Parked {
    std::deque<std::pair<Item, std::size_t>> items;
    std::size_t bytes = 0;
  };
  Limits limits_;
  std::map<std::string, Parked> views_;
};

// The bounds the program uses: a wrong key is never sent by the bridge's own
// scripts, so these only have to keep a hostile page small.
inline constexpr std::size_t kParkedRequestsPerView = 64;
inline constexpr std::size_t kParkedBodyBytesPerView = 4 * 1024 * 1024;

}  // namespace orvanel::shell::bridge

#include "shell/bridge/channels.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace orvanel::shell::bridge {
namespace {

TEST(Channels, StoreIsSharedAcrossThreads) {
  ChannelStore store;
  std::vector<std::thread> threads;
  std::vector<std::vector<std::uint32_t>> ids(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) ids[t].push_back(store.store(Answer::ok_json(i)));
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::uint32_t> unique;
  for (const auto& list : ids) unique.insert(list.begin(), list.end());
  EXPECT_EQ(unique.size(), 800u);
  auto first = *unique.begin();
  EXPECT_TRUE(store.take(first));
  EXPECT_FALSE(store.take(first));
}

}  // namespace
}  // namespace orvanel::shell::bridge

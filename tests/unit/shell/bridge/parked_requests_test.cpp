#include "shell/bridge/parked_requests.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvanel::shell::bridge {
namespace {

// A request's means of answering: move-only, and it says when it is let go.
class Held {
 public:
  Held(int id, std::vector<int>* gone) : id_{id}, gone_{gone} {}
  Held(Held&& other) noexcept : id_{other.id_}, gone_{std::exchange(other.gone_, nullptr)} {}
  Held& operator=(Held&&) = delete;
  ~Held() {
    if (gone_) gone_->push_back(id_);
  }

 private:
  int id_;
  std::vector<int>* gone_;
};

TEST(ParkedRequests, KeepsEachViewWithinItsBoundsOldestFirst) {
  std::vector<int> gone;
  ParkedRequests<Held> parked{{3, 100}};
  const auto park = [&](const std::string& view, int id, std::size_t bytes) {
    (void)parked.park(view, Held{id, &gone}, bytes);  // what comes back is let go at once
  };

  park("main", 1, 10);
  park("main", 2, 10);
  park("main", 3, 10);
  park("other", 50, 90);
  EXPECT_TRUE(gone.empty());
  EXPECT_EQ(parked.count("main"), 3u);
  EXPECT_EQ(parked.bytes("main"), 30u);

  // One request too many: the oldest of that view goes, the other view keeps its own.
  park("main", 4, 10);
  EXPECT_EQ(gone, (std::vector<int>{1}));
  EXPECT_EQ(parked.count("other"), 1u);

  // Too many bytes: as many of the oldest as it takes (10 + 10 + 85 > 100).
  park("main", 5, 85);
  EXPECT_EQ(gone, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(parked.count("main"), 2u);
  EXPECT_EQ(parked.bytes("main"), 95u);

  // A body over the bound on its own is not kept at all.
  park("main", 6, 101);
  EXPECT_EQ(gone, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(parked.count("main"), 0u);
  EXPECT_EQ(parked.bytes("main"), 0u);

  // The view goes: everything it kept goes with it, and nothing is left for it.
  park("main", 7, 1);
  (void)parked.release("other");
  EXPECT_EQ(gone, (std::vector<int>{1, 2, 3, 4, 5, 6, 50}));
  EXPECT_EQ(parked.count("other"), 0u);
  EXPECT_TRUE(parked.release("other").empty());
  EXPECT_EQ(parked.count("main"), 1u);
}

TEST(ParkedRequests, AHostilePageStaysWithinTheProgramsBounds) {
  std::vector<int> gone;
  ParkedRequests<Held> parked{{kParkedRequestsPerView, kParkedBodyBytesPerView}};
  for (int i = 0; i < 100000; ++i) (void)parked.park("main", Held{i, &gone}, 1000);
  EXPECT_EQ(parked.count("main"), kParkedRequestsPerView);
  EXPECT_LE(parked.bytes("main"), kParkedBodyBytesPerView);
  EXPECT_EQ(gone.size(), 100000 - kParkedRequestsPerView);
  EXPECT_EQ(gone.back(), 100000 - 1 - static_cast<int>(kParkedRequestsPerView));
}

}  // namespace
}  // namespace orvanel::shell::bridge

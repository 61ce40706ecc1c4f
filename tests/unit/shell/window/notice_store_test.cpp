#include "shell/window/notice_store.hpp"

#include <gtest/gtest.h>

namespace orvanel::shell::window {
namespace {

TEST(NoticesToDrop, TheOldestThatGoByThemselvesAndNeverAQuestionOrARunningDownload) {
  using Positions = std::vector<std::size_t>;
  constexpr bool kFinished = true, kKept = false;
  EXPECT_EQ(notices_to_drop({kFinished, kKept, kFinished}, 3), Positions{}) << "within the bound";
  EXPECT_EQ(notices_to_drop({kKept, kFinished, kFinished, kKept, kFinished}, 3), (Positions{1, 2}));
  EXPECT_EQ(notices_to_drop({kKept, kKept, kFinished, kKept}, 2), (Positions{2})) << "over the bound, but kept";
  EXPECT_EQ(notices_to_drop({kKept, kKept, kKept}, 1), Positions{});
  EXPECT_EQ(notices_to_drop({}, 0), Positions{});
}

}  // namespace
}  // namespace orvanel::shell::window

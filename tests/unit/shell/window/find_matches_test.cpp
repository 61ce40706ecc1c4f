#include "shell/window/find_matches.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace orvanel::shell::window {
namespace {

constexpr unsigned kMoreThanCounted = std::numeric_limits<unsigned>::max();  // the engine's "more than asked"

// One step of a case: what the bar asks, or what the engine answers.
struct Op {
  enum Kind { Search, Next, Previous, Found, NotFound, Counted, Lost } kind;
  std::string text = {};
  unsigned count = 0;
};
Op search(std::string text) { return {Op::Search, std::move(text)}; }
Op counted(unsigned count) { return {Op::Counted, {}, count}; }
const Op next{Op::Next}, previous{Op::Previous}, found{Op::Found}, not_found{Op::NotFound}, lost{Op::Lost};

struct Case {
  const char* why;
  std::vector<Op> ops;
  std::string status;
};

const Case kCases[] = {
    {"nothing typed", {search("")}, ""},
    {"no answer yet", {search("apple")}, ""},
    {"found but not yet counted", {search("apple"), found}, ""},
    {"the first match, from the top", {search("apple"), found, counted(3)}, "1 of 3"},
    {"one match", {search("pie"), found, counted(1)}, "1 of 1"},
    {"the next", {search("apple"), found, counted(3), next, found}, "2 of 3"},
    {"round the end", {search("apple"), found, counted(3), next, found, next, found, next, found}, "1 of 3"},
    {"back round the start", {search("apple"), found, counted(3), previous, found}, "3 of 3"},
    {"a step asked but not answered yet", {search("apple"), found, counted(3), next}, "1 of 3"},
    {"no match", {search("kiwi"), not_found, counted(0)}, "No matches"},
    {"no match, told by the count first", {search("kiwi"), counted(0), not_found}, "No matches"},
    {"a new text starts afresh",
     {search("apple"), found, counted(3), next, found, search("pie"), found, counted(2)},
     "1 of 2"},
    {"answers to an earlier text are let go",
     {search("a"), search("ap"), found, counted(9), not_found, counted(0)},
     "No matches"},
    {"the later text's answers count", {search("a"), search("ap"), not_found, counted(0), found, counted(4)}, "1 of 4"},
    {"steps before the count went round the end",
     {search("apple"), found, next, found, next, found, counted(2)},
     "1 of 2"},
    {"back from the first before the count: the last has no number yet",
     {search("apple"), found, previous, found, counted(3)},
     "3 matches"},
    {"the user moved in the page", {search("apple"), found, counted(12), lost}, "12 matches"},
    {"the user moved, and steps follow", {search("apple"), found, counted(12), lost, next, found}, "12 matches"},
    {"one match, place unknown", {search("pie"), found, counted(1), lost}, "1 match"},
    {"more than counted", {search("e"), found, counted(kMoreThanCounted)}, "1 of more than 1000"},
    {"more than counted, the next",
     {search("e"), found, counted(kMoreThanCounted), next, found},
     "2 of more than 1000"},
    {"more than counted, round the start",
     {search("e"), found, counted(kMoreThanCounted), previous, found},
     "More than 1000 matches"},
    {"the page lost its matches meanwhile", {search("apple"), found, counted(3), next, not_found}, "No matches"},
    {"cleared", {search("apple"), found, counted(3), search("")}, ""},
    {"cleared: late answers change nothing", {search("apple"), search(""), found, counted(3)}, ""},
};

TEST(FindMatches, StatusFollowsTheEnginesSteps) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    FindMatches matches;
    for (const Op& op : c.ops) {
      switch (op.kind) {
        case Op::Search:
          matches.search(op.text);
          break;
        case Op::Next:
          matches.next();
          break;
        case Op::Previous:
          matches.previous();
          break;
        case Op::Found:
          matches.found();
          break;
        case Op::NotFound:
          matches.not_found();
          break;
        case Op::Counted:
          matches.counted(op.count);
          break;
        case Op::Lost:
          matches.position_lost();
          break;
      }
    }
    EXPECT_EQ(matches.status(), c.status);
  }
}

TEST(FindMatches, StepsAreAskedOnlyWhenThereIsSomethingToStepThrough) {
  FindMatches matches;
  EXPECT_FALSE(matches.next()) << "no text";
  EXPECT_FALSE(matches.search(""));
  EXPECT_FALSE(matches.previous());
  EXPECT_TRUE(matches.search("apple"));
  EXPECT_TRUE(matches.next()) << "asked before the first answer: the engine takes them in order";
  matches.not_found();
  EXPECT_FALSE(matches.next()) << "no match";
  EXPECT_FALSE(matches.previous());
  // Answers nobody asked for change nothing.
  FindMatches idle;
  idle.found();
  idle.not_found();
  idle.counted(3);
  EXPECT_EQ(idle.status(), "");
}

}  // namespace
}  // namespace orvanel::shell::window

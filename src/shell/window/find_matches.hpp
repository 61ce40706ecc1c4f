#pragma once

// Where the find bar is among the matches of its text: "3 of 12". The engine
// counts the matches and steps from one to the next (wrapping round), but
// never says which one it is on, so this follows its steps: each new text is
// searched from the top of the page (match 1), and every step it confirms
// moves on by one, round from the last to the first and back. Its answers
// come in the order it was asked, a step at a time and a count at a time;
// those for an earlier text are let go. Pure.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel::shell::window {

class FindMatches {
 public:
  // The engine is asked to count at most this many matches.
  static constexpr unsigned kMaxCounted = 1000;

  // A new text, searched from the top of the page and counted. False for an
  // empty one: nothing to search (and nothing is shown).
  bool search(std::string_view text);
  // A step to the next or the previous match was asked for. False when
  // there is nothing to step through (no text, or no match).
  bool next();
  bool previous();

  // The engine's answers. To the oldest search or step not yet answered:
  void found();
  void not_found();
  // To the oldest count: `count` matches, or more than kMaxCounted.
  void counted(unsigned count);

  // The page's selection moved without us (the user clicked or typed in the
  // page): the engine goes on from there, at a match we cannot name.
  void position_lost();

  // What the bar shows beside its field: "3 of 12", "No matches",
  // "12 matches" (where it is among them is not known), or nothing (no text,
  // or no answer yet).
  std::string status() const;

 private:
  enum class Step { Search, Next, Previous };
  struct Asked {
    Step step;
    unsigned text;  // the text it was asked for: generation_ then
  };
  bool step(Step step);

  unsigned generation_ = 0;  // one per text searched
  bool has_text_ = false;
  std::deque<Asked> steps_;
  std::deque<unsigned> counts_;
  // What is known of the current text.
  bool none_ = false;                 // the engine found no match
  std::optional<unsigned> count_;     // counted; more than kMaxCounted when capped
  std::optional<std::size_t> index_;  // 1-based, while known
};

}  // namespace orvanel::shell::window

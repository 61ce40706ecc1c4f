#include "shell/window/find_matches.hpp"

namespace orvanel::shell::window {

bool FindMatches::search(std::string_view text) {
  ++generation_;
  has_text_ = !text.empty();
  none_ = false;
  count_.reset();
  index_.reset();
  if (!has_text_) return false;
  steps_.push_back({Step::Search, generation_});
  counts_.push_back(generation_);
  return true;
}

bool FindMatches::step(Step step) {
  if (!has_text_ || none_) return false;
  steps_.push_back({step, generation_});
  return true;
}

bool FindMatches::next() { return step(Step::Next); }

bool FindMatches::previous() { return step(Step::Previous); }

void FindMatches::found() {
  if (steps_.empty()) return;
  const Asked asked = steps_.front();
  steps_.pop_front();
  if (asked.text != generation_) return;
  none_ = false;
  const bool capped = count_ && *count_ > kMaxCounted;
  switch (asked.step) {
    case Step::Search:
      index_ = 1;
      break;
    case Step::Next:
      if (!index_) break;
      if (count_ && !capped) {
        index_ = *index_ % *count_ + 1;
      } else if (*index_ < kMaxCounted) {
        // Not counted yet (counted() wraps it when it must), or more than
        // counted: the first kMaxCounted are still known by number.
        index_ = *index_ + 1;
      } else {
        index_.reset();
      }
      break;
    case Step::Previous:
      if (!index_) break;
      if (*index_ > 1) {
        index_ = *index_ - 1;
      } else if (count_ && !capped) {
        index_ = *count_;
      } else {
        index_.reset();  // round to a last match we cannot number
      }
      break;
  }
}

void FindMatches::not_found() {
  if (steps_.empty()) return;
  const Asked asked = steps_.front();
  steps_.pop_front();
  if (asked.text != generation_) return;
  none_ = true;
  index_.reset();
}

void FindMatches::counted(unsigned count) {
  if (counts_.empty()) return;
  const unsigned text = counts_.front();
  counts_.pop_front();
  if (text != generation_) return;
  count_ = count;
  if (count == 0) {
    none_ = true;
    index_.reset();
  } else if (index_ && count <= kMaxCounted && *index_ > count) {
    // Steps taken before the count came went round the end.
    index_ = (*index_ - 1) % count + 1;
  }
}

void FindMatches::position_lost() { index_.reset(); }

std::string FindMatches::status() const {
  if (!has_text_) return "";
  if (none_) return "No matches";
  if (!count_) return "";
  if (*count_ > kMaxCounted) {
    const std::string most = std::to_string(kMaxCounted);
    if (index_) return std::to_string(*index_) + " of more than " + most;
    return "More than " + most + " matches";
  }
  if (index_) return std::to_string(*index_) + " of " + std::to_string(*count_);
  return *count_ == 1 ? "1 match" : std::to_string(*count_) + " matches";
}

}  // namespace orvanel::shell::window

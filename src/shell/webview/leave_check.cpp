#include "shell/webview/leave_check.hpp"

namespace orvanel::shell::webview {

LeaveCheck::Step LeaveCheck::close_requested(bool page) {
  Step step;
  switch (state_) {
    case State::Idle:
      if (!page) {
        step.close_window = true;
        return step;
      }
      state_ = State::Waiting;
      step.try_close = true;
      step.arm = kPageAnswerDeadline;
      return step;
    case State::Asking:
      // The question is already up: asked again, it would be asked twice.
      step.present_question = true;
      return step;
    case State::Waiting:
    case State::Leaving:
      // The deadline already runs.
      return step;
  }
  return step;
}

LeaveCheck::Question LeaveCheck::page_asks() {
  Question question;
  switch (state_) {
    case State::Idle:
      return question;
    case State::Waiting:
      state_ = State::Asking;
      question.ours = true;
      question.step.disarm = true;
      question.step.show_question = true;
      return question;
    case State::Asking:
    case State::Leaving:
      // Once per close: the user already answered it.
      question.ours = true;
      question.step.answer = true;
      return question;
  }
  return question;
}

LeaveCheck::Step LeaveCheck::answered(bool leave) {
  Step step;
  if (state_ != State::Asking) return step;
  step.answer = leave;
  if (leave) {
    state_ = State::Leaving;
    step.arm = kPageAnswerDeadline;
  } else {
    state_ = State::Idle;
  }
  return step;
}

LeaveCheck::Step LeaveCheck::view_closed() {
  Step step;
  step.disarm = true;
  if (state_ == State::Idle) {
    step.close_view = true;
  } else {
    step.close_window = true;
  }
  state_ = State::Idle;
  return step;
}

LeaveCheck::Step LeaveCheck::deadline_passed() {
  Step step;
  if (state_ == State::Waiting || state_ == State::Leaving) {
    state_ = State::Idle;
    step.close_window = true;
  }
  return step;
}

}  // namespace orvanel::shell::webview

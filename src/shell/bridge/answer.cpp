#include "shell/bridge/answer.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include "shell/bridge/script_literal.hpp"

namespace orvanel::shell::bridge {

Answer Answer::ok_json(const nlohmann::json& value) { return {Kind::OkJson, json_text(value)}; }

Answer Answer::ok_raw(std::string bytes) { return {Kind::OkRaw, std::move(bytes)}; }

Answer Answer::refusal(std::string_view text) { return {Kind::Error, json_text(nlohmann::json(std::string{text}))}; }

AnswerCallback answer_once(AnswerCallback respond) {
  struct State {
    std::atomic<bool> done{false};
    AnswerCallback respond;
  };
  auto state = std::make_shared<State>();
  state->respond = std::move(respond);
  return [state](Answer answer) {
    if (state->done.exchange(true)) return;
    AnswerCallback first = std::move(state->respond);
    if (first) first(std::move(answer));
  };
}

}  // namespace orvanel::shell::bridge

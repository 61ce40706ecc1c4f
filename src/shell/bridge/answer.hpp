#pragma once

// What a page's request is answered with, and the callback that takes it.
// Pure.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvanel::shell::bridge {

// What a request is answered with.
//   OkJson: `data` is JSON text.
//   OkRaw:  `data` is raw bytes.
//   Error:  `data` is the JSON text of the error value; refusals are JSON strings.
struct Answer {
  enum class Kind { OkJson, OkRaw, Error };
  Kind kind = Kind::Error;
  std::string data;

  static Answer ok_json(const nlohmann::json& value);
  static Answer ok_raw(std::string bytes);
  // An error whose value is the JSON string `text`.
  static Answer refusal(std::string_view text);

  bool operator==(const Answer&) const = default;
};

// Takes the answer of one request. Called at most once; may be called from
// any thread, at any later time.
using AnswerCallback = std::function<void(Answer)>;

// Lets only the first answer through to `respond`, whichever thread gives it;
// later ones are dropped.
AnswerCallback answer_once(AnswerCallback respond);

}  // namespace orvanel::shell::bridge

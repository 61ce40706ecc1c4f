#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orvanel {

// A failure as a value: the text is what callers show or pass on.
struct Error {
  std::string message;
};

// A value or an Error. Errors stay values inside the program; only the edges
// (start-up, C callbacks) turn them into reports or answers.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_{std::move(value)} {}
  Result(Error error) : v_{std::move(error)} {}

  bool ok() const noexcept { return std::holds_alternative<T>(v_); }
  explicit operator bool() const noexcept { return ok(); }
  const T& value() const& { return std::get<T>(v_); }
  T& value() & { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  const Error& error() const { return std::get<Error>(v_); }

 private:
  std::variant<T, Error> v_;
};

// For operations that produce nothing but can fail.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace orvanel

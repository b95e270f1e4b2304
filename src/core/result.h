#pragma once

#include <string>
#include <utility>
#include <variant>

namespace rirederud {

// A short lower-case description of what went wrong, with the cause appended
// ("failed to read spec file: no such file or directory").
struct Error {
  std::string message;
  // What arrived from elsewhere and explains the failure, for a line of its
  // own on standard error: for example what a reply that could not be decoded
  // held. It is raw text, so whoever prints it escapes it.
  std::string detail = {};
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

// Wraps an error with the context of the layer that saw it.
inline Error with_context(const std::string& context, const Error& cause) {
  return Error{context + ": " + cause.message, cause.detail};
}

// A value or an error, the return type of every fallible lower-layer call.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace rirederud

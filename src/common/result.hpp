/*
 * Returns a value or an Error through one object, so callers test it before reading either side;
 * the void form has only success or failure to report.
 */
#pragma once

#include <utility>
#include <variant>

#include "common/error.hpp"

namespace vx {

// A value or the Error that kept it from being made.
template <class T>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit, so a function can return a plain T or fail(...) directly.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Throws std::bad_variant_access when an Error is held, as do * and ->, which go through here.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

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
  // After success this is a default Error with empty text; it does not throw.
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace vx

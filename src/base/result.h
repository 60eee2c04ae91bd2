// An expected-style result: a value or an error, never an exception across layers.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

// Holds the error alone, with no value type: fail cannot know what its caller returns, so Result's
// constructor converts the error at the return.
template <class E>
struct Failure {
  E error;
};

// `return base::fail("text");` converts into any Result<T, std::string>.
template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return Failure<std::decay_t<E>>{std::forward<E>(error)};
}
// Makes a literal an owned std::string; the template above would deduce a bare const char* for it.
inline Failure<std::string> fail(const char* error) { return Failure<std::string>{error}; }

// Index 0 of state_ is the value and index 1 the error. Building by index keeps the two apart even
// when T and E are the same type, as in Result<std::string>.
template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  template <class G>
  Result(Failure<G> failure)  // NOLINT(google-explicit-constructor)
      : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // Test has_value first: std::get throws std::bad_variant_access when the other side is held,
  // here and in error().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

  template <class U>
  T value_or(U&& other) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(other));
  }

 private:
  std::variant<T, E> state_;
};

// With no value to store, a flag tells the outcome. A default-constructed Status is a success,
// which is what "return {};" gives.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class G>
  Result(Failure<G> failure)  // NOLINT(google-explicit-constructor)
      : error_(E(std::move(failure.error))), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const E& error() const& { return error_; }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void, std::string>;

}  // namespace base

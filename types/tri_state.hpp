#pragma once

// A field of a partial update that tells "not given" from "given as null".
// Today both mean "leave it alone" (as_optional() folds them together);
// keeping them apart lets a later caller treat null as "clear this field".

#include <cassert>
#include <optional>
#include <utility>

namespace velmora {

template <typename T>
class TriState {
 public:
  // Absent.
  TriState() = default;
  TriState(T value) : state_(State::Value), value_(std::move(value)) {}

  static TriState null() {
    TriState field;
    field.state_ = State::Null;
    return field;
  }

  // Absent -> absent, null -> null, else the value.
  static TriState from(std::optional<std::optional<T>> given) {
    if (!given) return TriState();
    if (!*given) return null();
    return TriState(std::move(**given));
  }

  bool is_absent() const { return state_ == State::Absent; }
  bool is_null() const { return state_ == State::Null; }
  bool has_value() const { return state_ == State::Value; }

  const T& value() const {
    assert(has_value());
    return *value_;
  }

  // The value, or nullopt for both absent and null.
  std::optional<T> as_optional() const { return value_; }

  bool operator==(const TriState&) const = default;

 private:
  enum class State { Absent, Null, Value };
  State state_ = State::Absent;
  std::optional<T> value_;
};

}  // namespace velmora

// Errors as values: `Status` for operations without a result, `ErrorOr<T>` for
// operations with one. An error is a human-readable text; commands hand that
// text to the page unchanged, so it is worded for the reader of the page.
//
//   ErrorOr<std::string> read_name();
//   Status save() { auto name = TRY(read_name()); ...; return {}; }
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace webframe {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The text of `errno` value `err`, prefixed by `context` and ": " when
  // `context` is not empty ("open /tmp/x: No such file or directory").
  static Error from_errno(int err, std::string_view context = {});

  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

template <typename T>
class [[nodiscard]] ErrorOr {
 public:
  ErrorOr(T value) : value_(std::in_place_index<0>, std::move(value)) {}
  ErrorOr(Error error) : value_(std::in_place_index<1>, std::move(error)) {}
  template <typename U>
    requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::decay_t<U>, Error>) &&
             (!std::is_same_v<std::decay_t<U>, ErrorOr>)
  ErrorOr(U&& value) : value_(std::in_place_index<0>, std::forward<U>(value)) {}

  bool is_error() const { return value_.index() == 1; }
  bool ok() const { return !is_error(); }

  T& value() { assert(ok()); return std::get<0>(value_); }
  const T& value() const { assert(ok()); return std::get<0>(value_); }
  const Error& error() const { assert(is_error()); return std::get<1>(value_); }

  T release_value() { assert(ok()); return std::move(std::get<0>(value_)); }
  Error release_error() { assert(is_error()); return std::move(std::get<1>(value_)); }

 private:
  std::variant<T, Error> value_;
};

template <>
class [[nodiscard]] ErrorOr<void> {
 public:
  ErrorOr() = default;
  ErrorOr(Error error) : error_(std::move(error)), failed_(true) {}

  bool is_error() const { return failed_; }
  bool ok() const { return !failed_; }
  const Error& error() const { assert(failed_); return error_; }

  void release_value() {}
  Error release_error() { assert(failed_); return std::move(error_); }

 private:
  Error error_{std::string()};
  bool failed_ = false;
};

using Status = ErrorOr<void>;

}  // namespace webframe

// Evaluates `expr` (an ErrorOr<T> or Status); on error returns the error from
// the enclosing function, otherwise yields the value. Uses a GNU statement
// expression, which g++ and clang accept.
#define TRY(expr)                                            \
  ({                                                         \
    auto _webframe_try_result = (expr);                      \
    if (_webframe_try_result.is_error())                     \
      return _webframe_try_result.release_error();           \
    _webframe_try_result.release_value();                    \
  })

// For calls that cannot fail; a failure is a programming error and panics.
#define MUST(expr)                                                          \
  ({                                                                        \
    auto _webframe_must_result = (expr);                                    \
    if (_webframe_must_result.is_error())                                   \
      ::webframe::panic(_webframe_must_result.error().message());           \
    _webframe_must_result.release_value();                                  \
  })

#include "webframe/panic.h"

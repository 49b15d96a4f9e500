// Errors as values for the stand-in backend.
//
// Every failure that reaches a client is an ApiError: an HTTP status, an
// upper-case error code and a human-readable detail, which the server writes
// as the JSON error body {"detail", "error_code"}. Functions that can fail
// return ErrorOr<T>; TRY passes a failure on to the caller in one word.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace devbackend {

struct ApiError {
  int status = 500;
  std::string code;
  std::string detail;
};

inline ApiError NotFound(std::string code, std::string detail) {
  return {404, std::move(code), std::move(detail)};
}
inline ApiError Invalid(std::string detail) {
  return {422, "VALIDATION_ERROR", std::move(detail)};
}
inline ApiError Conflict(std::string code, std::string detail) {
  return {409, std::move(code), std::move(detail)};
}

template <typename T>
class [[nodiscard]] ErrorOr {
 public:
  ErrorOr(T value) : v_(std::move(value)) {}            // NOLINT: implicit by design
  ErrorOr(ApiError error) : v_(std::move(error)) {}     // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(v_); }
  T& value() { return std::get<T>(v_); }
  const T& value() const { return std::get<T>(v_); }
  ApiError& error() { return std::get<ApiError>(v_); }
  const ApiError& error() const { return std::get<ApiError>(v_); }

 private:
  std::variant<T, ApiError> v_;
};

// A result without a value.
using Status = ErrorOr<std::monostate>;
inline Status Ok() { return std::monostate{}; }

}  // namespace devbackend

// Evaluates an ErrorOr expression; on failure returns its ApiError from the
// enclosing function, otherwise yields the value.
#define TRY(expr)                                 \
  ({                                              \
    auto _try_result = (expr);                    \
    if (!_try_result.ok())                        \
      return std::move(_try_result.error());      \
    std::move(_try_result.value());               \
  })

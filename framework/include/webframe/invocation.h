// One call of a command from a page, as the command bridge delivers it.
//
// An `Invocation` is a cheap, copyable value: copies share the one answer
// channel. Its `Responder` takes exactly one answer, from any thread; later
// answers are ignored. If every copy of the responder is dropped unanswered,
// the page gets the error kDroppedUnanswered, so a call never hangs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "webframe/app_handle.h"
#include "webframe/json.h"
#include "webframe/window.h"

namespace webframe {

using Bytes = std::vector<uint8_t>;

// What the page receives.
struct Answer {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  // Kind::Json: the serialised JSON value; Kind::Error: the error text.
  std::string text;
  // Kind::Bytes: the raw body.
  Bytes bytes;

  static Answer json(const Json& value) {
    return {Kind::Json, value.dump(-1, ' ', false, Json::error_handler_t::replace), {}};
  }
  static Answer binary(Bytes bytes) { return {Kind::Bytes, {}, std::move(bytes)}; }
  static Answer error(std::string message) { return {Kind::Error, std::move(message), {}}; }
};

inline constexpr const char* kDroppedUnanswered = "the command ended without an answer";

class Responder {
 public:
  // `deliver` receives the one answer, on whichever thread answers. The
  // transport that creates the responder is responsible for carrying the
  // answer to its own thread.
  explicit Responder(std::function<void(Answer)> deliver);

  // Each answers the call unless it was answered already; returns whether
  // this call was the one that answered.
  bool resolve(const Json& value) const;
  bool resolve_bytes(Bytes bytes) const;
  bool reject(std::string message) const;
  bool answer(Answer answer) const;

  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class Invocation {
 public:
  // The call body: a JSON value (normally an object of arguments) or raw bytes.
  using Body = std::variant<Json, Bytes>;

  Invocation(std::string command, Body body, WindowHandle window, std::string page_url,
             AppHandle app, Responder responder);

  // The command name exactly as the page sent it.
  const std::string& command() const { return data_->command; }
  const Body& body() const { return data_->body; }
  // The JSON arguments; nullptr when the body is binary.
  const Json* json() const { return std::get_if<Json>(&data_->body); }
  // The raw body; nullptr when the body is JSON.
  const Bytes* bytes() const { return std::get_if<Bytes>(&data_->body); }
  // The window whose webview made the call.
  const WindowHandle& window() const { return data_->window; }
  // The calling page's URL, captured when the call arrived.
  const std::string& page_url() const { return data_->page_url; }
  const AppHandle& app() const { return data_->app; }
  const Responder& responder() const { return data_->responder; }

  bool resolve(const Json& value) const { return responder().resolve(value); }
  bool resolve_bytes(Bytes bytes) const { return responder().resolve_bytes(std::move(bytes)); }
  bool reject(std::string message) const { return responder().reject(std::move(message)); }

 private:
  struct Data {
    std::string command;
    Body body;
    WindowHandle window;
    std::string page_url;
    AppHandle app;
    Responder responder;
  };
  std::shared_ptr<const Data> data_;
};

// The answer the bridge gives a name that no one handles:
// "Command <name> not found".
std::string command_not_found(std::string_view command);

// The application's command handler: answers true when it took the call (and
// will answer it, now or later), false to let the bridge answer
// `command_not_found`. Runs on the main thread; must not block.
using CommandHandler = std::function<bool(const Invocation&)>;

}  // namespace webframe

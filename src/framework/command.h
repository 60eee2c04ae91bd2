// Page commands: a page calls invoke(name, args) and gets a promise; the native side gets an
// Invocation and settles the promise through its Responder, exactly once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/window.h"

namespace fw {

using Json = nlohmann::json;

// Settles one page call. Copies share the call; the first settle wins and the rest are
// ignored, and a call dropped unsettled is rejected, so every call settles exactly once.
// May be used from any thread: the answer is handed to the main thread.
class Responder {
 public:
  // `deliver(ok, payload)` sends the answer to the page; it runs on the main thread.
  using Deliver = std::function<void(bool ok, Json payload)>;
  using PostToMain = std::function<bool(std::function<void()>)>;

  Responder(Deliver deliver, PostToMain post_to_main, std::function<bool()> on_main_thread);

  void resolve(Json value) const;
  void reject(std::string text) const;
  bool settled() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string command;
  Json args;  // the page's argument object (may be any JSON value)
  std::string window_label;
  std::string origin;              // serialized origin of the calling document
  std::shared_ptr<Window> window;  // the calling window
  bool user_gesture = false;       // a click or key moments before the call
};

}  // namespace fw

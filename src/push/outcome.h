// What a push registration ends with: the device token, or a message for the user.
#pragma once

#include <string>
#include <utility>

namespace push {

class PushOutcome {
 public:
  static PushOutcome success(std::string token) { return PushOutcome(true, std::move(token)); }
  static PushOutcome failure(std::string message) { return PushOutcome(false, std::move(message)); }

  bool ok() const { return ok_; }
  // The token's hex text when ok(), else the message for the user.
  const std::string& text() const { return text_; }

  bool operator==(const PushOutcome&) const = default;

 private:
  PushOutcome(bool ok, std::string text) : ok_(ok), text_(std::move(text)) {}
  bool ok_;
  std::string text_;
};

}  // namespace push

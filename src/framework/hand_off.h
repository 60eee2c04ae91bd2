// Addresses leaving the app for the default browser or mail client. A page may send the user
// somewhere when they click, but not flood them with windows by itself: hand-offs that no
// user gesture started are held to one every few seconds. Mail addresses lose any parameter
// that asks the mail client to attach a local file.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "url/url.h"

namespace fw {

// Says whether an address may leave the app now. Main thread only.
class HandOffGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kUnaskedInterval{3000};

  explicit HandOffGate(std::function<Clock::time_point()> now = &Clock::now)
      : now_(std::move(now)) {}

  // A hand-off a user gesture started always passes; one that nobody asked for passes when
  // the last such one is at least kUnaskedInterval ago, and then counts as the last.
  bool admit(bool user_gesture);

 private:
  std::function<Clock::time_point()> now_;
  std::optional<Clock::time_point> last_unasked_;
};

// What the page is told when `open_external` was refused for coming too soon.
inline constexpr const char* kTooManyHandOffs =
    "tarnwick opens a link by itself only every few seconds; this one was not opened. "
    "Links the user clicks always open.";

// `address` as it may leave the app: a mailto: address without its "attach" and
// "attachment" parameters (however their names are written or encoded); anything else as it is.
url::Url without_mail_attachments(const url::Url& address);

}  // namespace fw

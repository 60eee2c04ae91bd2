// The operating system's side of push registration, behind one small interface so the
// request flow is the same on every platform and in tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace push {

// Authorization we ask for: badge (1) | sound (2) | alert (4).
inline constexpr unsigned kAuthorizationOptions = 7;
// How a notification is presented while the app is in front: sound (2) | list (8) | banner (16).
inline constexpr unsigned kPresentationOptions = 26;

// Messages for the user; they end up as the page's rejection text.
inline constexpr std::string_view kPermissionRefusedMessage =
    "Notifications are turned off for tarnwick. Turn them on in System Settings → "
    "Notifications → tarnwick.";
inline constexpr std::string_view kTimedOutMessage =
    "macOS didn’t hand out a push token. Check that tarnwick is allowed to send notifications.";
inline constexpr std::string_view kUnavailableMessage =
    "Push notifications aren’t available for tarnwick.";
inline constexpr std::string_view kLinuxUnavailableMessage =
    "Push notifications aren’t available for tarnwick on Linux.";

class PushSystem {
 public:
  // `granted`, and the system's error description when it gave one. May run on any thread,
  // before or after request_authorization returns.
  using AuthorizationCompletion =
      std::function<void(bool granted, std::optional<std::string> error)>;

  virtual ~PushSystem() = default;
  virtual void request_authorization(unsigned options, AuthorizationCompletion completion) = 0;
  // Main thread only. The answer comes later, through deliver_push_result.
  virtual void register_for_remote_notifications() = 0;
};

// Linux has no push service for this app: authorization is refused at once with a sentence
// saying so, which the request flow hands to the page like any refusal.
class LinuxPushSystem final : public PushSystem {
 public:
  void request_authorization(unsigned options, AuthorizationCompletion completion) override;
  void register_for_remote_notifications() override;
};

// The process's installed backend; null until one is installed.
void set_push_system(std::shared_ptr<PushSystem> system);
std::shared_ptr<PushSystem> push_system();

}  // namespace push

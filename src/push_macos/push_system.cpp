/*
 * Asks macOS for notification permission and for remote registration by sending Objective-C
 * messages. The permission answer comes back through a block that wraps the C++ completion.
 * Registration returns nothing here: its token or error arrives at the application delegate,
 * through the callbacks install_push_delegate adds, so those must be in place first.
 */
#include <optional>
#include <string>
#include <utility>

#include "push_macos/block.h"
#include "push_macos/objc_compat.h"
#include "push_macos/push_macos.h"

namespace push_macos {
namespace {

using objc::cls;
using objc::sel;
using objc::send;

class MacPushSystem final : public push::PushSystem {
 public:
  void request_authorization(unsigned options, AuthorizationCompletion completion) override {
    id center = send(cls("UNUserNotificationCenter"), sel("currentNotificationCenter"));
    // void (^)(BOOL granted, NSError* error), called on a queue of the system's choosing. The
    // centre keeps its own copy; ours goes after the call.
    void* block = blocks::make_function_block<BOOL, id>(
        [completion = std::move(completion)](BOOL granted, id error) {
          std::optional<std::string> description;
          // No error leaves the description unset, while an error without text gives an empty
          // string, so the completion can tell the two apart.
          if (error != nullptr) {
            const char* text =
                send<const char*>(send(error, sel("localizedDescription")), sel("UTF8String"));
            description = text ? std::string(text) : std::string();
          }
          completion(granted != 0, std::move(description));
        });
    send<void>(center, sel("requestAuthorizationWithOptions:completionHandler:"),
               static_cast<objc::UInteger>(options), block);
    blocks::release(block);
  }

  void register_for_remote_notifications() override {
    id application = send(cls("NSApplication"), sel("sharedApplication"));
    send<void>(application, sel("registerForRemoteNotifications"));
  }
};

}  // namespace

std::shared_ptr<push::PushSystem> make_push_system() { return std::make_shared<MacPushSystem>(); }

}  // namespace push_macos

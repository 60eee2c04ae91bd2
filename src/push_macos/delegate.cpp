#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "push/outcome.h"
#include "push/system.h"
#include "push/token.h"
#include "push/waiters.h"
#include "push_macos/block.h"
#include "push_macos/objc_compat.h"
#include "push_macos/push_macos.h"

namespace push_macos {
namespace {

using objc::cls;
using objc::sel;
using objc::send;

// Does not return, so the callers go on without handling a missing class or instance.
[[noreturn]] void broken_runtime(const char* what) {
  std::fprintf(stderr, "tarnwick: the Objective-C run time is broken: %s\n", what);
  std::abort();
}

std::mutex router_mutex;
// Callers hold router_mutex while they use the reference. The slot is allocated and never deleted,
// so a click that arrives while static objects are being destroyed still finds a valid function
// object.
ClickRouter& click_router() {
  static auto* router = new ClickRouter;
  return *router;
}

// A nil string gives an empty result, because messages to nil return zero. The text is copied at
// once, since the pointer from UTF8String lasts no longer than the Objective-C objects behind it.
std::string utf8_of(id string) {
  const char* text = send<const char*>(string, sel("UTF8String"));
  return text ? std::string(text) : std::string();
}

// userNotificationCenter:willPresentNotification:withCompletionHandler:
// Notifications show as banner, in the list and with sound even while the app is in front.
void will_present(id /*self*/, SEL /*cmd*/, id /*center*/, id /*notification*/, void* completion) {
  // The argument type is spelled out because the block takes an NSUInteger; the constant has to be
  // passed at that width.
  if (completion) blocks::invoke<void, objc::UInteger>(completion, push::kPresentationOptions);
}

// response.notification.request.content.userInfo[@"path"], when it is a string.
std::optional<std::string> clicked_path(id response) {
  // No step of this chain is checked on its own: a nil at one step makes each later message return
  // nil, so the test of `value` covers them all.
  id notification = send(response, sel("notification"));
  id request = send(notification, sel("request"));
  id content = send(request, sel("content"));
  id user_info = send(content, sel("userInfo"));
  id key = send(cls("NSString"), sel("stringWithUTF8String:"), "path");
  id value = send(user_info, sel("objectForKey:"), key);
  if (value == nullptr) return std::nullopt;
  // userInfo can hold other kinds of object under this key. A number, for example, does not answer
  // UTF8String, and sending it that message would raise an Objective-C exception.
  if (!send<BOOL>(value, sel("isKindOfClass:"), cls("NSString"))) return std::nullopt;
  const char* text = send<const char*>(value, sel("UTF8String"));
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// userNotificationCenter:didReceiveNotificationResponse:withCompletionHandler:
// The system waits for the completion handler, so it is called once whatever happens.
void did_receive(id /*self*/, SEL /*cmd*/, id /*center*/, id response, void* completion) {
  try {
    std::optional<std::string> path = clicked_path(response);
    ClickRouter route;
    {
      // Copied under the lock and called after it, so a slow route does not block
      // install_push_delegate, and a route that installs a new one does not deadlock.
      std::lock_guard lock(router_mutex);
      route = click_router();
    }
    // A click without a usable path is still routed, as nullopt. The test is for an empty
    // function, which would throw when called.
    if (route) route(std::move(path));
  } catch (...) {
    // Nothing may unwind into the system's frames; the click is simply lost.
  }
  if (completion) blocks::invoke<void>(completion);
}

// application:didRegisterForRemoteNotificationsWithDeviceToken:
void did_register(id /*self*/, SEL /*cmd*/, id /*application*/, id device_token) {
  const void* bytes = send<const void*>(device_token, sel("bytes"));
  auto length = send<objc::UInteger>(device_token, sel("length"));
  push::deliver_push_result(push::PushOutcome::success(push::hex_token(bytes, length)));
}

// application:didFailToRegisterForRemoteNotificationsWithError:
void did_fail(id /*self*/, SEL /*cmd*/, id /*application*/, id error) {
  // A nil error still delivers a failure, with an empty description.
  push::deliver_push_result(
      push::PushOutcome::failure(utf8_of(send(error, sel("localizedDescription")))));
}

Class delegate_class() {
  static Class built = [] {
    auto superclass = reinterpret_cast<Class>(cls("NSObject"));
    if (superclass == nullptr) broken_runtime("there is no NSObject class");
    Class c = objc_allocateClassPair(superclass, kDelegateClassName, 0);
    if (c == nullptr) broken_runtime("could not create the class TarnwickPushDelegate");
    for (const char* name : {"NSObject", "UNUserNotificationCenterDelegate"}) {
      if (Protocol* protocol = objc_getProtocol(name)) (void)class_addProtocol(c, protocol);
    }
    (void)class_addMethod(
        c, sel("userNotificationCenter:willPresentNotification:withCompletionHandler:"),
        objc::imp(&will_present), "v@:@@@?");
    (void)class_addMethod(
        c, sel("userNotificationCenter:didReceiveNotificationResponse:withCompletionHandler:"),
        objc::imp(&did_receive), "v@:@@@?");
    objc_registerClassPair(c);
    return c;
  }();
  return built;
}

id delegate_instance() {
  // Deliberately never released: the centre holds its delegate weakly.
  static id instance = [] {
    id made = send(send(reinterpret_cast<id>(delegate_class()), sel("alloc")), sel("init"));
    if (made == nullptr) broken_runtime("could not create a TarnwickPushDelegate instance");
    return made;
  }();
  return instance;
}

}  // namespace

bool install_push_delegate(ClickRouter route) {
  // Checked before anything changes, so a refused call leaves the earlier route in place.
  if (!objc::on_main_thread()) return false;
  {
    // The route goes in before the delegate is set, because a click can arrive as soon as the
    // centre has its delegate. A second install replaces the route and reuses the class and
    // instance.
    std::lock_guard lock(router_mutex);
    click_router() = std::move(route);
  }

  id application = send(cls("NSApplication"), sel("sharedApplication"));
  // Without an application delegate the token callbacks are not added, yet the call goes on and
  // returns true. The application's delegate therefore has to be set before this runs.
  if (id app_delegate = send(application, sel("delegate"))) {
    Class delegate_class_of_app = object_getClass(app_delegate);
    if (delegate_class_of_app == nullptr) broken_runtime("the application delegate has no class");
    // Added, never replaced: an app delegate that handles these itself keeps its own.
    (void)class_addMethod(delegate_class_of_app,
                          sel("application:didRegisterForRemoteNotificationsWithDeviceToken:"),
                          objc::imp(&did_register), "v@:@@");
    (void)class_addMethod(delegate_class_of_app,
                          sel("application:didFailToRegisterForRemoteNotificationsWithError:"),
                          objc::imp(&did_fail), "v@:@@");
  }

  id instance = delegate_instance();
  id center = send(cls("UNUserNotificationCenter"), sel("currentNotificationCenter"));
  send<void>(center, sel("setDelegate:"), instance);
  return true;
}

}  // namespace push_macos

// The macOS push delegate, run against GNU libobjc and the test stand-in for Apple's classes.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "doubles.h"
#include "push/click.h"
#include "push/open_path.h"
#include "push/waiters.h"
#include "push_macos/block.h"
#include "push_macos/objc_compat.h"
#include "push_macos/push_macos.h"
#include "standin/standin.h"

namespace {

using namespace push_test;
using push_macos::objc::sel;
using push_macos::objc::send;

constexpr const char* kWillPresent =
    "userNotificationCenter:willPresentNotification:withCompletionHandler:";
constexpr const char* kDidReceive =
    "userNotificationCenter:didReceiveNotificationResponse:withCompletionHandler:";
constexpr const char* kDidRegister =
    "application:didRegisterForRemoteNotificationsWithDeviceToken:";
constexpr const char* kDidFail = "application:didFailToRegisterForRemoteNotificationsWithError:";

// A class is itself an object that answers alloc, hence the cast from Class to id.
id new_instance(Class c) { return send(send(reinterpret_cast<id>(c), sel("alloc")), sel("init")); }

// Waits, like a request, for the next delivered outcome.
class Waiter {
 public:
  // Registers at construction, so a test must create the waiter before it sends the callback whose
  // outcome it wants. The sending half goes to the shared list and the receiving half stays here.
  Waiter() {
    auto channel = push::make_outcome_channel();
    push::add_push_waiter(std::move(channel.first));
    receiver_.emplace(std::move(channel.second));
  }
  std::optional<push::PushOutcome> next(std::chrono::steady_clock::duration wait = kGuard) {
    return receiver_->receive_for(wait);
  }

 private:
  std::optional<push::OutcomeReceiver> receiver_;
};

class MacDelegate : public ::testing::Test {
 protected:
  void SetUp() override {
    standin_reset();
    // Answers any waiter an earlier test left behind, so that it does not linger into this one.
    push::deliver_push_result(push::PushOutcome::failure("clear"));
    (void)push::take_open_path();
  }

  // The click router the shell would install, aimed at a fake app.
  push_macos::ClickRouter router() {
    // The lambda holds this fixture, while the centre's delegate stays for the life of the
    // process. A test that sends a click must therefore install its own router first.
    return [this](std::optional<std::string> path) {
      // Recorded before the next line moves the path away.
      routed.push_back(path);
      push::route_notification_click(std::move(path), app);
    };
  }

  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::vector<std::optional<std::string>> routed;
};

TEST_F(MacDelegate, DoesNothingOffTheMainThread) {
  // Class names are unique within the Objective-C runtime and added methods stay on a class, so a
  // name of its own keeps this class free of callbacks added by other tests.
  Class delegate_class = standin_make_app_delegate_class("OffThreadAppDelegate", 0);
  standin_set_app_delegate(new_instance(delegate_class));
  // Starts as true, so that only the call itself can make it false; the join makes it ready to
  // read.
  bool installed = true;
  std::thread([&] { installed = push_macos::install_push_delegate(router()); }).join();
  EXPECT_FALSE(installed);
  EXPECT_EQ(standin_center_delegate(), nullptr);
  EXPECT_EQ(class_getInstanceMethod(delegate_class, sel(kDidRegister)), nullptr);
  EXPECT_EQ(class_getInstanceMethod(delegate_class, sel(kDidFail)), nullptr);
}

TEST_F(MacDelegate, CentreDelegateIsATarnwickPushDelegate) {
  ASSERT_TRUE(push_macos::install_push_delegate(router()));
  id delegate = standin_center_delegate();
  ASSERT_NE(delegate, nullptr);
  Class c = object_getClass(delegate);
  EXPECT_STREQ(class_getName(c), "TarnwickPushDelegate");
  EXPECT_EQ(class_getSuperclass(c), objc_getClass("NSObject"));

  Protocol* centre_protocol = objc_getProtocol("UNUserNotificationCenterDelegate");
  ASSERT_NE(centre_protocol, nullptr);
  EXPECT_TRUE(class_conformsToProtocol(c, centre_protocol));
  EXPECT_TRUE(class_conformsToProtocol(c, objc_getProtocol("NSObject")));
  EXPECT_TRUE(send<BOOL>(delegate, sel("conformsToProtocol:"), centre_protocol));

  for (const char* name : {kWillPresent, kDidReceive}) {
    Method m = class_getInstanceMethod(c, sel(name));
    ASSERT_NE(m, nullptr) << name;
    // Returns void and takes self, the selector, two objects and a block, which is the final @?.
    EXPECT_STREQ(method_getTypeEncoding(m), "v@:@@@?") << name;
  }
  unsigned int ivars = 0;
  // The runtime allocates this list and the caller frees it. With no variables the pointer is
  // null, which free accepts.
  free(class_copyIvarList(c, &ivars));
  // The instance carries no state of its own, so whatever the callbacks need has to live outside
  // it.
  EXPECT_EQ(ivars, 0u);

  // One instance for the process, whoever installs again.
  ASSERT_TRUE(push_macos::install_push_delegate(router()));
  EXPECT_EQ(standin_center_delegate(), delegate);
}

TEST_F(MacDelegate, WithoutAnAppDelegateTheCentreDelegateIsStillInstalled) {
  // There is no class to add the token callbacks to, and that must not make the installation fail.
  standin_set_app_delegate(nullptr);
  ASSERT_TRUE(push_macos::install_push_delegate(router()));
  ASSERT_NE(standin_center_delegate(), nullptr);
  EXPECT_STREQ(object_getClassName(standin_center_delegate()), "TarnwickPushDelegate");
}

TEST_F(MacDelegate, AddsTheTokenCallbacksToTheAppDelegate) {
  Class delegate_class = standin_make_app_delegate_class("PlainAppDelegate", 0);
  id app_delegate = new_instance(delegate_class);
  standin_set_app_delegate(app_delegate);
  ASSERT_TRUE(push_macos::install_push_delegate(router()));
  for (const char* name : {kDidRegister, kDidFail}) {
    Method m = class_getInstanceMethod(delegate_class, sel(name));
    ASSERT_NE(m, nullptr) << name;
    // One argument fewer than the centre's methods: the application and then the token or error,
    // with no block to call.
    EXPECT_STREQ(method_getTypeEncoding(m), "v@:@@") << name;
  }

  std::vector<unsigned char> token(32);
  // Bytes 0 to 31 show that each becomes two lowercase hex digits with its leading zero kept: 10
  // gives 0a and 31 gives 1f, 64 characters in all.
  for (std::size_t i = 0; i < token.size(); ++i) token[i] = static_cast<unsigned char>(i);
  {
    Waiter waiter;
    send<void>(app_delegate, sel(kDidRegister), standin_application(),
               standin_data(token.data(), token.size()));
    auto outcome = waiter.next();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->ok());
    EXPECT_EQ(outcome->text(), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  }
  {
    Waiter waiter;
    // The curly quotes check that UTF-8 comes through unchanged. The literal is split after the
    // first one because the a of "aps" would otherwise be read as part of the hex escape.
    send<void>(app_delegate, sel(kDidFail), standin_application(),
               standin_error("no valid \xE2\x80\x9C"
                             "aps-environment\xE2\x80\x9D entitlement"));
    auto outcome = waiter.next();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->text(),
              "no valid \xE2\x80\x9C"
              "aps-environment\xE2\x80\x9D entitlement");
  }
}

TEST_F(MacDelegate, LeavesTheAppDelegatesOwnTokenCallbackInPlace) {
  // The 1 asks for a class that already has its own token callback, where the other tests pass 0.
  Class delegate_class = standin_make_app_delegate_class("TokenAwareAppDelegate", 1);
  id app_delegate = new_instance(delegate_class);
  standin_set_app_delegate(app_delegate);
  // Taken before the installation, to show afterwards that the same function is still in place.
  IMP own = class_getMethodImplementation(delegate_class, sel(kDidRegister));
  ASSERT_TRUE(push_macos::install_push_delegate(router()));
  EXPECT_EQ(class_getMethodImplementation(delegate_class, sel(kDidRegister)), own);
  // The two callbacks are decided separately: having one of its own does not keep the class from
  // getting the other.
  EXPECT_NE(class_getInstanceMethod(delegate_class, sel(kDidFail)), nullptr);

  const unsigned char token[] = {0xab};
  send<void>(app_delegate, sel(kDidRegister), standin_application(), standin_data(token, 1));
  EXPECT_EQ(standin_own_token_handler_calls(), 1);
  EXPECT_EQ(push::push_waiter_count(), 0u);  // nothing was delivered by us
}

TEST_F(MacDelegate, WillPresentAsksForBannerListAndSound) {
  ASSERT_TRUE(push_macos::install_push_delegate(router()));
  for (int i = 0; i < 2; ++i) {  // every time
    std::vector<push_macos::objc::UInteger> answers;
    // The block writes into a local of this loop pass, so the delegate has to call it before the
    // message returns. The test owns the block and releases it after the send.
    void* completion = push_macos::blocks::make_function_block<push_macos::objc::UInteger>(
        [&](push_macos::objc::UInteger options) { answers.push_back(options); });
    // The notification is null, so the answer cannot depend on what the notification holds.
    send<void>(standin_center_delegate(), sel(kWillPresent), standin_center(), nullptr, completion);
    push_macos::blocks::release(completion);
    // Banner is 16, list is 8 and sound is 2, which add up to 26. The vector also shows that the
    // handler was called once.
    EXPECT_EQ(answers, std::vector<push_macos::objc::UInteger>{26});
  }
}

TEST_F(MacDelegate, ClickRoutesThePathAndCompletesOnce) {
  struct Case {
    const char* name;
    id user_info;
    std::optional<std::string> stored;  // what the next page would get
  };
  const unsigned char bytes[] = {'/', 'x'};
  const std::vector<Case> cases = {
      {"path", standin_dictionary(standin_string("path"), standin_string("/tasks/7")), "/tasks/7"},
      {"quote and backslash",
       standin_dictionary(standin_string("path"), standin_string(R"(/a"b\c)")), R"(/a"b\c)"},
      {"no leading slash", standin_dictionary(standin_string("path"), standin_string("tasks/7")),
       std::nullopt},
      {"empty", standin_dictionary(standin_string("path"), standin_string("")), std::nullopt},
      {"not a string", standin_dictionary(standin_string("path"), standin_data(bytes, 2)),
       std::nullopt},
      {"other key", standin_dictionary(standin_string("url"), standin_string("/tasks/7")),
       std::nullopt},
      {"no user info", nullptr, std::nullopt},
  };
  auto window = std::make_shared<FakeWindow>(app->main);
  app->windows["main"] = window;
  ASSERT_TRUE(push_macos::install_push_delegate(router()));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    routed.clear();
    // Notes how many paths had been routed when the completion ran. The expected {1} covers both
    // rules: completing first would give {0}, and completing twice would give two entries.
    std::vector<std::size_t> routed_when_completed;
    void* completion = push_macos::blocks::make_function_block<>(
        [&] { routed_when_completed.push_back(routed.size()); });
    // One window serves all the cases and its record keeps growing, so each case compares against
    // the count before it.
    std::size_t ops_before = window->ops().size();

    send<void>(standin_center_delegate(), sel(kDidReceive), standin_center(),
               standin_response(c.user_info), completion);
    push_macos::blocks::release(completion);
    // The router posts the window work to the fake main thread, so it has to finish before the
    // operations are counted.
    app->main.drain();

    // Called exactly once, after the routing.
    EXPECT_EQ(routed_when_completed, std::vector<std::size_t>{1});
    EXPECT_EQ(push::take_open_path(), c.stored);
    auto ops = window->ops();
    if (c.stored) {
      // Show, focus and eval make three, with the script in the last.
      ASSERT_EQ(ops.size(), ops_before + 3);
      EXPECT_EQ(ops.back().script, push::navigation_script(*c.stored));
    } else {
      EXPECT_EQ(ops.size(), ops_before);
    }
  }
}

TEST_F(MacDelegate, BackendRunsTheRequestFlowAgainstTheSystem) {
  struct Case {
    const char* name;
    int granted;
    const char* authorization_error;
    standin_registration registration;
    std::optional<std::string> token;
    std::optional<std::string> rejection;
  };
  const std::vector<Case> cases = {
      {"token", 1, nullptr, STANDIN_REGISTER_TOKEN, "00ff10", {}},
      {"registration fails", 1, nullptr, STANDIN_REGISTER_FAIL, {}, "no network"},
      {"refused",
       0,
       nullptr,
       STANDIN_REGISTER_SILENT,
       {},
       "Notifications are turned off for tarnwick. Turn them on in System Settings \xE2\x86\x92 "
       "Notifications \xE2\x86\x92 tarnwick."},
      {"refused with error",
       0,
       "Notifications are not allowed for this application",
       STANDIN_REGISTER_SILENT,
       {},
       "Notifications are not allowed for this application"},
  };
  Class delegate_class = standin_make_app_delegate_class("FlowAppDelegate", 0);
  standin_set_app_delegate(new_instance(delegate_class));
  ASSERT_TRUE(push_macos::install_push_delegate(router()));
  fw::Executor executor(2);
  auto system = push_macos::make_push_system();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The zero byte at the front must not end the token, and 0xff must not turn negative on the
    // way to hex: the result is 00ff10.
    const unsigned char token[] = {0x00, 0xff, 0x10};
    int registrations_before = standin_registration_count();
    // Both answers are scripted before the request starts, because the executor's threads may
    // reach the system at once.
    standin_script_authorization(c.granted, c.authorization_error);
    standin_script_registration(c.registration, token, sizeof token, "no network");

    auto answer = start_request(executor, app, system, kNoDeadline);
    ASSERT_EQ(answer.wait_for(kGuard), std::future_status::ready);
    PushResult result = answer.get();
    // Badge is 1, sound is 2 and alert is 4, so asking for all three gives 7.
    EXPECT_EQ(standin_last_authorization_options(), 7u);
    // A refusal must end the flow before registration, so the count moves only when permission was
    // granted.
    EXPECT_EQ(standin_registration_count() - registrations_before, c.granted ? 1 : 0);
    if (c.token) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ((*result)["token"], *c.token);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.rejection);
    }
  }
}

// Our blocks run time on GNU libobjc: heap copies share one function until the last release.
TEST(Blocks, HeapCopiesShareTheFunctionUntilTheLastRelease) {
  // Serves as a counter: every living copy of the lambda holds one reference besides the test's
  // own.
  auto token = std::make_shared<int>(0);
  int calls = 0;
  void* block =
      push_macos::blocks::make_function_block<int>([token, &calls](int n) { calls += n; });
  EXPECT_EQ(token.use_count(), 2);  // the literal's function is gone, the heap copy's is not
  void* again = push_macos::blocks::copy(block);
  // Copying a block that is already on the heap only adds a reference, so the pointer stays the
  // same and two releases are due.
  EXPECT_EQ(again, block);
  push_macos::blocks::invoke<void, int>(again, 2);
  push_macos::blocks::release(block);
  // The first release gives up one of the two references; the function must still be there for the
  // next call.
  EXPECT_EQ(token.use_count(), 2);
  push_macos::blocks::invoke<void, int>(again, 3);
  // The calls with 2 and 3 add up in the same variable, one before the first release and one after
  // it.
  EXPECT_EQ(calls, 5);
  push_macos::blocks::release(again);
  // The last release destroys the function and its captured reference, leaving only the test's
  // own.
  EXPECT_EQ(token.use_count(), 1);
}

TEST(MacDelegateDeathTest, BrokenRuntimeAbortsNamingWhatFailed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the class is not built yet
  // The block runs in a child process, so the class registered there never reaches the other
  // tests. The text below is matched against what the child writes to standard error before it
  // dies.
  EXPECT_DEATH(
      {
        // A class of that name already exists, so the delegate's class pair cannot be made.
        Class taken = objc_allocateClassPair(objc_getClass("NSObject"), "TarnwickPushDelegate", 0);
        objc_registerClassPair(taken);
        push_macos::install_push_delegate({});
      },
      "could not create the class TarnwickPushDelegate");
}

}  // namespace

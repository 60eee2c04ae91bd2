// The process-wide pieces the shell touches during setup.
#include <gtest/gtest.h>

#include <future>

#include "doubles.h"
#include "fake_platform.h"
#include "framework/app.h"
#include "push/app.h"
#include "push/backend.h"
#include "push/system.h"

namespace {

using namespace push_test;

base::Result<fw::App> make_app() {
  return fw::AppBuilder(std::make_unique<fake::Platform>(std::make_shared<fake::Platform::Log>()))
      .build(fw::Context{});
}

// The slot reaches the running app, and only that: once the app is gone, so are its windows
// and its platform, and the next app of the process takes the slot.
TEST(AppHandleSlot, TheFirstAppWinsWhileItLivesAndIsNotKeptAlive) {
  EXPECT_FALSE(push::app_handle().has_value());
  std::weak_ptr<fw::AppCore> first_core;
  {
    auto first = make_app();
    auto second = make_app();
    ASSERT_TRUE(first && second);
    first_core = first->handle().weak();
    EXPECT_TRUE(push::set_app_handle(first->handle()));
    EXPECT_FALSE(push::set_app_handle(second->handle()));
    auto held = push::app_handle();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->weak().lock(), first_core.lock());
  }
  EXPECT_TRUE(first_core.expired()) << "the slot keeps the app alive";
  EXPECT_FALSE(push::app_handle().has_value());

  auto later = make_app();
  ASSERT_TRUE(later);
  EXPECT_TRUE(push::set_app_handle(later->handle()));
  auto held = push::app_handle();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->weak().lock(), later->handle().weak().lock());
}

TEST(InstallPushBackend, InstallsTheLinuxBackendOnlyOnTheMainThread) {
  ASSERT_EQ(push::push_system(), nullptr);
  EXPECT_FALSE(push::install_push_backend(push::linux_backend(), false));
  EXPECT_EQ(push::push_system(), nullptr);

  EXPECT_TRUE(push::install_push_backend(push::linux_backend(), true));
  auto system = push::push_system();
  ASSERT_NE(system, nullptr);

  // What is installed is the backend that refuses with the Linux sentence.
  fw::Executor executor(2);
  auto answer = start_request(executor, std::make_shared<FakeApp>(), system, kNoDeadline);
  ASSERT_EQ(answer.wait_for(kGuard), std::future_status::ready);
  PushResult result = answer.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "Push notifications aren\xE2\x80\x99t available for tarnwick on Linux.");
}

}  // namespace

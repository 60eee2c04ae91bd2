// The process-wide pieces the shell touches during setup.
#include <gtest/gtest.h>

#include <future>

#include "doubles.h"
#include "push/app.h"
#include "push/backend.h"
#include "push/system.h"

namespace {

using namespace push_test;

TEST(AppHandleSlot, FirstFillWinsAndStays) {
  EXPECT_FALSE(push::app_handle().has_value());
  EXPECT_TRUE(push::set_app_handle(fw::AppHandle(nullptr)));
  EXPECT_FALSE(push::set_app_handle(fw::AppHandle(nullptr)));
  EXPECT_TRUE(push::app_handle().has_value());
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

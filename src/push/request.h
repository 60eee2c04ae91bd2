// The page's request for push registration, from asking permission to the registration
// object the server stores.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "framework/executor.h"
#include "framework/task.h"
#include "push/access.h"
#include "push/system.h"

namespace push {

// How long a request waits for the system to hand out a token.
inline constexpr std::chrono::steady_clock::duration kPushWait = std::chrono::seconds(60);

// {"env":"production","name":"Mac","token":token,"topic":topic}, keys in sorted order.
nlohmann::json push_registration(std::string_view token, std::string_view topic);

// Registers this request as waiting, asks `system` for authorization and, once granted,
// asks it on the main thread to register for remote notifications; then waits up to `wait`
// on a blocking thread of `executor` for the answer. Resolves with the registration object;
// fails with the system's or the user-facing message. `wait` is kPushWait in the app; tests
// pass a shorter one.
fw::Task<base::Result<nlohmann::json>> request_push(
    fw::Executor& executor, std::shared_ptr<const AppAccess> app,
    std::shared_ptr<PushSystem> system, std::chrono::steady_clock::duration wait = kPushWait);

}  // namespace push

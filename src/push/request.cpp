#include "push/request.h"

#include <optional>
#include <string>
#include <utility>

#include "push/channel.h"
#include "push/waiters.h"

namespace push {

nlohmann::json push_registration(std::string_view token, std::string_view topic) {
  nlohmann::json registration = nlohmann::json::object();
  registration["env"] = "production";
  registration["name"] = "Mac";
  registration["token"] = std::string(token);
  registration["topic"] = std::string(topic);
  return registration;
}

fw::Task<base::Result<nlohmann::json>> request_push(fw::Executor& executor,
                                                    std::shared_ptr<const AppAccess> app,
                                                    std::shared_ptr<PushSystem> system,
                                                    std::chrono::steady_clock::duration wait) {
  std::pair<OutcomeSender, OutcomeReceiver> channel = make_outcome_channel();
  // Waiting before asking: the system may answer before request_authorization returns.
  add_push_waiter(std::move(channel.first));

  // The completion may run long after this request gave up, so it owns what it uses.
  system->request_authorization(
      kAuthorizationOptions, [app, system](bool granted, std::optional<std::string> error) {
        if (!granted) {
          deliver_push_result(PushOutcome::failure(error ? std::move(*error)
                                                         : std::string(kPermissionRefusedMessage)));
          return;
        }
        // If the loop is gone there is nobody to register for; the wait runs out.
        (void)app->post_to_main([app, system] {
          if (app->on_main_thread()) system->register_for_remote_notifications();
        });
      });

  // The job is a named local on purpose: GCC 12 destroys a lambda with owning captures twice
  // when it is written inline in the co_await expression.
  auto wait_for_answer = [receiver = std::move(channel.second), wait]() mutable {
    return receiver.receive_for(wait);
  };
  base::Result<std::optional<PushOutcome>> waited =
      co_await executor.blocking(std::move(wait_for_answer));

  if (!waited) co_return base::fail(std::move(waited).error());
  if (!waited->has_value()) co_return base::fail(std::string(kTimedOutMessage));
  const PushOutcome& outcome = **waited;
  if (!outcome.ok()) co_return base::fail(outcome.text());
  co_return push_registration(outcome.text(), app->identifier());
}

}  // namespace push

/*
 * Delivers exactly one answer per command to the page, on the main thread, through state shared by
 * all copies of a Responder.
 */
#include <atomic>

#include "framework/command.h"

namespace fw {

struct Responder::State {
  Deliver deliver;
  PostToMain post_to_main;
  std::function<bool()> on_main_thread;
  std::atomic<bool> settled{false};

  void settle(bool ok, Json payload) {
    // The exchange is atomic, so when two threads answer at once the first wins and the other
    // returns here.
    if (settled.exchange(true)) return;
    if (on_main_thread()) {
      deliver(ok, std::move(payload));
      return;
    }
    // Answers go to the page from the main thread; if the loop is gone there is no page.
    post_to_main([deliver = deliver, ok, payload = std::move(payload)]() mutable {
      // The task owns copies of what it needs, so it can outlive the State, even when posted from
      // its destructor.
      deliver(ok, std::move(payload));
    });
  }

  // Runs when the last copy goes; after an earlier answer it does nothing.
  ~State() { settle(false, Json("the command ended without an answer")); }
};

Responder::Responder(Deliver deliver, PostToMain post_to_main, std::function<bool()> on_main_thread)
    : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
  state_->post_to_main = std::move(post_to_main);
  state_->on_main_thread = std::move(on_main_thread);
}

void Responder::resolve(Json value) const { state_->settle(true, std::move(value)); }
void Responder::reject(std::string text) const { state_->settle(false, Json(std::move(text))); }
bool Responder::settled() const { return state_->settled.load(); }

}  // namespace fw

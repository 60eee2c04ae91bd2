/*
 * Joins the push code to the framework: adapters present fw::AppHandle and fw::Window as AppAccess
 * and WindowOps, and the functions here wrap the handle before passing it to the overloads that
 * know only those interfaces. Installation fills the process-wide system slot, which request_push
 * reads later, so a request made before it is refused. Clicks take a separate path, through the
 * application handle slot.
 */
#include "push/app.h"

#include <memory>
#include <utility>

#include "push/access.h"
#include "push/click.h"
#include "push/request.h"
#include "push/system.h"

namespace push {
namespace {

class FrameworkWindow final : public WindowOps {
 public:
  explicit FrameworkWindow(std::shared_ptr<fw::Window> window) : window_(std::move(window)) {}
  base::Status show() override { return window_->show(); }
  base::Status focus() override { return window_->focus(); }
  base::Status eval(std::string_view script) override { return window_->eval(script); }

 private:
  std::shared_ptr<fw::Window> window_;
};

class FrameworkAccess final : public AppAccess {
 public:
  explicit FrameworkAccess(fw::AppHandle app) : app_(std::move(app)) {}
  bool post_to_main(std::function<void()> task) const override {
    return app_.post_to_main(std::move(task));
  }
  bool on_main_thread() const override { return app_.on_main_thread(); }
  std::string identifier() const override { return app_.info().identifier; }
  std::shared_ptr<WindowOps> window(std::string_view label) const override {
    std::shared_ptr<fw::Window> window = app_.get_window(label);
    // Null must stay null: the click routing tests this pointer, and a wrapper around a null
    // window would pass that test and then be dereferenced.
    if (!window) return nullptr;
    return std::make_shared<FrameworkWindow>(std::move(window));
  }

 private:
  fw::AppHandle app_;
};

}  // namespace

bool install_push_backend(const fw::AppHandle& app, const Backend& backend) {
  return install_push_backend(backend, app.on_main_thread());
}

// The system is published only after the hooks are in, so a failed install leaves the slot as it
// was.
bool install_push_backend(const Backend& backend, bool on_main_thread) {
  if (!backend.install(on_main_thread, [](std::optional<std::string> path) {
        route_notification_click(std::move(path));
      }))
    return false;
  set_push_system(backend.make_system());
  return true;
}

fw::Task<base::Result<nlohmann::json>> request_push(fw::AppHandle app) {
  // Named locals, not temporaries in the co_await expression: GCC 12 destroys such
  // temporaries twice when the coroutine is resumed on another thread.
  std::shared_ptr<PushSystem> system = push_system();
  // Setup installs the backend before any page can ask; a build that wires none refuses.
  if (!system) co_return base::fail(std::string(kUnavailableMessage));
  std::shared_ptr<const AppAccess> access = std::make_shared<FrameworkAccess>(app);
  fw::Task<base::Result<nlohmann::json>> flow =
      request_push(app.executor(), std::move(access), std::move(system));
  base::Result<nlohmann::json> result = co_await flow;
  co_return result;
}

void start_request_push(const fw::AppHandle& app, fw::Responder reply) {
  // The lambda captures nothing and takes both values as parameters, which are kept in the
  // coroutine's frame. Captures would die with the closure at the end of this statement, while the
  // task may still be suspended.
  app.executor().spawn([](fw::AppHandle app, fw::Responder reply) -> fw::Task<void> {
    base::Result<nlohmann::json> result = co_await request_push(std::move(app));
    if (result) {
      reply.resolve(std::move(*result));
    } else {
      reply.reject(std::move(result).error());
    }
  }(app, std::move(reply)));
}

void route_notification_click(std::optional<std::string> path) {
  std::optional<fw::AppHandle> app = app_handle();
  std::shared_ptr<const AppAccess> access;
  // The handle is looked up at each click, not at install time, so a handle set after installation
  // is still found.
  if (app) access = std::make_shared<FrameworkAccess>(std::move(*app));
  route_notification_click(std::move(path), std::move(access));
}

}  // namespace push

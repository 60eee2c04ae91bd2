/*
 * Runs the whole app on a GTK platform wrapped in a decorator, then checks that nothing it showed
 * has outlived it. run_app_watched builds the wrapper, gives it to the shell and gets the exit
 * status back once the app has ended. In between, the wrapper steps in where windows are made,
 * where the loop becomes ready and where the app asks to quit; other calls go straight to the
 * wrapped platform. The leak check is shared by both halves: the wrapper registers objects as they
 * appear, and the runner asks about them last.
 */
#include "app_runner.h"

#include "app/build_context.h"
#include "framework/gtk4/gtk4_platform.h"
#include "leak_check.h"
#include "push/backend.h"
#include "shell/run.h"

namespace e2e {
namespace {

class WatchedPlatform : public fw::Platform {
 public:
  WatchedPlatform(std::unique_ptr<fw::Platform> inner, AppRun run, LeakCheck& leaks)
      : inner_(std::move(inner)), run_(std::move(run)), leaks_(leaks) {}

  base::Result<std::shared_ptr<fw::PlatformWindow>> create_window(
      fw::PlatformWindowSpec spec) override {
    const bool main = spec.window.label == "main";
    // Windows with another label, such as "server:2", keep their handler as it came, so the
    // watcher never sees their calls.
    if (main && run_.on_call && spec.on_page_call) {
      // The capture moves the old handler out before the new one is assigned over it, so the
      // wrapper owns what it forwards to.
      spec.on_page_call = [watch = run_.on_call, forward = std::move(spec.on_page_call)](
                              fw::PageCall call, fw::Responder::Deliver deliver) {
        // The watcher goes first because it only reads the call, which the next line moves away.
        fw::Responder::Deliver answer = watch(call, std::move(deliver));
        forward(std::move(call), std::move(answer));
      };
    }
    // Copied because the spec is moved into the inner platform before the label is used for the
    // leak messages.
    const std::string label = spec.window.label;
    auto created = inner_->create_window(std::move(spec));
    if (!created) return created;
    // The caller's pointer is weak, so holding it does not keep the window alive past the leak
    // check.
    if (main && run_.main_window) *run_.main_window = *created;
    leaks_.watch(fw::gtk4::gtk_window_of(**created), "the window " + label);
    leaks_.watch(fw::gtk4::web_view_of(**created), "the web view of the window " + label);
    return created;
  }
  void set_menu_bar(const fw::MenuBar& bar,
                    std::function<void(const fw::MenuEvent&)> on_event) override {
    inner_->set_menu_bar(bar, std::move(on_event));
  }
  void set_app_info(const std::string& name, const std::string& version,
                    const std::string& identifier) override {
    inner_->set_app_info(name, version, identifier);
  }
  void use_icons_from(const std::filesystem::path& folder) override {
    inner_->use_icons_from(folder);
  }
  base::Status open() override { return inner_->open(); }
  int run(std::function<void()> on_ready) override {
    return inner_->run([this, on_ready = std::move(on_ready)] {
      leaks_.watch(g_application_get_default(), "the application");
      on_ready();
      // Setup may already have asked to quit, and then the body is skipped. The quit below goes to
      // the inner platform directly and leaves the flag alone.
      if (!quit_requested_ && run_.body) run_.body();
      inner_->quit();
    });
  }
  void quit() override {
    quit_requested_ = true;
    inner_->quit();
  }
  bool post_to_main(std::function<void()> task) override {
    return inner_->post_to_main(std::move(task));
  }
  bool post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    return inner_->post_to_main_after(delay, std::move(task));
  }
  bool on_main_thread() const override { return inner_->on_main_thread(); }
  std::unique_ptr<fw::Notifier> make_notifier(const std::string& name) override {
    return inner_->make_notifier(name);
  }
  std::unique_ptr<fw::UrlOpener> make_url_opener() override { return inner_->make_url_opener(); }
  std::optional<std::filesystem::path> user_config_dir() const override {
    return inner_->user_config_dir();
  }
  fw::Certificates* certificates() override { return inner_->certificates(); }
  fw::ClientCertificates* client_certificates() override { return inner_->client_certificates(); }
  fw::LoginItem* login_item() override { return inner_->login_item(); }
  fw::TrayItem* tray_item() override { return inner_->tray_item(); }
  fw::LauncherBadge* launcher_badge() override { return inner_->launcher_badge(); }
  void activate() override { inner_->activate(); }
  base::Status move_unnamed_session_into(const std::string& session) override {
    return inner_->move_unnamed_session_into(session);
  }
  void remove_session(const std::string& session, std::function<void(base::Status)> done) override {
    inner_->remove_session(session, std::move(done));
  }
  void set_launch_request(const std::string& request) override {
    inner_->set_launch_request(request);
  }
  void on_launch_request(std::function<void(const std::string&)> handler) override {
    inner_->on_launch_request(std::move(handler));
  }
  void set_background_launch(bool background) override {
    inner_->set_background_launch(background);
  }

 private:
  std::unique_ptr<fw::Platform> inner_;
  AppRun run_;
  // Only borrowed, so the check must outlive this platform.
  LeakCheck& leaks_;
  bool quit_requested_ = false;
};

}  // namespace

int run_app_watched(AppRun run) {
  fw::gtk4::Gtk4PlatformOptions platform_options;
  platform_options.timers = run.timers;
  platform_options.sandboxed = run.sandboxed;
  // Copied out now, since run is moved into the platform before the options are passed on.
  const tarnwick::LaunchOptions options = run.options;
  // Once the app has quit, nothing of what it showed may be left: every window and web view
  // it made, and its application object, are finalized by then.
  LeakCheck leaks;
  int status = 0;
  {
    // The block ends this watcher before the final check, while the status declared outside
    // survives it.
    WatchEveryWindow every_window(leaks);
    auto platform = std::make_unique<WatchedPlatform>(
        fw::gtk4::make_gtk4_platform(std::move(platform_options)), std::move(run), leaks);
    status = tarnwick::run_app(std::move(platform), tarnwick::build_context(),
                               push::linux_backend(), options);
  }
  leaks.expect_all_gone();
  return status;
}

}  // namespace e2e

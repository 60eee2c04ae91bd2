// An in-memory platform for fast tests of the shell and the framework core: windows that
// record what was done to them, a main thread that is the test's own thread, and services
// that record what they were asked. Page calls and navigations are driven by the test.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/platform.h"

namespace fake {

struct Answer {
  bool ok = false;
  fw::Json payload;
};

class Window : public fw::PlatformWindow {
 public:
  explicit Window(fw::PlatformWindowSpec spec);

  const std::string& label() const override { return spec_.window.label; }
  base::Status show() override;
  base::Status focus() override;
  base::Status eval(std::string_view script) override;
  base::Status navigate(const url::Url& to) override;
  base::Result<std::string> current_url() const override;
  base::Result<std::string> asset_url() const override;
  double zoom() const override { return zoom_level; }
  base::Status set_zoom(double level) override;
  base::Status find() override;
  base::Status find_next(bool backwards) override;
  base::Status print() override;
  base::Status show_toast(const std::string& text) override;
  base::Status set_hide_on_close(bool hide) override;
  fw::WindowGeometry geometry() const override { return geometry_; }
  void apply_geometry(const fw::WindowGeometry& g) override { geometry_ = g; }

  // Test controls.
  const fw::PlatformWindowSpec& spec() const { return spec_; }
  // A page of `origin` calls `command` (right after a click when `user_gesture`); returns
  // the answer once it is settled (run the main queue of the platform for asynchronous
  // commands).
  std::shared_ptr<std::optional<Answer>> call(const std::string& origin, const std::string& command,
                                              fw::Json args = fw::Json::object(),
                                              bool user_gesture = false);
  // Puts `address` to the navigation predicate; when allowed, the window shows it. `facts`
  // are what the web view would know of it (by default a click in the top-level page).
  bool try_navigate(const std::string& address,
                    const fw::NavigationFacts& facts = {.main_frame = true, .user_gesture = true});
  void close();
  void set_current_url(std::optional<std::string> address) { current_ = std::move(address); }
  void report_no_asset_url() { no_asset_url_ = true; }
  void fail_operations(std::string error) { failure_ = std::move(error); }

  std::vector<std::string> evaluated;
  std::vector<std::string> navigations;
  int shown = 0;
  int focused = 0;
  double zoom_level = 1.0;
  // "find", "find next", "find previous", "print", in order.
  std::vector<std::string> page_tools;
  std::vector<std::string> toasts;
  fw::WindowGeometry geometry_;
  bool hide_on_close = false;

 private:
  fw::NavigationVerdict judge(const url::Url& to, const fw::NavigationFacts& facts);

  fw::PlatformWindowSpec spec_;
  std::optional<std::string> current_;
  bool no_asset_url_ = false;
  std::optional<std::string> failure_;
  bool closed_ = false;
};

class Platform : public fw::Platform {
 public:
  struct Log {
    std::vector<std::string> events;  // "menu", "run", "window:main", ...
    std::vector<std::pair<std::string, std::string>> notifications;
    std::vector<std::string> opened;
    std::optional<std::string> notifier_error;
    // The notification service takes each notification and answers none until the test
    // runs the answers kept here.
    bool notifier_holds = false;
    std::vector<fw::Notifier::Done> unanswered_notifications;
    std::optional<std::string> opener_error;
    std::optional<std::string> window_error;
    bool windows_report_no_url = false;
    fw::MenuBar menu;
    std::function<void(const fw::MenuEvent&)> on_menu;
    std::vector<std::shared_ptr<Window>> windows;
    std::deque<std::function<void()>> main_queue;
    // Timers of the main loop, run by drain_main_until once due.
    struct Timer {
      std::chrono::steady_clock::time_point due;
      std::function<void()> task;
    };
    std::vector<Timer> timers;
    std::optional<std::filesystem::path> config_dir;
    // What a certificate check of an https address finds there (none: the system trusts
    // what the server shows), and the certificates the web views were told to accept, as
    // host and PEM.
    std::optional<fw::CertificateFacts> untrusted_certificate;
    std::vector<std::string> checked;  // the addresses checked, in order
    std::vector<std::pair<std::string, std::string>> trusted;
    std::vector<std::string> trusted_sessions;  // the web session each of `trusted` was for
    // The sessions the unnamed one's data was moved into, in order, and the failure the next
    // move is to report instead (it then moves nothing).
    std::vector<std::string> moved_sessions;
    // What kept_sessions answers: the sessions a person's earlier starts left on disk.
    std::vector<std::string> kept_sessions;
    std::optional<std::string> move_error;
    bool quit = false;
    // Starting at login: there is none unless `has_login_item`. `starts_at_login` is what the
    // system has now; each request waits in `login_requests` until the test answers it.
    bool has_login_item = false;
    bool starts_at_login = false;
    struct LoginRequest {
      bool enabled = false;
      fw::LoginItem::Done done;
    };
    std::deque<LoginRequest> login_requests;
    // Runs inside run() after on_ready, as the event loop would; the default quits.
    std::function<void()> loop_body;
  };

  explicit Platform(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  base::Result<std::shared_ptr<fw::PlatformWindow>> create_window(
      fw::PlatformWindowSpec spec) override;
  void set_menu_bar(const fw::MenuBar& bar,
                    std::function<void(const fw::MenuEvent&)> on_event) override;
  int run(std::function<void()> on_ready) override;
  void quit() override { log_->quit = true; }
  bool post_to_main(std::function<void()> task) override;
  bool post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  bool on_main_thread() const override;
  std::unique_ptr<fw::Notifier> make_notifier(const std::string& app_name) override;
  std::unique_ptr<fw::UrlOpener> make_url_opener() override;
  std::optional<std::filesystem::path> user_config_dir() const override { return log_->config_dir; }
  fw::Certificates* certificates() override;
  base::Status move_unnamed_session_into(const std::string& session) override;
  std::vector<std::string> kept_sessions() const override { return log_->kept_sessions; }
  fw::LoginItem* login_item() override;

 private:
  std::shared_ptr<Log> log_;
  std::unique_ptr<fw::Certificates> certificates_;
  std::unique_ptr<fw::LoginItem> login_item_;
};

// Runs the tasks posted to the main thread until `done` holds or `timeout_ms` passes.
bool drain_main_until(Platform::Log& log, const std::function<bool()>& done, int timeout_ms = 5000);

}  // namespace fake

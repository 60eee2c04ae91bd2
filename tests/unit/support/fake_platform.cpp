/*
 * Plays the desktop platform in memory, so that the app can run in a test without windows, network
 * or an event loop. What the app asks for is written to one shared Platform::Log, and the same log
 * holds the errors and states a test sets beforehand. Control passes from Platform::run to the
 * app's ready callback and then to the test's loop body. Posted tasks and timers only pile up
 * meanwhile: they run when drain_main_until is called, on the thread that calls it.
 */
#include "fake_platform.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace fake {
namespace {

// Set while the program's static objects are initialized, so the thread that does this counts as
// the main thread in on_main_thread.
std::thread::id g_main_thread = std::this_thread::get_id();
// Guards main_queue and timers, which other threads may fill through the post functions. The other
// members of the log are used without it.
std::mutex g_queue_mutex;

// Answers as the notification service would: later, from the main queue; or not until the
// test answers, while `notifier_holds` is set.
class Notifier : public fw::Notifier {
 public:
  explicit Notifier(std::shared_ptr<Platform::Log> log) : log_(std::move(log)) {}
  void show(std::string_view title, std::string_view body, Done done,
            std::function<void()> /*on_clicked*/) override {
    // A held notification counts as shown at once, but its callback is kept aside, so the test
    // decides when and how it is answered.
    if (log_->notifier_holds) {
      log_->notifications.emplace_back(title, body);
      log_->unanswered_notifications.push_back(std::move(done));
      return;
    }
    base::Status outcome;
    // A failing notification is not recorded among the shown ones; only its callback learns of the
    // error.
    if (log_->notifier_error)
      outcome = base::fail(*log_->notifier_error);
    else
      log_->notifications.emplace_back(title, body);
    // Queued, not called here: the caller gets its answer after show has returned, at the next
    // drain of the queue.
    std::lock_guard lock(g_queue_mutex);
    log_->main_queue.push_back([done = std::move(done), outcome] { done(outcome); });
  }

 private:
  std::shared_ptr<Platform::Log> log_;
};

class Opener : public fw::UrlOpener {
 public:
  explicit Opener(std::shared_ptr<Platform::Log> log) : log_(std::move(log)) {}
  base::Status open(std::string_view url) override {
    // A refused address leaves no trace in the list of opened ones.
    if (log_->opener_error) return base::fail(*log_->opener_error);
    log_->opened.emplace_back(url);
    return {};
  }

 private:
  std::shared_ptr<Platform::Log> log_;
};

}  // namespace

Window::Window(fw::PlatformWindowSpec spec) : spec_(std::move(spec)) {
  current_ = spec_.window.start_url ? spec_.window.start_url->href()
                                    : "tarnwick://localhost/" + spec_.window.asset;
  geometry_.width = spec_.window.inner_size.width;
  geometry_.height = spec_.window.inner_size.height;
  geometry_.visible = false;
  hide_on_close = spec_.window.hide_on_close;
}

// Returns from the method that uses it, so it must stand before anything is recorded: a call that
// fails leaves counters and lists as they were. A closed window is reported ahead of a failure set
// by the test.
#define FAKE_CHECK_OPEN()                                   \
  do {                                                      \
    if (closed_) return base::fail("the window is closed"); \
    if (failure_) return base::fail(*failure_);             \
  } while (0)

base::Status Window::show() {
  FAKE_CHECK_OPEN();
  ++shown;
  geometry_.visible = true;
  return {};
}
base::Status Window::focus() {
  FAKE_CHECK_OPEN();
  ++focused;
  return {};
}
base::Status Window::eval(std::string_view script) {
  FAKE_CHECK_OPEN();
  evaluated.emplace_back(script);
  return {};
}
// The request is recorded and succeeds even when the address is refused; only an allowed one
// becomes the current address.
base::Status Window::navigate(const url::Url& to) {
  FAKE_CHECK_OPEN();
  navigations.push_back(to.href());
  if (judge(to, fw::NavigationFacts{}) == fw::NavigationVerdict::kAllow) current_ = to.href();
  return {};
}
base::Status Window::set_zoom(double level) {
  FAKE_CHECK_OPEN();
  zoom_level = level;
  return {};
}
base::Status Window::find() {
  FAKE_CHECK_OPEN();
  page_tools.emplace_back("find");
  return {};
}
base::Status Window::find_next(bool backwards) {
  FAKE_CHECK_OPEN();
  page_tools.emplace_back(backwards ? "find previous" : "find next");
  return {};
}
base::Status Window::print() {
  FAKE_CHECK_OPEN();
  page_tools.emplace_back("print");
  return {};
}
base::Status Window::show_toast(const std::string& text) {
  FAKE_CHECK_OPEN();
  toasts.push_back(text);
  return {};
}
base::Status Window::set_hide_on_close(bool hide) {
  FAKE_CHECK_OPEN();
  hide_on_close = hide;
  return {};
}
base::Result<std::string> Window::asset_url() const {
  if (closed_) return base::fail("the window is closed");
  if (no_asset_url_) return base::fail("the window knows no address for its page");
  return "tarnwick://localhost/" + spec_.window.asset;
}
base::Result<std::string> Window::current_url() const {
  if (closed_) return base::fail("the window is closed");
  if (!current_) return base::fail("the window shows no address");
  return *current_;
}

// Sends a command as a page would. The returned holder stays empty until the app answers, which
// may be after this returns; the callback shares ownership of it, so a late answer still has a
// place to go.
std::shared_ptr<std::optional<Answer>> Window::call(const std::string& origin,
                                                    const std::string& command, fw::Json args,
                                                    bool user_gesture) {
  auto answer = std::make_shared<std::optional<Answer>>();
  spec_.on_page_call(fw::PageCall{command, std::move(args), origin, user_gesture},
                     [answer](bool ok, fw::Json payload) {
                       // A page call may be answered once only, so a second answer throws instead
                       // of replacing the first.
                       if (answer->has_value()) throw std::logic_error("answered twice");
                       *answer = Answer{ok, std::move(payload)};
                     });
  return answer;
}

// Plays a navigation begun by the page itself, so it is not added to navigations. An address that
// does not parse counts as refused, without asking the predicate.
bool Window::try_navigate(const std::string& address, const fw::NavigationFacts& facts) {
  auto parsed = url::parse(address);
  if (!parsed || judge(*parsed, facts) != fw::NavigationVerdict::kAllow) return false;
  current_ = parsed->href();
  return true;
}

// As the real backend does: the predicate judges, and a refused address that may leave the
// app goes to the hand-off handler with the facts of the navigation.
fw::NavigationVerdict Window::judge(const url::Url& to, const fw::NavigationFacts& facts) {
  const fw::NavigationVerdict verdict = spec_.window.allow_navigation
                                            ? spec_.window.allow_navigation(to, facts)
                                            : fw::NavigationVerdict::kAllow;
  if (verdict == fw::NavigationVerdict::kRefuseAndHandOff && spec_.window.hand_off)
    spec_.window.hand_off(to, facts);
  return verdict;
}

void Window::close() {
  // Runs before the window is marked closed, so the handler can still use it, for instance to save
  // its geometry.
  if (spec_.on_closing) spec_.on_closing();
  closed_ = true;
}

base::Result<std::shared_ptr<fw::PlatformWindow>> Platform::create_window(
    fw::PlatformWindowSpec spec) {
  if (log_->window_error) return base::fail(*log_->window_error);
  // The label must be read before the spec is moved into the window below.
  log_->events.push_back("window:" + spec.window.label);
  auto window = std::make_shared<Window>(std::move(spec));
  if (log_->windows_report_no_url) {
    window->set_current_url(std::nullopt);
    window->report_no_asset_url();
  }
  log_->windows.push_back(window);
  return std::shared_ptr<fw::PlatformWindow>(window);
}

void Platform::set_menu_bar(const fw::MenuBar& bar,
                            std::function<void(const fw::MenuEvent&)> on_event) {
  log_->events.push_back("menu");
  log_->menu = bar;
  log_->on_menu = std::move(on_event);
}

// The ready callback may already have asked to quit, as when the main window cannot be created;
// the test's body is then skipped.
int Platform::run(std::function<void()> on_ready) {
  log_->events.push_back("run");
  on_ready();
  if (log_->loop_body && !log_->quit) log_->loop_body();
  return 0;
}

bool Platform::post_to_main(std::function<void()> task) {
  std::lock_guard lock(g_queue_mutex);
  log_->main_queue.push_back(std::move(task));
  return true;
}

bool Platform::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) {
  std::lock_guard lock(g_queue_mutex);
  log_->timers.push_back({std::chrono::steady_clock::now() + delay, std::move(task)});
  return true;
}

bool Platform::on_main_thread() const { return std::this_thread::get_id() == g_main_thread; }

std::unique_ptr<fw::Notifier> Platform::make_notifier(const std::string&) {
  return std::make_unique<Notifier>(log_);
}
std::unique_ptr<fw::UrlOpener> Platform::make_url_opener() {
  return std::make_unique<Opener>(log_);
}

namespace {

// A certificate service with no network: a check finds what the test put in the log, and
// what the web views are told to accept is recorded there.
class Certificates final : public fw::Certificates {
 public:
  explicit Certificates(std::shared_ptr<Platform::Log> log) : log_(std::move(log)) {}
  void check(const url::Url& address, const std::optional<std::string>& pinned_pem, int,
             std::function<void(fw::CertificateCheck)> done) override {
    log_->checked.push_back(address.href());
    fw::CertificateCheck result;
    const auto& found = log_->untrusted_certificate;
    // A pin helps only if its text equals the found certificate's exactly. With "A" found, no pin
    // or pin "B" reports it as untrusted, while pin "A" counts as answered, as does having no
    // certificate in the log.
    if (found && (!pinned_pem || *pinned_pem != found->pem))
      result.untrusted = found;
    else
      result.answered = true;
    // Answered before check returns, unlike a notification.
    done(std::move(result));
  }
  bool trust(const std::string& session, const std::string& host, const std::string& pem) override {
    if (pem.empty()) return false;
    // Both lists grow together, so the same index gives the host and the session of one call.
    log_->trusted.emplace_back(host, pem);
    log_->trusted_sessions.push_back(session);
    return true;
  }

 private:
  std::shared_ptr<Platform::Log> log_;
};

}  // namespace

namespace {

// Starting at login as a system that answers when the test says (see Log::login_requests).
class LoginItem final : public fw::LoginItem {
 public:
  explicit LoginItem(std::shared_ptr<Platform::Log> log) : log_(std::move(log)) {}
  bool enabled() const override { return log_->starts_at_login; }
  // Asking changes nothing by itself: enabled() keeps its value until the test sets
  // starts_at_login, and the test then calls done with the answer.
  void set_enabled(bool enabled, Done done) override {
    log_->login_requests.push_back({enabled, std::move(done)});
  }

 private:
  std::shared_ptr<Platform::Log> log_;
};

}  // namespace

// Null means that there is no way to start at login. Otherwise the object is made on first use and
// stays owned by the platform.
fw::LoginItem* Platform::login_item() {
  if (!log_->has_login_item) return nullptr;
  if (!login_item_) login_item_ = std::make_unique<LoginItem>(log_);
  return login_item_.get();
}

fw::Certificates* Platform::certificates() {
  if (!certificates_) certificates_ = std::make_unique<Certificates>(log_);
  return certificates_.get();
}

base::Status Platform::move_unnamed_session_into(const std::string& session) {
  if (log_->move_error) return base::fail(*log_->move_error);
  log_->moved_sessions.push_back(session);
  return {};
}

// Runs waiting work one task at a time until done() holds, and returns false if that takes too
// long. A condition that already holds runs no task at all.
bool drain_main_until(Platform::Log& log, const std::function<bool()>& done, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    std::function<void()> task;
    {
      // Held only while a task is taken out. The task itself runs unlocked, since it may post more
      // work, which locks the same mutex.
      std::lock_guard lock(g_queue_mutex);
      if (!log.main_queue.empty()) {
        task = std::move(log.main_queue.front());
        log.main_queue.pop_front();
      } else {
        const auto now = std::chrono::steady_clock::now();
        // Timers are looked at only when the queue is empty. Among those due, the one added first
        // runs first, even if another was due earlier.
        auto due = std::find_if(log.timers.begin(), log.timers.end(),
                                [now](const Platform::Log::Timer& t) { return t.due <= now; });
        if (due != log.timers.end()) {
          task = std::move(due->task);
          log.timers.erase(due);
        }
      }
    }
    if (task) {
      task();
      // Back to done() at once, so that no further task runs after the one that met the condition.
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Nothing is ready yet, but another thread may still post or a timer come due.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace fake

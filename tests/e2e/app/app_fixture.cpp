#include "app_fixture.h"

#include <fstream>
#include <iterator>

#include "lib/run.h"
#include "push/app.h"

namespace e2e {
namespace {

// The GTK platform, except that its event loop runs the test body once the app is set up
// and then quits, so the test sees the app exactly as a person would after start-up.
class BodyRunningPlatform : public fw::Platform {
 public:
  BodyRunningPlatform(std::unique_ptr<fw::Platform> inner, std::function<void()> body,
                      std::weak_ptr<fw::PlatformWindow>* main_window)
      : inner_(std::move(inner)), body_(std::move(body)), main_window_(main_window) {}

  base::Result<std::shared_ptr<fw::PlatformWindow>> create_window(fw::PlatformWindowSpec spec) override {
    const bool main = spec.window.label == "main";
    auto created = inner_->create_window(std::move(spec));
    if (created && main) *main_window_ = *created;
    return created;
  }
  void set_menu_bar(const fw::MenuBar& bar, std::function<void(const fw::MenuEvent&)> on_event) override {
    inner_->set_menu_bar(bar, std::move(on_event));
  }
  void set_app_info(const std::string& name, const std::string& version,
                    const std::string& identifier) override {
    inner_->set_app_info(name, version, identifier);
  }
  int run(std::function<void()> on_ready) override {
    return inner_->run([this, on_ready = std::move(on_ready)] {
      on_ready();
      if (!quit_requested_) body_();
      inner_->quit();
    });
  }
  void quit() override {
    quit_requested_ = true;
    inner_->quit();
  }
  bool post_to_main(std::function<void()> task) override { return inner_->post_to_main(std::move(task)); }
  bool on_main_thread() const override { return inner_->on_main_thread(); }
  std::unique_ptr<fw::Notifier> make_notifier(const std::string& name) override {
    return inner_->make_notifier(name);
  }
  std::unique_ptr<fw::UrlOpener> make_url_opener() override { return inner_->make_url_opener(); }
  std::optional<std::filesystem::path> user_config_dir() const override { return inner_->user_config_dir(); }

 private:
  std::unique_ptr<fw::Platform> inner_;
  std::function<void()> body_;
  std::weak_ptr<fw::PlatformWindow>* main_window_;
  bool quit_requested_ = false;
};

}  // namespace

int AppTest::run_app(const std::function<void()>& body) {
  auto platform =
      std::make_unique<BodyRunningPlatform>(fw::gtk::make_gtk_platform(), body, &main_window_);
  return tarnwick::run_app(std::move(platform), tarnwick::build_context());
}

std::filesystem::path AppTest::settings_dir() {
  return std::filesystem::path(g_get_user_config_dir()) / "app.tarnwick.desktop";
}

void AppTest::write_server_file(const std::string& contents) {
  std::filesystem::create_directories(settings_dir());
  std::ofstream(server_file(), std::ios::binary | std::ios::trunc) << contents;
}

std::optional<std::string> AppTest::read_server_file() {
  std::ifstream in(server_file(), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fw::AppHandle AppTest::app() const {
  auto handle = push::app_handle();
  if (!handle) throw std::logic_error("the app is not running");
  return *handle;
}

WebKitWebView* AppTest::view() const {
  auto window = main_window_.lock();
  return window ? fw::gtk::web_view_of(*window) : nullptr;
}

GtkWidget* AppTest::window_widget() const {
  auto window = main_window_.lock();
  return window ? GTK_WIDGET(fw::gtk::gtk_window_of(*window)) : nullptr;
}

std::string AppTest::uri() const {
  const char* u = view() ? webkit_web_view_get_uri(view()) : nullptr;
  return u ? u : "";
}

bool AppTest::wait_for_uri(const std::string& address, std::chrono::milliseconds timeout) {
  return wait_for_uri([&](const std::string& u) { return u == address; }, timeout);
}

bool AppTest::wait_for_uri(const std::function<bool(const std::string&)>& matches,
                           std::chrono::milliseconds timeout) {
  return run_until([&] { return view() && matches(uri()) && !webkit_web_view_is_loading(view()); },
                   timeout);
}

bool AppTest::wait_for_js(const std::string& expression, std::chrono::milliseconds timeout) {
  const std::string script = "!!(" + expression + ")";
  return run_until([&] { return run_js(view(), script, nullptr, std::chrono::seconds(5)).to_boolean(); },
                   timeout);
}

}  // namespace e2e

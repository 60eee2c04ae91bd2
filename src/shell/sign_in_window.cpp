/*
 * Ties a sign-in detour to one window: the window's hooks feed its navigations and commits into
 * the detour, and the notice bar then follows the host the detour names. The object is made before
 * its window, because the window's spec needs the hooks, and it can act on the window once attach
 * has run. A pop-up gets an object and a detour of its own but shares the server cell. The hooks
 * own the object, which holds a main window weakly.
 */
#include "shell/sign_in_window.h"

#include "shell/navigation_policy.h"
#include "shell/server_urls.h"
#include "shell/sign_in.h"

namespace tarnwick {

class SignInWindow : public std::enable_shared_from_this<SignInWindow> {
 public:
  SignInWindow(std::weak_ptr<fw::AppCore> app, ServerUrlCell server, bool popup)
      : app_(std::move(app)), server_(std::move(server)), popup_(popup) {}

  fw::NavigationVerdict judge(const url::Url& to, const fw::NavigationFacts& facts) {
    // Judging can itself start the detour or move it to another host, so the bar is brought up to
    // date afterwards, before the page arrives.
    const auto verdict = allow_navigation(server_, detour_, to, facts);
    show_bar();
    return verdict;
  }
  void committed(const url::Url& at) {
    detour_.committed(at, server_->get());
    show_bar();
  }
  void send_outside(const url::Url& to, const fw::NavigationFacts& facts) const {
    // Qualified because this method's own name hides the free function; once the app is gone,
    // nothing is sent.
    if (auto app = fw::AppHandle::from_weak(app_)) tarnwick::send_outside(*app, to, facts);
  }
  void start(const url::Url& to) { detour_.start(to); }
  void attach(const std::shared_ptr<fw::Window>& window) {
    window_ = window;
    // Nothing else holds a pop-up's window; its hooks, which hold this, go when it closes.
    if (popup_) popup_window_ = window;
    // A pop-up's detour was started in popup_spec, when there was no window to show its host on,
    // so its bar first appears here.
    show_bar();
  }

  fw::PopupSpec popup_spec(const url::Url& to) const {
    auto popup = std::make_shared<SignInWindow>(app_, server_, /*popup=*/true);
    popup->start(to);
    fw::PopupSpec spec;
    spec.allow_navigation = [popup](const url::Url& at, const fw::NavigationFacts& facts) {
      return popup->judge(at, facts);
    };
    spec.hand_off = [popup](const url::Url& at, const fw::NavigationFacts& facts) {
      popup->send_outside(at, facts);
    };
    spec.on_page_committed = [popup](const url::Url& at) { popup->committed(at); };
    spec.on_opened = [popup](std::shared_ptr<fw::Window> window) { popup->attach(window); };
    return spec;
  }

 private:
  // The bar follows the detour's host; a change of host shows it anew.
  void show_bar() {
    auto window = window_.lock();
    // Returning before shown_host_ changes means a host named while there is no window is not
    // taken as shown.
    if (!window || detour_.bar_host() == shown_host_) return;
    shown_host_ = detour_.bar_host();
    if (shown_host_.empty()) {
      (void)window->hide_notice();
      return;
    }
    std::weak_ptr<SignInWindow> weak = weak_from_this();
    (void)window->show_notice({signing_in_text(shown_host_), kCancelSignIn,
                               [weak] {
                                 if (auto self = weak.lock()) self->cancel();
                               },
                               /*escape_presses_button=*/true});
  }

  // A pop-up closes; the window goes back to the server's tasks page.
  void cancel() {
    auto window = window_.lock();
    if (!window) return;
    // Comes before the navigation, so that the provider's further redirects are refused while the
    // tasks page loads. The detour keeps its bar host, so the bar stays until that page commits.
    detour_.cancel();
    if (popup_) {
      (void)window->close_window();
      return;
    }
    const OptionalUrl server = server_->get();
    if (!server) return;
    if (auto tasks = tasks_url(*server)) (void)window->navigate(*tasks);
  }

  std::weak_ptr<fw::AppCore> app_;
  ServerUrlCell server_;
  bool popup_;
  SignInDetour detour_;
  std::weak_ptr<fw::Window> window_;
  std::shared_ptr<fw::Window> popup_window_;
  std::string shown_host_;
};

std::shared_ptr<SignInWindow> prepare_sign_in(fw::WindowSpec& spec, const fw::AppHandle& app,
                                              const ServerUrlCell& server) {
  auto sign_in = std::make_shared<SignInWindow>(app.weak(), server, /*popup=*/false);
  spec.allow_navigation = [sign_in](const url::Url& to, const fw::NavigationFacts& facts) {
    return sign_in->judge(to, facts);
  };
  spec.hand_off = [sign_in](const url::Url& to, const fw::NavigationFacts& facts) {
    sign_in->send_outside(to, facts);
  };
  spec.on_page_committed = [sign_in](const url::Url& at) { sign_in->committed(at); };
  spec.popup = [sign_in](const url::Url& to) { return sign_in->popup_spec(to); };
  // Only the server's own pages are the server: detour pages get no bridge and no page script.
  spec.home_origin = [server] {
    const OptionalUrl saved = server->get();
    return saved ? saved->origin() : std::string();
  };
  return sign_in;
}

void attach(SignInWindow& sign_in, const std::shared_ptr<fw::Window>& window) {
  sign_in.attach(window);
}

}  // namespace tarnwick

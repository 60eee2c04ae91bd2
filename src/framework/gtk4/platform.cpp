// The GTK 4 platform: the main loop, tasks posted to it, windows, the menu bar and the
// system services (the session services of gio/, GIO's default applications).
#include <glib-unix.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

#include "framework/gtk4/backend.h"

namespace fw::gtk4 {

// --- PlatformState

PlatformState::~PlatformState() {
  // A hosted page goes with its host's toplevel.
  for (const auto& state : live_windows())
    if (!state->closed() && !state->hosted) gtk_window_destroy(state->window);
  release_application(*this);
}

base::Status PlatformState::ensure_gtk() {
  if (gtk_ready) return {};
  take_launchers_activation_token(*this);
  if (!open_display()) {
    const char* x11 = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
      return base::fail(
          "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return base::fail(std::string("cannot open the display ") + (x11 && *x11 ? x11 : wayland));
  }
  gtk_ready = true;
  for (const std::string& folder : icon_folders)
    gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                   folder.c_str());
  return {};
}

WebKitNetworkSession* PlatformState::network(const std::string& session) {
  if (!session.empty() && !webkit::is_session_name(session)) return nullptr;
  if (!std::exchange(removed_sessions_deleted, true)) webkit::delete_removed_sessions(identifier);
  GRef<WebKitNetworkSession>& network = network_sessions[session];
  if (!network) {
    network = webkit::make_network_session(identifier, session);
    webkit::watch_downloads(network.get(), page_of_view(), make_save_dialogs(weak_from_this()));
  }
  return network.get();
}

base::Status PlatformState::move_unnamed_session_into(const std::string& session) {
  // An open session has its files in use: the engine would go on writing at the old place.
  if (network_sessions.contains("") || network_sessions.contains(session))
    return base::fail("the web session is open already");
  return webkit::move_unnamed_session_into(identifier, session);
}

namespace {

struct SessionRemoval {
  std::weak_ptr<PlatformState> backend;
  std::string session;
  std::function<void(base::Status)> done;
};

void on_session_data_cleared(GObject* manager, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SessionRemoval> removal(static_cast<SessionRemoval*>(data));
  GError* error = nullptr;
  const bool cleared = webkit_website_data_manager_clear_finish(
      WEBKIT_WEBSITE_DATA_MANAGER(manager), result, &error);
  std::string reason = error ? error->message : "the web session's data was not cleared";
  g_clear_error(&error);
  if (!cleared) return removal->done(base::fail(reason));
  auto backend = removal->backend.lock();
  if (!backend) return removal->done({});  // the folders go at the next start
  auto it = backend->network_sessions.find(removal->session);
  if (it != backend->network_sessions.end() && backend->in_use(it->second.get()))
    return removal->done({});  // a page still shows it: the folders go at the next start
  if (it != backend->network_sessions.end()) backend->network_sessions.erase(it);
  removal->done(webkit::delete_session_folders(backend->identifier, removal->session));
}

}  // namespace

bool PlatformState::in_use(const WebKitNetworkSession* network) const {
  for (const auto& state : live_windows())
    if (state->view() && webkit_web_view_get_network_session(state->view()) == network) return true;
  return false;
}

void PlatformState::remove_session(const std::string& session,
                                   std::function<void(base::Status)> done) {
  auto later = [](std::function<void(base::Status)> done, base::Status status) {
    using Answer = std::pair<std::function<void(base::Status)>, base::Status>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
          auto* answer = static_cast<Answer*>(data);
          answer->first(answer->second);
          return G_SOURCE_REMOVE;
        },
        new Answer(std::move(done), std::move(status)),
        [](gpointer data) { delete static_cast<Answer*>(data); });
  };
  if (!webkit::is_session_name(session))
    return later(std::move(done), base::fail("\"" + session + "\" cannot name a web session"));
  if (auto marked = webkit::mark_session_removed(identifier, session); !marked)
    return later(std::move(done), marked);
  auto it = network_sessions.find(session);
  if (it == network_sessions.end())
    return later(std::move(done), webkit::delete_session_folders(identifier, session));
  // What the engine holds of it in memory goes too, not only its files.
  WebKitWebsiteDataManager* manager =
      webkit_network_session_get_website_data_manager(it->second.get());
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
                                    on_session_data_cleared,
                                    new SessionRemoval{weak_from_this(), session, std::move(done)});
}

WebKitWebContext* PlatformState::web_context() {
  if (!context) {
    context = webkit::make_web_context();
    webkit::register_asset_scheme(context.get(), page_of_view());
  }
  return context.get();
}

std::shared_ptr<WindowState> PlatformState::active_window() const {
  GtkWindow* active =
      application ? gtk_application_get_active_window(GTK_APPLICATION(application.get())) : nullptr;
  std::shared_ptr<WindowState> first;
  for (const auto& state : live_windows()) {
    if (state->window == active) return state;
    if (!first) first = state;
  }
  return first;
}

webkit::PageOfView PlatformState::page_of_view() const {
  return [weak = weak_from_this()](WebKitWebView* view) -> std::shared_ptr<webkit::WebPage> {
    auto backend = weak.lock();
    auto core = backend ? backend->window_of(view) : nullptr;
    return core ? core->page : nullptr;
  };
}

std::vector<std::shared_ptr<WindowState>> PlatformState::live_windows() const {
  std::vector<std::shared_ptr<WindowState>> out;
  for (const auto& weak : windows)
    if (auto core = weak.lock(); core && !core->closed()) out.push_back(std::move(core));
  return out;
}

std::shared_ptr<WindowState> PlatformState::window_of(const WebKitWebView* view) const {
  for (const auto& core : live_windows()) {
    if (core->view() == view) return core;
    // A sign-in pop-up is its opener's, not the application's.
    for (const auto& weak : core->popups)
      if (auto popup = weak.lock(); popup && !popup->closed() && popup->view() == view)
        return popup;
  }
  return nullptr;
}

void PlatformState::window_destroyed(const WindowState* gone) {
  std::erase_if(windows, [gone](const std::weak_ptr<WindowState>& weak) {
    auto core = weak.lock();
    return !core || core.get() == gone;
  });
  if (running && live_windows().empty()) quit();
}

void PlatformState::quit() {
  if (!running || !application) {
    quit_requested = true;
    return;
  }
  if (std::exchange(ending, true)) return;
  // A passphrase on its way to the keyring (signing in, then Quit at once) is let reach it:
  // the loop ends once it has, which is at once when there is none. Such a call gives up
  // after a few seconds, and this waits no longer than that in any case.
  end_timeout = g_timeout_add_seconds(
      kLongestWaitToEndSeconds,
      [](gpointer data) -> gboolean {
        auto* backend = static_cast<PlatformState*>(data);
        backend->end_timeout = 0;
        g_application_quit(G_APPLICATION(backend->application.get()));
        return G_SOURCE_REMOVE;
      },
      this);
  webkit::when_secrets_settled([application = GRef<AdwApplication>(application)] {
    g_application_quit(G_APPLICATION(application.get()));
  });
}

void PlatformState::close_all_and_quit() {
  auto open = live_windows();
  if (open.empty()) return quit();
  // Each asks its closing handler as its close button would, also a window that only hides
  // when closed (or was never shown); the last one to go quits.
  quitting = true;
  for (const auto& core : open) {
    if (core->closed()) continue;
    core->tell_closing();
    // A hosted page goes with its host's toplevel.
    if (!core->closed() && !core->hosted) gtk_window_destroy(core->window);
  }
  quitting = false;
}

namespace {

// Tasks posted to the main loop from any thread. Each is an idle or timeout source of
// default priority on the default main context; the ones still waiting when the loop is
// gone are dropped (their task destroyed) instead of lingering in the context.
struct PostQueue {
  std::mutex mutex;
  bool closed = false;
  std::unordered_set<GSource*> pending;

  void forget(GSource* source) {
    std::lock_guard lock(mutex);
    pending.erase(source);
  }

  // Main thread only.
  void close() {
    std::vector<GRef<GSource>> dropped;
    {
      std::lock_guard lock(mutex);
      closed = true;
      for (GSource* source : pending) dropped.emplace_back(source);
      pending.clear();
    }
    for (const GRef<GSource>& source : dropped) g_source_destroy(source.get());
  }
};

struct Posted {
  std::shared_ptr<PostQueue> queue;
  std::function<void()> task;
  GSource* source;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  posted->queue->forget(posted->source);
  if (posted->task) posted->task();
  return G_SOURCE_REMOVE;
}

// The end of the session (or a plain kill) quits as Quit does, so that what the windows
// remember is saved; a window that only hides when closed must not keep the app alive.
gboolean on_end_signal(gpointer data) {
  if (auto backend = static_cast<std::weak_ptr<PlatformState>*>(data)->lock())
    backend->close_all_and_quit();
  return G_SOURCE_CONTINUE;
}

void free_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  posted->queue->forget(posted->source);
  delete posted;
}

class GioUrlOpener final : public UrlOpener {
 public:
  base::Status open(std::string_view url) override {
    const std::string address(url);
    GUniqueOut<GError> error;
    const bool launched = g_app_info_launch_default_for_uri(address.c_str(), nullptr, error.out());
    if (!launched)
      return base::fail(error ? std::string(error->message)
                              : std::string("no application opens " + address));
    return {};
  }
};

class Gtk4Platform final : public Platform {
 public:
  explicit Gtk4Platform(Gtk4PlatformOptions options)
      : backend_(std::make_shared<PlatformState>()),
        sandboxed_(options.sandboxed),
        posts_(std::make_shared<PostQueue>()) {
    backend_->main_thread = std::this_thread::get_id();
    backend_->timers = options.timers ? std::move(options.timers) : gio::make_glib_timers();
  }
  ~Gtk4Platform() override {
    posts_->close();
    backend_.reset();  // closes the windows that are left
  }

  base::Result<std::shared_ptr<PlatformWindow>> create_window(PlatformWindowSpec spec) override {
    return gtk4::build_window(*backend_, std::move(spec));
  }

  void set_menu_bar(const MenuBar& bar, std::function<void(const MenuEvent&)> on_event) override {
    backend_->menu = bar;
    backend_->on_menu_event = std::move(on_event);
    if (backend_->application) set_check_actions(*backend_, bar);
    for (const auto& state : backend_->live_windows()) {
      update_primary_menu(*state, backend_->menu);
      install_shortcuts(*state, backend_->menu);
    }
  }

  void set_app_info(const std::string& product_name, const std::string& version,
                    const std::string& identifier) override {
    backend_->product_name = product_name;
    backend_->version = version;
    backend_->identifier = identifier;
    // GLib allows one application name per process.
    static bool named = false;
    if (!product_name.empty() && !std::exchange(named, true))
      g_set_application_name(product_name.c_str());
    if (!identifier.empty()) {
      // The window class desktop environments match against the desktop entry.
      // (GTK 4 takes the class from the program name as it is.)
      g_set_prgname(identifier.c_str());
      // The installed icon carries the same name; dialogs without an icon of their own use it.
      gtk_window_set_default_icon_name(identifier.c_str());
    }
  }

  void use_icons_from(const std::filesystem::path& folder) override {
    backend_->icon_folders.push_back(folder.string());
    if (backend_->gtk_ready)
      gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                     folder.c_str());
  }

  base::Status open() override { return backend_->ensure_gtk(); }

  int run(std::function<void()> on_ready) override {
    if (!backend_->ensure_gtk()) return 1;
    backend_->main_thread = std::this_thread::get_id();
    if (std::exchange(backend_->quit_requested, false)) return 0;
    if (!backend_->ensure_application()) return 1;
    AdwApplication* application = backend_->application.get();
    // A second launch shows the first one's window instead of opening another (one in the
    // background, at login say, leaves it as it is).
    if (another_instance_runs(application)) {
      hand_over_to_the_running_instance(application);
      release_application(*backend_);
      return 0;
    }
    backend_->running = true;
    gio::run_later(std::move(on_ready));
    std::vector<guint> end_signals;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
      end_signals.push_back(g_unix_signal_add_full(
          G_PRIORITY_DEFAULT, signal, on_end_signal, new std::weak_ptr<PlatformState>(backend_),
          [](gpointer p) { delete static_cast<std::weak_ptr<PlatformState>*>(p); }));
    const int status = run_application(application);
    backend_->ending = false;
    if (backend_->end_timeout) g_source_remove(std::exchange(backend_->end_timeout, 0));
    for (guint source : end_signals) g_source_remove(source);
    backend_->running = false;
    posts_->close();
    release_application(*backend_);
    return status;
  }

  void quit() override {
    if (on_main_thread())
      backend_->quit();
    else
      post_to_main([backend = std::weak_ptr<PlatformState>(backend_)] {
        if (auto b = backend.lock()) b->quit();
      });
  }

  bool post_to_main(std::function<void()> task) override {
    return post(adopt_gref(g_idle_source_new()), std::move(task));
  }

  bool post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXUINT);
    return post(adopt_gref(g_timeout_source_new(static_cast<guint>(ms))), std::move(task));
  }

  bool on_main_thread() const override {
    return std::this_thread::get_id() == backend_->main_thread;
  }

  std::unique_ptr<Notifier> make_notifier(const std::string& app_name) override {
    return gio::make_notifier(app_name, backend_);
  }
  std::unique_ptr<UrlOpener> make_url_opener() override { return std::make_unique<GioUrlOpener>(); }
  LoginItem* login_item() override {
    if (!login_item_)
      login_item_ =
          gio::make_login_item(backend_, sandboxed_ ? *sandboxed_ : gio::runs_sandboxed());
    return login_item_.get();
  }
  TrayItem* tray_item() override {
    if (!tray_item_) tray_item_ = gio::make_tray_item(backend_);
    return tray_item_.get();
  }
  LauncherBadge* launcher_badge() override {
    if (!launcher_badge_) launcher_badge_ = gio::make_launcher_badge(backend_);
    return launcher_badge_.get();
  }
  void set_background_launch(bool background) override { backend_->background_launch = background; }
  void set_launch_request(const std::string& request) override {
    backend_->launch_request = request;
  }
  void on_launch_request(std::function<void(const std::string&)> handler) override {
    backend_->on_launch_request = std::move(handler);
  }
  base::Status move_unnamed_session_into(const std::string& session) override {
    return backend_->move_unnamed_session_into(session);
  }
  void remove_session(const std::string& session, std::function<void(base::Status)> done) override {
    backend_->remove_session(session, std::move(done));
  }
  void activate() override {
    if (backend_->application) g_application_activate(G_APPLICATION(backend_->application.get()));
  }
  Certificates* certificates() override {
    if (!certificates_)
      certificates_ = webkit::make_certificates(
          [weak = std::weak_ptr<PlatformState>(backend_)](const std::string& session) {
            auto backend = weak.lock();
            return backend ? backend->network(session) : nullptr;
          });
    return certificates_.get();
  }
  ClientCertificates* client_certificates() override {
    if (!client_certificates_)
      client_certificates_ = webkit::make_client_certificates(backend_->identifier,
                                                              make_certificate_dialogs(backend_));
    return client_certificates_.get();
  }
  std::optional<std::filesystem::path> user_config_dir() const override {
    const char* dir = g_get_user_config_dir();
    if (!dir || !*dir) return std::nullopt;
    return std::filesystem::path(dir);
  }

 private:
  // Attaches `source` to the main context with `task` as its one run.
  bool post(GRef<GSource> source, std::function<void()> task) {
    std::lock_guard lock(posts_->mutex);
    if (posts_->closed) return false;
    // The context holds the source from here until it has run or is dropped.
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(source.get(), run_posted,
                          new Posted{posts_, std::move(task), source.get()}, free_posted);
    posts_->pending.insert(source.get());
    g_source_attach(source.get(), nullptr);
    return true;
  }

  std::shared_ptr<PlatformState> backend_;
  // Unset: as the system says, asked when the login item is first wanted.
  const std::optional<bool> sandboxed_;
  std::unique_ptr<Certificates> certificates_;
  std::unique_ptr<ClientCertificates> client_certificates_;
  std::unique_ptr<LoginItem> login_item_;
  std::unique_ptr<TrayItem> tray_item_;
  std::unique_ptr<LauncherBadge> launcher_badge_;
  std::shared_ptr<PostQueue> posts_;
};

}  // namespace

std::unique_ptr<Platform> make_gtk4_platform(Gtk4PlatformOptions options) {
  return std::make_unique<Gtk4Platform>(std::move(options));
}

}  // namespace fw::gtk4

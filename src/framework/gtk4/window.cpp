// One window: an AdwApplicationWindow with the header bar over the page (a WebKitWebView),
// the notice bar between them and the find bar below. Sizes the shell gives and reads are the
// page's; GTK 4 can neither place a window nor say where it is, so a remembered position is
// kept as it was and never used.
#include <algorithm>
#include <string>
#include <utility>

#include "framework/gtk4/backend.h"
#include "url/url.h"

namespace fw::gtk4 {
namespace {

constexpr const char* kClosed = "the window is closed";

// A load across the line between the app's own pages and the server's starts in a fresh web
// process (webkit::load_across), and until the next page's first paint the view shows its own
// background, white unless told: the background of the app's own pages (--page in
// connect/card.css) stands in, so that a dark window does not flash white. The next page
// gets the view's own background back once it commits.
void fill_the_gap_before_the_next_page(WebKitWebView* view) {
  constexpr const char* kGapKey = "tarnwick-gap-background";
  if (g_object_get_data(G_OBJECT(view), kGapKey)) return;  // one is pending already
  auto* before = g_new(GdkRGBA, 1);
  webkit_web_view_get_background_color(view, before);
  GdkRGBA page;
  gdk_rgba_parse(
      &page, adw_style_manager_get_dark(adw_style_manager_get_default()) ? "#1b1a19" : "#faf9f8");
  webkit_web_view_set_background_color(view, &page);
  g_object_set_data(G_OBJECT(view), kGapKey, before);
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        webkit_web_view_set_background_color(v, static_cast<GdkRGBA*>(data));
        g_object_set_data(G_OBJECT(v), kGapKey, nullptr);
        g_signal_handlers_disconnect_by_data(v, data);
      }),
      before, [](gpointer data, GClosure*) { g_free(data); }, G_CONNECT_DEFAULT);
}

class Gtk4PlatformWindow final : public PlatformWindow {
 public:
  explicit Gtk4PlatformWindow(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}

  const std::string& label() const override { return state_->spec.window.label; }

  base::Status show() override {
    if (state_->closed()) return base::fail(kClosed);
    const bool switched = show_in_toplevel();
    gtk_window_present(state_->window);
    if (switched) gtk_widget_grab_focus(GTK_WIDGET(state_->view()));
    return {};
  }

  base::Status focus() override {
    if (state_->closed()) return base::fail(kClosed);
    show_in_toplevel();
    gtk_window_present(state_->window);
    gtk_widget_grab_focus(GTK_WIDGET(state_->view()));
    return {};
  }

  base::Status eval(std::string_view script) override {
    if (state_->closed()) return base::fail(kClosed);
    // Nobody waits for the result, and a script error is the script's own business; what is
    // still under way ends with the window.
    webkit_web_view_evaluate_javascript(state_->view(), script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        state_->cancellable.get(), nullptr, nullptr);
    return {};
  }

  base::Status navigate(const url::Url& to) override {
    if (state_->closed()) return base::fail(kClosed);
    if (webkit::crosses_between_own_pages_and_the_web(state_->view(), to.href()))
      fill_the_gap_before_the_next_page(state_->view());
    webkit::load_across(state_->view(), to.href());
    return {};
  }

  base::Result<std::string> current_url() const override {
    if (state_->closed()) return base::fail(kClosed);
    const char* uri = webkit_web_view_get_uri(state_->view());
    return std::string(uri ? uri : "");
  }

  base::Result<std::string> asset_url() const override {
    if (state_->closed()) return base::fail(kClosed);
    return webkit::local_asset_address(state_->spec.window.asset);
  }

  double zoom() const override {
    return state_->closed() ? 1.0 : webkit_web_view_get_zoom_level(state_->view());
  }
  base::Status set_zoom(double level) override {
    if (state_->closed()) return base::fail(kClosed);
    webkit_web_view_set_zoom_level(state_->view(), level);
    return {};
  }
  base::Status find() override {
    if (state_->closed()) return base::fail(kClosed);
    open_find_bar(state_);
    return {};
  }
  base::Status find_next(bool backwards) override {
    if (state_->closed()) return base::fail(kClosed);
    find_again(state_, backwards);
    return {};
  }
  base::Status print() override {
    if (state_->closed()) return base::fail(kClosed);
    print_page(*state_);
    return {};
  }
  base::Status show_notice(NoticeBar bar) override {
    if (state_->closed()) return base::fail(kClosed);
    show_notice_bar(*state_, std::move(bar));
    return {};
  }
  base::Status hide_notice() override {
    if (state_->closed()) return base::fail(kClosed);
    hide_notice_bar(*state_);
    return {};
  }
  base::Status show_toast(const std::string& text) override {
    if (state_->closed() || !state_->toasts) return base::fail(kClosed);
    // A toast's title is markup; the sentence is plain text.
    GChars title(g_markup_escape_text(text.c_str(), -1));
    adw_toast_overlay_add_toast(ADW_TOAST_OVERLAY(state_->toasts), adw_toast_new(title.get()));
    return {};
  }
  void ask(Question question, QuestionAnswer done) override {
    if (state_->closed()) return done(std::nullopt);
    ask_question(state_->window, std::move(question), std::move(done));
  }
  base::Status end_page() override {
    if (state_->closed()) return base::fail(kClosed);
    // Ended this way the process is no crash: nothing reloads the page.
    webkit_web_view_stop_loading(state_->view());
    webkit_web_view_terminate_web_process(state_->view());
    return {};
  }
  base::Status close_window() override {
    if (state_->closed()) return base::fail(kClosed);
    if (state_->hosted) {
      // Only the page goes; its toplevel shows another.
      if (auto host = state_->host.lock(); host && host->pages)
        gtk_stack_remove(GTK_STACK(host->pages), state_->column);
      return {};
    }
    gtk_window_close(state_->window);
    return {};
  }
  base::Status set_hide_on_close(bool hide) override {
    if (state_->closed()) return base::fail(kClosed);
    state_->hide_on_close = hide;
    return {};
  }

  WindowGeometry geometry() const override {
    const WindowState& s = *state_;
    WindowGeometry g;
    g.maximized = s.maximized;
    g.fullscreen = s.fullscreen;
    g.width = s.normal_width;
    g.height = s.normal_height;
    g.x = s.kept_x;
    g.y = s.kept_y;
    if (s.closed() || s.hosted) {
      // A hosted page's toplevel is its host's, whose geometry is the one kept.
      g.visible = false;
      return g;
    }
    // A window hidden by closing it comes back shown at the next start.
    g.visible = gtk_widget_get_visible(GTK_WIDGET(s.window)) || s.hidden_by_close;
    g.decorated = gtk_window_get_decorated(s.window);
    return g;
  }

  void apply_geometry(const WindowGeometry& g) override {
    WindowState& s = *state_;
    if (s.closed() || s.hosted) return;
    gtk_window_set_decorated(s.window, g.decorated);
    if (g.width > 0 && g.height > 0) {
      gtk_window_set_default_size(s.window, g.width + s.chrome_width(),
                                  g.height + s.chrome_height());
      s.normal_width = g.width;
      s.normal_height = g.height;
    }
    if (g.x && g.y) {
      s.kept_x = g.x;
      s.kept_y = g.y;
    }
    if (g.maximized)
      gtk_window_maximize(s.window);
    else
      gtk_window_unmaximize(s.window);
    if (g.fullscreen)
      gtk_window_fullscreen(s.window);
    else
      gtk_window_unfullscreen(s.window);
    if (g.visible)
      gtk_window_present(s.window);
    else
      gtk_widget_set_visible(GTK_WIDGET(s.window), FALSE);
  }

  WindowState& state() const { return *state_; }

 private:
  // Makes the page the one its toplevel shows; whether it was another before.
  bool show_in_toplevel() {
    GtkWidget* pages = state_->pages;
    if (auto host = state_->host.lock()) pages = host->pages;
    if (!pages || !state_->column) return false;
    if (gtk_stack_get_visible_child(GTK_STACK(pages)) == state_->column) return false;
    gtk_stack_set_visible_child(GTK_STACK(pages), state_->column);
    return true;
  }

  std::shared_ptr<WindowState> state_;
};

// --- signal handlers; their user data is a shared reference to the WindowState.

gboolean on_close_request(GtkWindow*, gpointer data) {
  WindowState& state = shared_data<WindowState>(data);
  auto backend = state.backend.lock();
  if (state.hide_on_close && !(backend && backend->quitting)) {
    // The app keeps running with its page; showing the window again finds it as it was.
    state.hidden_by_close = true;
    gtk_widget_set_visible(GTK_WIDGET(state.window), FALSE);
    if (state.spec.window.on_hidden_by_close) state.spec.window.on_hidden_by_close();
    return TRUE;
  }
  state.tell_closing();
  return FALSE;  // then close
}

void on_destroy(GtkWidget*, gpointer data) {
  WindowState& state = shared_data<WindowState>(data);
  if (state.closed()) return;
  // The window's asynchronous work ends with it.
  g_cancellable_cancel(state.cancellable.get());
  stop_watching_page_settling(state);
  close_popups(state);
  // A hosted page goes with its column (its host's toplevel, or closed by itself): the core
  // hears of it as of a closing window.
  if (state.hosted) state.tell_closing();
  state.window = nullptr;
  state.page->window_gone();
  state.pages = state.column = nullptr;
  state.header_bar = state.window_title = state.menu_button = nullptr;
  state.title_button = state.title_button_title = nullptr;
  state.notice_bar = state.notice_label = state.notice_button = nullptr;
  state.toasts = state.find_bar = state.find_entry = nullptr;
  state.page_first_shortcuts = state.always_first_shortcuts = nullptr;
  state.actions = nullptr;
  state.notice_action = nullptr;
  if (auto backend = state.backend.lock()) backend->window_destroyed(&state);
}

// The size is the window's default size as the person left it, outside the maximized and
// full-screen states; what is remembered is the page's part of it.
void on_size_or_state(GObject*, GParamSpec*, gpointer data) {
  WindowState& state = shared_data<WindowState>(data);
  if (state.closed()) return;
  state.maximized = gtk_window_is_maximized(state.window);
  state.fullscreen = gtk_window_is_fullscreen(state.window);
  if (!state.maximized && !state.fullscreen) {
    int width = 0, height = 0;
    gtk_window_get_default_size(state.window, &width, &height);
    if (width > 0 && height > 0) {
      state.normal_width = std::max(1, width - state.chrome_width());
      state.normal_height = std::max(1, height - state.chrome_height());
    }
  }
  state.geometry_changed();
}

void on_visibility(GObject*, GParamSpec*, gpointer data) {
  WindowState& state = shared_data<WindowState>(data);
  if (state.closed()) return;
  if (gtk_widget_get_visible(GTK_WIDGET(state.window))) state.hidden_by_close = false;
  state.geometry_changed();
}

void set_size_limits(WindowState& state) {
  const WindowSpec& ws = state.spec.window;
  if (!state.hosted && ws.inner_size.width > 0 && ws.inner_size.height > 0) {
    gtk_window_set_default_size(state.window, ws.inner_size.width + state.chrome_width(),
                                ws.inner_size.height + state.chrome_height());
    state.normal_width = ws.inner_size.width;
    state.normal_height = ws.inner_size.height;
  }
  // GTK 4 has no size hints: the page's own minimum holds the window's.
  if (ws.min_inner_size.width > 0 || ws.min_inner_size.height > 0)
    gtk_widget_set_size_request(GTK_WIDGET(state.view()),
                                ws.min_inner_size.width > 0 ? ws.min_inner_size.width : -1,
                                ws.min_inner_size.height > 0 ? ws.min_inner_size.height : -1);
}

}  // namespace

WindowState::~WindowState() { g_cancellable_cancel(cancellable.get()); }

bool WindowState::shown_in_toplevel() const {
  if (closed()) return false;
  GtkWidget* stack = pages;
  if (hosted) {
    auto owner = host.lock();
    stack = owner ? owner->pages : nullptr;
    if (!stack) return false;
  }
  return !stack || gtk_stack_get_visible_child(GTK_STACK(stack)) == column;
}

void WindowState::tell_closing() {
  if (std::exchange(closing_told, true)) return;
  if (spec.on_closing) spec.on_closing();
}

namespace {

int visible_height(GtkWidget* bar) {
  if (!bar || !gtk_widget_get_visible(bar)) return 0;
  int natural = 0;
  gtk_widget_measure(bar, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
  return natural;
}

// The first frame with the page laid out tells what the window holds around it; the default
// size is then corrected once, so that the page has the size it was given.
gboolean learn_the_frame(GtkWidget* view, GdkFrameClock*, gpointer data) {
  WindowState& state = shared_data<WindowState>(data);
  if (state.closed() || state.frame_height) return G_SOURCE_REMOVE;
  const int page_width = gtk_widget_get_width(view), page_height = gtk_widget_get_height(view);
  if (page_width <= 0 || page_height <= 0) return G_SOURCE_CONTINUE;
  if (state.maximized || state.fullscreen) return G_SOURCE_CONTINUE;  // no default size shown
  int width = 0, height = 0;
  gtk_window_get_default_size(state.window, &width, &height);
  const int bars = visible_height(state.notice_bar) + visible_height(state.find_bar);
  state.frame_width = std::max(0, width - page_width);
  state.frame_height = std::max(0, height - page_height - bars);
  if (state.normal_width > 0 && state.normal_height > 0 &&
      (page_width != state.normal_width || page_height != state.normal_height))
    gtk_window_set_default_size(state.window, state.normal_width + state.chrome_width(),
                                state.normal_height + state.chrome_height());
  return G_SOURCE_REMOVE;
}

}  // namespace

int WindowState::chrome_width() const { return closed() ? 0 : frame_width.value_or(0); }

int WindowState::chrome_height() const {
  if (closed()) return 0;
  const int frame = frame_height ? *frame_height : visible_height(header_bar);
  return frame + visible_height(notice_bar) + visible_height(find_bar);
}

void WindowState::show_for_the_person() {
  if (closed()) return;
  // A hosted page needs its host's toplevel, and only while it is the page shown there: one
  // waiting unseen does not take the window from the page the person is on.
  if (hosted) {
    auto owner = host.lock();
    if (owner && owner->hidden_by_close && shown_in_toplevel()) gtk_window_present(window);
    return;
  }
  if (hidden_by_close) gtk_window_present(window);
}

void WindowState::geometry_changed() const {
  if (spec.on_geometry_changed) spec.on_geometry_changed();
}

GtkWidget* build_content(WindowState& state) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  state.toasts = adw_toast_overlay_new();
  gtk_widget_set_vexpand(GTK_WIDGET(state.view()), TRUE);
  gtk_widget_set_hexpand(GTK_WIDGET(state.view()), TRUE);
  adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(state.toasts), GTK_WIDGET(state.view()));
  gtk_box_append(GTK_BOX(box), state.toasts);
  return box;
}

void connect_window_signals(const std::shared_ptr<WindowState>& state) {
  if (state->hosted) {
    connect_shared(state->column, "destroy", G_CALLBACK(on_destroy), state);
  } else {
    connect_shared(state->window, "close-request", G_CALLBACK(on_close_request), state);
    connect_shared(state->window, "destroy", G_CALLBACK(on_destroy), state);
    for (const char* property : {"notify::default-width", "notify::default-height",
                                 "notify::maximized", "notify::fullscreened"})
      connect_shared(state->window, property, G_CALLBACK(on_size_or_state), state);
    connect_shared(state->window, "notify::visible", G_CALLBACK(on_visibility), state);
    gtk_widget_add_tick_callback(
        GTK_WIDGET(state->view()), learn_the_frame, new std::shared_ptr<WindowState>(state),
        [](gpointer p) { delete static_cast<std::shared_ptr<WindowState>*>(p); });
  }
  webkit::decide_navigations(state->page,
                             [weak = std::weak_ptr<WindowState>(state)](const url::Url& to) {
                               auto opener = weak.lock();
                               return opener ? create_popup(opener, to) : nullptr;
                             });
  webkit::watch_load_failures(state->page);
  webkit::watch_page_loads(state->page);
  watch_page_settling(state);
  webkit::watch_page_title(state->page);
  webkit::answer_client_certificate_requests(state->page);
}

std::shared_ptr<PlatformWindow> platform_window_of(std::shared_ptr<WindowState> state) {
  return std::make_shared<Gtk4PlatformWindow>(std::move(state));
}

namespace {

// The toplevel's pages: its own and those it hosts, one shown at a time.
void on_page_switched(GObject* stack, GParamSpec*, gpointer data) {
  WindowState& owner = shared_data<WindowState>(data);
  if (owner.closed()) return;  // the toplevel is going, and its pages with it
  GtkWidget* shown = gtk_stack_get_visible_child(GTK_STACK(stack));
  auto backend = owner.backend.lock();
  if (!shown || !backend) return;
  for (const auto& page : backend->live_windows())
    if (page->column == shown && page->window == owner.window) {
      if (page->spec.window.on_shown) page->spec.window.on_shown();
      return;
    }
}

std::shared_ptr<WindowState> toplevel_labelled(const PlatformState& backend,
                                               const std::string& label) {
  for (const auto& state : backend.live_windows())
    if (!state->hosted && state->pages && state->spec.window.label == label) return state;
  return nullptr;
}

// A toplevel of its own, with its page's column as the first of its pages.
void make_toplevel(PlatformState& backend, const std::shared_ptr<WindowState>& state) {
  const WindowSpec& ws = state->spec.window;
  // The application object owns its windows; their actions come from it and from the window.
  state->window =
      GTK_WINDOW(adw_application_window_new(GTK_APPLICATION(backend.application.get())));
  gtk_window_set_title(state->window, ws.title.c_str());
  if (!state->spec.icon_name.empty())
    gtk_window_set_icon_name(state->window, state->spec.icon_name.c_str());
  state->pages = gtk_stack_new();
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(state->window), state->pages);
  connect_shared(state->pages, "notify::visible-child", G_CALLBACK(on_page_switched), state);
}

}  // namespace

base::Result<std::shared_ptr<PlatformWindow>> build_window(PlatformState& backend,
                                                           PlatformWindowSpec spec) {
  if (auto ready = backend.ensure_application(); !ready) return base::fail(ready.error());
  WebKitNetworkSession* network = backend.network(spec.window.session);
  if (!network) return base::fail("\"" + spec.window.session + "\" cannot name a web session");
  std::shared_ptr<WindowState> host;
  if (!spec.window.host_window.empty()) {
    host = toplevel_labelled(backend, spec.window.host_window);
    if (!host) return base::fail("no window labelled " + spec.window.host_window + " to host it");
  }

  auto state = std::make_shared<WindowState>();
  state->backend = backend.weak_from_this();
  state->spec = std::move(spec);
  state->page->host = state;
  state->page->timers = backend.timers;
  const WindowSpec& ws = state->spec.window;
  state->hide_on_close = ws.hide_on_close;
  state->hidden_by_close = ws.start_hidden;

  if (host) {
    state->hosted = true;
    state->host = host;
    state->window = host->window;
  } else {
    make_toplevel(backend, state);
  }

  auto content = adopt_gref(webkit_user_content_manager_new());
  webkit::install_page_scripts(content.get(), state->page);
  webkit::load_spelling_on_first_focus(content.get(), [weak = backend.weak_from_this()] {
    auto b = weak.lock();
    if (!b || b->spelling_loaded || !b->context) return;
    b->spelling_loaded = true;
    webkit::enable_spell_checking(b->context.get());
  });
  webkit::follow_page_focus(content.get(), [weak = std::weak_ptr<WindowState>(state)] {
    if (auto window = weak.lock()) give_the_keyboard_to_the_page(*window);
  });
  GRef<WebKitSettings> settings = webkit::make_web_view_settings();
  state->page->view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", backend.web_context(), "network-session", network,
      "user-content-manager", content.get(), "settings", settings.get(), nullptr));

  state->column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(state->column), build_header_bar(state));
  gtk_box_append(GTK_BOX(state->column), build_content(*state));
  // Added behind the page shown there: a hosted page shows when asked to.
  gtk_stack_add_child(GTK_STACK(host ? host->pages : state->pages), state->column);
  add_window_actions(state);
  update_primary_menu(*state, backend.menu);
  install_shortcuts(*state, backend.menu);
  let_escape_press_the_notice_button(*state);
  set_size_limits(*state);

  connect_window_signals(state);

  backend.windows.push_back(state);
  if (ws.start_url)
    webkit::load_start_url(state->page, *ws.start_url);
  else
    webkit_web_view_load_uri(state->view(), webkit::local_asset_address(ws.asset).c_str());
  if (!host) gtk_widget_grab_focus(GTK_WIDGET(state->view()));
  return std::shared_ptr<PlatformWindow>(std::make_shared<Gtk4PlatformWindow>(state));
}

WebKitWebView* web_view_of(const PlatformWindow& window) {
  auto* w = dynamic_cast<const Gtk4PlatformWindow*>(&window);
  return w ? w->state().view() : nullptr;
}

GtkWindow* gtk_window_of(const PlatformWindow& window) {
  auto* w = dynamic_cast<const Gtk4PlatformWindow*>(&window);
  return w ? w->state().window : nullptr;
}

}  // namespace fw::gtk4

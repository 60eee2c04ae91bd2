// One window: a GtkWindow holding the menu bar (when the app has one) above a WebKitWebView.
#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "framework/gtk/backend.h"
#include "url/url.h"

namespace fw::gtk {
namespace {

// The size, and the position once the window is on screen, as GTK has them now; only worth
// keeping outside the maximized and full-screen states.
void read_normal_geometry(GtkWindow* window, int& width, int& height, std::optional<int>& x,
                          std::optional<int>& y) {
  gtk_window_get_size(window, &width, &height);
  if (!gtk_widget_get_mapped(GTK_WIDGET(window)) || compositor_places_windows(window)) return;
  int left = 0, top = 0;
  gtk_window_get_position(window, &left, &top);
  x = left;
  y = top;
}

constexpr const char* kClosed = "the window is closed";

class GtkPlatformWindow final : public PlatformWindow {
 public:
  explicit GtkPlatformWindow(std::shared_ptr<WindowCore> core) : core_(std::move(core)) {}

  const std::string& label() const override { return core_->spec.window.label; }

  base::Status show() override {
    if (core_->closed()) return base::fail(kClosed);
    gtk_window_present(core_->window);
    return {};
  }

  base::Status focus() override {
    if (core_->closed()) return base::fail(kClosed);
    gtk_window_present(core_->window);
    gtk_widget_grab_focus(GTK_WIDGET(core_->view()));
    return {};
  }

  base::Status eval(std::string_view script) override {
    if (core_->closed()) return base::fail(kClosed);
    // Nobody waits for the result, and a script error is the script's own business.
    webkit_web_view_evaluate_javascript(core_->view(), script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
  }

  base::Status navigate(const url::Url& to) override {
    if (core_->closed()) return base::fail(kClosed);
    webkit_web_view_load_uri(core_->view(), to.href().c_str());
    return {};
  }

  base::Result<std::string> current_url() const override {
    if (core_->closed()) return base::fail(kClosed);
    const char* uri = webkit_web_view_get_uri(core_->view());
    return std::string(uri ? uri : "");
  }

  base::Result<std::string> asset_url() const override {
    if (core_->closed()) return base::fail(kClosed);
    return webkit::local_asset_address(core_->spec.window.asset);
  }

  double zoom() const override {
    return core_->closed() ? 1.0 : webkit_web_view_get_zoom_level(core_->view());
  }
  base::Status set_zoom(double level) override {
    if (core_->closed()) return base::fail(kClosed);
    webkit_web_view_set_zoom_level(core_->view(), level);
    return {};
  }
  base::Status find() override {
    if (core_->closed()) return base::fail(kClosed);
    open_find_bar(core_);
    return {};
  }
  base::Status find_next(bool backwards) override {
    if (core_->closed()) return base::fail(kClosed);
    find_again(core_, backwards);
    return {};
  }
  base::Status print() override {
    if (core_->closed()) return base::fail(kClosed);
    print_page(*core_);
    return {};
  }
  base::Status show_notice(NoticeBar bar) override {
    if (core_->closed()) return base::fail(kClosed);
    show_notice_bar(*core_, std::move(bar));
    return {};
  }
  base::Status hide_notice() override {
    if (core_->closed()) return base::fail(kClosed);
    hide_notice_bar(*core_);
    return {};
  }
  base::Status close_window() override {
    if (core_->closed()) return base::fail(kClosed);
    gtk_window_close(core_->window);
    return {};
  }
  base::Status set_hide_on_close(bool hide) override {
    if (core_->closed()) return base::fail(kClosed);
    core_->hide_on_close = hide;
    return {};
  }

  WindowGeometry geometry() const override {
    const WindowCore& c = *core_;
    WindowGeometry g;
    g.maximized = c.maximized;
    g.fullscreen = c.fullscreen;
    g.width = c.normal_width;
    g.height = c.normal_height;
    g.x = c.normal_x;
    g.y = c.normal_y;
    if (c.closed()) {
      g.visible = false;
      return g;
    }
    if (!c.maximized && !c.fullscreen) read_normal_geometry(c.window, g.width, g.height, g.x, g.y);
    g.height = std::max(1, g.height - c.chrome_height());
    // A window hidden by closing it comes back shown at the next start.
    g.visible = gtk_widget_get_visible(GTK_WIDGET(c.window)) || c.hidden_by_close;
    g.decorated = gtk_window_get_decorated(c.window);
    return g;
  }

  void apply_geometry(const WindowGeometry& g) override {
    WindowCore& c = *core_;
    if (c.closed()) return;
    gtk_window_set_decorated(c.window, g.decorated);
    if (g.width > 0 && g.height > 0) {
      const int window_height = g.height + c.chrome_height();
      gtk_window_resize(c.window, g.width, window_height);
      c.normal_width = g.width;
      c.normal_height = window_height;
    }
    if (g.x && g.y && compositor_places_windows(c.window)) {
      // Kept as it was, for the next session that can use it.
      c.normal_x = g.x;
      c.normal_y = g.y;
    } else if (g.x && g.y && on_some_monitor(*g.x, *g.y, g.width, g.height)) {
      gtk_window_move(c.window, *g.x, *g.y);
      c.normal_x = g.x;
      c.normal_y = g.y;
    }
    if (g.maximized)
      gtk_window_maximize(c.window);
    else
      gtk_window_unmaximize(c.window);
    if (g.fullscreen)
      gtk_window_fullscreen(c.window);
    else
      gtk_window_unfullscreen(c.window);
    if (g.visible)
      gtk_window_present(c.window);
    else
      gtk_widget_hide(GTK_WIDGET(c.window));
  }

  WindowCore& core() const { return *core_; }

 private:
  // A remembered position is used only while the window's top-left corner, where its title
  // bar is, lands on a monitor; one from a monitor that is gone leaves the placement to the
  // window manager.
  bool on_some_monitor(int x, int y, int width, int height) const {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(core_->window));
    const int w = width > 0 ? width : 100, h = height > 0 ? height : 100;
    const GdkRectangle window{x, y, std::min(w, 100), std::min(h, 100)};
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      GdkRectangle area;
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
      GdkRectangle overlap;
      if (gdk_rectangle_intersect(&window, &area, &overlap) && overlap.width * overlap.height >= 50 * 50)
        return true;
    }
    return false;
  }

  std::shared_ptr<WindowCore> core_;
};

// --- signal handlers; their user data is a shared reference to the WindowCore.

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  WindowCore& core = shared_data<WindowCore>(data);
  auto backend = core.backend.lock();
  if (core.hide_on_close && !(backend && backend->quitting)) {
    // The app keeps running with its page; showing the window again finds it as it was.
    core.hidden_by_close = true;
    gtk_widget_hide(GTK_WIDGET(core.window));
    if (core.spec.window.on_hidden_by_close) core.spec.window.on_hidden_by_close();
    return TRUE;
  }
  if (core.spec.on_closing) core.spec.on_closing();
  return FALSE;  // then close
}

void on_destroy(GtkWidget*, gpointer data) {
  WindowCore& core = shared_data<WindowCore>(data);
  if (core.closed()) return;
  close_popups(core);
  core.window = nullptr;
  core.page->window_gone();
  core.box = nullptr;
  core.menu_bar = nullptr;
  core.find_bar = core.find_entry = nullptr;
  core.notice_bar = core.notice_label = core.notice_button = nullptr;
  core.notice_action = nullptr;
  if (auto backend = core.backend.lock()) backend->window_destroyed(&core);
}

// Size and position settle a moment after the configure event (GTK updates its own idea of
// the size after this handler), and a drag brings many; one update after them is enough.
struct GeometryIdle {
  std::shared_ptr<WindowCore> core;
};
void schedule_geometry_update(const std::shared_ptr<WindowCore>& core) {
  if (std::exchange(core->geometry_update_pending, true)) return;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer p) -> gboolean {
        WindowCore& c = *static_cast<GeometryIdle*>(p)->core;
        c.geometry_update_pending = false;
        if (c.closed()) return G_SOURCE_REMOVE;
        if (!c.maximized && !c.fullscreen)
          read_normal_geometry(c.window, c.normal_width, c.normal_height, c.normal_x, c.normal_y);
        c.geometry_changed();
        return G_SOURCE_REMOVE;
      },
      new GeometryIdle{core}, [](gpointer p) { delete static_cast<GeometryIdle*>(p); });
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  schedule_geometry_update(*static_cast<std::shared_ptr<WindowCore>*>(data));
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& core = *static_cast<std::shared_ptr<WindowCore>*>(data);
  core->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  core->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  schedule_geometry_update(core);
  return FALSE;
}

void on_visibility(GtkWidget* widget, gpointer data) {
  auto& core = *static_cast<std::shared_ptr<WindowCore>*>(data);
  if (gtk_widget_get_visible(widget)) core->hidden_by_close = false;
  schedule_geometry_update(core);
}

// The theme's icon called `name`, for the window manager's title bar and task switcher. Given
// the name, GTK 3 loads every size the theme has, up to the 256 px one and the scalable one,
// and keeps them all for as long as the window lives (some 1.5 MB of the app's memory), and
// the scalable one brings the SVG renderer into the process (5.6 MB more). No window manager
// shows more than the sizes up to 128 px, which the bitmaps give. On Wayland the compositor takes the
// icon from the desktop entry that the application id names, and this is not used.
void set_window_icon(GtkWindow* window, const std::string& name) {
  GtkIconTheme* theme = gtk_icon_theme_get_for_screen(gtk_window_get_screen(window));
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64, 128}) {
    GdkPixbuf* icon = gtk_icon_theme_load_icon(
        theme, name.c_str(), size, GtkIconLookupFlags(GTK_ICON_LOOKUP_FORCE_SIZE | GTK_ICON_LOOKUP_NO_SVG), nullptr);
    if (icon) icons = g_list_append(icons, icon);
  }
  gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace

int WindowCore::chrome_height() const {
  if (closed() || !menu_bar || !gtk_widget_get_visible(menu_bar)) return 0;
  int natural = 0;
  gtk_widget_get_preferred_height(menu_bar, nullptr, &natural);
  return natural;
}

void WindowCore::update_size_hints() {
  if (closed()) return;
  const WindowSpec& ws = spec.window;
  const int chrome = chrome_height();
  if (ws.inner_size.width > 0 && ws.inner_size.height > 0 && !gtk_widget_get_realized(GTK_WIDGET(window))) {
    gtk_window_set_default_size(window, ws.inner_size.width, ws.inner_size.height + chrome);
    normal_width = ws.inner_size.width;
    normal_height = ws.inner_size.height + chrome;
  }
  if (ws.min_inner_size.width > 0 || ws.min_inner_size.height > 0) {
    // The web view's own minimum holds on every display server (a Wayland compositor need not
    // honour size hints, and GTK resizes the window itself there); the hints tell an X window
    // manager the same before the user drags.
    gtk_widget_set_size_request(GTK_WIDGET(view()), ws.min_inner_size.width > 0 ? ws.min_inner_size.width : -1,
                                ws.min_inner_size.height > 0 ? ws.min_inner_size.height : -1);
    GdkGeometry hints{};
    hints.min_width = ws.min_inner_size.width;
    hints.min_height = ws.min_inner_size.height + chrome;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
}

void WindowCore::show_for_the_person() {
  if (!closed() && hidden_by_close) gtk_window_present(window);
}

void WindowCore::geometry_changed() const {
  if (spec.on_geometry_changed) spec.on_geometry_changed();
}

void connect_window_signals(const std::shared_ptr<WindowCore>& core) {
  connect_shared(core->window, "delete-event", G_CALLBACK(on_delete), core);
  connect_shared(core->window, "destroy", G_CALLBACK(on_destroy), core);
  connect_shared(core->window, "configure-event", G_CALLBACK(on_configure), core);
  connect_shared(core->window, "window-state-event", G_CALLBACK(on_window_state), core);
  connect_shared(core->window, "show", G_CALLBACK(on_visibility), core, /*after=*/true);
  connect_shared(core->window, "hide", G_CALLBACK(on_visibility), core, /*after=*/true);
  webkit::decide_navigations(core->page, [weak = std::weak_ptr<WindowCore>(core)](const url::Url& to) {
    auto opener = weak.lock();
    return opener ? create_popup(opener, to) : nullptr;
  });
  webkit::watch_load_failures(core->page);
  webkit::watch_page_loads(core->page);
  webkit::answer_client_certificate_requests(core->page);
}

std::shared_ptr<PlatformWindow> platform_window_of(std::shared_ptr<WindowCore> core) {
  return std::make_shared<GtkPlatformWindow>(std::move(core));
}

base::Result<std::shared_ptr<PlatformWindow>> build_window(Backend& backend, PlatformWindowSpec spec) {
  if (auto ready = backend.ensure_application(); !ready) return base::fail(ready.error());

  auto core = std::make_shared<WindowCore>();
  core->backend = backend.weak_from_this();
  core->spec = std::move(spec);
  core->page->host = core;
  core->page->timers = backend.timers;
  const WindowSpec& ws = core->spec.window;
  core->hide_on_close = ws.hide_on_close;
  core->hidden_by_close = ws.start_hidden;

  core->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // The application object owns its windows; their actions and shortcuts come from it.
  gtk_application_add_window(backend.application.get(), core->window);
  add_window_actions(core);
  gtk_window_set_title(core->window, ws.title.c_str());
  if (!core->spec.icon_name.empty()) set_window_icon(core->window, core->spec.icon_name);

  core->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(core->window), core->box);

  auto content = adopt_gref(webkit_user_content_manager_new());
  webkit::install_page_scripts(content.get(), core->page);
  webkit::load_spelling_on_first_focus(content.get(), [weak = backend.weak_from_this()] {
    auto b = weak.lock();
    if (!b || b->spelling_loaded || !b->context) return;
    b->spelling_loaded = true;
    webkit::enable_spell_checking(b->context.get());
  });
  webkit::follow_page_focus(content.get(), [weak = std::weak_ptr<WindowCore>(core)] {
    if (auto window = weak.lock()) give_the_keyboard_to_the_page(*window);
  });
  GRef<WebKitSettings> settings = webkit::make_web_view_settings();
  core->page->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.web_context(),
                                            "user-content-manager", content.get(), "settings",
                                            settings.get(), nullptr));
  gtk_box_pack_start(GTK_BOX(core->box), GTK_WIDGET(core->view()), TRUE, TRUE, 0);
  gtk_widget_show_all(core->box);
  if (backend.menu)
    attach_menu_bar(*core, *backend.menu);  // sets the size hints with the bar's height
  else
    core->update_size_hints();

  connect_window_signals(core);
  send_keys_to_the_page_first(core);

  backend.windows.push_back(core);
  if (ws.start_url)
    webkit::load_start_url(core->page, *ws.start_url);
  else
    webkit_web_view_load_uri(core->view(), webkit::local_asset_address(ws.asset).c_str());
  gtk_widget_grab_focus(GTK_WIDGET(core->view()));
  return std::shared_ptr<PlatformWindow>(std::make_shared<GtkPlatformWindow>(core));
}

WebKitWebView* web_view_of(const PlatformWindow& window) {
  auto* w = dynamic_cast<const GtkPlatformWindow*>(&window);
  return w ? w->core().view() : nullptr;
}

GtkWindow* gtk_window_of(const PlatformWindow& window) {
  auto* w = dynamic_cast<const GtkPlatformWindow*>(&window);
  return w ? w->core().window : nullptr;
}

}  // namespace fw::gtk

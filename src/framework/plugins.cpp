/*
 * Implements the framework's built-in plugins, which answer page commands through the Responder
 * passed to them. A handler returns true once it has taken a command, even if it rejects it, and
 * false for a name it does not know. The init methods fetch platform services or load saved state,
 * so notifications, link opening and stored geometry depend on them having run. Window geometry
 * collects in a mutex-guarded store and reaches the disk after a short delay, when a window
 * closes, or when a page asks.
 */
#include "framework/plugins.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/assets.h"
#include "framework/command_args.h"
#include "framework/outside_schemes.h"
#include "framework/settings_file.h"
#include "url/url.h"

namespace fw {
namespace embedded {
extern const std::uint8_t opener_links_js[];
extern const std::size_t opener_links_js_size;
}  // namespace embedded

namespace {

// The opener's click listener (opener_links.js, embedded when the framework is built).
std::string_view opener_links_script() {
  // The length comes from the separate size symbol, so the embedded bytes need no terminating
  // zero.
  return {reinterpret_cast<const char*>(embedded::opener_links_js), embedded::opener_links_js_size};
}

}  // namespace

bool CorePlugin::handle(const AppHandle& app, std::string_view command, const Invocation&,
                        const Responder& reply) {
  // The comma operator sends the answer first and then yields true, so one statement both replies
  // and claims the command.
  if (command == "name") return reply.resolve(app.info().product_name), true;
  if (command == "version") return reply.resolve(app.info().version), true;
  if (command == "identifier") return reply.resolve(app.info().identifier), true;
  return false;
}

bool WindowQueriesPlugin::handle(const AppHandle&, std::string_view command, const Invocation& call,
                                 const Responder& reply) {
  if (command == "label") return reply.resolve(call.window_label), true;
  if (command == "url") {
    if (!call.window) return reply.reject("the window is closed"), true;
    auto url = call.window->current_url();
    if (url)
      reply.resolve(*url);
    else
      reply.reject(url.error());
    return true;
  }
  return false;
}

// --- notifications

void NotificationPlugin::init(const AppHandle& app, Platform& platform) {
  notifier_ = platform.make_notifier(app.info().product_name);
  app_ = app.weak();
}

bool NotificationPlugin::handle(const AppHandle&, std::string_view command, const Invocation& call,
                                const Responder& reply) {
  if (command == "is_permission_granted") return reply.resolve(true), true;
  if (command == "request_permission") return reply.resolve("granted"), true;
  if (command != "notify") return false;
  auto title = string_arg(call, "title", reply);
  if (!title) return true;
  auto body = string_arg(call, "body", reply);
  if (!body) return true;
  // The callback holds its own copy of the reply, because the outcome may arrive long after this
  // handler has returned true.
  notify(call.window_label, *title, *body, [reply](base::Status shown) { settle(reply, shown); });
  return true;
}

// The service check comes before the budget, so a missing notifier uses up none of the window's
// allowance. Both refusals run `done` inside this call; otherwise the notifier receives it and
// reports later.
void NotificationPlugin::notify(std::string_view window_label, std::string_view title,
                                std::string_view body, Notifier::Done done) {
  if (!notifier_) return done(base::fail("the notification service is not registered"));
  // Nothing is shown past the budget.
  if (!budgets_.take(window_label)) return done(base::fail(kNotificationsHeldBack));
  // A click shows the page that sent it, in its window, as it was.
  notifier_->show(title, body, std::move(done), [app = app_, label = std::string(window_label)] {
    // The click may come after the app or the window is gone, so the app is held weakly and the
    // window is looked up again by its copied label.
    if (auto handle = AppHandle::from_weak(app))
      if (auto window = handle->get_window(label)) (void)window->show();
  });
}

// --- URL opener

std::string OpenerPlugin::page_script() const {
  // The script text is used as a function expression and called with two JSON literals: the list
  // of protocols, each scheme with a colon appended (`https` would become `https:`), and the local
  // asset origin.
  Json protocols = Json::array();
  for (std::string_view scheme : kOutsideSchemes) protocols.push_back(std::string(scheme) + ":");
  return std::string(opener_links_script()) + "(" + protocols.dump() + ", " +
         Json(std::string(kLocalAssetOrigin)).dump() + ");\n";
}

void OpenerPlugin::init(const AppHandle&, Platform& platform) {
  opener_ = platform.make_url_opener();
}

// An address that does not parse is out of scope, just like one whose scheme stays inside.
bool OpenerPlugin::in_scope(std::string_view url) {
  auto parsed = url::parse(url);
  return parsed && goes_outside(parsed->scheme());
}

// Parses and checks the scheme itself, so callers need not have used in_scope() first. The gate is
// asked last, so an address refused for its form or scheme never reaches it. What is opened is
// rebuilt from the parsed URL, not the caller's text.
base::Status OpenerPlugin::open_outside(std::string_view address, bool user_gesture) {
  auto parsed = url::parse(address);
  if (!parsed) return base::fail(std::string(url::describe(parsed.error())));
  if (!goes_outside(parsed->scheme()))
    return base::fail("Only web and email links open outside the app.");
  if (!opener_) return base::fail("the URL opener service is not registered");
  if (!gate_.admit(user_gesture)) return base::fail(kTooManyHandOffs);
  return opener_->open(without_mail_attachments(*parsed).href());
}

bool OpenerPlugin::handle(const AppHandle&, std::string_view command, const Invocation& call,
                          const Responder& reply) {
  if (command == "open_url") {
    auto url = string_arg(call, "url", reply);
    if (!url) return true;
    if (!in_scope(*url)) return reply.reject("Not allowed to open url " + *url), true;
    settle(reply, open_outside(*url, call.user_gesture));
    return true;
  }
  if (command == "reveal_item_in_dir") {
    auto path = string_arg(call, "path", reply);
    if (!path) return true;
    // For `/home/a/b.txt` the folder is `/home/a`; a bare `b.txt` has an empty parent and is
    // rejected below, as is the relative `docs/b.txt`.
    std::filesystem::path folder = std::filesystem::path(*path).parent_path();
    if (folder.empty() || !folder.is_absolute()) return reply.reject("not an absolute path"), true;
    settle(reply, opener_->open("file://" + folder.string()));
    return true;
  }
  return false;
}

// --- window state

std::map<std::string, WindowGeometry> WindowStatePlugin::parse(std::string_view text) {
  std::map<std::string, WindowGeometry> out;
  // With exceptions off, malformed text gives a discarded value, which is not an object, so a
  // damaged file yields an empty map.
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return out;
  for (const auto& item : doc.items()) {
    // Named references, not structured bindings: the lambdas below capture `entry`, which
    // Clang 14 does not allow for a binding.
    const std::string& label = item.key();
    const Json& entry = item.value();
    if (!entry.is_object()) continue;
    auto number = [&](const char* key) -> std::optional<int> {
      auto it = entry.find(key);
      // Only JSON integers count: 800 is accepted, while 800.0 or "800" is treated as absent.
      if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
      return it->get<int>();
    };
    auto flag = [&](const char* key, bool fallback) {
      auto it = entry.find(key);
      return it != entry.end() && it->is_boolean() ? it->get<bool>() : fallback;
    };
    auto width = number("width"), height = number("height");
    // A size is the one thing an entry must have; without a positive width and height the whole
    // entry is dropped.
    if (!width || !height || *width <= 0 || *height <= 0) continue;
    WindowGeometry g;
    g.width = *width;
    g.height = *height;
    g.x = number("x");
    g.y = number("y");
    // A position is kept only as a pair. An entry with width 800, height 600 and x 10 but no y
    // becomes an 800 by 600 window with no position.
    if (!g.x || !g.y) g.x = g.y = std::nullopt;
    g.maximized = flag("maximized", false);
    g.visible = flag("visible", true);
    g.decorated = flag("decorated", true);
    g.fullscreen = flag("fullscreen", false);
    out[label] = g;
  }
  return out;
}

std::string WindowStatePlugin::serialize(const std::map<std::string, WindowGeometry>& windows) {
  Json doc = Json::object();
  for (const auto& [label, g] : windows) {
    Json entry = {{"width", g.width},     {"height", g.height},       {"maximized", g.maximized},
                  {"visible", g.visible}, {"decorated", g.decorated}, {"fullscreen", g.fullscreen}};
    // Written only as a pair, matching what parse() accepts; a window without a position gets
    // neither key.
    if (g.x && g.y) {
      entry["x"] = *g.x;
      entry["y"] = *g.y;
    }
    doc[label] = entry;
  }
  return doc.dump(2) + "\n";
}

void WindowStatePlugin::init(const AppHandle& app, Platform&) {
  const SettingsFile file(app, kFileName);
  // Without a settings folder `file` stays empty: geometry is still remembered in memory, but
  // nothing is written.
  if (!file.path()) return;
  std::lock_guard lock(store_->mutex);
  store_->file = file.path();
  if (auto text = file.read()) store_->windows = parse(*text);
}

std::optional<WindowGeometry> WindowStatePlugin::saved_geometry(const AppHandle&,
                                                                const std::string& label) {
  std::lock_guard lock(store_->mutex);
  auto it = store_->windows.find(label);
  if (it == store_->windows.end()) return std::nullopt;
  return it->second;
}

void WindowStatePlugin::window_changed(const AppHandle& app, PlatformWindow& window) {
  {
    std::lock_guard lock(store_->mutex);
    // The map is updated on every change, even while a save is pending, because the write takes
    // its snapshot only when it runs.
    store_->windows[window.label()] = window.geometry();
    // Resizing reports many changes; one write a little later covers them all.
    if (store_->save_pending || !store_->file) return;
    store_->save_pending = true;
  }
  // The timer only starts the write: the disk is never waited for on the main thread.
  const bool posted =
      app.post_to_main_after(kSaveDelay, [app = app.weak(), store = std::weak_ptr<Store>(store_)] {
        // Weak references keep a waiting timer from prolonging the life of the app or the store;
        // if either is gone, no write is started.
        auto running = AppHandle::from_weak(app);
        auto live = store.lock();
        if (running && live)
          running->executor().spawn(save_in_background(running->executor(), live));
      });
  if (!posted) {
    // Without this reset, a failed post would leave the flag set and later changes would never
    // schedule a write. The mutex is not recursive, so the block above must have released it by
    // now.
    std::lock_guard lock(store_->mutex);
    store_->save_pending = false;
  }
}

// Saves at once instead of through the timer, since a timer still waiting when the event loop ends
// is dropped.
void WindowStatePlugin::window_closing(const AppHandle&, PlatformWindow& window) {
  store_->remember(window);
  store_->save();
}

Task<void> WindowStatePlugin::save_in_background(Executor& executor, std::shared_ptr<Store> store) {
  // The job shares ownership of the store, so it stays alive through the write even if the plugin
  // is destroyed meanwhile.
  auto write = [store] { store->save(); };
  auto done = co_await executor.blocking(write);
  (void)done;  // a failed write keeps the previous file; the next change tries again
}

void WindowStatePlugin::Store::remember(const PlatformWindow& window) {
  std::lock_guard lock(mutex);
  windows[window.label()] = window.geometry();
}

void WindowStatePlugin::Store::save() {
  // Taken before the snapshot, so whichever save writes later also holds the later state. The
  // order is always `write_mutex`, then `mutex`; the second is released before the disk write, so
  // window changes do not wait for the disk.
  std::lock_guard writing(write_mutex);
  std::string text;
  std::filesystem::path path;
  {
    std::lock_guard lock(mutex);
    // Cleared under the same lock as the snapshot: a change before it is in this text, and one
    // after it schedules a new write.
    save_pending = false;
    if (!file) return;
    path = *file;
    text = serialize(windows);
  }
  (void)SettingsFile(path).write(text);
}

bool WindowStatePlugin::handle(const AppHandle&, std::string_view command, const Invocation& call,
                               const Responder& reply) {
  if (command == "filename") return reply.resolve(kFileName), true;
  if (command == "save_window_state") {
    // Only the calling window's geometry is refreshed; the others are written as last recorded.
    if (auto* w = dynamic_cast<PlatformWindow*>(call.window.get())) store_->remember(*w);
    store_->save();
    reply.resolve(nullptr);
    return true;
  }
  if (command == "restore_state") {
    auto label = string_arg(call, "label", reply);
    if (!label) return true;
    auto saved = saved_geometry(AppHandle(nullptr), *label);
    auto* w = dynamic_cast<PlatformWindow*>(call.window.get());
    // A page can restore only the window it calls from. Another window's label, or one with
    // nothing saved, changes nothing and still resolves.
    if (saved && w && w->label() == *label) w->apply_geometry(*saved);
    reply.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace fw

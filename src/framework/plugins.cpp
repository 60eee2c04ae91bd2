#include "framework/plugins.h"

#include <chrono>
#include <thread>

#include "base/files.h"

namespace fw {
namespace {

bool string_arg(const Invocation& call, const char* key, std::string& out, const Responder& reply) {
  if (!call.args.is_object() || !call.args.contains(key) || !call.args[key].is_string()) {
    reply.reject("invalid args `" + std::string(key) + "` for command `" + call.command +
                 "`: expected a string");
    return false;
  }
  out = call.args[key].get<std::string>();
  return true;
}

void settle(const Responder& reply, const base::Status& status) {
  if (status)
    reply.resolve(nullptr);
  else
    reply.reject(status.error());
}

}  // namespace

bool CorePlugin::handle(const AppHandle& app, std::string_view command, const Invocation&,
                        const Responder& reply) {
  if (command == "name") return reply.resolve(app.info().product_name), true;
  if (command == "version") return reply.resolve(app.info().version), true;
  if (command == "identifier") return reply.resolve(app.info().identifier), true;
  return false;
}

bool WindowQueriesPlugin::handle(const AppHandle&, std::string_view command,
                                 const Invocation& call, const Responder& reply) {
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

std::string NotificationPlugin::page_script() const {
  return R"JS((function () {
  var bridge = window.__TARNWICK__;
  if (!bridge) return;
  function Notification(title, options) {
    this.title = String(title);
    this.body = options && options.body != null ? String(options.body) : '';
    bridge.invoke('plugin:notification|notify', { title: this.title, body: this.body })
      .catch(function () {});
  }
  Notification.permission = 'granted';
  Notification.requestPermission = function (callback) {
    if (typeof callback === 'function') callback('granted');
    return Promise.resolve('granted');
  };
  Notification.prototype.close = function () {};
  window.Notification = Notification;
})();
)JS";
}

void NotificationPlugin::init(const AppHandle& app, Platform& platform) {
  notifier_ = platform.make_notifier(app.info().product_name);
}

bool NotificationPlugin::handle(const AppHandle&, std::string_view command,
                                const Invocation& call, const Responder& reply) {
  if (command == "is_permission_granted") return reply.resolve(true), true;
  if (command == "request_permission") return reply.resolve("granted"), true;
  if (command != "notify") return false;
  std::string title, body;
  if (!string_arg(call, "title", title, reply) || !string_arg(call, "body", body, reply))
    return true;
  settle(reply, notifier_->show(title, body));
  return true;
}

// --- URL opener

std::string OpenerPlugin::page_script() const {
  // A primary click that nothing handled yet, without Command or Option, on a link that
  // targets a new window (or is Control- or Shift-clicked) opens in the default browser.
  return R"JS((function () {
  var bridge = window.__TARNWICK__;
  if (!bridge) return;
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!link || !link.href) return;
    var base = document.querySelector('base[target]');
    var target = link.target || (base ? base.target : '');
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try { url = new URL(link.href); } catch (e) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    event.preventDefault();
    bridge.invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  });
})();
)JS";
}

void OpenerPlugin::init(const AppHandle&, Platform& platform) {
  opener_ = platform.make_url_opener();
}

bool OpenerPlugin::in_scope(std::string_view url) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
    if (url.substr(0, prefix.size()) == prefix) return true;
  return false;
}

bool OpenerPlugin::handle(const AppHandle&, std::string_view command, const Invocation& call,
                          const Responder& reply) {
  if (command == "open_url") {
    std::string url;
    if (!string_arg(call, "url", url, reply)) return true;
    if (!in_scope(url)) return reply.reject("Not allowed to open url " + url), true;
    settle(reply, opener_->open(url));
    return true;
  }
  if (command == "reveal_item_in_dir") {
    std::string path;
    if (!string_arg(call, "path", path, reply)) return true;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty() || !folder.is_absolute()) return reply.reject("not an absolute path"), true;
    settle(reply, opener_->open("file://" + folder.string()));
    return true;
  }
  return false;
}

// --- window state

std::map<std::string, WindowGeometry> WindowStatePlugin::parse(std::string_view text) {
  std::map<std::string, WindowGeometry> out;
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
      if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
      return it->get<int>();
    };
    auto flag = [&](const char* key, bool fallback) {
      auto it = entry.find(key);
      return it != entry.end() && it->is_boolean() ? it->get<bool>() : fallback;
    };
    auto width = number("width"), height = number("height");
    if (!width || !height || *width <= 0 || *height <= 0) continue;
    WindowGeometry g;
    g.width = *width;
    g.height = *height;
    g.x = number("x");
    g.y = number("y");
    if (!g.x || !g.y) g.x = g.y = std::nullopt;
    g.maximized = flag("maximized", false);
    g.visible = flag("visible", true);
    g.decorated = flag("decorated", true);
    g.fullscreen = flag("fullscreen", false);
    out[label] = g;
  }
  return out;
}

std::string WindowStatePlugin::serialise(const std::map<std::string, WindowGeometry>& windows) {
  Json doc = Json::object();
  for (const auto& [label, g] : windows) {
    Json entry = {{"width", g.width},         {"height", g.height},
                  {"maximized", g.maximized}, {"visible", g.visible},
                  {"decorated", g.decorated}, {"fullscreen", g.fullscreen}};
    if (g.x && g.y) {
      entry["x"] = *g.x;
      entry["y"] = *g.y;
    }
    doc[label] = entry;
  }
  return doc.dump(2) + "\n";
}

void WindowStatePlugin::init(const AppHandle& app, Platform&) {
  auto folder = app.app_config_dir();
  if (!folder) return;
  file_ = *folder / kFileName;
  if (auto text = base::read_file(*file_)) windows_ = parse(*text);
}

std::optional<WindowGeometry> WindowStatePlugin::saved_geometry(const AppHandle&,
                                                                const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

void WindowStatePlugin::window_changed(const AppHandle& app, PlatformWindow& window) {
  std::lock_guard lock(mutex_);
  windows_[window.label()] = window.geometry();
  // Resizing reports many changes; one write a little later covers them all.
  if (save_pending_ || !file_) return;
  save_pending_ = true;
  app.executor().spawn(save_soon(app));
}

void WindowStatePlugin::window_closing(const AppHandle&, PlatformWindow& window) {
  {
    std::lock_guard lock(mutex_);
    windows_[window.label()] = window.geometry();
  }
  save_now();
}

Task<void> WindowStatePlugin::save_soon(AppHandle app) {
  auto done = co_await app.executor().blocking([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    save_now();
  });
  (void)done;  // a failed write keeps the previous file; the next change tries again
}

void WindowStatePlugin::save_now() {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    save_pending_ = false;
    if (!file_) return;
    text = serialise(windows_);
  }
  if (base::create_directories(file_->parent_path()))
    (void)base::write_file_atomically(*file_, text);
}

bool WindowStatePlugin::handle(const AppHandle&, std::string_view command,
                               const Invocation& call, const Responder& reply) {
  if (command == "filename") return reply.resolve(kFileName), true;
  if (command == "save_window_state") {
    if (call.window)
      if (auto* w = dynamic_cast<PlatformWindow*>(call.window.get())) {
        std::lock_guard lock(mutex_);
        windows_[w->label()] = w->geometry();
      }
    save_now();
    reply.resolve(nullptr);
    return true;
  }
  if (command == "restore_state") {
    std::string label;
    if (!string_arg(call, "label", label, reply)) return true;
    auto saved = saved_geometry(AppHandle(nullptr), label);
    auto* w = dynamic_cast<PlatformWindow*>(call.window.get());
    if (saved && w && w->label() == label) w->apply_geometry(*saved);
    reply.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace fw

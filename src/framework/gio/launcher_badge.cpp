// The count on the app's launcher icon: the com.canonical.Unity.LauncherEntry signal, which
// Ubuntu's dock, KDE's task manager and others read for the desktop entry it names. It is a
// broadcast, so it needs nobody on the bus to answer.
#include <string>

#include "framework/gio/session_services.h"

namespace fw::gio {
namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kPath = "/app/tarnwick/desktop/LauncherEntry";

class UnityLauncherBadge final : public LauncherBadge {
 public:
  explicit UnityLauncherBadge(std::weak_ptr<SessionApp> app) : app_(std::move(app)) {}

  void set_count(std::optional<std::int64_t> count) override {
    auto app = app_.lock();
    const std::string identifier = app ? app->app_identifier() : std::string();
    if (identifier.empty()) return;
    if (!bus_) bus_ = adopt_gref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus_) return;
    const std::string entry = "application://" + identifier + ".desktop";
    const bool visible = count && *count > 0;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(visible ? *count : 0));
    g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(visible));
    g_dbus_connection_emit_signal(bus_.get(), nullptr, kPath, kInterface, "Update",
                                  g_variant_new("(sa{sv})", entry.c_str(), &props), nullptr);
  }

 private:
  std::weak_ptr<SessionApp> app_;
  GRef<GDBusConnection> bus_;
};

}  // namespace

std::unique_ptr<LauncherBadge> make_launcher_badge(std::weak_ptr<SessionApp> app) {
  return std::make_unique<UnityLauncherBadge>(std::move(app));
}

}  // namespace fw::gio

// The tray item: a StatusNotifierItem of our own on the session bus, registered with the
// desktop's StatusNotifierWatcher whenever one is there (KDE's, or GNOME's with the
// AppIndicator extension). The protocol is spoken with GDBus directly, so nothing here is
// tied to a toolkit. With no watcher on the bus the item stays unregistered, quietly: most
// desktops have no tray, and the launcher still shows the window again.
#include <string>

#include "framework/gio/session_services.h"

namespace fw::gio {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

class StatusNotifierItem final : public TrayItem {
 public:
  explicit StatusNotifierItem(std::weak_ptr<SessionApp> app) { menu_.app = std::move(app); }

  ~StatusNotifierItem() override {
    if (watch_) g_bus_unwatch_name(watch_);
    if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
  }

  void show(Spec spec) override {
    title_ = std::move(spec.title);
    menu_.replace(std::move(spec.menu));
    if (registration_) {
      emit("NewTitle");
      return;
    }
    // The shared session connection: the application object has made it already.
    bus_ = adopt_gref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus_ || !export_item()) return;
    // Registers now if a watcher runs, and again each time one starts (a tray restarting, a
    // desktop extension switched on later).
    watch_ = g_bus_watch_name_on_connection(bus_.get(), kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            on_watcher_appeared, nullptr, this, nullptr);
  }

  void set_tooltip(std::string_view text) override {
    if (tooltip_ == text) return;
    tooltip_ = std::string(text);
    emit("NewToolTip");
  }

 private:
  bool export_item() {
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    if (!node || !menu_.export_on(bus_.get())) return false;
    static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_.get(), kItemPath, node->interfaces[0],
                                                      &vtable, this, nullptr, nullptr);
    return registration_ != 0;
  }

  void emit(const char* signal) {
    if (registration_)
      g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, signal, nullptr,
                                    nullptr);
  }

  // The watcher takes our unique name and finds the item at its usual path there.
  static void on_watcher_appeared(GDBusConnection* bus, const char*, const char*, gpointer) {
    g_dbus_connection_call(bus, kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", g_dbus_connection_get_unique_name(bus)), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  std::string icon_name() const {
    auto app = menu_.app.lock();
    return app ? app->app_identifier() : std::string();
  }

  static void on_method_call(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant*, GDBusMethodInvocation* invocation,
                             gpointer data) {
    auto& self = *static_cast<StatusNotifierItem*>(data);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // A click on the item, or the middle button: the app comes forward, the same way as when
    // it is launched again. The context menu is the tray's own, drawn from our menu.
    if (g_strcmp0(method, "Activate") == 0 || g_strcmp0(method, "SecondaryActivate") == 0) {
      if (auto app = self.menu_.app.lock()) app->bring_forward({});
    }
  }

  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* property, GError** error, gpointer data) {
    auto& self = *static_cast<StatusNotifierItem*>(data);
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(self.icon_name().c_str());
    if (name == "Title") return g_variant_new_string(self.title_.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName") return g_variant_new_string(self.icon_name().c_str());
    if (name == "IconPixmap") return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    if (name == "OverlayIconName" || name == "AttentionIconName") return g_variant_new_string("");
    if (name == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", self.icon_name().c_str(),
                           g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           self.title_.c_str(), self.tooltip_.c_str());
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  DbusMenu menu_;
  GRef<GDBusConnection> bus_;
  guint registration_ = 0;
  guint watch_ = 0;
  std::string title_;
  std::string tooltip_;
};

}  // namespace

std::unique_ptr<TrayItem> make_tray_item(std::weak_ptr<SessionApp> app) {
  return std::make_unique<StatusNotifierItem>(std::move(app));
}

}  // namespace fw::gio

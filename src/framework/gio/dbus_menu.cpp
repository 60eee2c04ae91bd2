// The tray item's menu, as the desktop's tray reads it over the session bus: a small
// com.canonical.dbusmenu server of our own. The ready-made libraries for it are tied to GTK 3;
// this needs GDBus alone. The menu is flat: item 0 is its root, the entries follow from 1.
#include <string>

#include "framework/gio/session_services.h"

namespace fw::gio {
namespace {

// Answers the tray's calls for a flat menu out of the item list of one DbusMenu, and turns click
// events back into calls on the app. export_on() registers the object, after which GDBus hands
// calls to on_method_call() and property reads to on_get_property(). An entry's id is its position
// in `items` plus one, so ids are valid for the current list and take on new meanings when
// replace() swaps it. replace() also raises `revision` and, once the menu is exported, signals the
// tray to fetch the layout again.
constexpr const char* kInterface = "com.canonical.dbusmenu";

// GDBus checks incoming calls against this description before on_method_call() sees them, so the
// argument types here and the format strings passed to g_variant_get() and g_variant_new() must
// change together.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

// The properties of entry `id` (0 is the root).
GVariant* properties_of(const DbusMenu& menu, int id) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else {
    // The id must have passed known() and be above 0: id 3 reads items[2], while a negative one
    // would become a huge index.
    const MenuItem& item = menu.items[static_cast<size_t>(id - 1)];
    if (item.kind == MenuItem::Kind::kSeparator) {
      g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
    } else {
      // A lone underscore in a dbusmenu label marks the access key, so the label is converted
      // before it is sent.
      g_variant_builder_add(&props, "{sv}", "label",
                            g_variant_new_string(label_with_underscores_kept(item.label).c_str()));
      // Entries count as enabled by default in the protocol, so the property is sent just for a
      // disabled one.
      if (!item.enabled)
        g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(FALSE));
    }
  }
  // The result is floating: a g_variant_new() or builder call that takes it also takes ownership,
  // and any other user must sink it first.
  return g_variant_builder_end(&props);
}

// The bound is inclusive because the root takes id 0: with three entries, ids 0 to 3 are known.
// The sign is tested first, so the cast never sees a negative id.
bool known(const DbusMenu& menu, int id) {
  return id >= 0 && static_cast<size_t>(id) <= menu.items.size();
}

GVariant* layout_of(const DbusMenu& menu, int id, int depth) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Any depth but 0 expands the root, including -1, which asks for the whole tree. Entries are
  // built with depth 0 and have no children, so one level is the full menu.
  if (id == 0 && depth != 0)
    for (size_t i = 1; i <= menu.items.size(); ++i)
      g_variant_builder_add(&children, "v", layout_of(menu, static_cast<int>(i), 0));
  return g_variant_new("(i@a{sv}av)", id, properties_of(menu, id), &children);
}

// What a click on entry `id` does: what the menu bar's item would do.
void click(DbusMenu& menu, int id) {
  if (id <= 0 || !known(menu, id)) return;
  // The copy keeps the item valid if choose_menu_item() leads to replace(), which would free the
  // vector's elements.
  const MenuItem item = menu.items[static_cast<size_t>(id - 1)];  // the action may change them
  auto app = menu.app.lock();
  // A tray may still send a click for a separator or a disabled entry, so both are turned away
  // here. The locked pointer keeps the app alive during the call.
  if (!app || item.kind != MenuItem::Kind::kItem || !item.enabled) return;
  app->choose_menu_item(item);
}

void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto& menu = *static_cast<DbusMenu*>(data);
  const std::string name = method;
  if (name == "GetLayout") {
    gint32 parent = 0, depth = 0;
    // The null skips the list of property names; the reply carries all properties of each entry
    // whichever were asked for.
    g_variant_get(parameters, "(ii@as)", &parent, &depth, nullptr);
    if (!known(menu, parent))
      return g_dbus_method_invocation_return_dbus_error(
          invocation, "com.canonical.dbusmenu.Error.UnknownId", "no such menu entry");
    return g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@(ia{sv}av))", menu.revision, layout_of(menu, parent, depth)));
  }
  if (name == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(ai@as)", &ids, nullptr);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id = 0;
    // Unknown ids are left out of the reply rather than failing it, so a tray holding ids from a
    // longer, earlier menu still gets the rest.
    while (g_variant_iter_loop(ids, "i", &id))
      if (known(menu, id)) g_variant_builder_add(&out, "(i@a{sv})", id, properties_of(menu, id));
    g_variant_iter_free(ids);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  }
  if (name == "GetProperty") {
    gint32 id = 0;
    const char* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    if (known(menu, id)) {
      // g_variant_lookup_value() does not take over a floating dictionary, so it is sunk here and
      // released by hand. The value found has a reference of its own and outlives it.
      GVariant* props = g_variant_ref_sink(properties_of(menu, id));
      GVariant* value = g_variant_lookup_value(props, property, nullptr);
      g_variant_unref(props);
      if (value) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        return g_variant_unref(value);
      }
    }
    return g_dbus_method_invocation_return_dbus_error(
        invocation, "com.canonical.dbusmenu.Error.UnknownProperty", "no such property");
  }
  if (name == "Event") {
    gint32 id = 0;
    const char* event = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
    // `event` points into the call's parameters, which the invocation owns and may free once
    // answered, so the comparison comes before the reply.
    const bool clicked = g_strcmp0(event, "clicked") == 0;
    // Answered first: the action may quit the app.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (clicked) click(menu, id);
    return;
  }
  if (name == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    // Clicks are gathered first and run after the reply. With three entries, clicks on 2 and 7
    // answer with idErrors [7] and then run entry 2.
    std::vector<int> clicked;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const char* event = nullptr;
    while (g_variant_iter_loop(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
      if (!known(menu, id))
        g_variant_builder_add(&errors, "i", id);
      else if (g_strcmp0(event, "clicked") == 0)
        clicked.push_back(id);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    // An earlier click may have shortened the menu, so click() checks each id again.
    for (int each : clicked) click(menu, each);
    return;
  }
  // No update is ever requested here, because replace() already announces changes through
  // LayoutUpdated.
  if (name == "AboutToShow")
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  // A null builder stands for an empty array in g_variant_new(), so both lists are empty.
  if (name == "AboutToShowGroup")
    return g_dbus_method_invocation_return_value(invocation,
                                                 g_variant_new("(aiai)", nullptr, nullptr));
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                             "no such method");
}

// GDBus needs either a value or a set `error` from this function. The values are constants, so the
// menu pointer goes unused.
GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                          const char* property, GError** error, gpointer) {
  const std::string name = property;
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace

// GDBus holds a bare pointer to this object, so the registration must end before the object does.
DbusMenu::~DbusMenu() {
  if (registration && connection)
    g_dbus_connection_unregister_object(connection.get(), registration);
}

base::Status DbusMenu::export_on(GDBusConnection* bus) {
  // A second call is a successful no-op, even with another bus.
  if (registration) return {};
  // Parsed once and kept for the life of the process, as GDBus keeps what it exports.
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  if (!node) return base::fail("the menu's interface does not parse");
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  GUniqueOut<GError> error;
  // `this` is passed without a free function, so the menu must stay at the same address while
  // registered.
  registration = g_dbus_connection_register_object(bus, kMenuPath, node->interfaces[0], &vtable,
                                                   this, nullptr, error.out());
  if (!registration)
    return base::fail(error ? std::string(error->message) : std::string("menu not exported"));
  // GRef takes its own reference; the caller keeps the one it had.
  connection = GRef<GDBusConnection>(bus);
  return {};
}

void DbusMenu::replace(std::vector<MenuItem> entries) {
  items = std::move(entries);
  // Raised before the signal, so that the number announced equals the one GetLayout then returns.
  // It also counts changes made before the export.
  ++revision;
  // Parent 0 declares the whole menu changed. Before the export nobody can be listening and
  // `connection` is empty, so nothing is sent.
  if (registration)
    g_dbus_connection_emit_signal(connection.get(), nullptr, kMenuPath, kInterface, "LayoutUpdated",
                                  g_variant_new("(ui)", revision, 0), nullptr);
}

}  // namespace fw::gio

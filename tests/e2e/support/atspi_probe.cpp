// Reads the accessibility tree over the AT-SPI bus as a screen reader does, from a process of
// its own: an app cannot ask its own tree synchronously, since its main loop is the one that
// answers.
//
//   atspi_probe tree
//     Prints the desktop's tree (every application the registry knows and what is under it),
//     then each tree that is on the bus but hangs under nothing (a web process's page whose
//     toolkit could not embed it), one line an object: depth, role, name, states, actions,
//     tab separated. A line "#desktop" or "#detached BUS PATH" starts each tree.
//   atspi_probe act ROLE NAME ACTION
//     Does the action ACTION of the first object, in that order, with that role and name and
//     such an action; exit 0 when the object took it, 1 when it refused or none was found.
//
// It speaks the AT-SPI D-Bus protocol itself, taking only role names from libatspi: libatspi
// reaches only what hangs under the registry's desktop, and a page that is not attached would
// be out of sight. Every call has a timeout, so an app that stops answering makes a failure, not a
// hang.
#include <atspi/atspi.h>
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kTimeoutMs = 3000;
// Deep enough for a web page inside a window; bounded, so that a tree with a cycle ends.
constexpr int kMaxDepth = 64;
constexpr int kMaxObjects = 20000;
constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
constexpr char kNullPath[] = "/org/a11y/atspi/null";
// Where WebKit's web processes serve their pages' trees.
constexpr char kWebKitRoots[] = "/org/a11y/webkit/accessible";

struct Ref {
  std::string bus, path;
};

struct Node {
  std::string role, name, states;
  std::vector<std::string> actions;
};

GDBusConnection* g_bus = nullptr;

GVariant* call(const Ref& ref, const char* interface, const char* method, GVariant* args,
               const char* reply_type) {
  return g_dbus_connection_call_sync(g_bus, ref.bus.c_str(), ref.path.c_str(), interface, method,
                                     args, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                     kTimeoutMs, nullptr, nullptr);
}

// One object a line, fields split by tabs: neither may appear inside a field.
std::string field(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

std::string string_reply(GVariant* reply) {
  if (!reply) return "";
  const char* text = nullptr;
  g_variant_get(reply, "(&s)", &text);
  std::string out = field(text);
  g_variant_unref(reply);
  return out;
}

std::string name_of(const Ref& ref) {
  GVariant* reply = call(ref, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kAccessible, "Name"), "(v)");
  if (!reply) return "";
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                        ? field(g_variant_get_string(value, nullptr))
                        : "";
  g_variant_unref(value);
  g_variant_unref(reply);
  return out;
}

std::string states_of(const Ref& ref) {
  GVariant* reply = call(ref, kAccessible, "GetState", nullptr, "(au)");
  if (!reply) return "";
  GVariantIter* words = nullptr;
  g_variant_get(reply, "(au)", &words);
  guint64 bits = 0;
  guint32 word = 0;
  for (int i = 0; i < 2 && g_variant_iter_next(words, "u", &word); ++i)
    bits |= guint64(word) << (32 * i);
  g_variant_iter_free(words);
  g_variant_unref(reply);
  std::string out;
  const std::pair<AtspiStateType, const char*> shown[] = {{ATSPI_STATE_SHOWING, "showing"},
                                                          {ATSPI_STATE_VISIBLE, "visible"},
                                                          {ATSPI_STATE_ENABLED, "enabled"},
                                                          {ATSPI_STATE_FOCUSED, "focused"}};
  for (const auto& [state, label] : shown)
    if (bits & (guint64(1) << state)) out += out.empty() ? label : std::string(",") + label;
  return out.empty() ? "-" : out;
}

std::vector<std::string> actions_of(const Ref& ref) {
  std::vector<std::string> out;
  GVariant* count = call(ref, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.a11y.atspi.Action", "NActions"), "(v)");
  if (!count) return out;  // no Action interface
  GVariant* value = nullptr;
  g_variant_get(count, "(v)", &value);
  const gint32 n =
      g_variant_is_of_type(value, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(value) : 0;
  g_variant_unref(value);
  g_variant_unref(count);
  for (gint32 i = 0; i < n; ++i)
    out.push_back(string_reply(
        call(ref, "org.a11y.atspi.Action", "GetName", g_variant_new("(i)", i), "(s)")));
  return out;
}

std::vector<Ref> children_of(const Ref& ref) {
  std::vector<Ref> out;
  GVariant* reply = call(ref, kAccessible, "GetChildren", nullptr, "(a(so))");
  if (!reply) return out;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(a(so))", &iter);
  const char *bus = nullptr, *path = nullptr;
  while (g_variant_iter_next(iter, "(&s&o)", &bus, &path))
    if (std::strcmp(path, kNullPath) != 0) out.push_back({bus, path});
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return out;
}

// The role by its number, named as libatspi names it, since toolkits name roles differently
// (or not at all) in GetRoleName.
std::string role_of(const Ref& ref) {
  GVariant* reply = call(ref, kAccessible, "GetRole", nullptr, "(u)");
  if (!reply) return "";
  guint32 role = 0;
  g_variant_get(reply, "(u)", &role);
  g_variant_unref(reply);
  gchar* name = atspi_role_get_name(AtspiRole(role));
  std::string out = field(name);
  g_free(name);
  return out;
}

Node describe(const Ref& ref) {
  return {role_of(ref), name_of(ref), states_of(ref), actions_of(ref)};
}

// Visits `ref` and what is under it, depth first; stops when `visit` returns true.
bool walk(const Ref& ref, int depth, int& seen,
          const std::function<bool(const Ref&, const Node&, int)>& visit) {
  if (++seen > kMaxObjects || depth > kMaxDepth) return false;
  if (visit(ref, describe(ref), depth)) return true;
  for (const Ref& child : children_of(ref))
    if (walk(child, depth + 1, seen, visit)) return true;
  return false;
}

// The roots of the trees WebKit's web processes serve that have no parent: a page whose view
// could not embed it in the app's tree.
std::vector<Ref> detached_roots() {
  std::vector<Ref> out;
  GVariant* names = g_dbus_connection_call_sync(
      g_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr);
  if (!names) return out;
  GVariantIter* iter = nullptr;
  g_variant_get(names, "(as)", &iter);
  const char* bus = nullptr;
  while (g_variant_iter_next(iter, "&s", &bus)) {
    if (bus[0] != ':') continue;  // each connection once, by its unique name
    GVariant* xml = call({bus, kWebKitRoots}, "org.freedesktop.DBus.Introspectable", "Introspect",
                         nullptr, "(s)");
    if (!xml) continue;
    const char* text = nullptr;
    g_variant_get(xml, "(&s)", &text);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(text, nullptr);
    for (int i = 0; info && info->nodes && info->nodes[i]; ++i) {
      const Ref root{bus, std::string(kWebKitRoots) + "/" + info->nodes[i]->path};
      GVariant* parent = call(root, "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", kAccessible, "Parent"), "(v)");
      if (!parent) continue;
      GVariant* value = nullptr;
      g_variant_get(parent, "(v)", &value);
      const char *parent_bus = nullptr, *parent_path = nullptr;
      if (g_variant_is_of_type(value, G_VARIANT_TYPE("(so)"))) {
        g_variant_get(value, "(&s&o)", &parent_bus, &parent_path);
        if (std::strcmp(parent_path, kNullPath) == 0) out.push_back(root);
      }
      g_variant_unref(value);
      g_variant_unref(parent);
    }
    if (info) g_dbus_node_info_unref(info);
    g_variant_unref(xml);
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);
  return out;
}

struct Tree {
  std::string heading;
  Ref root;
};

std::vector<Tree> trees() {
  std::vector<Tree> out{
      {"#desktop", {"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"}}};
  for (const Ref& root : detached_roots())
    out.push_back({"#detached " + root.bus + " " + root.path, root});
  return out;
}

void print_trees() {
  for (const Tree& tree : trees()) {
    std::printf("%s\n", tree.heading.c_str());
    int seen = 0;
    walk(tree.root, 0, seen, [](const Ref&, const Node& node, int depth) {
      std::string actions;
      for (const std::string& action : node.actions)
        actions += (actions.empty() ? "" : ",") + action;
      std::printf("%d\t%s\t%s\t%s\t%s\n", depth, node.role.c_str(), node.name.c_str(),
                  node.states.c_str(), actions.c_str());
      return false;
    });
  }
}

int act(const char* role, const char* name, const char* action) {
  for (const Tree& tree : trees()) {
    int seen = 0, status = -1;
    walk(tree.root, 0, seen, [&](const Ref& ref, const Node& node, int) {
      if (node.role != role || node.name != name) return false;
      for (size_t i = 0; i < node.actions.size(); ++i) {
        if (node.actions[i] != action) continue;
        GVariant* reply =
            call(ref, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", gint32(i)), "(b)");
        gboolean done = FALSE;
        if (reply) {
          g_variant_get(reply, "(b)", &done);
          g_variant_unref(reply);
        }
        status = done ? 0 : 1;
        return true;
      }
      return false;  // a container of the same name (a menu button holds its button)
    });
    if (status >= 0) return status;
  }
  std::fprintf(stderr, "atspi_probe: no %s named \"%s\" that can %s\n", role, name, action);
  return 1;
}

// The accessibility bus's address, which the session bus's org.a11y.Bus hands out.
GDBusConnection* connect_accessibility_bus() {
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!session) return nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr);
  g_object_unref(session);
  if (!reply) return nullptr;
  const char* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_variant_unref(reply);
  return bus;
}

}  // namespace

int main(int argc, char** argv) {
  const bool tree = argc == 2 && std::strcmp(argv[1], "tree") == 0;
  const bool action = argc == 5 && std::strcmp(argv[1], "act") == 0;
  if (!tree && !action) {
    std::fprintf(stderr, "usage: %s tree | act ROLE NAME ACTION\n", argv[0]);
    return 2;
  }
  g_bus = connect_accessibility_bus();
  if (!g_bus) {
    std::fprintf(stderr, "atspi_probe: no accessibility bus\n");
    return 2;
  }
  int status = 0;
  if (tree)
    print_trees();
  else
    status = act(argv[2], argv[3], argv[4]);
  std::fflush(stdout);
  g_object_unref(g_bus);
  return status;
}

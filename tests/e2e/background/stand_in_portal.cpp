/*
 * Answers RequestBackground calls on the session bus in place of the desktop's portal, with an
 * outcome fixed at construction. The constructor exports the object and then claims the portal's
 * name. Each call is unpacked into a Request, recorded in requests_ and answered twice: by a reply
 * carrying the request's path, and by a Response signal sent on that path. answer_ decides both
 * the order of the two and what the signal says.
 */
#include "stand_in_portal.h"

namespace e2e {
namespace {

using fw::gio::GRef;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

constexpr const char* kBackgroundXml = R"(<node>
  <interface name="org.freedesktop.portal.Background">
    <method name="RequestBackground">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

GVariant* get_property(GDBusConnection*, const char*, const char*, const char*,
                       const char* property, GError**, gpointer) {
  return g_strcmp0(property, "version") == 0 ? g_variant_new_uint32(1) : nullptr;
}

// The path the portal gives a request of `sender` with `token`: the caller can work it out.
std::string request_path(std::string sender, const std::string& token) {
  // Object path elements allow only letters, digits and underscores, so ":1.42" with token "t1"
  // ends in "request/1_42/t1".
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

}  // namespace

StandInPortal::StandInPortal(Answer answer) : answer_(answer) {
  if (!bus_.ok()) return;
  // For kNoBackgroundInterface the name is still claimed below, but with no object behind it:
  // calls fail inside GDBus and requests_ stays empty.
  if (answer_ != Answer::kNoBackgroundInterface) {
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kBackgroundXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method_call, get_property, nullptr, {}};
    // GDBus keeps `this` as callback data, so the object must stay at its address until the
    // destructor unregisters it.
    registration_ = g_dbus_connection_register_object(
        bus_.connection(), kPortalPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
  }
  // The name is taken last, once there is something to answer under it.
  constexpr guint32 kReplaceExisting = 2, kDoNotQueue = 4;
  // Without queueing, a name that cannot be replaced gives a failure at once instead of a later,
  // unexpected takeover.
  auto reply =
      bus_.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", kPortal, kReplaceExisting | kDoNotQueue));
  guint32 result = 0;
  if (reply) g_variant_get(reply.get(), "(u)", &result);
  owns_name_ = result == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
}

StandInPortal::~StandInPortal() {
  // Unregistered first, so that no later call reaches a destroyed object.
  if (registration_) g_dbus_connection_unregister_object(bus_.connection(), registration_);
  // Closing the connection gives the name back; the bus starts the real portal again for the
  // next caller that asks for it.
  if (bus_.ok()) g_dbus_connection_close_sync(bus_.connection(), nullptr, nullptr);
}

// Counts from construction, so a second click waits for 2. A request is recorded before it is
// answered; the app may not have handled the Response yet when this returns true.
bool StandInPortal::wait_for_requests(size_t count, std::chrono::milliseconds timeout) const {
  return run_until([&] { return requests_.size() >= count; }, timeout);
}

void StandInPortal::on_method_call(GDBusConnection*, const char* sender, const char*, const char*,
                                   const char* method, GVariant* parameters,
                                   GDBusMethodInvocation* invocation, gpointer data) {
  auto& self = *static_cast<StandInPortal*>(data);
  if (g_strcmp0(method, "RequestBackground") != 0) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    return;
  }
  Request request;
  request.sender = sender;
  const char* parent = nullptr;
  GVariant* options = nullptr;
  g_variant_get(parameters, "(&s@a{sv})", &parent, &options);
  request.parent_window = parent;
  const char* text = nullptr;
  gboolean flag = FALSE;
  // An option that is absent or of another type leaves its field empty, which keeps "not sent"
  // apart from a sent false.
  if (g_variant_lookup(options, "handle_token", "&s", &text)) request.handle_token = text;
  if (g_variant_lookup(options, "reason", "&s", &text)) request.reason = text;
  if (g_variant_lookup(options, "autostart", "b", &flag)) request.autostart = flag;
  if (g_variant_lookup(options, "dbus-activatable", "b", &flag)) request.dbus_activatable = flag;
  const char** argv = nullptr;
  // "^a&s" allocates only the array and borrows the strings from the options: they are copied
  // before the unref, and g_free suffices.
  if (g_variant_lookup(options, "commandline", "^a&s", &argv)) {
    request.commandline.emplace();
    for (const char** arg = argv; *arg; ++arg) request.commandline->emplace_back(*arg);
    g_free(argv);
  }
  g_variant_unref(options);
  // As the portal does: the predictable path for a token, one of its own without.
  request.handle = request_path(
      sender, request.handle_token.value_or("standin" + std::to_string(self.requests_.size())));
  self.requests_.push_back(request);

  // Both messages leave on one connection in this order, so a caller that subscribes only after
  // the reply misses the early signal.
  if (self.answer_ == Answer::kAllowBeforeReplying) self.respond(request);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.handle.c_str()));
  if (self.answer_ != Answer::kAllowBeforeReplying) self.respond(request);
}

void StandInPortal::respond(const Request& request) const {
  guint32 response = 0;
  bool allowed = true;
  // A refusal is response 1 with both results false; kKeepOff is response 0 with background true
  // and autostart false; a failure is response 2 with no results.
  switch (answer_) {
    case Answer::kAllow:
    case Answer::kAllowBeforeReplying:
    case Answer::kNoBackgroundInterface:
      break;
    case Answer::kRefuse:
      response = 1;
      allowed = false;
      break;
    case Answer::kKeepOff:
      allowed = false;
      break;
    case Answer::kFail:
      response = 2;
      break;
  }
  // Needs no clearing: g_variant_new consumes the builder when the signal is built.
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  if (response != 2) {
    // What xdg-desktop-portal answers: whether the app may run in the background, and whether
    // it now starts at login (only when asked, and allowed).
    g_variant_builder_add(&results, "{sv}", "background",
                          g_variant_new_boolean(answer_ != Answer::kRefuse));
    // Turning autostart off under kAllow thus succeeds with response 0 and autostart false.
    g_variant_builder_add(&results, "{sv}", "autostart",
                          g_variant_new_boolean(allowed && request.autostart.value_or(false)));
  }
  // To the caller alone, as the portal sends it.
  g_dbus_connection_emit_signal(bus_.connection(), request.sender.c_str(), request.handle.c_str(),
                                "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(ua{sv})", response, &results), nullptr);
}

}  // namespace e2e

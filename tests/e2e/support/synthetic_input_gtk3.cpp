// Input made inside GTK (gtk_main_do_event), for displays that offer no way to make real
// input (a Wayland compositor): key codes from the keymap, modifier keys pressed first, the
// seat's keyboard and pointer as devices.
#include "synthetic_input_gtk3.h"

#include <cstring>
#include <utility>
#include <vector>

#include "framework/gtk/gtk_gref.h"

namespace e2e::synthetic {
namespace {

using fw::gio::GRef;
using fw::gio::GUnique;

// The time a device event carries, as the display server stamps it: milliseconds of the
// monotonic clock (X.Org and Wayland compositors both use it). WebKit dates a click's user
// activation by it, and GDK_CURRENT_TIME (0) would make every click look long past.
guint32 event_time() { return static_cast<guint32>(g_get_monotonic_time() / 1000); }

struct KeyStroke {
  guint16 keycode = 0;
  guint8 group = 0;
  gint level = 0;  // 1: the key gives this keyval only with Shift (":" on a US keyboard)
};

bool keycode_for(GdkKeymap* keymap, guint keyval, KeyStroke& out) {
  GdkKeymapKey* entries = nullptr;
  gint count = 0;
  const bool found = gdk_keymap_get_entries_for_keyval(keymap, keyval, &entries, &count);
  GUnique<GdkKeymapKey> owned(entries);
  const GdkKeymapKey* keys = entries;
  if (!found || count == 0) return false;
  // Prefer the entry on the first level (no Shift), as a person would use.
  int best = 0;
  for (int i = 0; i < count; ++i)
    if (keys[i].level == 0) {
      best = i;
      break;
    }
  out.keycode = static_cast<guint16>(keys[best].keycode);
  out.group = static_cast<guint8>(keys[best].group);
  out.level = keys[best].level;
  return true;
}

void send_key(GdkWindow* window, GdkDevice* keyboard, GdkEventType type, guint keyval,
              const KeyStroke& stroke, GdkModifierType state, bool is_modifier) {
  GUnique<GdkEvent> owned(gdk_event_new(type));
  GdkEvent* event = owned.get();
  event->key.window = GRef<GdkWindow>(window).leak_ref();  // the event's own
  event->key.send_event = FALSE;
  event->key.time = event_time();
  event->key.state = state;
  event->key.keyval = keyval;
  event->key.hardware_keycode = stroke.keycode;
  event->key.group = stroke.group;
  event->key.is_modifier = is_modifier;
  const gunichar c = gdk_keyval_to_unicode(keyval);
  char text[8] = {};
  if (c && !(state & GDK_CONTROL_MASK)) g_unichar_to_utf8(c, text);
  event->key.string = g_strdup(text);
  event->key.length = static_cast<gint>(strlen(text));
  gdk_event_set_device(event, keyboard);
  gdk_event_set_source_device(event, keyboard);
  gtk_main_do_event(event);
}

struct Modifier {
  GdkModifierType mask;
  guint key;
};
constexpr Modifier kModifiers[] = {
    {GDK_CONTROL_MASK, GDK_KEY_Control_L},
    {GDK_SHIFT_MASK, GDK_KEY_Shift_L},
    {GDK_MOD1_MASK, GDK_KEY_Alt_L},
    {GDK_SUPER_MASK, GDK_KEY_Super_L},
};

}  // namespace

::testing::AssertionResult press_key(GtkWidget* widget, guint key, GdkModifierType modifiers) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (!window) return ::testing::AssertionFailure() << "the window is not realized";
  GdkDisplay* display = gdk_window_get_display(window);
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  // A Wayland compositor without an input seat gives none (and GDK complains if asked for
  // its keyboard): then there is no key to press.
  GdkSeat* seat = gdk_display_get_default_seat(display);
  if (!seat) return ::testing::AssertionFailure() << "the display has no input seat";
  GdkDevice* keyboard = gdk_seat_get_keyboard(seat);

  KeyStroke stroke;
  if (!keycode_for(keymap, key, stroke))
    return ::testing::AssertionFailure() << "no key for " << gdk_keyval_name(key);
  // A character that sits on the shifted level is typed with Shift held, as a person would.
  if (stroke.level == 1) modifiers = GdkModifierType(modifiers | GDK_SHIFT_MASK);
  // What the key produces with these modifiers held (Shift+h is H).
  guint produced = key;
  gdk_keymap_translate_keyboard_state(keymap, stroke.keycode, modifiers, stroke.group, &produced,
                                      nullptr, nullptr, nullptr);

  std::vector<std::pair<guint, KeyStroke>> held;
  unsigned state = 0;
  for (const Modifier& m : kModifiers) {
    if (!(modifiers & m.mask)) continue;
    KeyStroke mod;
    if (!keycode_for(keymap, m.key, mod))
      return ::testing::AssertionFailure() << "no key for " << gdk_keyval_name(m.key);
    send_key(window, keyboard, GDK_KEY_PRESS, m.key, mod, GdkModifierType(state), true);
    state |= m.mask;
    held.emplace_back(m.key, mod);
  }
  send_key(window, keyboard, GDK_KEY_PRESS, produced, stroke, GdkModifierType(state), false);
  send_key(window, keyboard, GDK_KEY_RELEASE, produced, stroke, GdkModifierType(state), false);
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    for (const Modifier& m : kModifiers)
      if (m.key == it->first) state &= ~static_cast<unsigned>(m.mask);
    send_key(window, keyboard, GDK_KEY_RELEASE, it->first, it->second, GdkModifierType(state),
             true);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult click(GtkWidget* widget, double x, double y, guint button) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDisplay* display = gdk_window_get_display(window);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  if (!seat) return ::testing::AssertionFailure() << "the display has no input seat";
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  // The widget may share its GdkWindow with its parent; events use that window's coordinates.
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  const bool own_window = gtk_widget_get_has_window(widget);
  const double ex = own_window ? x : x + allocation.x, ey = own_window ? y : y + allocation.y;

  // The pointer arrives first, as it would.
  GUnique<GdkEvent> owned_motion(gdk_event_new(GDK_MOTION_NOTIFY));
  GdkEvent* motion = owned_motion.get();
  motion->motion.window = GRef<GdkWindow>(window).leak_ref();  // the event's own
  motion->motion.time = event_time();
  motion->motion.x = ex;
  motion->motion.y = ey;
  motion->motion.x_root = ex;
  motion->motion.y_root = ey;
  gdk_event_set_device(motion, pointer);
  gdk_event_set_source_device(motion, pointer);
  gtk_main_do_event(motion);

  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GUnique<GdkEvent> owned(gdk_event_new(type));
    GdkEvent* event = owned.get();
    event->button.window = GRef<GdkWindow>(window).leak_ref();  // the event's own
    event->button.time = event_time();
    event->button.x = ex;
    event->button.y = ey;
    event->button.x_root = ex;
    event->button.y_root = ey;
    event->button.button = button;
    event->button.state = type == GDK_BUTTON_RELEASE ? (GDK_BUTTON1_MASK << (button - 1)) : 0;
    gdk_event_set_device(event, pointer);
    gdk_event_set_source_device(event, pointer);
    gtk_main_do_event(event);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace e2e::synthetic

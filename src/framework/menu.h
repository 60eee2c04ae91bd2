// Menu bar model. The backend turns it into real menus; events carry the item id.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fw {

// Items whose behaviour the platform provides (the standard menus).
enum class StandardAction {
  kNone,
  kAbout,
  kQuit,
  kCloseWindow,
  kUndo,
  kRedo,
  kCut,
  kCopy,
  kPaste,
  kSelectAll,
  kFullscreen,
  kMinimize,
  kMaximize,
  kKeyboardShortcuts,
};

struct MenuItem {
  enum class Kind { kItem, kSeparator, kSubmenu };
  Kind kind = Kind::kItem;
  std::string id;  // reported in menu events; empty for standard items
  std::string label;
  std::string accelerator;  // e.g. "CmdOrCtrl+Shift+H"; one the backend cannot parse is dropped
  // Further shortcuts for the same item, not shown in the menu (Ctrl+= next to Ctrl+Plus).
  std::vector<std::string> more_accelerators;
  bool enabled = true;
  StandardAction action = StandardAction::kNone;
  std::vector<MenuItem> children;  // for submenus
  // Set for a check item: its state when the menu is built. Choosing it flips the state and
  // reports the new one in the event.
  std::optional<bool> checked;
  // For a submenu: a list to choose from (one check item per choice). Where menus fold into
  // one (GNOME's primary menu) its check items stay in its section, and the window's title
  // opens it as well.
  bool in_title = false;

  static MenuItem item(std::string id, std::string label, std::string accelerator = {});
  static MenuItem check(std::string id, std::string label, bool checked);
  static MenuItem separator();
  static MenuItem submenu(std::string label, std::vector<MenuItem> children);
  static MenuItem standard(StandardAction action, std::string label, std::string accelerator = {});
};

struct MenuBar {
  std::vector<MenuItem> menus;  // each a submenu
};

struct MenuEvent {
  std::string id;
  std::optional<bool> checked;  // a check item's new state
};

// `label` for a menu that reads underscores as mnemonics (GTK's menu models, a tray's menu over
// D-Bus): each underscore doubled, so "home_lab" shows as written and marks no access key.
std::string label_with_underscores_kept(const std::string& label);

// The platform's standard menus for an app named `product_name`: the application menu,
// File, Edit, View, Window and Help (Keyboard Shortcuts and About).
MenuBar standard_menu_bar(const std::string& product_name);

}  // namespace fw

/*
 * Builds the menu model as plain values. The factory functions each start from a default MenuItem
 * and set just the fields that mark its role, so the remaining defaults carry meaning too. The
 * standard bar is assembled from the same factories, while the label helper stands apart and is
 * not applied to labels here.
 */
#include "framework/menu.h"

namespace fw {

std::string label_with_underscores_kept(const std::string& label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    // Adds the extra underscore before the character itself is copied, so "a__b" becomes "a____b".
    // Running the result through again would double it once more, so apply it once per label.
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

MenuItem MenuItem::item(std::string id, std::string label, std::string accelerator) {
  MenuItem m;
  m.id = std::move(id);
  m.label = std::move(label);
  m.accelerator = std::move(accelerator);
  return m;
}

MenuItem MenuItem::check(std::string id, std::string label, bool checked) {
  // The kind stays kItem. A set `checked`, even to false, is what tells a check item from a plain
  // one.
  MenuItem m = item(std::move(id), std::move(label));
  m.checked = checked;
  return m;
}

MenuItem MenuItem::separator() {
  MenuItem m;
  m.kind = Kind::kSeparator;
  return m;
}

MenuItem MenuItem::submenu(std::string label, std::vector<MenuItem> children) {
  MenuItem m;
  m.kind = Kind::kSubmenu;
  m.label = std::move(label);
  m.children = std::move(children);
  return m;
}

MenuItem MenuItem::standard(StandardAction action, std::string label, std::string accelerator) {
  // The id stays empty, so `action` is what identifies the item.
  MenuItem m;
  m.action = action;
  m.label = std::move(label);
  m.accelerator = std::move(accelerator);
  return m;
}

MenuBar standard_menu_bar(const std::string& product_name) {
  using A = StandardAction;
  MenuBar bar;
  // The product name goes into the labels as given, underscores included. kAbout appears twice,
  // under the product's menu and under Help.
  bar.menus = {
      MenuItem::submenu(product_name,
                        {
                            MenuItem::standard(A::kAbout, "About " + product_name),
                            MenuItem::separator(),
                            MenuItem::standard(A::kQuit, "Quit " + product_name, "CmdOrCtrl+Q"),
                        }),
      MenuItem::submenu("File",
                        {MenuItem::standard(A::kCloseWindow, "Close Window", "CmdOrCtrl+W")}),
      MenuItem::submenu("Edit",
                        {
                            MenuItem::standard(A::kUndo, "Undo", "CmdOrCtrl+Z"),
                            MenuItem::standard(A::kRedo, "Redo", "CmdOrCtrl+Shift+Z"),
                            MenuItem::separator(),
                            MenuItem::standard(A::kCut, "Cut", "CmdOrCtrl+X"),
                            MenuItem::standard(A::kCopy, "Copy", "CmdOrCtrl+C"),
                            MenuItem::standard(A::kPaste, "Paste", "CmdOrCtrl+V"),
                            MenuItem::standard(A::kSelectAll, "Select All", "CmdOrCtrl+A"),
                        }),
      MenuItem::submenu("View", {MenuItem::standard(A::kFullscreen, "Toggle Full Screen", "F11")}),
      MenuItem::submenu("Window",
                        {
                            MenuItem::standard(A::kMinimize, "Minimize", "CmdOrCtrl+M"),
                            MenuItem::standard(A::kMaximize, "Zoom"),
                        }),
      MenuItem::submenu(
          "Help",
          {
              MenuItem::standard(A::kKeyboardShortcuts, "Keyboard Shortcuts", "CmdOrCtrl+?"),
              MenuItem::standard(A::kAbout, "About " + product_name),
          }),
  };
  return bar;
}

}  // namespace fw

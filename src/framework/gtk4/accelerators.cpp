// Shortcut texts of the portable menu model ("CmdOrCtrl+Shift+H") read into GTK keys.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "framework/gtk4/gtk4_platform.h"

namespace fw::gtk4 {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Named keys as the menu model writes them, and GDK's names for them.
struct NamedKey {
  std::string_view name;  // lower case
  guint key;
};
constexpr NamedKey kNamedKeys[] = {
    {"plus", GDK_KEY_plus},           {"space", GDK_KEY_space},   {"tab", GDK_KEY_Tab},
    {"backspace", GDK_KEY_BackSpace}, {"delete", GDK_KEY_Delete}, {"insert", GDK_KEY_Insert},
    {"return", GDK_KEY_Return},       {"enter", GDK_KEY_Return},  {"up", GDK_KEY_Up},
    {"down", GDK_KEY_Down},           {"left", GDK_KEY_Left},     {"right", GDK_KEY_Right},
    {"home", GDK_KEY_Home},           {"end", GDK_KEY_End},       {"pageup", GDK_KEY_Page_Up},
    {"pagedown", GDK_KEY_Page_Down},  {"escape", GDK_KEY_Escape}, {"esc", GDK_KEY_Escape},
};

std::optional<guint> parse_key(std::string_view token, bool& printable) {
  printable = false;
  const std::string name = lower(token);
  for (const NamedKey& named : kNamedKeys)
    if (named.name == name) return named.key;
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int n = std::stoi(name.substr(1));
    if (n >= 1 && n <= 24) return GDK_KEY_F1 + static_cast<guint>(n - 1);
    return std::nullopt;
  }
  // One character (in UTF-8): a letter, digit or punctuation key.
  if (!g_utf8_validate(token.data(), static_cast<gssize>(token.size()), nullptr))
    return std::nullopt;
  if (g_utf8_strlen(token.data(), static_cast<gssize>(token.size())) != 1) return std::nullopt;
  const gunichar c = g_unichar_tolower(g_utf8_get_char(token.data()));
  if (!g_unichar_isgraph(c)) return std::nullopt;
  const guint key = gdk_unicode_to_keyval(c);
  if (key == (c | 0x01000000)) return std::nullopt;  // GDK knows no key for it
  printable = true;
  return key;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Split on '+'; a '+' as the key itself shows up as an empty last part ("Ctrl++").
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) plus = text.size();
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.size() >= 2 && parts.back().empty() && parts[parts.size() - 2].empty()) {
    parts.pop_back();
    parts.back() = "+";
  }

  Accelerator accelerator;
  unsigned modifiers = 0;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string name = lower(parts[i]);
    unsigned bit = 0;
    if (name == "cmdorctrl" || name == "commandorcontrol" || name == "ctrl" || name == "control")
      bit = GDK_CONTROL_MASK;
    else if (name == "shift")
      bit = GDK_SHIFT_MASK;
    else if (name == "alt" || name == "option")
      bit = GDK_ALT_MASK;
    else if (name == "super" || name == "meta")
      bit = GDK_SUPER_MASK;
    else
      return std::nullopt;  // Cmd and Command exist only on macOS; anything else is a typo
    if (modifiers & bit) return std::nullopt;
    modifiers |= bit;
  }
  bool printable = false;
  auto key = parse_key(parts.back(), printable);
  if (!key) return std::nullopt;
  if (printable && !(modifiers & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)))
    return std::nullopt;
  accelerator.key = *key;
  accelerator.modifiers = GdkModifierType(modifiers);
  if (!gtk_accelerator_valid(accelerator.key, accelerator.modifiers)) return std::nullopt;
  return accelerator;
}

}  // namespace fw::gtk4

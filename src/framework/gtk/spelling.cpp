// Spell checking in the page's text fields, in the languages of the user's locale, with the
// system's dictionaries (Enchant and Hunspell, through WebKit). Right-clicking a misspelt
// word shows WebKit's suggestions in the context menu.
#include <string>
#include <vector>

#include "framework/gtk/backend.h"

namespace fw::gtk {

std::vector<std::string> locale_spelling_languages() {
  // GLib's list for LANGUAGE and LC_MESSAGES, most wanted first: "de_CH.UTF-8", "de_CH",
  // "de", ... "C". Dictionaries are named by language and territory ("de_CH") or language
  // alone; encodings, modifiers and the C locale name none.
  std::vector<std::string> languages;
  for (const char* const* name = g_get_language_names(); *name; ++name) {
    const std::string language(*name);
    if (language == "C" || language == "POSIX" || language.find_first_of(".@") != std::string::npos)
      continue;
    languages.push_back(language);
  }
  return languages;
}

void enable_spell_checking(WebKitWebContext* context) {
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  const std::vector<std::string> languages = locale_spelling_languages();
  // None (the C locale): WebKit's own choice from the locale stands.
  if (languages.empty()) return;
  std::vector<const char*> names;
  for (const std::string& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  // Languages without an installed dictionary are left out by WebKit.
  webkit_web_context_set_spell_checking_languages(context, names.data());
}

}  // namespace fw::gtk

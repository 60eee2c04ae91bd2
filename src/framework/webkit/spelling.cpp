// Spell checking in the page's text fields, in the languages of the user's locale, with the
// system's dictionaries (Enchant and Hunspell, through WebKit). Right-clicking a misspelt
// word shows WebKit's suggestions in the context menu.
//
// The dictionaries cost the app's own process several megabytes, and a launch that only looks
// at the day's tasks never needs them: they are loaded when a field where text can be typed
// first takes the focus, in any window. A script in a world of its own (page scripts cannot
// reach it, nor fake its message) tells the app so, once per document, before the first key.
#include <string>
#include <vector>

#include "framework/webkit/web_engine.h"

namespace fw::webkit {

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

namespace {

constexpr const char* kTypingWorld = "tarnwick-typing";
constexpr const char* kTypingHandler = "tarnwickTyping";  // as the script names it

// Password fields are never spell-checked, and fields that cannot be typed in need nothing.
constexpr const char* kTypingScript = R"JS((function () {
  var texts = ['', 'text', 'search', 'email', 'url', 'tel'];
  function typable(el) {
    if (!el) return false;
    if (el.isContentEditable) return true;
    if (el.readOnly || el.disabled) return false;
    if (el.tagName === 'TEXTAREA') return true;
    return el.tagName === 'INPUT' && texts.indexOf((el.getAttribute('type') || '').toLowerCase()) >= 0;
  }
  function focused(event) {
    if (!typable(event.target)) return;
    removeEventListener('focusin', focused, true);
    window.webkit.messageHandlers.tarnwickTyping.postMessage(true);
  }
  addEventListener('focusin', focused, true);
})();)JS";

}  // namespace

void load_spelling_on_first_focus(WebKitUserContentManager* manager,
                                  std::function<void()> first_focus) {
  hear_from_world(manager, {kTypingWorld, kTypingHandler, kTypingScript}, std::move(first_focus));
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

}  // namespace fw::webkit

// A script in a world of its own tells the app that something happened in a page: page
// scripts cannot reach that world, nor fake its messages, and the page sees nothing of it.
#include "framework/webkit/web_engine.h"

namespace fw::webkit {
namespace {

// API 6.0 hands the message over as a JSCValue, 4.1 wrapped in a WebKitJavascriptResult;
// neither is read: that a message came is all it says.
using ScriptMessage = JSCValue;

void on_message(WebKitUserContentManager*, ScriptMessage*, gpointer data) {
  if (const auto& heard = *static_cast<std::function<void()>*>(data)) heard();
}

}  // namespace

void hear_from_world(WebKitUserContentManager* manager, const WorldMessage& message,
                     std::function<void()> heard) {
  auto script = adopt_gref(webkit_user_script_new_for_world(
      message.script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, message.world, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
  webkit_user_content_manager_register_script_message_handler(manager, message.handler,
                                                              message.world);
  const std::string signal = std::string("script-message-received::") + message.handler;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_message), new std::function<void()>(std::move(heard)),
      [](gpointer p, GClosure*) { delete static_cast<std::function<void()>*>(p); },
      GConnectFlags(0));
}

}  // namespace fw::webkit

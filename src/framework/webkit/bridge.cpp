// The page bridge: window.__TARNWICK__.invoke(name, args) in the page, PageCall here.
//
// The caller's origin decides what it may call, so it must be the origin of the document
// that made the call, taken when the call was made. The page cannot be trusted to say it,
// and the web view's address at delivery time may already be the next page's. So the
// origin is read by a script in an isolated world, which page scripts cannot reach or
// tamper with, and only that world can post to the native message handler. The page's
// invoke() talks to it through DOM events that carry JSON text (objects do not cross worlds
// reliably); both sides tag their messages with a random token of their own document, so
// an answer can never reach a later document. (WebKit does not drop a reply whose page is
// gone: the promise settles in the old document's isolated world, where `window` already
// stands for the next document, so that world checks its document before it relays.)
//
// WebKit runs the document-start scripts of different worlds in no fixed order, so the
// page side queues calls until the isolated side has said it is listening.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/webkit/web_engine.h"

namespace fw::webkit {
namespace embedded {
extern const std::uint8_t bridge_events_js[];
extern const std::size_t bridge_events_js_size;
extern const std::uint8_t bridge_isolated_js[];
extern const std::size_t bridge_isolated_js_size;
extern const std::uint8_t bridge_page_js[];
extern const std::size_t bridge_page_js_size;
}  // namespace embedded

namespace {

std::string_view text_of(const std::uint8_t* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

// One half of the bridge, with the shared event names, in a function of its own.
std::string bridge_half(std::string_view body, std::string_view handler_name,
                        const Json& limits = Json::object()) {
  std::string script = "(function (handlerName, callLimits) {\n'use strict';\n";
  script += text_of(embedded::bridge_events_js, embedded::bridge_events_js_size);
  script += body;
  script += "})(" + Json(std::string(handler_name)).dump() + ", " + limits.dump() + ");\n";
  return script;
}

// Runs in the isolated world (bridge_isolated.js), with the window's limits on waiting calls.
std::string isolated_script(const std::vector<CallLimit>& call_limits) {
  Json limits = Json::object();
  for (const CallLimit& limit : call_limits)
    limits[limit.command] = {{"waiting", limit.waiting}, {"refusal", limit.refusal}};
  return bridge_half(text_of(embedded::bridge_isolated_js, embedded::bridge_isolated_js_size),
                     kBridgeHandler, limits);
}

// Runs in the page's world (bridge_page.js); it never learns the handler's name.
std::string page_script() {
  return bridge_half(text_of(embedded::bridge_page_js, embedded::bridge_page_js_size), "");
}

void add_script(WebKitUserContentManager* manager, const std::string& source,
                const char* world = nullptr) {
  auto script = adopt_gref(
      world
          ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr)
          : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

// `source`, run only in the embedded pages and in documents of `home`. The test runs at
// document start, before any script of the page could change what it reads.
std::string limited_to(const std::string& home, const std::string& source) {
  return "if (location.protocol === " + Json(std::string(kLocalAssetScheme) + ":").dump() +
         " || location.origin === " + Json(home).dump() + ") {\n" + source + "\n}\n";
}

// One call waiting for its answer. It holds the reply (and the script context the answer
// value is made in) until the answer comes or the call is dropped; a reply released
// without an answer tells WebKit to settle the page's promise with undefined, which the
// isolated side turns into an error.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string doc)
      : reply_(reply), context_(context), doc_(std::move(doc)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void finish(bool ok, const Json& payload) {
    if (done_) return;
    done_ = true;
    Json envelope = {{"doc", doc_}, {"ok", ok}};
    if (ok)
      envelope["value"] = payload;
    else
      envelope["error"] = payload.is_string()
                              ? payload
                              : Json(payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    const std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto value = adopt_gref(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  GRef<WebKitScriptMessageReply> reply_;
  GRef<JSCContext> context_;
  std::string doc_;
  bool done_ = false;
};

// A message of the isolated side. The document's token is read first, so that even a call
// whose arguments cannot be read gets its answer (and its promise settles).
struct ReadMessage {
  std::string doc;
  base::Result<PageCall> call;
};

ReadMessage read_message(JSCValue* value) {
  constexpr const char* kUnexpected = "the bridge sent a message it should not";
  if (!jsc_value_is_string(value)) return {{}, base::fail(kUnexpected)};
  GChars text(jsc_value_to_string(value));
  Json doc = Json::parse(text.get(), nullptr, /*allow_exceptions=*/false);
  auto field = [&](const char* key) -> const Json* {
    auto it = doc.is_object() ? doc.find(key) : doc.end();
    return it != doc.end() && it->is_string() ? &*it : nullptr;
  };
  const Json *token = field("doc"), *origin = field("origin"), *command = field("command"),
             *args = field("args");
  std::string token_text = token ? token->get<std::string>() : std::string();
  if (!token || !origin || !command || !args)
    return {std::move(token_text), base::fail(kUnexpected)};
  Json parsed_args = Json::parse(args->get<std::string>(), nullptr, /*allow_exceptions=*/false);
  if (parsed_args.is_discarded())
    return {std::move(token_text), base::fail("the arguments are not JSON")};
  auto gesture = doc.find("gesture");
  PageCall call{command->get<std::string>(), std::move(parsed_args), origin->get<std::string>(),
                gesture != doc.end() && gesture->is_boolean() && gesture->get<bool>()};
  return {std::move(token_text), std::move(call)};
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  WebPage& page = shared_data<WebPage>(data);
  auto message = read_message(value);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), message.doc);
  if (!message.call) {
    pending->finish(false, Json(message.call.error()));
    return TRUE;
  }
  if (page.closed() || !page.spec.on_page_call) {
    pending->finish(false, Json("the window is closed"));
    return TRUE;
  }
  page.spec.on_page_call(std::move(*message.call),
                         [pending](bool ok, Json payload) { pending->finish(ok, payload); });
  return TRUE;
}

}  // namespace

void install_page_scripts(WebKitUserContentManager* manager, const std::shared_ptr<WebPage>& page) {
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  connect_shared(manager, signal.c_str(), G_CALLBACK(on_message), page);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler,
                                                                         kBridgeWorld);
  auto scripts = std::make_shared<PageScripts>();
  scripts->manager = GRef<WebKitUserContentManager>(manager);
  scripts->home_origin = page->spec.window.home_origin;
  scripts->scripts.emplace_back(isolated_script(page->spec.window.call_limits), kBridgeWorld);
  scripts->scripts.emplace_back(page_script(), nullptr);
  for (const std::string& script : page->spec.service_scripts)
    scripts->scripts.emplace_back(script, nullptr);
  if (!page->spec.window.document_start_script.empty())
    scripts->scripts.emplace_back(page->spec.window.document_start_script, nullptr);
  page->page_scripts = scripts;
  refresh_page_scripts(*scripts);
}

void refresh_page_scripts(PageScripts& scripts) {
  // Without a home origin every document gets the scripts, as they are.
  const std::string home = scripts.home_origin ? scripts.home_origin() : std::string();
  if (scripts.installed_for == home) return;
  scripts.installed_for = home;
  WebKitUserContentManager* manager = scripts.manager.get();
  webkit_user_content_manager_remove_all_scripts(manager);
  for (const auto& [source, world] : scripts.scripts)
    add_script(manager, scripts.home_origin ? limited_to(home, source) : source, world);
}

}  // namespace fw::webkit

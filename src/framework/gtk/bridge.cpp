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
#include <string>

#include <nlohmann/json.hpp>

#include "framework/gtk/backend.h"

namespace fw::gtk {
namespace {

constexpr const char* kEvents = R"JS(
  var CALL = '__tarnwick_call', ANSWER = '__tarnwick_answer';
  var READY = '__tarnwick_ready', PING = '__tarnwick_ping';
  function token() {
    var bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    var text = '';
    for (var i = 0; i < bytes.length; i++) text += (bytes[i] + 256).toString(16).slice(1);
    return text;
  }
)JS";

// Runs in the isolated world. It alone can post to the handler; it adds the origin and its
// document's token, and passes the answer back only when the token is its own.
std::string isolated_script() {
  return std::string("(function () {\n'use strict';\n") + kEvents + R"JS(
  var handler = window.webkit.messageHandlers[')JS" + kBridgeHandler + R"JS('];
  var doc = token();
  // An answer may come after this document was left: its promise still settles here, but
  // `window` then stands for the frame's next document, which must not hear of it.
  var ownDocument = document;
  // Calls and answers travel as events on a node outside the tree: document.open() (also the
  // one a late document.write() makes) takes away every listener of the window and the tree,
  // and with them the relay, but not those of a detached node.
  var relay = document.createElement('span');
  function announce() {
    if (window.document !== ownDocument) return;
    window.dispatchEvent(new MouseEvent(READY, { relatedTarget: relay }));
  }
  function send(name, detail) {
    if (window.document !== ownDocument) return;
    relay.dispatchEvent(new CustomEvent(name, { detail: detail }));
  }
  relay.addEventListener(CALL, function (event) {
    var text = event.detail;
    if (typeof text !== 'string') return;
    var request;
    try { request = JSON.parse(text); } catch (e) { return; }
    if (!request || typeof request.page !== 'string' || typeof request.id !== 'number') return;
    // The document's own origin, not its address's: a sandboxed page (or one that its
    // server sent with a CSP sandbox) is opaque, "null", whatever its address says.
    var origin = self.origin;
    function answer(ok, value, error) {
      send(ANSWER, JSON.stringify({ page: request.page, id: request.id, ok: ok, value: value, error: error }));
    }
    handler.postMessage(JSON.stringify({
      doc: doc, origin: origin, command: String(request.command), args: String(request.args)
    })).then(function (reply) {
      if (reply === undefined) return answer(false, undefined, 'the app dropped the call without an answer');
      var parsed;
      try { parsed = JSON.parse(reply); } catch (e) { parsed = null; }
      if (!parsed || typeof parsed !== 'object') return answer(false, undefined, 'the app sent an unreadable answer');
      if (parsed.doc !== doc) return;
      answer(parsed.ok === true, parsed.value, parsed.error);
    }, function (error) {
      answer(false, undefined, String(error && error.message ? error.message : error));
    });
  });
  window.addEventListener(PING, announce);
  announce();
})();
)JS";
}

// Runs in the page's world: window.__TARNWICK__.invoke. It keeps its own copies of the
// built-ins it uses, taken before any page script runs.
std::string page_script() {
  return std::string("(function () {\n'use strict';\n") + kEvents + R"JS(
  if (Object.prototype.hasOwnProperty.call(window, '__TARNWICK__')) return;
  var stringify = JSON.stringify, parse = JSON.parse;
  var PromiseType = Promise, MapType = Map, EventType = CustomEvent;
  var listen = EventTarget.prototype.addEventListener;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var page = token();
  var pending = new MapType();
  var queued = [];
  var ready = false;
  var next = 0;
  var relay = null;
  function send(name, detail) {
    dispatch.call(name === PING ? window : relay, new EventType(name, { detail: detail }));
  }
  function onAnswer(event) {
    var text = event.detail;
    if (typeof text !== 'string') return;
    var answer;
    try { answer = parse(text); } catch (e) { return; }
    if (!answer || answer.page !== page) return;
    var call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok === true) call.resolve(answer.value);
    else call.reject(String(answer.error));
  }
  listen.call(window, READY, function (event) {
    if (ready || !event.relatedTarget) return;
    relay = event.relatedTarget;
    ready = true;
    listen.call(relay, ANSWER, onAnswer);
    var waiting = queued;
    queued = [];
    for (var i = 0; i < waiting.length; i++) send(CALL, waiting[i]);
  });
  function invoke(command, args) {
    return new PromiseType(function (resolve, reject) {
      if (typeof command !== 'string' || command === '') {
        reject('invoke needs a command name');
        return;
      }
      var argsText;
      try {
        argsText = stringify(args === undefined ? {} : args);
      } catch (error) {
        reject('the arguments cannot be sent: ' + (error && error.message ? error.message : error));
        return;
      }
      if (typeof argsText !== 'string') {
        reject('the arguments cannot be sent');
        return;
      }
      var id = ++next;
      pending.set(id, { resolve: resolve, reject: reject });
      var text = stringify({ page: page, id: id, command: command, args: argsText });
      if (ready) send(CALL, text);
      else queued.push(text);
    });
  }
  Object.defineProperty(window, '__TARNWICK__', {
    value: Object.freeze({ invoke: invoke }), enumerable: false, configurable: false, writable: false
  });
  send(PING, '');
})();
)JS";
}

void add_script(WebKitUserContentManager* manager, const std::string& source,
                const char* world = nullptr) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                               nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// One call waiting for its answer. It holds the reply (and the script context the answer
// value is made in) until the answer comes or the call is dropped; a reply released
// without an answer tells WebKit to settle the page's promise with undefined, which the
// isolated side turns into an error.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string doc)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(Ref<JSCContext>::take(context)),
        doc_(std::move(doc)) {}
  ~PendingReply() { webkit_script_message_reply_unref(reply_); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void finish(bool ok, const Json& payload) {
    if (done_) return;
    done_ = true;
    Json envelope = {{"doc", doc_}, {"ok", ok}};
    if (ok)
      envelope["value"] = payload;
    else
      envelope["error"] = payload.is_string() ? payload : Json(payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    const std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_string(context_.get(), text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  Ref<JSCContext> context_;
  std::string doc_;
  bool done_ = false;
};

struct Message {
  std::string doc;
  PageCall call;
};

base::Result<Message> read_message(JSCValue* value) {
  if (!jsc_value_is_string(value)) return base::fail("the bridge sent a message it should not");
  OwnedChars text(jsc_value_to_string(value));
  Json doc = Json::parse(text.get(), nullptr, /*allow_exceptions=*/false);
  auto field = [&](const char* key) -> const Json* {
    auto it = doc.is_object() ? doc.find(key) : doc.end();
    return it != doc.end() && it->is_string() ? &*it : nullptr;
  };
  const Json *token = field("doc"), *origin = field("origin"), *command = field("command"),
             *args = field("args");
  if (!token || !origin || !command || !args) return base::fail("the bridge sent a message it should not");
  Json parsed_args = Json::parse(args->get<std::string>(), nullptr, /*allow_exceptions=*/false);
  if (parsed_args.is_discarded()) return base::fail("the arguments are not JSON");
  return Message{token->get<std::string>(),
                 PageCall{command->get<std::string>(), std::move(parsed_args), origin->get<std::string>()}};
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  WindowCore& core = shared_data<WindowCore>(data);
  auto message = read_message(value);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value),
                                                message ? message->doc : std::string());
  if (!message) {
    pending->finish(false, Json(message.error()));
    return TRUE;
  }
  if (core.closed() || !core.spec.on_page_call) {
    pending->finish(false, Json("the window is closed"));
    return TRUE;
  }
  core.spec.on_page_call(std::move(message->call),
                         [pending](bool ok, Json payload) { pending->finish(ok, payload); });
  return TRUE;
}

}  // namespace

void install_page_scripts(WebKitUserContentManager* manager, const std::shared_ptr<WindowCore>& core) {
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  connect_shared(manager, signal.c_str(), G_CALLBACK(on_message), core);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler,
                                                                         kBridgeWorld);
  add_script(manager, isolated_script(), kBridgeWorld);
  add_script(manager, page_script());
  for (const std::string& script : core->spec.service_scripts) add_script(manager, script);
  if (!core->spec.window.document_start_script.empty())
    add_script(manager, core->spec.window.document_start_script);
}

}  // namespace fw::gtk

// The isolated world's half of the page bridge (see bridge.cpp): it alone can post to the
// native handler, named by `handlerName`; it adds the document's origin and token, and passes
// an answer back only when the token is its own.
var handler = window.webkit.messageHandlers[handlerName];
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
function wellFormed(text) {
  return !/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(^|[^\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(text);
}
// The arguments arrive as JSON text, where half a surrogate pair is written as an escape;
// every key and string value is looked at once parsed.
function argumentsWellFormed(text) {
  var ok = true;
  try {
    JSON.parse(text, function (key, value) {
      if (!wellFormed(key) || (typeof value === 'string' && !wellFormed(value))) ok = false;
      return value;
    });
  } catch (e) {
    return true;  // not JSON at all: the app says so itself
  }
  return ok;
}
// Calls of a limited command (callLimits: {command: {waiting, refusal}}) now waiting for
// their answers.
var waiting = Object.create(null);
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
  var command = String(request.command), args = String(request.args);
  // The app reads text as UTF-8, which has no lone surrogates: say so rather than send a
  // call the other side cannot read.
  if (!wellFormed(command) || !argumentsWellFormed(args))
    return answer(false, undefined, 'the call cannot be read: its text is not valid Unicode (it holds a lone surrogate)');
  var limit = Object.prototype.hasOwnProperty.call(callLimits, command) ? callLimits[command] : null;
  if (limit) {
    if ((waiting[command] || 0) >= limit.waiting) return answer(false, undefined, limit.refusal);
    waiting[command] = (waiting[command] || 0) + 1;
  }
  function settled() {
    if (limit) waiting[command]--;
  }
  handler.postMessage(JSON.stringify({
    doc: doc, origin: origin, command: command, args: args,
    // Whether a click or key press came moments before; the page cannot fake it here.
    gesture: !!(navigator.userActivation && navigator.userActivation.isActive)
  })).then(function (reply) {
    settled();
    if (reply === undefined) return answer(false, undefined, 'the app dropped the call without an answer');
    var parsed;
    try { parsed = JSON.parse(reply); } catch (e) { parsed = null; }
    if (!parsed || typeof parsed !== 'object') return answer(false, undefined, 'the app sent an unreadable answer');
    if (parsed.doc !== doc) return;
    answer(parsed.ok === true, parsed.value, parsed.error);
  }, function (error) {
    settled();
    answer(false, undefined, String(error && error.message ? error.message : error));
  });
});
window.addEventListener(PING, announce);
announce();

// Shared by both halves of the page bridge: the names of the DOM events they talk through,
// and the random tokens that tag a document's messages.
var CALL = '__tarnwick_call', ANSWER = '__tarnwick_answer';
var READY = '__tarnwick_ready', PING = '__tarnwick_ping';
function token() {
  var bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  var text = '';
  for (var i = 0; i < bytes.length; i++) text += (bytes[i] + 256).toString(16).slice(1);
  return text;
}

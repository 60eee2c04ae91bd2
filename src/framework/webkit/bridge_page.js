// The page world's half of the page bridge: window.__TARNWICK__.invoke. It keeps its own
// copies of the built-ins it uses, taken before any page script runs.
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

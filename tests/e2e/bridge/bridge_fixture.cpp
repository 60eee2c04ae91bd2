/*
 * Wraps the app's call handler so that a test can see what a page asked of the native side and
 * what came back. A call is logged on arrival and its log entry is completed when the answer
 * passes through, at once or after the test releases it. The page-side helpers turn a promise's
 * outcome into JSON that tests compare directly.
 */
#include "bridge_fixture.h"

#include "shell/app_state.h"

namespace e2e {

void WatchedAppTest::SetUp() {
  // Any answer at all tells the Connect page that a server is there.
  server.route("/api/health", Reply{200, "application/json", "{\"status\":\"ok\"}", {}});
  server.page("/tasks", "<h1>Tasks</h1>", "tasks");
}

int WatchedAppTest::run_watched(const std::function<void()>& body) {
  AppRun run;
  run.body = body;
  run.main_window = &main_window_;
  // Captures a copy of the shared pointer, not `this`, so an answer arriving after the fixture is
  // gone still has a log to write to.
  run.on_call = [watch = watch](const fw::PageCall& call,
                                fw::Responder::Deliver deliver) -> fw::Responder::Deliver {
    // The answer finds its entry by this position, so entries must not be removed from `seen`
    // while answers are pending.
    const size_t index = watch->seen.size();
    watch->seen.push_back(SeenCall{call.command, call.args, call.origin, false, false, Json()});
    fw::Responder::Deliver noted = [watch, index, deliver = std::move(deliver)](bool ok,
                                                                                Json payload) {
      SeenCall& entry = watch->seen.at(index);
      entry.answered = true;
      entry.ok = ok;
      entry.answer = payload;
      deliver(ok, std::move(payload));
    };
    // Decided when the call arrives: clearing `hold` later does not release answers already
    // diverted, and a held call stays unanswered in `seen` until its entry in `held` is run.
    if (!watch->hold || !watch->hold(call)) return noted;
    return [watch, noted](bool ok, Json payload) {
      watch->held.push_back([noted, ok, payload] { noted(ok, payload); });
    };
  };
  return run_app_watched(std::move(run));
}

std::vector<SeenCall> WatchedAppTest::seen_of(std::string_view command) const {
  std::vector<SeenCall> out;
  for (const SeenCall& call : watch->seen)
    if (call.command == command) out.push_back(call);
  return out;
}

std::string WatchedAppTest::server_file_for(TestServer::Host host) const {
  return Json{{"server", server.origin(host) + "/"}}.dump();
}

bool WatchedAppTest::wait_for_connect_form(const std::string& address) {
  return wait_for_uri(address) && wait_for_js("!document.body.classList.contains('checking')");
}

Json WatchedAppTest::settle(std::string_view promise_expression) {
  const std::string body =
      "try {"
      "  const value = await (" +
      std::string(promise_expression) +
      ");"
      "  return {resolved: value === undefined ? '(undefined)' : value};"
      "} catch (e) {"
      "  return {rejected: typeof e === 'string' ? e : '(not a string) ' + String(e)};"
      "}";
  const JsValue value = async_js(body);
  // A key of its own keeps a script failure from passing as a rejection by the page.
  if (!value.ok()) return {{"script failed", value.error()}};
  return value.to_json();
}

Json WatchedAppTest::invoke(std::string_view command, const Json& args) {
  return settle("window.__TARNWICK__.invoke(" + Json(std::string(command)).dump() + ", " +
                args.dump() + ")");
}

std::optional<std::string> WatchedAppTest::saved_server() const {
  auto state = app().state<tarnwick::AppState>();
  auto address = state ? state->server_url->get() : std::nullopt;
  if (!address) return std::nullopt;
  std::string text = address->href();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace e2e

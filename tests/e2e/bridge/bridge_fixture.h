// The app fixture with a view of the bridge's traffic: every call that reaches the native
// side (with the origin the web view captured for it) and the answer it got, plus a few
// helpers for calling commands from the page the window shows.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_fixture.h"
#include "app_runner.h"

namespace e2e {

// What request_push says on Linux; the page shows it to the user as it is.
inline constexpr std::string_view kLinuxPushSentence =
    "Push notifications aren\u2019t available for tarnwick on Linux.";

inline const std::string kLocalOrigin = "tarnwick://localhost";

// One call as the native side received it, and its answer once given.
struct SeenCall {
  std::string command;
  Json args;
  std::string origin;
  bool answered = false;
  bool ok = false;
  Json answer;
};

class WatchedAppTest : public AppTest {
 protected:
  void SetUp() override;

  // Runs the app as run_app does, watching the main window's calls.
  int run_watched(const std::function<void()>& body);

  // What the watch keeps. It is shared with the app's answer callbacks, which may outlive
  // the test (a worker's late answer is posted to the main loop).
  struct Watch {
    // Every call that reached the native side, oldest first.
    std::deque<SeenCall> seen;
    // While `hold` says so for a call, its answer waits in `held` (call one to send it on)
    // instead of going back to the page at once.
    std::function<bool(const fw::PageCall&)> hold;
    std::vector<std::function<void()>> held;
  };
  std::shared_ptr<Watch> watch = std::make_shared<Watch>();
  std::deque<SeenCall>& seen() const { return watch->seen; }
  std::vector<SeenCall> seen_of(std::string_view command) const;

  // server.json as the app writes it for the server at `host`, and starting with it: the
  // Connect page then forwards to that server's tasks page.
  std::string server_file_for(TestServer::Host host = TestServer::Host::kFirst) const;
  void start_connected_to(TestServer::Host host = TestServer::Host::kFirst) {
    write_server_file(server_file_for(host));
  }
  std::string tasks_page(TestServer::Host host = TestServer::Host::kFirst) const {
    return server.url("/tasks", host);
  }
  // Waits for the Connect page with its form showing (it has asked for the saved server and
  // decided not to forward).
  bool wait_for_connect_form(const std::string& address = "tarnwick://localhost/index.html");

  // The outcome of a call from the page the window shows: {"resolved": value} or
  // {"rejected": text}; a value of undefined reads "(undefined)".
  Json invoke(std::string_view command, const Json& args = Json::object());
  // The same for any expression that gives a promise, e.g. "window.__TARNWICK__.invoke('x')".
  Json settle(std::string_view promise_expression);

  // The address the running app holds as its server, as get_server reports it.
  std::optional<std::string> saved_server() const;
};

inline Json resolved(Json value) { return {{"resolved", std::move(value)}}; }
inline Json rejected(std::string_view text) { return {{"rejected", std::string(text)}}; }
inline std::string not_allowed(std::string_view command) {
  return "command " + std::string(command) + " not allowed for this page";
}

}  // namespace e2e

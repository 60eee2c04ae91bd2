// Frames never reach the bridge: it lives in the top document alone, and a frame's own
// window has none of it, whatever the frame's origin and however it was made.
#include "bridge_fixture.h"
#include "notifications.h"

namespace e2e {
namespace {

using FramesTest = WatchedAppTest;
using Host = TestServer::Host;

// Runs in each frame: reports what the frame sees and tries every way it has to the native
// side. It goes through the top window only when that is another origin's (where it must
// fail): a frame of the top page's own origin may script the top page anyway, so calling
// through it is the top page calling.
std::string frame_script(const std::string& kind, const std::string& stolen) {
  return "(function () {"
         "  const kind = " +
         Json(kind).dump() +
         ";"
         "  const report = {kind, bridge: typeof window.__TARNWICK__, webkit: typeof window.webkit,"
         "                  native: typeof window.tarnwickNative};"
         "  let id = 0;"
         "  const relay = (target, command, args) => target.dispatchEvent(new "
         "CustomEvent('__tarnwick_call',"
         "    {detail: JSON.stringify({page: 'frame', id: ++id, command, args: "
         "JSON.stringify(args)})}));"
         "  relay(window, 'notify', {title: 'from frame ' + kind, body: 'own window'});"
         "  relay(window, 'get_server', {from: 'frame ' + kind});"
         "  relay(window, 'set_server', {url: " +
         Json(stolen).dump() +
         " + '#frame ' + kind});"
         "  let sameOrigin = false;"
         "  try { sameOrigin = top.location.href !== undefined; } catch (e) {}"
         "  if (!sameOrigin) {"
         "    try { relay(top, 'notify', {title: 'from frame ' + kind, body: 'top window'}); "
         "report.top = 'dispatched'; }"
         "    catch (e) { report.top = e.name; }"
         "    try { top.__TARNWICK__.invoke('notify', {title: 'from frame ' + kind, body: 'top "
         "bridge'});"
         "          report.topBridge = 'called'; }"
         "    catch (e) { report.topBridge = e.name; }"
         "  }"
         // Messages shaped like the relay's, posted to the top window.
         "  parent.postMessage({page: 'frame', id: 99, command: 'set_server',"
         "    args: JSON.stringify({url: " +
         Json(stolen).dump() +
         "})}, '*');"
         "  parent.postMessage(JSON.stringify({page: 'frame', id: 98, command: 'get_server', args: "
         "'{}'}), '*');"
         "  parent.postMessage({report}, '*');"
         "})();";
}

std::string attribute(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
  return out;
}

// The frames of other origins are a sandboxed one, a data: one and the Connect page: a frame
// from another web server never loads in this window at all (the navigation policy refuses
// it).
TEST_F(FramesTest, NoFrameReachesTheBridge) {
  const std::string stolen = server.url("/stolen", Host::kSecond);
  auto script_page = [&](const std::string& kind) {
    return "<!doctype html><title>frame</title><script>" + frame_script(kind, stolen) + "</script>";
  };
  server.page("/frame", "<script>" + frame_script("same origin", stolen) + "</script>");
  server.route("/sandboxed-frame",
               Reply{200, "text/html; charset=utf-8", script_page("sandboxed"), {}});
  std::string data_page = script_page("data:");
  for (size_t at = 0; (at = data_page.find_first_of("%#", at)) != std::string::npos; at += 3)
    data_page.replace(at, 1, data_page[at] == '%' ? "%25" : "%23");
  server.page("/framed",
              "<script>window.reports = {};"
              "addEventListener('message', e => { if (e.data && e.data.report) "
              "reports[e.data.report.kind] = e.data.report; });"
              "</script>"
              "<iframe src='/frame'></iframe>"
              "<iframe sandbox='allow-scripts' src='/sandboxed-frame'></iframe>"
              "<iframe src=\"data:text/html," +
                  attribute(data_page) +
                  "\"></iframe>"
                  "<iframe srcdoc=\"" +
                  attribute(script_page("srcdoc")) +
                  "\"></iframe>"
                  "<iframe id=blank></iframe>"
                  "<iframe id=connect src='tarnwick://localhost/index.html?change=1' "
                  "onload='window.connectLoaded=true'></iframe>"
                  "<script>document.getElementById('blank').contentWindow.eval(" +
                  Json(frame_script("about:blank", stolen)).dump() + ");</script>");

  NotificationMonitor notifications;
  ASSERT_TRUE(notifications.ok()) << notifications.error();
  start_connected_to();
  run_watched([&] {
    ASSERT_TRUE(wait_for_uri(tasks_page()));
    const auto file = read_server_file();
    const size_t mark = seen().size();
    webkit_web_view_load_uri(view(), server.url("/framed").c_str());
    ASSERT_TRUE(wait_for_uri(server.url("/framed")));
    ASSERT_TRUE(wait_for_js("Object.keys(window.reports).length === 5"))
        << js("JSON.stringify(reports)").describe();

    const Json nothing = {
        {"bridge", "undefined"}, {"webkit", "undefined"}, {"native", "undefined"}};
    for (const char* kind : {"same origin", "srcdoc", "about:blank"}) {
      SCOPED_TRACE(kind);
      Json expected = nothing;
      expected["kind"] = kind;
      EXPECT_TRUE(IsJson(js(std::string("reports['") + kind + "']"), expected));
    }
    // Frames of another origin cannot touch the top window at all.
    for (const char* kind : {"sandboxed", "data:"}) {
      SCOPED_TRACE(kind);
      Json expected = nothing;
      expected["kind"] = kind;
      expected["top"] = "SecurityError";
      expected["topBridge"] = "SecurityError";
      EXPECT_TRUE(IsJson(js(std::string("reports['") + kind + "']"), expected));
    }
    // The Connect page in a frame is just a page without the bridge: it cannot even ask for
    // the saved server, so it shows its form.
    ASSERT_TRUE(wait_for_js(
        "window.connectLoaded && document.getElementById('connect').contentDocument === null"));

    // A call of the top page after all that: anything the frames had sent would be before it.
    EXPECT_EQ(invoke("notify", {{"title", "from the top"}, {"body", "b"}}), resolved(nullptr));
    ASSERT_TRUE(notifications.wait_for(1));
    std::vector<std::string> titles;
    for (const auto& n : notifications.seen()) titles.push_back(n.summary);
    EXPECT_EQ(titles, std::vector<std::string>{"from the top"});
    std::vector<std::string> arrived;
    for (size_t i = mark; i < seen().size(); ++i)
      arrived.push_back(seen()[i].command + " " + seen()[i].origin);
    // The page script's own call on each page, then the top page's.
    EXPECT_EQ(arrived, (std::vector<std::string>{"take_open_path " + server.origin(),
                                                 "notify " + server.origin()}));
    EXPECT_EQ(read_server_file(), file);
    EXPECT_EQ(saved_server(), server.origin());
    EXPECT_FALSE(server.was_requested("/stolen"));
  });
}

}  // namespace
}  // namespace e2e

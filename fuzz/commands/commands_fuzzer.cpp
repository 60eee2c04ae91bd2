// Random page calls through the real shell, its build-time permission table and the framework's
// dispatcher, on the in-memory platform: a command name, JSON arguments, a calling origin and
// the window the call comes from. That is the main window (the only one the app opens), open
// or closed, or another window opened through the app's own window builder under a label the
// input picks; any of them may close, and a closed window's page may still call.
//
// Besides not crashing:
// - every call is answered exactly once;
// - a call the table does not grant for its window and origin is rejected before anything
//   happens (no notification, no opened address, no script or navigation in any window, no
//   file written or changed);
// - a granted call does only what its command is for: it navigates no window but its own,
//   runs no script anywhere, and notifies, opens or writes only when its command does; what
//   happens later, while the main thread's queue runs, is held to what granted calls may do;
// - the window queries answer about the calling window;
// - no second window takes the label of one that is open (it would share its grants).
// A label whose window closed is not opened again: the app never does, and the dispatcher
// knows a calling window by its label.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/build_context.h"
#include "fake_platform.h"
#include "framework/assets.h"
#include "push/backend.h"
#include "shell/run.h"

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "commands fuzzer: %s\n", what);
  std::abort();
}

constexpr const char* kMainLabel = "main";

// Every command some permission names, and a few it does not.
const char* const kCommands[] = {
    "get_server",
    "set_server",
    "notify",
    "open_external",
    "request_push",
    "take_open_path",
    "check_certificate",
    "trust_certificate",
    "plugin:app|name",
    "plugin:app|version",
    "plugin:app|identifier",
    "plugin:window|label",
    "plugin:window|url",
    "plugin:notification|notify",
    "plugin:notification|is_permission_granted",
    "plugin:notification|request_permission",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:window-state|filename",
    "plugin:window-state|save_window_state",
    "plugin:window-state|restore_state",
    "plugin:",
    "plugin:app|",
    "plugin:|name",
};

// The local asset origin, server pages and other origins a document can have.
const char* const kOrigins[] = {
    "tarnwick://localhost",
    "http://127.0.0.1:9876",
    "https://tasks.example.com",
    "https://tasks.example.com:8443",
    "null",
    "file://",
    "tarnwick://localhost:1",
};

// Labels for windows besides the main one: none of them is in the table; and "main" itself,
// which the window builder must refuse while the main window is open.
const char* const kLabels[] = {"other", "settings", "", "Main", "main ", kMainLabel};

// What a granted command may change.
enum Effect : unsigned {
  kNotifies = 1u << 0,
  kOpens = 1u << 1,
  kWritesFiles = 1u << 2,
  kNavigatesItsWindow = 1u << 3,
};

unsigned effects_allowed(std::string_view command) {
  if (command == "notify" || command == "plugin:notification|notify") return kNotifies;
  if (command == "open_external" || command == "plugin:opener|open_url" ||
      command == "plugin:opener|reveal_item_in_dir")
    return kOpens;
  if (command == "set_server") return kWritesFiles | kNavigatesItsWindow;
  if (command == "trust_certificate" || command == "plugin:window-state|save_window_state")
    return kWritesFiles;
  return 0;
}

struct Call {
  std::string command;
  std::string origin;
  bool allowed = false;
  int answers = 0;
};

// What a call may change, in every window and the settings folder.
struct Effects {
  std::size_t notifications = 0, opened = 0;
  std::vector<std::size_t> evaluated, navigations;  // by window, in the order they opened
  std::map<std::string, std::string> files;         // path → contents
  bool operator==(const Effects&) const = default;
};

Effects effects_of(const fake::Platform::Log& log) {
  Effects e;
  e.notifications = log.notifications.size();
  e.opened = log.opened.size();
  for (const auto& window : log.windows) {
    e.evaluated.push_back(window->evaluated.size());
    e.navigations.push_back(window->navigations.size());
  }
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(*log.config_dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string& contents = e.files[it->path().string()];  // a folder counts by its name
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return e;
}

// Holds what changed between `before` and `after` to `allowed`; only the windows marked in
// `may_navigate` (by their index in the platform's windows) may have navigated.
void require_within(const Effects& before, const Effects& after, unsigned allowed,
                    const std::vector<bool>& may_navigate, const char* what) {
  if (after.notifications != before.notifications) require(allowed & kNotifies, what);
  if (after.opened != before.opened) require(allowed & kOpens, what);
  if (after.files != before.files) require(allowed & kWritesFiles, what);
  for (std::size_t i = 0; i < after.evaluated.size(); ++i) {
    const bool existed = i < before.evaluated.size();
    require(after.evaluated[i] == (existed ? before.evaluated[i] : 0), what);
    if (after.navigations[i] != (existed ? before.navigations[i] : 0))
      require((allowed & kNavigatesItsWindow) && i < may_navigate.size() && may_navigate[i], what);
  }
}

const std::filesystem::path& config_dir() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("tarnwick-fuzz-commands-" + std::to_string(::getpid()));
  return path;
}

fw::Json arguments(FuzzedDataProvider& input) {
  std::string text = input.ConsumeRandomLengthString(256);
  fw::Json parsed = fw::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded()) return parsed;
  return fw::Json::object(
      {{"url", text}, {"title", text}, {"body", text}, {"path", text}, {"label", text}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::filesystem::remove_all(config_dir());
  std::filesystem::create_directories(config_dir());

  const fw::PermissionTable table = tarnwick::build_context().permissions;
  auto log = std::make_shared<fake::Platform::Log>();
  log->config_dir = config_dir();
  std::vector<std::shared_ptr<Call>> calls;

  auto app = tarnwick::build_app(std::make_unique<fake::Platform>(log), tarnwick::build_context(),
                                 push::linux_backend());
  require(app.has_value(), "the app could not be built");
  // Held by this function only: the loop body, which the app keeps, takes it by reference.
  const fw::AppHandle handle = app->handle();

  log->loop_body = [&] {
    require(log->windows.size() == 1 && log->windows.front()->label() == kMainLabel,
            "setup did not open the main window alone");
    std::vector<bool> closed(1, false);
    // What granted calls so far may still bring about while the main queue runs.
    unsigned reachable = 0;
    std::vector<bool> may_navigate(1, false);

    for (int step = 0; step < 12 && input.remaining_bytes() > 0; ++step) {
      const int action = input.ConsumeIntegralInRange(0, 11);
      if (action == 0) {
        const std::size_t which = input.ConsumeIntegralInRange<std::size_t>(0, closed.size() - 1);
        if (!closed[which]) log->windows[which]->close();
        closed[which] = true;
        continue;
      }
      if (action == 1) {
        const Effects before = effects_of(*log);
        fake::drain_main_until(
            *log, [] { return false; }, 0);
        require_within(before, effects_of(*log), reachable, may_navigate,
                       "the main queue did more than the granted calls may");
        continue;
      }
      if (action == 2) {
        if (log->windows.size() >= 4) continue;
        fw::WindowSpec spec;
        spec.label = input.ConsumeBool() ? input.PickValueInArray(kLabels)
                                         : input.ConsumeRandomLengthString(16);
        // A label is never used again once its window closed (the app opens its main window
        // once); the label of an open window must be refused.
        bool label_open = false, label_closed = false;
        for (std::size_t i = 0; i < closed.size(); ++i)
          if (log->windows[i]->label() == spec.label)
            (closed[i] ? label_closed : label_open) = true;
        if (label_closed) continue;
        spec.asset = "index.html";
        spec.title = spec.label;
        spec.inner_size = {640, 480};
        const std::size_t windows_before = log->windows.size();
        auto created = handle.create_window(std::move(spec));
        require(!created || !label_open, "a second window took the label of an open one");
        if (!created) {
          require(log->windows.size() == windows_before, "a window that failed to open is there");
          continue;
        }
        require(log->windows.size() == windows_before + 1, "an opened window is not the newest");
        closed.push_back(false);
        may_navigate.push_back(false);
        continue;
      }

      const std::size_t which = input.ConsumeIntegralInRange<std::size_t>(0, closed.size() - 1);
      const std::shared_ptr<fake::Window> window = log->windows[which];
      auto call = std::make_shared<Call>();
      call->command = input.ConsumeBool() ? input.PickValueInArray(kCommands)
                                          : input.ConsumeRandomLengthString(40);
      call->origin = input.ConsumeBool() ? input.PickValueInArray(kOrigins)
                                         : input.ConsumeRandomLengthString(60);
      call->allowed = table.allows(window->label(), call->origin, call->command);
      fw::Json args = arguments(input);
      calls.push_back(call);

      // The window queries must answer about the window that called; a closed one has no
      // address to tell.
      std::optional<fw::Json> expected;
      bool must_fail = !call->allowed;
      if (call->command == "plugin:window|label") expected = window->label();
      if (call->command == "plugin:window|url") {
        if (auto url = window->current_url())
          expected = *url;
        else
          must_fail = true;
      }

      const Effects before = effects_of(*log);
      window->spec().on_page_call(
          fw::PageCall{call->command, std::move(args), call->origin, input.ConsumeBool()},
          [call, expected, must_fail](bool ok, fw::Json payload) {
            ++call->answers;
            require(call->answers == 1, "a call was answered twice");
            if (must_fail)
              require(!ok, "a refused call, or one about a closed window, was resolved");
            if (ok && expected)
              require(payload == *expected, "a window query answered for another window");
          });
      if (!call->allowed) {
        require(call->answers == 1, "a refused call was not rejected at once");
        require(effects_of(*log) == before, "a refused call changed something");
        continue;
      }
      const unsigned allowed = effects_allowed(call->command);
      std::vector<bool> own(closed.size(), false);
      own[which] = true;
      require_within(before, effects_of(*log), allowed, own,
                     "a granted call did more than its command is for");
      reachable |= allowed;
      if (allowed & kNavigatesItsWindow) may_navigate[which] = true;
    }

    const Effects before = effects_of(*log);
    const bool settled = fake::drain_main_until(*log, [&] {
      for (const auto& call : calls)
        if (call->answers == 0) return false;
      return true;
    });
    require(settled, "a call was never answered");
    require_within(before, effects_of(*log), reachable, may_navigate,
                   "the main queue did more than the granted calls may");
  };

  (void)app->run();
  // Push's handle slot keeps the process's first app, and with it this log: leave it nothing
  // that points into this call.
  log->loop_body = nullptr;
  // Whatever was still queued for the main thread when the app quit runs now: no answer may
  // come a second time.
  fake::drain_main_until(
      *log, [] { return false; }, 0);
  for (const auto& call : calls) require(call->answers == 1, "a call was not answered once");
  return 0;
}

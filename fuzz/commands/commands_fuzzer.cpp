// Random page calls through the real shell, its build-time permission table and the framework's
// dispatcher, on the in-memory platform: a command name, JSON arguments and a calling origin,
// from the main window while it is open or after it has closed.
//
// Besides not crashing: every call is answered exactly once, and a call the table does not
// grant is rejected before anything happens (no notification, no opened address, no script or
// navigation in a window, no file written).
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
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

// Every command some permission names, and a few it does not.
const char* const kCommands[] = {
    "get_server",
    "set_server",
    "notify",
    "open_external",
    "request_push",
    "take_open_path",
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

struct Call {
  std::string command;
  std::string origin;
  bool allowed = false;
  int answers = 0;
};

// What a call may change; a refused call must leave all of it as it was.
struct Effects {
  std::size_t notifications = 0, opened = 0, evaluated = 0, navigations = 0, files = 0;
  bool operator==(const Effects&) const = default;
};

Effects effects_of(const fake::Platform::Log& log) {
  Effects e;
  e.notifications = log.notifications.size();
  e.opened = log.opened.size();
  for (const auto& window : log.windows) {
    e.evaluated += window->evaluated.size();
    e.navigations += window->navigations.size();
  }
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(*log.config_dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    ++e.files;
  return e;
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
  return fw::Json::object({{"url", text}, {"title", text}, {"body", text}, {"path", text}});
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

  log->loop_body = [&] {
    require(log->windows.size() == 1, "setup did not open the main window");
    const std::shared_ptr<fake::Window> window = log->windows.front();
    bool closed = false;
    for (int step = 0; step < 8 && input.remaining_bytes() > 0; ++step) {
      switch (input.ConsumeIntegralInRange(0, 9)) {
        case 0:
          if (!closed) window->close();
          closed = true;
          continue;
        case 1:
          fake::drain_main_until(
              *log, [] { return false; }, 0);
          continue;
        default:
          break;
      }
      auto call = std::make_shared<Call>();
      call->command = input.ConsumeBool() ? input.PickValueInArray(kCommands)
                                          : input.ConsumeRandomLengthString(40);
      call->origin = input.ConsumeBool() ? input.PickValueInArray(kOrigins)
                                         : input.ConsumeRandomLengthString(60);
      call->allowed = table.allows(window->label(), call->origin, call->command);
      fw::Json args = arguments(input);
      calls.push_back(call);

      const Effects before = effects_of(*log);
      window->spec().on_page_call(fw::PageCall{call->command, std::move(args), call->origin},
                                  [call](bool ok, fw::Json) {
                                    ++call->answers;
                                    require(call->answers == 1, "a call was answered twice");
                                    if (!call->allowed) require(!ok, "a refused call was resolved");
                                  });
      if (!call->allowed) {
        require(call->answers == 1, "a refused call was not rejected at once");
        require(effects_of(*log) == before, "a refused call changed something");
      }
    }
    const bool settled = fake::drain_main_until(*log, [&] {
      for (const auto& call : calls)
        if (call->answers == 0) return false;
      return true;
    });
    require(settled, "a call was never answered");
  };

  tarnwick::run_app(std::make_unique<fake::Platform>(log), tarnwick::build_context(),
                    push::linux_backend());
  // Whatever was still queued for the main thread when the app quit runs now: no answer may
  // come a second time.
  fake::drain_main_until(
      *log, [] { return false; }, 0);
  for (const auto& call : calls) require(call->answers == 1, "a call was not answered once");
  return 0;
}

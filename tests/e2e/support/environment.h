// The process-wide set-up of an end-to-end test binary and the main-loop helpers.
//
// Each test process gets a scratch folder of its own for HOME and the XDG folders, so WebKit
// data, GIO's application lookup and the URL recorder never touch a real user's files nor
// another test's. The display, the session bus and the notification daemon come from
// scripts/with-test-session.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// Generous: the machines are shared; a wait that succeeds returns as soon as it can.
inline constexpr std::chrono::milliseconds kWait = 20s;

// Sets the environment up; call first thing in main(), before anything asks GLib for a
// folder (GLib keeps the first answer). Exits with a message when the session is missing.
void prepare_process(int argc, char** argv);

// The scratch folder of this process.
const std::filesystem::path& scratch_dir();

// Spins the default main context until `done` holds or `timeout` passes; true if it held.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kWait);

// Whether a window manager runs on the display (one that can maximize windows); bare Xvfb
// has none, and on Wayland the compositor is one.
bool window_manager_running();

// Whether the display is X11 (scripts/with-test-session) rather than Wayland
// (scripts/with-wayland-test-session), where the compositor alone places windows.
bool x11_display();

// Whether a window may ask to be brought to the front and given the keyboard: on X the window
// manager does it; a Wayland compositor only through the activation protocol
// (xdg_activation_v1), which weston 10, for one, does not offer.
bool windows_can_ask_for_focus();

// Spins the default main context until nothing is ready to run (for tearing down).
void drain_main_context();

// The addresses handed to the system's default application for them, oldest first. The
// test session makes a recorder the default for http, https and mailto.
class UrlRecorder {
 public:
  static std::vector<std::string> opened();
  // Waits until `count` addresses were recorded.
  static bool wait_for(size_t count, std::chrono::milliseconds timeout = kWait);
  static void clear();
};

}  // namespace e2e

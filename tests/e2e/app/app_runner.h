// Runs the real app (the shell's run_app on the GTK platform) with a body in its event loop
// (what AppTest::run_app does), and lets the caller watch the bridge's traffic at the one place the
// framework receives it: every page call as it arrives from the web view, before the
// permission check, and its answer as it goes back.
//
// It decorates the platform and nothing else, so what runs is the whole app.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "framework/platform.h"
#include "framework/timers.h"
#include "shell/run.h"

namespace e2e {

struct AppRun {
  // Runs once setup is done; the app quits when it returns.
  std::function<void()> body;
  // Filled with the main window once it is made.
  std::weak_ptr<fw::PlatformWindow>* main_window = nullptr;
  // Sees each page call of the main window before the framework does and returns what the
  // framework is to answer it with: `deliver` itself, or a wrapper that looks at the answer,
  // times it or keeps it for later. Main thread.
  std::function<fw::Responder::Deliver(const fw::PageCall& call, fw::Responder::Deliver deliver)>
      on_call;
  // The timers windows run their delayed work on (retries of failed pages); the event
  // loop's own when null.
  std::shared_ptr<fw::Timers> timers;
  // As the command line would give them.
  tarnwick::LaunchOptions options;
  // Whether the platform takes the app to run in a sandbox (GtkPlatformOptions::sandboxed);
  // unset: as the system says.
  std::optional<bool> sandboxed;
};

// Starts the app as a user would and returns its exit status.
int run_app_watched(AppRun run);

}  // namespace e2e
